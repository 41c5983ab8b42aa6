// Window classes.
#include "ui/platform/common/state.h"

namespace kelvo::platform {
using namespace detail;

// ---- classes --------------------------------------------------------------------------
ATOM RegisterClassEx(const WNDCLASSEX* wc) {
  // A missing or empty class name, or a missing window procedure, fails with 0.
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc) return 0;
  std::lock_guard g(g_mu);
  std::wstring name = wc->lpszClassName;
  // A name that is already registered fails with 0 and leaves the first registration in place.
  if (g_classes.count(name)) return 0;
  ClassRecord rec{name, *wc};
  g_classes[name] = rec;
  // Points the stored class name at the record's own string, so it stays valid after the caller's
  // buffer is gone.
  g_classes[name].wc.lpszClassName = g_classes[name].name.c_str();
  // The atom comes from the class count: the first registration gives 0xC001.
  return static_cast<ATOM>(0xC000 + g_classes.size());
}

BOOL GetClassInfoEx(HINSTANCE, const wchar_t* className, WNDCLASSEX* out) {
  if (!className || !out) return FALSE;
  std::lock_guard g(g_mu);
  auto it = g_classes.find(className);
  if (it == g_classes.end()) return FALSE;
  *out = it->second.wc;
  return TRUE;
}

BOOL UnregisterClass(const wchar_t* className, HINSTANCE) {
  if (!className) return FALSE;
  std::lock_guard g(g_mu);
  for (HWND w : g_windows)
    if (w->className == className) return FALSE;
  return g_classes.erase(className) ? TRUE : FALSE;
}


}  // namespace kelvo::platform
