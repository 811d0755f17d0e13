#pragma once
// A value that can only be reached while its mutex is held.

#include <mutex>
#include <utility>

namespace veyra {

template <class T>
class Mutex {
 public:
  class Guard {
   public:
    T& operator*() { return value_; }
    T* operator->() { return &value_; }

   private:
    friend class Mutex;
    Guard(std::mutex& mutex, T& value) : lock_(mutex), value_(value) {}
    std::unique_lock<std::mutex> lock_;
    T& value_;
  };

  template <class... Args>
  explicit Mutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  Guard lock() { return Guard(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace veyra
