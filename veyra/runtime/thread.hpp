#pragma once
// Threads with a name and a stack size of their choosing, for the few threads that are not workers.

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "veyra/base/result.hpp"

namespace veyra {

// Names the calling thread for the system (the first 15 bytes) and for crash reports (all of it).
void set_current_thread_name(std::string_view name);
// The name given by set_current_thread_name, or "main" / "unnamed".
std::string current_thread_name();

class NamedThread {
 public:
  // Starts `body` on a new thread; the error is the system's reason when the thread cannot start.
  static Result<NamedThread> start(std::string name, std::size_t stack_size, std::function<void()> body);

  NamedThread(NamedThread&& other) noexcept;
  NamedThread& operator=(NamedThread&&) = delete;
  ~NamedThread();  // joins if still joinable

  // Waits for the thread to end: nothing, or the exception that ended it.
  std::exception_ptr join();

 private:
  struct State;
  explicit NamedThread(State* state) : state_(state) {}
  State* state_;
};

}  // namespace veyra
