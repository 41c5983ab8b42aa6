#pragma once
// The window-system layer as the toolkit sees it: the public interface and
// Cairo, which the back buffers and icons are made of.
#include <cairo.h>

#include <string>
#include <vector>

#include "kelvo/winapi.h"

namespace kelvo::platform {
// Icons of every top-level window that has none of its own (X11
// _NET_WM_ICON); windows created afterwards get them. Owned from here on:
// the next call destroys the ones it replaces.
void SetApplicationIcon(HICON big, HICON small);
void GetApplicationIcon(HICON* big, HICON* small);

// A copy of what the window last presented on screen, client-sized, alpha
// 255 unless the window is layered (caller destroys); null before the first
// present or for a window that is gone. Programs reach it through
// MRender::SaveWindowFrame.
cairo_surface_t* CopyPresentedFrame(HWND);

// Between BeginPaint and EndPaint: the pieces of rcPaint that were
// invalidated, when it is more than one (else out is left empty); EndPaint
// presents only those.
int GetPaintRects(HWND, std::vector<RECT>* out);
// InvalidateRect without erasing for each of rects, under one lock.
BOOL InvalidateRects(HWND, const std::vector<RECT>& rects);

// Sent to a window when the text the input method composes for it changes;
// GetPreedit reads it (empty when composing ended). What is committed
// arrives as characters, as ever.
constexpr UINT WM_KELVO_PREEDIT = 0x7F11;
bool GetPreedit(HWND, std::wstring* text, int* caret);
// Tells the input method where the caret is (client coordinates, the top
// of the caret and its height) so what it shows sits there.
void SetPreeditSpot(HWND, int x, int y, int height);
}  // namespace kelvo::platform
