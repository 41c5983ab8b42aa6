/*
 * Routes every test window through one window procedure that appends each message to a
 * process-wide log and then offers it to the single hook a test installs, falling back to the
 * default procedure. Tests set a hook, create windows with MakeWindow, run the loop with Drain,
 * and then query the log with Count, Last or MessagesOf. The log is never cleared here; the tests
 * clear it themselves.
 */
#include "tests/ui/platform_test_util.h"

#include <algorithm>
#include <chrono>

namespace kelvo::platform::testing {
namespace {
// One hook for every window on every thread; an empty function means every message goes straight
// to DefWindowProc.
Hook g_hook;
LRESULT CALLBACKish(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  Log().push_back(Seen{w, m, wp, lp});
  if (g_hook) {
    LRESULT r = 0;
    // A hook returns true to make *r the message's answer; returning false lets the default
    // procedure answer.
    if (g_hook(w, m, wp, lp, &r)) return r;
  }
  return DefWindowProc(w, m, wp, lp);
}
}  // namespace

std::vector<Seen>& Log() {
  // Function-local static, built on first use; it outlives each test, so fixtures clear it in
  // SetUp.
  static std::vector<Seen> log;
  return log;
}
void SetHook(Hook h) { g_hook = std::move(h); }

// Both classes share the logging procedure, and only the first has CS_DBLCLKS. MakeWindow calls
// this before every window it creates.
void RegisterClasses() {
  WNDCLASSEX wc;
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = CALLBACKish;
  wc.lpszClassName = L"KelvoTestWindow";
  RegisterClassEx(&wc);
  wc.style = 0;
  wc.lpszClassName = L"KelvoTestPlain";
  RegisterClassEx(&wc);
}

HWND MakeWindow(int x, int y, int w, int h, DWORD style, DWORD exStyle, HWND owner, bool dblclks) {
  RegisterClasses();
  return CreateWindowEx(exStyle, dblclks ? L"KelvoTestWindow" : L"KelvoTestPlain", L"test", style, x,
                        y, w, h, owner, nullptr, nullptr, nullptr);
}

void Drain(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      // The quit is posted again so an outer loop still sees it, and Drain stops at once.
      if (m.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(m.wParam));
        return;
      }
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    if (ms > 0) {
      MSG peek;
      if (!PeekMessage(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
        // Waits in the loop rather than spinning. A timer of at least 10 ms guarantees a wake-up,
        // so with 3 ms left the wait can last up to 10 ms and overrun the deadline. With ms 0 the
        // do-while makes exactly one pass.
        auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::milliseconds(0)) break;
        // Sleep in the loop until something arrives or the time is up.
        UINT_PTR t = SetTimer(nullptr, 0, static_cast<UINT>(std::max<long>(
                                              10, std::chrono::duration_cast<std::chrono::milliseconds>(left).count())),
                              nullptr);
        WaitMessage();
        KillTimer(nullptr, t);
      }
    }
  } while (std::chrono::steady_clock::now() < end);
}

// An empty list keeps every message of the window, in log order.
std::vector<UINT> MessagesOf(HWND w, std::initializer_list<UINT> only) {
  std::vector<UINT> out;
  for (auto& s : Log())
    if (s.hwnd == w && (only.size() == 0 || std::find(only.begin(), only.end(), s.msg) != only.end()))
      out.push_back(s.msg);
  return out;
}
int Count(HWND w, UINT msg) {
  int n = 0;
  for (auto& s : Log())
    if (s.hwnd == w && s.msg == msg) ++n;
  return n;
}
// Searches from the newest entry; returns nullptr if the window never saw that message.
const Seen* Last(HWND w, UINT msg) {
  for (auto it = Log().rbegin(); it != Log().rend(); ++it)
    if (it->hwnd == w && it->msg == msg) return &*it;
  return nullptr;
}

// ARGB32 surface whose left w/2 columns are red at half alpha (w 5 fills columns 0 and 1), flushed
// so the pixel data is current when it is read directly.
cairo_surface_t* HalfRed(int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 1, 0, 0, 0.5);
  cairo_rectangle(cr, 0, 0, w / 2, h);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

}  // namespace kelvo::platform::testing
