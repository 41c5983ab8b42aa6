#pragma once
// State the window layer shares between its parts: the window and class
// registry, per-thread queues, input state and small rectangle helpers.
// Lock order: g_mu, then a window's paintMu, then a queue's mu. No window
// procedure runs with g_mu held.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_set>

#include "ui/platform/common/internal.h"

namespace kelvo::platform::detail {

struct ClassRecord {
  std::wstring name;
  WNDCLASSEX wc;
};

// Registry shared by all threads. Lock order: g_mu, then a window's paintMu,
// then a queue's mu. No window procedure runs with g_mu held.
inline std::recursive_mutex g_mu;
inline std::unordered_set<WindowObject*> g_windows;
inline std::map<std::wstring, ClassRecord> g_classes;
inline std::map<DWORD, std::weak_ptr<ThreadQueue>> g_queues;
inline std::vector<HWND> g_z;  // visible or not, top-level only, front first
inline std::unique_ptr<Backend> g_backend;
inline std::mutex g_pumpMu;
inline HWND g_capture = nullptr, g_active = nullptr, g_focus = nullptr;
inline HWND g_mouseWin = nullptr;  // window under the pointer
inline POINT g_cursor;
inline BYTE g_async[256] = {};
inline HCURSOR g_cursorNow = nullptr;
// Double clicks.
inline HWND g_clickWin = nullptr;
inline int g_clickButton = 0;
inline DWORD g_clickTime = 0;
inline POINT g_clickPt;
inline bool g_clickWasDouble = false;
// Software window move (no window manager to do it).
inline HWND g_moveWin = nullptr;
inline POINT g_moveStart;
inline RECT g_moveRect;
inline MonitorObject g_monitor;

constexpr UINT kMinTimer = 10;
constexpr int kDoubleClickBox = 4;
constexpr int kHoverBox = 4;

inline std::uint64_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Asked on every repaint request: the kernel is asked once per thread.
inline DWORD ThreadId() {
  thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
  return id;
}

// Fails the sent messages still waiting when a thread's queue goes away.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> q;
  ~QueueHolder();
};
inline thread_local QueueHolder t_queue;

ThreadQueue* MyQueue();
std::shared_ptr<ThreadQueue> MyQueueShared();

inline bool AliveLocked(HWND w) { return w && g_windows.count(w) && !w->destroying; }
bool AliveAny(HWND w);

inline HWND TopLevel(HWND w) {
  while (w && (w->style & WS_CHILD) && w->parent) w = w->parent;
  return w;
}

inline bool IsVisibleChain(HWND w) {
  for (; w; w = (w->style & WS_CHILD) ? w->parent : nullptr)
    if (!w->visible) return false;
  return true;
}

inline int Width(const RECT& r) { return r.right - r.left; }
inline int Height(const RECT& r) { return r.bottom - r.top; }
inline bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
inline RECT Union(const RECT& a, const RECT& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}
inline RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  return Empty(r) ? RECT{} : r;
}
inline bool Contains(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Screen origin of a window's client area.
inline POINT Origin(HWND w) {
  POINT o{0, 0};
  for (HWND c = w; c; c = (c->style & WS_CHILD) ? c->parent : nullptr) {
    o.x += c->rect.left;
    o.y += c->rect.top;
  }
  return o;
}

inline LRESULT CallProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC p = w->proc;
  return p ? p(w, msg, wp, lp) : DefWindowProc(w, msg, wp, lp);
}

WORD MouseKeys();

void PushInput(HWND w, UINT msg, WPARAM wp, LPARAM lp, DWORD time, wchar_t chr = 0);

void RunOn(const std::shared_ptr<ThreadQueue>& q, std::function<void()> fn);

HWND HitTest(POINT p);

void Raise(HWND top);

void Activate(HWND top, WORD how);

void EnsureBackBuffer(HWND w);

inline void InvalidateAll(HWND w, bool erase) {
  if (!w) return;
  InvalidateRect(w, nullptr, erase);
}

void EndMove(DWORD);

// Nothing left to paint; w->paintMu held.
void ClearDirtyLocked(WindowObject* w);


// Activation (input.cpp).
void ActivateSuccessor(HWND gone);

}  // namespace kelvo::platform::detail
