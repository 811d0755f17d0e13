#pragma once
// The GLib main loop as the framework's event loop. The thread that runs it is the main thread; any
// thread may post work to it, which runs after the work in hand there, in the order posted.

#include <glib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace veyra::gtk {

class MainLoop {
 public:
  MainLoop();
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Runs the loop on the calling thread: `on_ready` first, inside the loop, then whatever is posted,
  // until quit(). Returns quit()'s code. Work still queued then is dropped unrun.
  int run(std::function<void()> on_ready);
  // Any thread. The first code wins; the loop ends after the work in hand.
  void quit(int code);
  // Any thread. False once the loop has ended; `task` is then dropped.
  bool post(std::function<void()> task);
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_.load(); }

 private:
  struct Posted;
  static gboolean run_posted(gpointer data);
  static gboolean on_stop_signal(gpointer data);
  static void drop_posted(gpointer data);

  GMainLoop* loop_;
  std::atomic<std::thread::id> main_thread_;
  std::mutex mutex_;
  bool finished_ = false;
  std::optional<int> exit_code_;
  // Sources of posted work not run yet, so that the end of the loop can drop them.
  std::set<guint> pending_;
};

}  // namespace veyra::gtk
