#pragma once
// Screen density. The toolkit lays out and takes input in logical pixels;
// windows are drawn in device pixels, scale × as many. The window-system
// layer converts at its edge: native window sizes, pointer positions and
// presented pixels are device pixels, everything above it is logical.
//
// The scale comes from the desktop when the window system starts:
// KELVO_SCALE if set, else GDK_SCALE, else QT_SCALE_FACTOR, else the X
// resource Xft.dpi / 96 (x11 only); 1 when none says. A change of Xft.dpi
// while running (x11) sets it again.
#include <string>

namespace kelvo::platform {

// Device pixels per logical pixel (≥ 1, in steps of 0.25).
double DisplayScale();
// Sets the scale: every top-level window is resized to its logical size at
// the new scale, repainted, and hears WM_DPICHANGED (wParam: dpi in both
// words, 96 × scale).
void SetDisplayScale(double scale);
// The scale the desktop asks for now (see above).
double DesktopScale();
// Xft.dpi / 96 from the text of the RESOURCE_MANAGER property; 0 without it.
double ScaleFromResources(const std::string& resources);
// A factor as the toolkit takes it: clamped to 1–4, rounded to 0.25; 0 for
// text that is no number.
double NormalizeScale(double scale);
double ParseScale(const char* text);
// The skin pictures drawn for this scale: 2 from 1.5 up, else 1.
int SkinScale();

enum : unsigned { WM_DPICHANGED = 0x02E0 };

}  // namespace kelvo::platform
