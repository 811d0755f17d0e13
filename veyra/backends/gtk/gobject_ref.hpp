#pragma once
// Small owners for GLib objects: a reference that is dropped with its owner, and a signal handler
// that is disconnected with its owner. Main thread only, like everything they point to.

#include <glib-object.h>

#include <utility>

namespace veyra::gtk {

template <class T>
class GObjectRef {
 public:
  GObjectRef() = default;
  // Takes over a reference the caller owns (a constructor's "transfer full" result).
  static GObjectRef adopt(T* object) { return GObjectRef(object); }
  // Adds a reference of its own, for objects owned elsewhere (a toplevel window, a floating widget).
  static GObjectRef retain(T* object) {
    if (object != nullptr) g_object_ref_sink(object);
    return GObjectRef(object);
  }

  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
  }

 private:
  explicit GObjectRef(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// One connected signal handler. Its owner must keep the instance alive until this is gone.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {}
  SignalConnection(SignalConnection&& other) noexcept
      : instance_(std::exchange(other.instance_, nullptr)), id_(std::exchange(other.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      instance_ = std::exchange(other.instance_, nullptr);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (instance_ != nullptr && id_ != 0 && g_signal_handler_is_connected(instance_, id_))
      g_signal_handler_disconnect(instance_, id_);
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

// Connects `handler` (a plain function whose signature matches the signal) with `data`.
template <class Handler>
SignalConnection connect_signal(gpointer instance, const char* signal, Handler handler, gpointer data) {
  return SignalConnection(
      instance, g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data, nullptr,
                                      GConnectFlags{}));
}

}  // namespace veyra::gtk
