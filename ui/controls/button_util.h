#pragma once
// Pieces the button, check, picture and palette controls share: the push
// state machine, the group search, bounded display text and skin checks.
#include <functional>
#include <string>
#include <vector>

#include "kelvo/control.h"

namespace kelvo {

class PaintManager;

namespace controls {

// Button states of a four-frame strip.
enum ButtonState { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };

// The normal/hover/pressed/disabled machine every push-like button follows.
// PushMove returns true when the state changed. The hand cursor is set on
// entering and while inside, the arrow only on leaving: siblings offered
// the same move must not take the hand away from the one under the mouse.
bool PushMove(int& state, bool enabled, bool inside, PaintManager* pm, CursorKind hand = CursorKind::Hand);
// True when the press starts (the caller reports it).
bool PushPress(int& state, bool enabled, bool inside, PaintManager* pm, CursorKind hand = CursorKind::Hand);
// True when the release completes a click.
bool PushRelease(int& state, bool enabled, bool inside);

// The mouse handlers of a push button, answered the same way by every
// control that is one: the machine above moves, the control asks for a
// repaint, the press reports NOTIFY_LBUTTONDOWN and a click NOTIFY_CLICK.
// The hook runs once the state moved, before the repaint; the return is the
// handler's.
int OnPushMove(MControl& c, int& state, CPoint pt, const std::function<void()>& moved = {},
               CursorKind hand = CursorKind::Hand);
int OnPushDown(MControl& c, int& state, CPoint pt, const std::function<void()>& pressed = {});
int OnPushUp(MControl& c, int& state, CPoint pt, const std::function<void(bool click)>& released = {});

// Longest run of characters a control lays out on one line; longer titles
// are cut so that painting stays bounded in time.
constexpr size_t kMaxShownChars = 2000;
// Text as it is shown: cut to a bounded length, control characters as
// spaces (line breaks and tabs kept when multiLine), invalid code points as
// U+FFFD.
std::wstring ShownText(const std::wstring& text, bool multiLine = false, size_t maxChars = kMaxShownChars);

// Reports a skin problem on stderr once per file and problem.
void LogSkinOnce(const std::wstring& file, const char* problem);
// Image result of SetImage: logs a file that could not be loaded.
int CheckLoaded(int loaded, const wchar_t* file);
// A button's icon strip of `count` frames from the skin into icon and its
// frame size: 1 when loaded; 0 for no file (nothing changes) or one that
// cannot be loaded (the icon is cleared, the file logged).
int LoadIconStrip(const wchar_t* file, int count, ImagePtr& icon, int& frameWidth, int& frameHeight);
// True when a strip frame can be drawn as a nine-grid with this margin;
// logs once otherwise.
bool NineGridFits(const MControlFont& c, int margin);
// True when the control has an image with frames of at least 1 × 1;
// logs once when an image was set but its frames are empty.
bool HasFrames(const MControlFont& c);

// The control list a group search walks: the dialog's top-level controls
// when the parent is a dialog, else the parent control's children; null
// without a parent.
std::vector<MControl*>* GroupSiblings(MControl* self);

void SetCursor(PaintManager* pm, CursorKind kind);

// A control that animates on the periodic tick: on a dialog nothing walks
// down to it, so it joins the manager's tick list (once); inside a panel
// the panel's tick reaches it.
void JoinTick(MControl* self, PaintManager* pm);
// Leaves the tick before the control's own members go, waiting for a tick
// that is running on it.
void LeaveTick(MControl* self);

}  // namespace controls
}  // namespace kelvo
