/*
 * Passes documents and command lines to the desktop opener and program runner as UTF-8; the
 * failure callback is handed on only when set.
 */
#include "app/key_action_host.h"

#include "app/platform/desktop_launch.h"
#include "util/text.h"

namespace brumkey {

void DesktopKeyActionHost::OpenDocument(const std::wstring& target) {
  if (openFailed_) os::OpenWithDesktop(WideToUtf8(target), openFailed_);
  else os::OpenWithDesktop(WideToUtf8(target));
}

void DesktopKeyActionHost::StartProgram(const std::wstring& commandLine) { os::RunProgram(WideToUtf8(commandLine)); }

}  // namespace brumkey
