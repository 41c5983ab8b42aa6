// The message loop: retrieval order, posting, sending across threads
// (the sender keeps answering while it waits), watched descriptors and
// window timers.
#include "ui/platform/common/state.h"

namespace kelvo::platform {
using namespace detail;

// ---- message loop -----------------------------------------------------------------------------
namespace {

// A null filter matches any window, and a range of 0 to 0 matches every message; otherwise the
// range is inclusive at both ends.
bool Matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
  if (filter && m.hwnd != filter) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

// Answers messages sent from other threads and runs queued tasks.
void DispatchSent(ThreadQueue* q) {
  // Sent messages are always taken before queued tasks. Each item is popped under the queue lock
  // but run without it, so a handler may post or send back to this thread. The loop ends only once
  // both queues are empty.
  for (;;) {
    std::shared_ptr<SentMessage> sm;
    std::function<void()> task;
    {
      std::lock_guard lk(q->mu);
      if (!q->sent.empty()) {
        sm = q->sent.front();
        q->sent.pop_front();
      } else if (!q->tasks.empty()) {
        task = std::move(q->tasks.front());
        q->tasks.pop_front();
      } else {
        return;
      }
    }
    if (task) {
      task();
      continue;
    }
    // inSend counts nesting, so InSendMessage is true while a handler answers. A function call
    // answers 1 so RunOnWindowThread can tell it ran; a window that died while queued answers 0.
    ++q->inSend;
    LRESULT r = 0;
    if (sm->fn) {
      (*sm->fn)();
      r = 1;
    } else if (core::Alive(sm->hwnd)) {
      r = CallProc(sm->hwnd, sm->message, sm->wParam, sm->lParam);
    }
    --q->inSend;
    // result and done are written under the sender's lock because SendAcross reads done under that
    // same lock; Wake rouses the sender's poll.
    std::lock_guard lk(sm->sender->mu);
    sm->result = r;
    sm->done = true;
    sm->sender->Wake();
  }
}

void PumpBackend(ThreadQueue* q) {
  // A thread with no windows does not start the backend. try_to_lock lets one thread pump at a
  // time; the others skip pumping instead of blocking.
  if (q->windows.empty() && !g_backend) return;
  Backend* be = core::Get();
  if (be->EventFd() < 0) return;
  std::unique_lock lk(g_pumpMu, std::try_to_lock);
  if (lk.owns_lock()) be->Pump();
}

// Hover fires once the pointer has stayed within half of kHoverBox of its origin for hoverTime ms.
// Clearing TME_HOVER makes it one-shot, and the messages are pushed only after g_mu is released.
void CheckHover(ThreadQueue* q) {
  DWORD now = core::Get()->InputTime();
  std::vector<std::pair<HWND, POINT>> fire;
  {
    std::lock_guard g(g_mu);
    for (HWND w : q->windows) {
      if (!(w->trackFlags & TME_HOVER)) continue;
      if (g_mouseWin != w) continue;
      // Leaving the box restarts the timing from the new point instead of firing.
      if (std::abs(g_cursor.x - w->hoverOrigin.x) > kHoverBox / 2 ||
          std::abs(g_cursor.y - w->hoverOrigin.y) > kHoverBox / 2) {
        w->hoverOrigin = g_cursor;
        w->hoverStart = now;
        continue;
      }
      if (now - w->hoverStart >= w->hoverTime) {
        w->trackFlags &= ~TME_HOVER;
        POINT o = Origin(w);
        fire.push_back({w, POINT{g_cursor.x - o.x, g_cursor.y - o.y}});
      }
    }
  }
  for (auto& [w, p] : fire) PushInput(w, WM_MOUSEHOVER, MouseKeys(), MAKELPARAM(p.x, p.y), now);
}

// Bit 0x80 means down, and bit 0x01 flips on each fresh press but not on auto-repeat. For example:
// 0 becomes 0x81 on a press, 0x01 on release, and 0x80 on the next press.
void NoteKeyState(ThreadQueue* q, const MSG& m) {
  auto set = [&](UINT vk, bool down) {
    BYTE& s = q->keyState[vk & 0xFF];
    if (down) {
      if (!(s & 0x80)) s ^= 0x01;
      s |= 0x80;
    } else {
      s &= 0x7F;
    }
  };
  switch (m.message) {
    case WM_KEYDOWN: case WM_SYSKEYDOWN: case WM_KEYUP: case WM_SYSKEYUP: {
      bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
      UINT vk = static_cast<UINT>(m.wParam);
      set(vk, down);
      // The side of a modifier is in the scan code or the extended bit.
      bool ext = m.lParam & (1 << 24);
      // The scan code sits in bits 16 to 23; 0x36 is taken as the right Shift and any other value
      // as the left.
      if (vk == VK_SHIFT) set(((m.lParam >> 16) & 0xFF) == 0x36 ? VK_RSHIFT : VK_LSHIFT, down);
      if (vk == VK_CONTROL) set(ext ? VK_RCONTROL : VK_LCONTROL, down);
      if (vk == VK_MENU) set(ext ? VK_RMENU : VK_LMENU, down);
      break;
    }
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: set(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: set(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: set(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: set(VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: set(VK_MBUTTON, true); break;
    case WM_MBUTTONUP: set(VK_MBUTTON, false); break;
    default: break;
  }
}

// Retrieval order: sent messages and tasks, backend events and hover first, then posted messages,
// quit, input, synthesized paint and finally due timers. With remove false the message is left in
// place.
bool Retrieve(MSG* out, HWND filter, UINT lo, UINT hi, bool remove) {
  ThreadQueue* q = MyQueue();
  DispatchSent(q);
  PumpBackend(q);
  CheckHover(q);
  {
    std::unique_lock lk(q->mu);
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
      if (!Matches(*it, filter, lo, hi)) continue;
      *out = *it;
      if (remove) q->posted.erase(it);
      q->lastMessageTime = out->time;
      return true;
    }
    // Quit is reported only after matching posted messages, and only with no window filter;
    // removing it clears the flag.
    if (q->quit && (!filter) && (lo == 0 || (WM_QUIT >= lo && WM_QUIT <= hi))) {
      *out = MSG{};
      out->message = WM_QUIT;
      out->wParam = static_cast<WPARAM>(q->quitCode);
      if (remove) q->quit = false;
      return true;
    }
    // Input for a destroyed window is dropped and retrieval starts over; in peek mode nothing is
    // returned for it.
    for (auto it = q->input.begin(); it != q->input.end(); ++it) {
      if (!Matches(*it, filter, lo, hi)) continue;
      MSG m = *it;
      if (remove) q->input.erase(it);
      // The lock is released before any window procedure runs, so those procedures can post to
      // this queue.
      lk.unlock();
      if (!core::Alive(m.hwnd)) {
        if (!remove) return false;
        return Retrieve(out, filter, lo, hi, remove);
      }
      // Key state and message time change only when the message is removed, so peeking leaves
      // GetKeyState's view as it was.
      if (remove) {
        NoteKeyState(q, m);
        q->lastMessageTime = m.time;
        bool press = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN ||
                     m.message == WM_MBUTTONDOWN || m.message == WM_LBUTTONDBLCLK ||
                     m.message == WM_RBUTTONDBLCLK;
        if (press) {
          // A click activates its window the way the window system would.
          HWND top = TopLevel(m.hwnd);
          if (top && GetActiveWindow() != top && !(top->exStyle & WS_EX_NOACTIVATE)) {
            // If the answer includes ACTIVATE, the top-level window is activated. The EAT answers
            // discard the click and fetch the next message, and a window destroyed meanwhile also
            // leads to a retry.
            LRESULT ma = CallProc(m.hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                  MAKELPARAM(HTCLIENT, m.message));
            if (ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT) Activate(top, WA_CLICKACTIVE);
            if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT)
              return Retrieve(out, filter, lo, hi, remove);
            if (!core::Alive(m.hwnd)) return Retrieve(out, filter, lo, hi, remove);
          }
        }
      }
      *out = m;
      return true;
    }
  }
  // Paint, then timers.
  for (HWND w : q->windows) {
    if (filter && w != filter) continue;
    if (lo != 0 || hi != 0)
      if (WM_PAINT < lo || WM_PAINT > hi) break;
    bool dirty;
    {
      std::lock_guard lk(w->paintMu);
      dirty = w->dirty;
    }
    if (dirty && IsWindowVisible(w) && !w->destroying) {
      *out = MSG{};
      out->hwnd = w;
      out->message = WM_PAINT;
      return true;
    }
  }
  // A timer's lParam carries its callback so that DispatchMessage can call it.
  std::uint64_t now = SteadyMs();
  for (auto& t : q->timers) {
    if (t.due > now) continue;
    if (filter && t.hwnd != filter) continue;
    if ((lo != 0 || hi != 0) && (WM_TIMER < lo || WM_TIMER > hi)) break;
    *out = MSG{};
    out->hwnd = t.hwnd;
    out->message = WM_TIMER;
    out->wParam = t.id;
    out->lParam = reinterpret_cast<LPARAM>(t.proc);
    out->time = static_cast<DWORD>(now);
    if (remove) {
      // The next due time counts from now, not from the old due time, so a late timer fires once
      // instead of catching up in a burst. Rotating moves this timer behind the others.
      t.due = now + t.elapse;
      // Rotate so that equal timers take turns.
      auto it = std::find_if(q->timers.begin(), q->timers.end(),
                             [&](const TimerRecord& r) { return &r == &t; });
      std::rotate(it, it + 1, q->timers.end());
    }
    return true;
  }
  return false;
}

// Sleeps until something may be ready: a wake, a watched descriptor, the
// window system, or the next timer.
void Wait(ThreadQueue* q, int maxMs) {
  // The thread's own wake descriptor is always entry 0.
  std::vector<pollfd> fds;
  fds.push_back(pollfd{q->eventFd, POLLIN, 0});
  int beFd = -1;
  // The backend descriptor is watched only by threads that own windows.
  if (!q->windows.empty()) beFd = core::Get()->EventFd();
  if (beFd >= 0) fds.push_back(pollfd{beFd, POLLIN, 0});
  // Events another call already read off the socket would not wake poll.
  if (beFd >= 0 && core::Get()->HasQueued()) maxMs = 0;
  size_t watchStart = fds.size();
  // The watch list is copied so callbacks may add or remove watches. Each watch is looked up again
  // by id before its callback runs, so one removed by an earlier callback stays silent.
  std::vector<FdWatch> watches = q->watches;
  for (auto& w : watches) fds.push_back(pollfd{w.fd, w.events, 0});
  int timeout = maxMs;
  std::uint64_t now = SteadyMs();
  // A timeout of -1 waits forever, and each timer can only shorten it; an overdue timer gives 0.
  // For example, maxMs -1 with timers due in 40 and 15 ms waits 15.
  for (auto& t : q->timers) {
    int d = t.due <= now ? 0 : static_cast<int>(t.due - now);
    timeout = timeout < 0 ? d : std::min(timeout, d);
  }
  bool hovering = false;
  {
    std::lock_guard g(g_mu);
    for (HWND w : q->windows)
      if (w->trackFlags & TME_HOVER) hovering = true;
  }
  // Hover has no descriptor, so while any window tracks it the wait is capped at 25 ms.
  if (hovering) timeout = timeout < 0 ? 25 : std::min(timeout, 25);
  int n = ::poll(fds.data(), fds.size(), timeout);
  if (n <= 0) return;
  // Reading the eventfd counter resets it; otherwise the next poll would return at once.
  if (fds[0].revents & POLLIN) {
    std::uint64_t v;
    (void)!::read(q->eventFd, &v, sizeof v);
  }
  for (size_t i = watchStart; i < fds.size(); ++i) {
    if (!fds[i].revents) continue;
    const FdWatch& w = watches[i - watchStart];
    bool still = std::any_of(q->watches.begin(), q->watches.end(),
                             [&](const FdWatch& x) { return x.id == w.id; });
    if (still && w.cb) w.cb(w.fd, fds[i].revents);
  }
}

}  // namespace

// Blocks until a message is removed; it returns FALSE for WM_QUIT and -1 for a null out pointer.
BOOL GetMessage(MSG* m, HWND filter, UINT lo, UINT hi) {
  if (!m) return -1;
  ThreadQueue* q = MyQueue();
  for (;;) {
    if (Retrieve(m, filter, lo, hi, true)) return m->message == WM_QUIT ? FALSE : TRUE;
    Wait(q, -1);
  }
}

BOOL PeekMessage(MSG* m, HWND filter, UINT lo, UINT hi, UINT remove) {
  if (!m) return FALSE;
  ThreadQueue* q = MyQueue();
  // Let ready descriptors in without blocking.
  Wait(q, 0);
  return Retrieve(m, filter, lo, hi, remove & PM_REMOVE) ? TRUE : FALSE;
}

BOOL WaitMessage() {
  ThreadQueue* q = MyQueue();
  MSG m;
  // Returns at once when anything is available, and leaves it queued.
  if (Retrieve(&m, nullptr, 0, 0, false)) return TRUE;
  Wait(q, -1);
  return TRUE;
}

// chr holds the character carried by the key event. The character message goes to the front of the
// posted queue so it is retrieved next, ahead of older posts.
BOOL TranslateMessage(const MSG* m) {
  if (!m || !m->chr) return FALSE;
  if (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN) return FALSE;
  ThreadQueue* q = MyQueue();
  MSG c = *m;
  c.message = m->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  c.wParam = static_cast<WPARAM>(m->chr);
  c.chr = 0;
  std::lock_guard lk(q->mu);
  q->posted.push_front(c);
  return TRUE;
}

LRESULT DispatchMessage(const MSG* m) {
  if (!m) return 0;
  // A thread timer has no window to be alive.
  if (m->message == WM_TIMER && !m->hwnd && m->lParam) {
    reinterpret_cast<TIMERPROC>(m->lParam)(nullptr, WM_TIMER, m->wParam, m->time);
    return 0;
  }
  if (!m->hwnd || !core::Alive(m->hwnd)) return 0;
  if (m->message == WM_TIMER && m->lParam) {
    reinterpret_cast<TIMERPROC>(m->lParam)(m->hwnd, WM_TIMER, m->wParam, m->time);
    return 0;
  }
  // Each mouse move is preceded by WM_SETCURSOR, always with HTCLIENT as the hit test, so the
  // window can set its cursor.
  if (m->message == WM_MOUSEMOVE) {
    CallProc(m->hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(m->hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    if (!core::Alive(m->hwnd)) return 0;
  }
  return CallProc(m->hwnd, m->message, m->wParam, m->lParam);
}

// Quit is a flag rather than a queued message, so repeated calls keep only the last code.
void PostQuitMessage(int code) {
  ThreadQueue* q = MyQueue();
  std::lock_guard lk(q->mu);
  q->quit = true;
  q->quitCode = code;
}

BOOL PostMessage(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  std::shared_ptr<ThreadQueue> q;
  // A null window posts to the caller's own thread queue with hwnd left null.
  if (!w) {
    q = MyQueueShared();
  } else {
    std::lock_guard g(g_mu);
    if (!AliveLocked(w)) return FALSE;
    q = w->queue;
  }
  MSG m;
  m.hwnd = w;
  m.message = msg;
  m.wParam = wp;
  m.lParam = lp;
  m.time = static_cast<DWORD>(SteadyMs());
  {
    std::lock_guard g(g_mu);
    m.pt = g_cursor;
  }
  {
    std::lock_guard lk(q->mu);
    // A queue marked not alive is being torn down and refuses new messages.
    if (!q->alive) return FALSE;
    q->posted.push_back(m);
  }
  q->Wake();
  return TRUE;
}

// g_queues holds weak references; a thread whose queue has gone makes the post fail.
BOOL PostThreadMessage(DWORD tid, UINT msg, WPARAM wp, LPARAM lp) {
  std::shared_ptr<ThreadQueue> q;
  {
    std::lock_guard g(g_mu);
    auto it = g_queues.find(tid);
    if (it == g_queues.end()) return FALSE;
    q = it->second.lock();
  }
  if (!q) return FALSE;
  MSG m;
  m.message = msg;
  m.wParam = wp;
  m.lParam = lp;
  m.time = static_cast<DWORD>(SteadyMs());
  {
    std::lock_guard lk(q->mu);
    if (!q->alive) return FALSE;
    q->posted.push_back(m);
  }
  q->Wake();
  return TRUE;
}

namespace {
// The sender waits by polling its own eventFd every 20 ms. A message still queued when its window
// dies is withdrawn and answers 0; one already being handled is waited for.
LRESULT SendAcross(HWND w, UINT msg, WPARAM wp, LPARAM lp, const std::function<void()>* fn) {
  std::shared_ptr<ThreadQueue> target;
  {
    std::lock_guard g(g_mu);
    if (!AliveLocked(w)) return 0;
    target = w->queue;
  }
  auto sm = std::make_shared<SentMessage>();
  sm->hwnd = w;
  sm->message = msg;
  sm->wParam = wp;
  sm->lParam = lp;
  sm->fn = fn;
  sm->sender = MyQueueShared();
  {
    std::lock_guard lk(target->mu);
    if (!target->alive) return 0;
    target->sent.push_back(sm);
  }
  target->Wake();
  ThreadQueue* me = sm->sender.get();
  for (;;) {
    {
      std::lock_guard lk(me->mu);
      // done is checked under this thread's lock, matching the lock DispatchSent takes on the
      // sender.
      if (sm->done) return sm->result;
    }
    // Messages sent to this thread meanwhile are answered, so two threads
    // sending to each other do not lock up.
    DispatchSent(me);
    {
      std::lock_guard lk(me->mu);
      if (sm->done) return sm->result;
    }
    if (!core::Alive(w)) {
      std::lock_guard lk(target->mu);
      auto it = std::find(target->sent.begin(), target->sent.end(), sm);
      if (it != target->sent.end()) {
        target->sent.erase(it);
        return 0;
      }
    }
    pollfd p{me->eventFd, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      std::uint64_t v;
      (void)!::read(me->eventFd, &v, sizeof v);
    }
  }
}
}  // namespace

// A send on the window's own thread calls the procedure directly, with no queueing.
LRESULT SendMessage(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  {
    std::lock_guard g(g_mu);
    if (!AliveLocked(w)) {
      // Teardown messages still reach a window being destroyed on its thread.
      if (!(w && g_windows.count(w) && w->tid == ThreadId())) return 0;
    }
  }
  if (w->tid == ThreadId()) return CallProc(w, msg, wp, lp);
  return SendAcross(w, msg, wp, lp, nullptr);
}

BOOL InSendMessage() { return MyQueue()->inSend > 0 ? TRUE : FALSE; }
DWORD GetCurrentThreadId() { return ThreadId(); }
DWORD GetMessageTime() { return MyQueue()->lastMessageTime; }

static_assert(kFdReadable == POLLIN && kFdError == POLLERR && kFdHangup == POLLHUP);

// Ids start at 1, so 0 means failure. Watches belong to the calling thread and are polled only by
// its own Wait.
UINT WatchFd(int fd, short events, FdCallback cb) {
  static std::atomic<UINT> next{1};
  if (fd < 0 || !cb) return 0;
  UINT id = next++;
  MyQueue()->watches.push_back(FdWatch{id, fd, events, std::move(cb)});
  return id;
}
BOOL UnwatchFd(UINT id) {
  auto& v = MyQueue()->watches;
  auto it = std::find_if(v.begin(), v.end(), [id](const FdWatch& w) { return w.id == id; });
  if (it == v.end()) return FALSE;
  v.erase(it);
  return TRUE;
}

// fn runs synchronously either way; across threads the answer is TRUE once fn has run and FALSE if
// the window died first.
BOOL RunOnWindowThread(HWND w, const std::function<void()>& fn) {
  {
    std::lock_guard g(g_mu);
    if (!AliveLocked(w)) return FALSE;
  }
  if (w->tid == ThreadId()) {
    fn();
    return TRUE;
  }
  return SendAcross(w, WM_NULL, 0, 0, &fn) ? TRUE : FALSE;
}

// ---- window timers ---------------------------------------------------------------------------
UINT_PTR SetTimer(HWND w, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  // Window timers can be set only from the window's thread. Thread timers get a fresh id from a
  // counter, and the id argument is ignored. Setting a timer with the same window and id
  // reschedules it, and an id of 0 is returned as 1 so it still reads as success.
  ThreadQueue* q = MyQueue();
  if (w) {
    std::lock_guard g(g_mu);
    if (!AliveLocked(w) || w->tid != ThreadId()) return 0;
  } else {
    static std::atomic<UINT_PTR> nextFree{0x7FFF0000};
    id = nextFree++;
  }
  elapse = std::max(elapse, kMinTimer);
  std::uint64_t due = SteadyMs() + elapse;
  for (auto& t : q->timers)
    if (t.hwnd == w && t.id == id) {
      t.elapse = elapse;
      t.proc = proc;
      t.due = due;
      return id ? id : 1;
    }
  q->timers.push_back(TimerRecord{w, id, elapse, proc, due});
  return id ? id : 1;
}
// Only the calling thread's timers are searched.
BOOL KillTimer(HWND w, UINT_PTR id) {
  ThreadQueue* q = MyQueue();
  auto it = std::find_if(q->timers.begin(), q->timers.end(),
                         [&](const TimerRecord& t) { return t.hwnd == w && t.id == id; });
  if (it == q->timers.end()) return FALSE;
  q->timers.erase(it);
  return TRUE;
}
UINT GetCaretBlinkTime() { return 530; }
UINT GetDoubleClickTime() { return 500; }


}  // namespace kelvo::platform
