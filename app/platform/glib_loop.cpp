/*
 * Runs a GLib main loop on a thread with its own context. Start waits for setup's answer through a
 * promise, and Stop quits the loop from inside through an idle source, joins the thread, and
 * releases the loop and the context.
 */
#include "app/platform/glib_loop.h"

#include <future>

namespace brumkey {

bool GLoopThread::Start(std::function<bool()> setup, std::function<void()> teardown) {
  Stop();
  ctx_ = g_main_context_new();
  loop_ = g_main_loop_new(ctx_, FALSE);
  std::promise<bool> ready;
  std::future<bool> result = ready.get_future();
  // The thread captures `ready` by reference; Start blocks on result.get() until the thread has
  // set it.
  thread_ = std::thread([this, &ready, setup = std::move(setup), teardown = std::move(teardown)] {
    g_main_context_push_thread_default(ctx_);
    const bool ok = setup();
    ready.set_value(ok);
    if (ok) g_main_loop_run(loop_);
    teardown();
    g_main_context_pop_thread_default(ctx_);
  });
  const bool ok = result.get();
  // On false the thread runs teardown and ends without a loop; Stop then joins it and frees the
  // loop and the context.
  if (!ok) Stop();
  return ok;
}

void GLoopThread::Stop() {
  QuitLoopFromInside(loop_, ctx_);
  if (thread_.joinable()) thread_.join();
  if (loop_) g_main_loop_unref(loop_);
  if (ctx_) g_main_context_unref(ctx_);
  loop_ = nullptr;
  ctx_ = nullptr;
}

}  // namespace brumkey
