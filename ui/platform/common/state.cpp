// The shared registry's helpers.
#include "kelvo/scale.h"
#include "ui/platform/common/state.h"

namespace kelvo::platform::detail {

// When a thread ends, its queue is marked dead and each sender still blocked on a message to it is
// marked done and woken, so no sender waits forever. The senders are woken after q->mu is
// released, so two queue locks are never held together. The thread's entry in g_queues is removed
// last.
QueueHolder::~QueueHolder() {
  if (!q) return;
  std::deque<std::shared_ptr<SentMessage>> pending;
  {
    std::lock_guard lk(q->mu);
    q->alive = false;
    pending.swap(q->sent);
  }
  for (auto& sm : pending) {
    std::lock_guard lk(sm->sender->mu);
    sm->done = true;
    sm->sender->Wake();
  }
  std::lock_guard g(g_mu);
  g_queues.erase(q->tid);
}

// Creates the queue if needed and returns shared ownership, for holders such as windows that keep
// a reference to it.
std::shared_ptr<ThreadQueue> MyQueueShared() {
  MyQueue();
  return t_queue.q;
}

// Creates the calling thread's queue on first use and registers it by thread id. g_queues holds
// only a weak reference, so the thread_local holder decides how long the queue lives.
ThreadQueue* MyQueue() {
  if (!t_queue.q) {
    t_queue.q = std::make_shared<ThreadQueue>();
    std::lock_guard g(g_mu);
    g_queues[t_queue.q->tid] = t_queue.q;
  }
  return t_queue.q.get();
}

bool AliveAny(HWND w) {
  std::lock_guard g(g_mu);
  return w && g_windows.count(w);
}

// Builds the MK_ flags from the async key table, where bit 0x80 marks a key that is held down.
WORD MouseKeys() {
  std::lock_guard g(g_mu);
  WORD k = 0;
  if (g_async[VK_LBUTTON] & 0x80) k |= MK_LBUTTON;
  if (g_async[VK_RBUTTON] & 0x80) k |= MK_RBUTTON;
  if (g_async[VK_MBUTTON] & 0x80) k |= MK_MBUTTON;
  if (g_async[VK_SHIFT] & 0x80) k |= MK_SHIFT;
  if (g_async[VK_CONTROL] & 0x80) k |= MK_CONTROL;
  return k;
}

// The window's queue and the cursor are read under g_mu, and the message is then appended under
// the queue's own lock, so the two locks are never held together. Input for a dead or destroying
// window is dropped.
void PushInput(HWND w, UINT msg, WPARAM wp, LPARAM lp, DWORD time, wchar_t chr) {
  std::shared_ptr<ThreadQueue> q;
  POINT pt;
  {
    std::lock_guard g(g_mu);
    if (!AliveLocked(w)) return;
    q = w->queue;
    pt = g_cursor;
  }
  {
    std::lock_guard lk(q->mu);
    // Moves are coalesced like a real queue does: only the latest counts.
    if (msg == WM_MOUSEMOVE && !q->input.empty() && q->input.back().message == WM_MOUSEMOVE &&
        q->input.back().hwnd == w) {
      q->input.back().wParam = wp;
      q->input.back().lParam = lp;
      q->input.back().time = time;
      q->input.back().pt = pt;
    } else {
      MSG m;
      m.hwnd = w;
      m.message = msg;
      m.wParam = wp;
      m.lParam = lp;
      m.time = time;
      m.pt = pt;
      m.chr = chr;
      q->input.push_back(m);
    }
  }
  q->Wake();
}

// Queues fn to run on the thread that owns q and wakes that thread; the caller does not wait for
// it.
void RunOn(const std::shared_ptr<ThreadQueue>& q, std::function<void()> fn) {
  {
    std::lock_guard lk(q->mu);
    q->tasks.push_back(std::move(fn));
  }
  q->Wake();
}

// Walks the top-level windows front to back. It skips hidden, minimized and WS_EX_TRANSPARENT
// windows, and points outside a window's region (tested in window-relative coordinates). It then
// descends into children, last-added first, until no visible child contains the point. Returns the
// deepest window hit, or null.
HWND HitTest(POINT p) {
  std::lock_guard g(g_mu);
  for (HWND w : g_z) {
    if (!w->visible || w->minimized || (w->exStyle & WS_EX_TRANSPARENT)) continue;
    if (!Contains(w->rect, p)) continue;
    if (w->region && !PtInRegion(w->region, p.x - w->rect.left, p.y - w->rect.top)) continue;
    HWND cur = w;
    for (bool deeper = true; deeper;) {
      deeper = false;
      POINT o = Origin(cur);
      for (auto it = cur->children.rbegin(); it != cur->children.rend(); ++it) {
        HWND c = *it;
        if (!c->visible) continue;
        RECT r = c->rect;
        if (Contains(r, POINT{p.x - o.x, p.y - o.y})) {
          cur = c;
          deeper = true;
          break;
        }
      }
    }
    return cur;
  }
  return nullptr;
}

// Moves top to the front of g_z, except that a non-topmost window goes just behind the topmost
// ones. With g_z = {T1, T2, A, B} and only the T windows topmost, raising B gives {T1, T2, B, A}.
void Raise(HWND top) {
  std::lock_guard g(g_mu);
  auto it = std::find(g_z.begin(), g_z.end(), top);
  if (it == g_z.end()) return;
  g_z.erase(it);
  // Topmost windows stay ahead of the others.
  auto pos = g_z.begin();
  if (!top->topmost)
    while (pos != g_z.end() && (*pos)->topmost) ++pos;
  g_z.insert(pos, top);
}

// Keeps the surface when its device size and scale already match. Otherwise it allocates a new
// surface of at least 1x1 device pixel and copies the old contents with SOURCE, so alpha is
// replaced rather than blended. It then frees the old surface and publishes the new pointer under
// paintMu.
void EnsureBackBuffer(HWND w) {
  // Device pixels, drawn in logical ones through the device scale.
  const double scale = DisplayScale();
  int cw = std::max(1, core::ToDevice(Width(w->rect))), ch = std::max(1, core::ToDevice(Height(w->rect)));
  double sx = 1, sy = 1;
  if (w->back) cairo_surface_get_device_scale(w->back, &sx, &sy);
  if (w->back && cairo_image_surface_get_width(w->back) == cw &&
      cairo_image_surface_get_height(w->back) == ch && sx == scale)
    return;
  cairo_surface_t* old = w->back;
  cairo_surface_t* s = core::Get()->CreateBackBuffer(w, cw, ch);
  cairo_surface_set_device_scale(s, scale, scale);
  if (old) {
    // Keep what was drawn so a grow repaints only where it must.
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, old, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    core::Get()->FreeBackBuffer(w, old);
  }
  cairo_surface_flush(s);
  std::lock_guard lk(w->paintMu);
  w->back = s;
}

// The move is cleared first, so the window's WM_EXITSIZEMOVE handler already sees no move in
// progress.
void EndMove(DWORD) {
  HWND w = g_moveWin;
  g_moveWin = nullptr;
  if (w && core::Alive(w)) SendMessage(w, WM_EXITSIZEMOVE, 0, 0);
}

}  // namespace kelvo::platform::detail
