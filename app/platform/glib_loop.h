#pragma once
// GLib main loops run on threads of their own (the tray icon, the sleep and
// session watchers): starting one, and ending it from another thread.
#include <glib.h>

#include <functional>
#include <thread>

namespace brumkey {

// Quits `loop` from inside `ctx`: a g_main_loop_quit that came before the
// thread entered g_main_loop_run would be forgotten and its join would wait
// forever, while an idle source runs whenever the loop does.
inline void QuitLoopFromInside(GMainLoop* loop, GMainContext* ctx) {
  if (!loop) return;
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit, [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop,
      nullptr);
  g_source_attach(quit, ctx);
  g_source_unref(quit);
}

// A thread with its own main context. `setup` and `teardown` run on it, the
// context the thread default; the loop runs between them only when setup
// said yes.
class GLoopThread {
 public:
  GLoopThread() = default;
  GLoopThread(const GLoopThread&) = delete;
  GLoopThread& operator=(const GLoopThread&) = delete;
  ~GLoopThread() { Stop(); }

  // Blocks until setup answered, and returns its answer; on false the
  // thread has ended.
  bool Start(std::function<bool()> setup, std::function<void()> teardown);
  // Quits the loop, waits for teardown and the thread. Any thread but its own.
  void Stop();
  GMainContext* Context() const { return ctx_; }

 private:
  GMainContext* ctx_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace brumkey
