/*
 * Gives the toolkit's Windows-shaped interface its constant numbers: message identifiers, virtual
 * keys, window and class styles, and the codes of calls such as ShowWindow, SetWindowPos and
 * TrackMouseEvent, each at its Windows value. Each group is an unscoped enum with a fixed
 * underlying type, so a name converts without a cast to the UINT, WORD, WPARAM, LRESULT, DWORD or
 * int that the matching message or call uses. The structures at the end are the records some
 * messages and calls carry. Most of their members have default initialisers, so a default-built
 * one starts zeroed or preset.
 */
#pragma once
// Message numbers, virtual keys, styles and the other constants of the
// toolkit's Windows-shaped interface (Windows values), and the structures
// some messages carry.
#include "kelvo/types.h"

namespace kelvo::platform {

// ---- messages (Windows values) ------------------------------------------
enum : UINT {
  // The values follow the Windows table, with gaps: a number not listed, such as 0x0004, has no
  // name here. WM_USER and WM_APP mark where private numbers begin, and kMsgFlushUpdates at 0x7F01
  // lies between them.
  WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
  WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008,
  WM_ENABLE = 0x000A, WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E,
  WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014,
  WM_SHOWWINDOW = 0x0018, WM_ACTIVATEAPP = 0x001C, WM_SETCURSOR = 0x0020,
  WM_MOUSEACTIVATE = 0x0021, WM_GETMINMAXINFO = 0x0024,
  WM_WINDOWPOSCHANGING = 0x0046, WM_WINDOWPOSCHANGED = 0x0047,
  WM_SETICON = 0x0080, WM_NCCREATE = 0x0081, WM_NCDESTROY = 0x0082,
  WM_NCCALCSIZE = 0x0083, WM_NCHITTEST = 0x0084, WM_NCPAINT = 0x0085,
  WM_NCACTIVATE = 0x0086, WM_NCMOUSEMOVE = 0x00A0, WM_NCLBUTTONDOWN = 0x00A1,
  WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106,
  WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113,
  WM_CTLCOLOREDIT = 0x0133, WM_CTLCOLORSTATIC = 0x0138,
  WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
  WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208,
  WM_MBUTTONDBLCLK = 0x0209, WM_MOUSEWHEEL = 0x020A, WM_MOUSEHWHEEL = 0x020E,
  WM_CAPTURECHANGED = 0x0215, WM_DEVICECHANGE = 0x0219,
  WM_ENTERSIZEMOVE = 0x0231, WM_EXITSIZEMOVE = 0x0232,
  WM_MOUSEHOVER = 0x02A1, WM_MOUSELEAVE = 0x02A3,
  WM_USER = 0x0400, WM_APP = 0x8000,
};

// WM_ACTIVATE
enum : WORD { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
// WM_MOUSEACTIVATE answers
enum : LRESULT { MA_ACTIVATE = 1, MA_ACTIVATEANDEAT = 2, MA_NOACTIVATE = 3, MA_NOACTIVATEANDEAT = 4 };
// WM_SIZE wParam
enum : WPARAM { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
// WM_SETICON wParam
enum : WPARAM { ICON_SMALL = 0, ICON_BIG = 1 };
// hit-test codes
enum : LRESULT { HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2 };
// mouse key flags (low word of wParam of mouse messages)
enum : WORD { MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10 };
// One wheel notch. A WM_MOUSEWHEEL delta of 240 is two notches forward, and -120 is one notch
// back.
constexpr int WHEEL_DELTA = 120;

// ---- virtual keys -----------------------------------------------------------
enum : UINT {
  // Mouse buttons share this numbering with keys, so 0x01, 0x02 and 0x04 name buttons, not
  // keyboard keys.
  VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04, VK_BACK = 0x08, VK_TAB = 0x09,
  VK_CLEAR = 0x0C, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
  VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21,
  VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
  VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
  // '0'..'9' = 0x30..0x39, 'A'..'Z' = 0x41..0x5A
  VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D,
  // Only the ends of the numpad and function-key ranges are named. VK_NUMPAD0 + n is digit n, for
  // 0x60 to 0x69, and VK_F1 + n - 1 is Fn, so F12 is 0x70 + 11 = 0x7B and F24 is 0x87.
  VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C,
  VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F12 = 0x7B,
  // The left and right modifier codes 0xA0 to 0xA5 are distinct from the generic VK_SHIFT,
  // VK_CONTROL and VK_MENU at 0x10 to 0x12. PaintManager::ModifierWord reports the generic codes.
  VK_F24 = 0x87, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91, VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1,
  VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4, VK_RMENU = 0xA5,
  VK_BROWSER_BACK = 0xA6, VK_BROWSER_FORWARD = 0xA7, VK_BROWSER_REFRESH = 0xA8,
  VK_BROWSER_STOP = 0xA9, VK_BROWSER_SEARCH = 0xAA, VK_BROWSER_FAVORITES = 0xAB,
  VK_BROWSER_HOME = 0xAC, VK_VOLUME_MUTE = 0xAD, VK_VOLUME_DOWN = 0xAE, VK_VOLUME_UP = 0xAF,
  VK_MEDIA_NEXT_TRACK = 0xB0, VK_MEDIA_PREV_TRACK = 0xB1, VK_MEDIA_STOP = 0xB2,
  VK_MEDIA_PLAY_PAUSE = 0xB3, VK_LAUNCH_MAIL = 0xB4, VK_LAUNCH_MEDIA_SELECT = 0xB5,
  VK_LAUNCH_APP1 = 0xB6, VK_LAUNCH_APP2 = 0xB7,
  VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD,
  VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC,
  VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2,
};

// ---- styles -------------------------------------------------------------
enum : DWORD {
  // Style bits are OR'd together. WS_OVERLAPPED is 0, so OR-ing it into a style changes nothing.
  WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
  WS_MINIMIZE = 0x20000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
  WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000, WS_MAXIMIZE = 0x01000000,
  // WS_CAPTION is WS_BORDER 0x00800000 and WS_DLGFRAME 0x00400000 together. (style & WS_CAPTION)
  // != 0 is therefore true when either bit is set alone; compare with == WS_CAPTION to require
  // both.
  WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000,
  WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000, WS_MINIMIZEBOX = 0x00020000,
  WS_MAXIMIZEBOX = 0x00010000,
};
enum : DWORD {
  WS_EX_TOPMOST = 0x00000008, WS_EX_TRANSPARENT = 0x00000020, WS_EX_TOOLWINDOW = 0x00000080,
  WS_EX_APPWINDOW = 0x00040000, WS_EX_LAYERED = 0x00080000, WS_EX_NOACTIVATE = 0x08000000,
};
// class styles
enum : UINT { CS_VREDRAW = 0x1, CS_HREDRAW = 0x2, CS_DBLCLKS = 0x8, CS_DROPSHADOW = 0x20000 };
// GetWindowLongPtr / SetWindowLongPtr indexes
enum : int { GWLP_WNDPROC = -4, GWLP_HINSTANCE = -6, GWLP_ID = -12, GWL_STYLE = -16, GWL_EXSTYLE = -20, GWLP_USERDATA = -21 };
// ShowWindow
enum : int {
  // SW_SHOWMAXIMIZED and SW_MAXIMIZE are both 3, so a switch can use only one of them as a case
  // label.
  SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_MAXIMIZE = 3,
  SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWMINNOACTIVE = 7, SW_SHOWNA = 8,
  SW_RESTORE = 9,
};
// SetWindowPos
enum : UINT {
  // Flags of one call combine. For example, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER is 0x7, which
  // leaves size, position and z-order untouched.
  SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOREDRAW = 0x8,
  SWP_NOACTIVATE = 0x10, SWP_FRAMECHANGED = 0x20, SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80,
};
// These insert-after sentinels are fixed pointer values, not windows: null, 1, -1 and -2 cast to
// HWND. They are meant only for comparison by value, never for dereferencing.
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
// GetWindow
enum : UINT { GW_OWNER = 4 };
// CreateWindowEx position default
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);
// PeekMessage
enum : UINT { PM_NOREMOVE = 0, PM_REMOVE = 1 };
// layered attributes
enum : DWORD { LWA_COLORKEY = 1, LWA_ALPHA = 2 };
// TrackMouseEvent
enum : DWORD { TME_HOVER = 1, TME_LEAVE = 2, TME_CANCEL = 0x80000000 };
// All bits set. It is the default dwHoverTime of TRACKMOUSEEVENT below and asks for the system
// hover time instead of an explicit count.
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;
// MonitorFromWindow / Point
enum : DWORD { MONITOR_DEFAULTTONULL = 0, MONITOR_DEFAULTTOPRIMARY = 1, MONITOR_DEFAULTTONEAREST = 2 };
// GetSystemMetrics
enum : int {
  SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXICON = 11, SM_CYICON = 12, SM_CXDOUBLECLK = 36,
  SM_CYDOUBLECLK = 37, SM_CXSMICON = 49, SM_CYSMICON = 50, SM_CXDRAG = 68, SM_CYDRAG = 69,
};
// LoadCursor (null instance) identifiers
enum : std::uintptr_t {
  IDC_ARROW = 32512, IDC_IBEAM = 32513, IDC_WAIT = 32514, IDC_CROSS = 32515,
  IDC_SIZENWSE = 32642, IDC_SIZENESW = 32643, IDC_SIZEWE = 32644, IDC_SIZENS = 32645,
  IDC_SIZEALL = 32646, IDC_NO = 32648, IDC_HAND = 32649,
};
// multimedia timers
enum : UINT { TIME_ONESHOT = 0, TIME_PERIODIC = 1, TIMERR_NOERROR = 0, TIMERR_NOCANDO = 97 };

// ---- structures -------------------------------------------------------------
struct CREATESTRUCT {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  HMENU hMenu = nullptr;
  HWND hwndParent = nullptr;
  // Height and width come before y and x, following the Windows layout. Positional aggregate
  // initialisation must use this order.
  int cy = 0, cx = 0, y = 0, x = 0;
  LONG style = 0;
  const wchar_t* lpszName = nullptr;
  const wchar_t* lpszClass = nullptr;
  DWORD dwExStyle = 0;
};
struct WNDCLASSEX {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  const wchar_t* lpszClassName = nullptr;
  HICON hIconSm = nullptr;
};
struct WINDOWPOS {
  HWND hwnd = nullptr;
  HWND hwndInsertAfter = nullptr;
  int x = 0, y = 0, cx = 0, cy = 0;
  UINT flags = 0;
};
struct NCCALCSIZE_PARAMS {
  RECT rgrc[3];
  WINDOWPOS* lppos = nullptr;
};
struct MINMAXINFO {
  POINT ptReserved, ptMaxSize, ptMaxPosition, ptMinTrackSize, ptMaxTrackSize;
};
struct PAINTSTRUCT {
  HDC hdc = nullptr;  // the back buffer; valid until EndPaint
  BOOL fErase = 0;
  RECT rcPaint;       // dirty rectangle in client coordinates
};
struct TRACKMOUSEEVENT {
  // cbSize starts as the structure's own size, so a default-built value needs no further set-up of
  // it.
  DWORD cbSize = sizeof(TRACKMOUSEEVENT);
  DWORD dwFlags = 0;
  HWND hwndTrack = nullptr;
  DWORD dwHoverTime = HOVER_DEFAULT;
};
struct MONITORINFO {
  // cbSize starts as the structure's own size. Only dwFlags and cbSize have default initialisers;
  // the two rectangles do not.
  DWORD cbSize = sizeof(MONITORINFO);
  RECT rcMonitor, rcWork;
  DWORD dwFlags = 0;  // 1 = primary
};
struct TIMECAPS {
  // A default-built value reports a period range of 1 to 1000000.
  UINT wPeriodMin = 1, wPeriodMax = 1000000;
};

}  // namespace kelvo::platform
