#pragma once
// What text input asks of the desktop: the two text selections (CLIPBOARD
// for copy and paste, PRIMARY for select and middle-click) and the state of
// the modifier keys as of the message being handled.
#include <string>

#include "kelvo/geometry.h"

namespace kelvo {

enum class Selection { Clipboard, Primary };

bool SetSelectionText(const std::wstring& text, Selection which = Selection::Clipboard);
// False when nothing holds that selection or it could not be read.
bool GetSelectionText(std::wstring* text, Selection which = Selection::Clipboard);

class PaintManager;

// The colour (COLORREF) a window shows at a client point, read from its
// back buffer; false outside it or without a window.
bool GetWindowPixel(const PaintManager& manager, CPoint client, COLORREF* colour);

// The key (a virtual-key code) is held as of the current message.
bool IsKeyHeld(unsigned vk);

}  // namespace kelvo
