// System metrics, monitors and the clipboard.
#include "ui/platform/common/state.h"

namespace kelvo::platform {
using namespace detail;

// ---- system -----------------------------------------------------------------------------------
int GetSystemMetrics(int index) {
  // The screen and work areas come from the backend on every call. Icon sizes are fixed at 32 and
  // 16, and unlisted indices give 0.
  RECT screen, work;
  core::Get()->Screen(&screen, &work);
  switch (index) {
    case SM_CXSCREEN: return Width(screen);
    case SM_CYSCREEN: return Height(screen);
    case SM_CXICON: case SM_CYICON: return 32;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: return kDoubleClickBox;
    case SM_CXDRAG: case SM_CYDRAG: return 4;
    default: return 0;
  }
}
// There is a single monitor. Every window maps to it, except a dead window when the caller asked
// for MONITOR_DEFAULTTONULL.
HMONITOR MonitorFromWindow(HWND w, DWORD flags) {
  if (!core::Alive(w) && flags == MONITOR_DEFAULTTONULL) return nullptr;
  return &g_monitor;
}
HMONITOR MonitorFromPoint(POINT p, DWORD flags) {
  RECT screen, work;
  core::Get()->Screen(&screen, &work);
  // Points off the screen map to the monitor too, unless the caller asked for
  // MONITOR_DEFAULTTONULL.
  if (!Contains(screen, p) && flags == MONITOR_DEFAULTTONULL) return nullptr;
  return &g_monitor;
}
BOOL GetMonitorInfo(HMONITOR m, MONITORINFO* mi) {
  // Only the single monitor object is accepted, and its rectangles are refreshed from the backend
  // each time.
  if (m != &g_monitor || !mi) return FALSE;
  core::Get()->Screen(&mi->rcMonitor, &mi->rcWork);
  mi->dwFlags = 1;
  return TRUE;
}

// ---- clipboard --------------------------------------------------------------------------------
bool SetClipboardText(const std::wstring& text) { return core::Get()->SetClipboard(text); }
// A null output pointer fails without asking the backend.
bool GetClipboardText(std::wstring* text) { return text && core::Get()->GetClipboard(text); }


}  // namespace kelvo::platform
