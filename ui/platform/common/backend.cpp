// Choosing and starting the window-system backend; the thread queues it wakes.
#include "kelvo/scale.h"
#include "ui/platform/common/state.h"

#include <cctype>

#include "ui/platform/common/wide.h"

namespace kelvo::platform {
using namespace detail;

// ---- ThreadQueue ---------------------------------------------------------------
ThreadQueue::ThreadQueue() : tid(ThreadId()), eventFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
// Closes the counter only when creation succeeded, since eventfd gives a negative value on
// failure.
ThreadQueue::~ThreadQueue() {
  if (eventFd >= 0) ::close(eventFd);
}
// Adds 1 to the eventfd counter, which makes the descriptor readable for a thread waiting on it.
// The result of write is dropped; with EFD_NONBLOCK a write that cannot be done fails at once
// rather than blocking.
void ThreadQueue::Wake() {
  std::uint64_t one = 1;
  if (eventFd >= 0) (void)!::write(eventFd, &one, sizeof one);
}


namespace core {

// Creates the backend on first use, under g_mu. KELVO_PLATFORM, when set, decides on its own: only
// the exact value "x11" tries X, so "headless" or any other value skips X even with DISPLAY set.
// When it is unset, a non-empty DISPLAY tries X. A failed X start falls back to headless.
// StartScale runs once for each backend created.
Backend* Get() {
  std::lock_guard g(g_mu);
  if (!g_backend) {
    const char* env = std::getenv("KELVO_PLATFORM");
    const char* disp = std::getenv("DISPLAY");
    bool wantX = env ? std::strcmp(env, "x11") == 0 : (disp && *disp);
    if (wantX) {
      g_backend = MakeX11Backend();
      if (!g_backend) std::fprintf(stderr, "kelvo: no X display, using the headless backend\n");
    }
    if (!g_backend) g_backend = MakeHeadlessBackend();
    StartScale();
  }
  return g_backend.get();
}

std::uint64_t NowMs() { return SteadyMs(); }

bool Alive(HWND w) {
  std::lock_guard g(g_mu);
  return AliveLocked(w);
}

WindowObject* Capture() {
  std::lock_guard g(g_mu);
  return g_capture;
}

std::vector<HWND> ZOrder() {
  std::lock_guard g(g_mu);
  std::vector<HWND> out;
  for (HWND w : g_z)
    if (w->visible) out.push_back(w);
  return out;
}

BYTE AsyncKeyState(UINT vk) {
  std::lock_guard g(g_mu);
  return g_async[vk & 0xFF];
}

}  // namespace core

// ---- backend control -----------------------------------------------------------------
bool InitBackend(const char* name) {
  std::lock_guard g(g_mu);
  // An existing backend is never swapped: a null name or a name equal to the running backend's
  // name counts as success, and any other name fails.
  if (g_backend) return name == nullptr || std::strcmp(name, g_backend->Name()) == 0;
  if (name && std::strcmp(name, "x11") == 0) {
    g_backend = MakeX11Backend();
    if (g_backend) core::StartScale();
    return g_backend != nullptr;
  }
  if (name && std::strcmp(name, "headless") == 0) {
    g_backend = MakeHeadlessBackend();
    core::StartScale();
    return true;
  }
  // A null or unknown name falls to Get's choice from the environment.
  return core::Get() != nullptr;
}

// Destroys the calling thread's top-level windows, then drops the backend and clears capture,
// activation, focus, pointer, click and move tracking and async key state. The next Get builds a
// new backend.
void ShutdownBackend() {
  std::vector<HWND> mine;
  {
    std::lock_guard g(g_mu);
    // Windows are gathered under the lock and destroyed after it is released, because
    // DestroyWindow sends messages.
    for (HWND w : g_windows)
      if (w->tid == ThreadId() && !(w->style & WS_CHILD)) mine.push_back(w);
  }
  for (HWND w : mine)
    if (core::Alive(w)) DestroyWindow(w);
  std::lock_guard g(g_mu);
  g_backend.reset();
  core::ResetScale();
  g_capture = g_active = g_focus = g_mouseWin = g_clickWin = g_moveWin = nullptr;
  std::memset(g_async, 0, sizeof g_async);
}

namespace {
std::mutex g_classMu;
std::wstring g_appClass;
HICON g_appIconBig = nullptr, g_appIconSmall = nullptr;

// The running program's file name with its first letter in capitals, the
// way desktops spell a class; "Kelvo" only when there is none to read.
std::wstring ProgramClass() {
  char buf[4096];
  // readlink does not add a terminator, so the string is built from the returned length. A failure
  // gives -1 and an empty name.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string name = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  // With no '/', find_last_of gives npos and npos + 1 wraps to 0, so the whole name is kept.
  // Example: "/usr/bin/editor" becomes "editor", then "Editor".
  name = name.substr(name.find_last_of('/') + 1);
  if (name.empty()) return L"Kelvo";
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return Utf8ToWide(name);
}
}  // namespace

void SetApplicationClass(const std::wstring& name) {
  std::lock_guard g(g_classMu);
  g_appClass = name;
}

std::wstring GetApplicationClass() {
  std::lock_guard g(g_classMu);
  // Worked out once and cached; setting an empty class makes the next call work it out again.
  if (g_appClass.empty()) g_appClass = ProgramClass();
  return g_appClass;
}

// Swaps the handles under the lock and destroys the old ones after it is released. Passing the
// same handle again keeps it alive.
void SetApplicationIcon(HICON big, HICON small) {
  HICON oldBig, oldSmall;
  {
    std::lock_guard g(g_classMu);
    oldBig = g_appIconBig;
    oldSmall = g_appIconSmall;
    g_appIconBig = big;
    g_appIconSmall = small;
  }
  // Windows copy the pixels when they are made; nobody else holds these.
  if (oldBig && oldBig != big) DestroyIcon(oldBig);
  if (oldSmall && oldSmall != small) DestroyIcon(oldSmall);
}

void GetApplicationIcon(HICON* big, HICON* small) {
  std::lock_guard g(g_classMu);
  *big = g_appIconBig;
  *small = g_appIconSmall;
}

// Both calls go through Get, so they create the backend if there is none.
const char* BackendName() { return core::Get()->Name(); }
bool HasCompositor() { return core::Get()->HasCompositor(); }

namespace core {
// Sets every device pixel whose logical position lies outside the window's region to 0 (fully
// transparent), treating each pixel as 32 bits. flush comes before the raw access and mark_dirty
// after it, so cairo sees the changed pixels.
void ApplyRegion(cairo_surface_t* frame, WindowObject* w) {
  if (!w->region) return;
  int width = cairo_image_surface_get_width(frame), height = cairo_image_surface_get_height(frame);
  int stride = cairo_image_surface_get_stride(frame);
  cairo_surface_flush(frame);
  unsigned char* data = cairo_image_surface_get_data(frame);
  // The region is in logical pixels, the frame in device pixels.
  const double scale = DisplayScale();
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    // Truncates toward zero: at scale 2, device pixel (5,3) tests logical point (2,1).
    const int ly = static_cast<int>(y / scale);
    for (int x = 0; x < width; ++x)
      if (!PtInRegion(w->region, static_cast<int>(x / scale), ly)) row[x] = 0;
  }
  cairo_surface_mark_dirty(frame);
}
}  // namespace core

}  // namespace kelvo::platform
