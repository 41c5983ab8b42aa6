/*
 * Thin wrappers over platform calls for setting or reading the primary selection or the clipboard,
 * reading one pixel of a live paint window, and testing whether a key is held. The readers return
 * false on a null output pointer, a dead window or a failed call.
 */
#include "kelvo/system.h"

#include "kelvo/paint_manager.h"
#include "ui/platform/common/platform.h"

namespace kelvo {
namespace pf = kelvo::platform;

bool SetSelectionText(const std::wstring& text, Selection which) {
  return which == Selection::Primary ? pf::SetPrimaryText(text) : pf::SetClipboardText(text);
}

bool GetSelectionText(std::wstring* text, Selection which) {
  if (!text) return false;
  return which == Selection::Primary ? pf::GetPrimaryText(text) : pf::GetClipboardText(text);
}

bool GetWindowPixel(const PaintManager& manager, CPoint client, COLORREF* colour) {
  if (!colour || !manager.IsWindowAlive()) return false;
  const pf::COLORREF c = pf::GetPixel(pf::GetDC(manager.GetPaintWnd()), client.x, client.y);
  if (c == pf::CLR_INVALID) return false;
  *colour = c;
  return true;
}

// Only the low byte of vk is used; bit 0x8000 of the key state marks the key as down.
bool IsKeyHeld(unsigned vk) { return (pf::GetKeyState(static_cast<int>(vk & 0xFF)) & 0x8000) != 0; }

}  // namespace kelvo
