#pragma once
// Keyboard focus of a window: which control takes the keys, the order Tab
// and Shift+Tab walk, and who hears when it moves.
//
// Each window's PaintManager owns the focus. A control can take it when it
// is a tab stop (MControl::SetTabStop), enabled, and it and every parent are
// visible. The order is a depth-first walk of the window's control tree in
// creation order; a container may reorder its own children with
// MControl::SetTabOrder (smaller first, equal keep creation order).
//
// Listeners (PaintManager::AddFocusListener, MDialog::OnFocusChanged) hear
// every move on the window's thread, whatever caused it: Tab, a click, the
// program, or the focused control going away (to = null).
#include <functional>

namespace kelvo {

class MControl;

enum class FocusReason {
  Keyboard,  // Tab, Shift+Tab or another key that moves the focus
  Mouse,     // a press on the control
  Program,   // SetFocus from code
  Removed,   // the focused control was hidden, disabled or destroyed
};

using FocusListener = std::function<void(MControl* from, MControl* to, FocusReason why)>;

// Colour of the focus ring: the accent of the skins.
constexpr unsigned kFocusRingColour = 0xFF3D8BFF;

}  // namespace kelvo
