#pragma once
// The instance socket's message saying which window has the focus, sent by
// `brumkeyctl window focus APP_ID [TITLE]` where no watcher can see it (a
// Wayland compositor's own tools, scripts, tests). On the line the two
// texts are percent-encoded: "focus <app id> [<title>]".
#include <string>
#include <string_view>

#include "app/focus_rules.h"
#include "app/platform/single_instance.h"

namespace brumkey {

inline constexpr unsigned kFocusMessage = 0x10004;  // outside the window messages, like plug/unplug

// The message for an application id (stands for class and instance) and
// a title; both UTF-8. False when either is not valid UTF-8, holds a
// control character, the id is empty, or the line would pass
// kMaxOutsideLine.
bool MakeFocusMessage(std::string_view appId, std::string_view title, OutsideMessage& out);
// What the window calls for a message of kind kFocusMessage: the window it
// describes (class and instance the app id, its title; no process).
// False for any other message or text MakeFocusMessage would not make.
bool ParseFocusMessage(const OutsideMessage& msg, FocusedWindow& out);

// The line's arguments after "focus", checked; false when they are not
// what MakeFocusMessage writes. Used by the socket's reader.
bool ValidFocusArguments(std::string_view arguments);

}  // namespace brumkey
