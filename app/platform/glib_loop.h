#pragma once
// GLib main loops run on threads of their own (the tray icon, the sleep
// watcher): how to end one from another thread.
#include <glib.h>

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

}  // namespace brumkey
