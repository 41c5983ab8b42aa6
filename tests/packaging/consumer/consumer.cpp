// Opens a window on the headless backend through the public headers alone and
// reads its title back through the library.
#include <cstdio>
#include <string>

#include "kelvo/winapi.h"

namespace pf = kelvo::platform;

namespace {
int g_created = 0;

pf::LRESULT Proc(pf::HWND w, pf::UINT msg, pf::WPARAM wp, pf::LPARAM lp) {
  if (msg == pf::WM_CREATE) ++g_created;
  return pf::DefWindowProc(w, msg, wp, lp);
}
}  // namespace

int main() {
  if (!pf::InitBackend("headless")) {
    std::fprintf(stderr, "kelvo-consumer: no headless backend\n");
    return 1;
  }
  pf::WNDCLASSEX wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = L"ConsumerWindow";
  if (!pf::RegisterClassEx(&wc)) return 1;
  pf::HWND w = pf::CreateWindowEx(0, L"ConsumerWindow", L"made elsewhere", pf::WS_POPUP, 0, 0, 64, 48,
                                  nullptr, nullptr, nullptr, nullptr);
  const bool ok = w && g_created == 1 && pf::GetWindowTextString(w) == L"made elsewhere";
  const std::string backend = pf::BackendName();
  if (w) pf::DestroyWindow(w);
  pf::ShutdownBackend();
  std::printf("%s %s\n", ok ? "ok" : "failed", backend.c_str());
  return ok ? 0 : 1;
}
