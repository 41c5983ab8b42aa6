#pragma once
// What text input asks of the desktop: the two text selections (CLIPBOARD
// for copy and paste, PRIMARY for select and middle-click) and the state of
// the modifier keys as of the message being handled.
#include <string>

namespace kelvo {

enum class Selection { Clipboard, Primary };

bool SetSelectionText(const std::wstring& text, Selection which = Selection::Clipboard);
// False when nothing holds that selection or it could not be read.
bool GetSelectionText(std::wstring* text, Selection which = Selection::Clipboard);

// The key (a virtual-key code) is held as of the current message.
bool IsKeyHeld(unsigned vk);

}  // namespace kelvo
