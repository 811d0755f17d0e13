/*
 * Names threads for both the system and the crash-report client, and starts threads whose state
 * lives on the heap in a State owned by the returned handle. start passes that State to
 * pthread_create as the thread's argument, so the body and name stay reachable after start
 * returns; join or the destructor waits for the thread before the captured failure is read or the
 * State freed. Moving a handle empties the source, so only one handle joins and deletes a given
 * State.
 */
#include "veyra/runtime/thread.hpp"

#include <pthread.h>

#include <cstring>

#include "veyra/crash/crash.hpp"
#include "veyra/crash/report.hpp"

namespace veyra {

void set_current_thread_name(std::string_view name) {
  // The crash-report client keeps the whole name, for its reports and for current_thread_name, and
  // gives the thread a signal stack of its own.
  crash::name_current_thread(name);
  // Linux takes at most 15 bytes of name plus the terminator, so the system copy is cut to 15
  // bytes: "veyra-worker-long" becomes "veyra-worker-lo".
  const std::string system_name(name.substr(0, 15));
  pthread_setname_np(pthread_self(), system_name.c_str());
}

std::string current_thread_name() {
  char buffer[crash::kMaxThreadNameBytes];
  // The result is copied into a std::string while `buffer` is still in scope.
  return std::string(crash::current_thread_name(buffer));
}

struct NamedThread::State {
  pthread_t thread{};
  bool joinable = false;
  std::string name;
  std::function<void()> body;
  std::exception_ptr failure;
};

Result<NamedThread> NamedThread::start(std::string name, std::size_t stack_size, std::function<void()> body) {
  // Raw pointer on purpose: it is the thread's argument, and on success ownership passes to the
  // NamedThread returned.
  auto* state = new State{};
  state->name = std::move(name);
  state->body = std::move(body);

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, stack_size);
  if (error == 0) {
    error = pthread_create(
        &state->thread, &attributes,
        [](void* raw) -> void* {
          auto* s = static_cast<State*>(raw);
          set_current_thread_name(s->name);
          try {
            s->body();
          } catch (...) {
            // An escaped exception is kept rather than ending the process; join hands it back.
            s->failure = std::current_exception();
          }
          return nullptr;
        },
        state);
  }
  pthread_attr_destroy(&attributes);
  // Either call's error lands here; no thread was started, so nothing else holds `state` and it is
  // freed here.
  if (error != 0) {
    delete state;
    return fail(std::strerror(error) + std::string(" (os error ") + std::to_string(error) + ")");
  }
  // Set only once pthread_create succeeded, so join and the destructor touch the pthread_t only of
  // a started thread.
  state->joinable = true;
  return NamedThread(state);
}

NamedThread::NamedThread(NamedThread&& other) noexcept : state_(other.state_) {
  other.state_ = nullptr;
}

NamedThread::~NamedThread() {
  if (state_ == nullptr) return;
  // A thread already joined through join() is not joined again.
  if (state_->joinable) pthread_join(state_->thread, nullptr);
  delete state_;
}

std::exception_ptr NamedThread::join() {
  // A moved-from or already joined handle answers nullptr, so a failure is returned by the first
  // join only.
  if (state_ == nullptr || !state_->joinable) return nullptr;
  pthread_join(state_->thread, nullptr);
  state_->joinable = false;
  return state_->failure;
}

}  // namespace veyra
