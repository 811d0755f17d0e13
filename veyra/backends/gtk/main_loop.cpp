#include "veyra/backends/gtk/main_loop.hpp"

#include <glib-unix.h>

#include <csignal>
#include <memory>

#include "veyra/runtime/runtime.hpp"

namespace veyra::gtk {

namespace {
struct StopSignal {
  MainLoop* loop;
  int signal;
};
}  // namespace

struct MainLoop::Posted {
  MainLoop* loop;
  std::function<void()> task;
  guint source = 0;
};

MainLoop::MainLoop() : loop_(g_main_loop_new(nullptr, FALSE)), main_thread_(std::this_thread::get_id()) {}

MainLoop::~MainLoop() {
  g_main_loop_unref(loop_);
}

int MainLoop::run(std::function<void()> on_ready) {
  main_thread_ = std::this_thread::get_id();
  // Set-up work runs inside the loop, so that an exit it requests finds the loop running. A quit
  // from before the loop ran is repeated there: g_main_loop_run() forgets earlier ones.
  post([this, on_ready = std::move(on_ready)] {
    bool quit_early = false;
    {
      std::lock_guard lock(mutex_);
      quit_early = exit_code_.has_value();
    }
    if (quit_early)
      g_main_loop_quit(loop_);
    else
      on_ready();
  });
  // A desktop session ends its programs with SIGTERM, a terminal with SIGINT or SIGHUP. These end the
  // loop like an exit request, with the code of a death by that signal, so that the exit handling
  // still runs (it removes the later-launch socket).
  for (const int signal : {SIGHUP, SIGINT, SIGTERM})
    g_unix_signal_add_full(G_PRIORITY_HIGH, signal, &MainLoop::on_stop_signal, new StopSignal{this, signal},
                           [](gpointer data) { delete static_cast<StopSignal*>(data); });
  g_main_loop_run(loop_);

  std::set<guint> dropped;
  int code = 0;
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    dropped.swap(pending_);
    code = exit_code_.value_or(0);
  }
  // Removing a source frees its closure, which breaks the promises of questions never answered.
  for (const guint source : dropped) g_source_remove(source);
  return code;
}

void MainLoop::quit(int code) {
  std::lock_guard lock(mutex_);
  if (exit_code_) return;
  exit_code_ = code;
  g_main_loop_quit(loop_);
}

bool MainLoop::post(std::function<void()> task) {
  auto posted = std::make_unique<Posted>(Posted{this, std::move(task)});
  std::lock_guard lock(mutex_);
  if (finished_) return false;
  // Same priority for all posted work: GLib dispatches sources of one priority in the order added.
  Posted* owned = posted.release();
  owned->source = g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoop::run_posted, owned, &MainLoop::drop_posted);
  pending_.insert(owned->source);
  return true;
}

gboolean MainLoop::run_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  {
    std::lock_guard lock(posted->loop->mutex_);
    posted->loop->pending_.erase(posted->source);
  }
  try {
    posted->task();
  } catch (...) {
    Runtime::report_task_failure(std::current_exception());
  }
  return G_SOURCE_REMOVE;
}

gboolean MainLoop::on_stop_signal(gpointer data) {
  const auto* stop = static_cast<StopSignal*>(data);
  stop->loop->quit(128 + stop->signal);
  return G_SOURCE_REMOVE;
}

void MainLoop::drop_posted(gpointer data) {
  delete static_cast<Posted*>(data);
}

}  // namespace veyra::gtk
