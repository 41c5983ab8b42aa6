#pragma once
// The desktop side of the PC-side key actions: programs, documents and
// addresses are started detached without a shell; switching profiles and
// typing text are the main window's.
#include <functional>
#include <string>

#include "keys/key_functions.h"

namespace brumkey {

class DesktopKeyActionHost final : public KeyActionHost {
 public:
  // `openFailed` runs when an address or document could not be opened:
  // at once, or later on another thread when the opener gives up.
  DesktopKeyActionHost(std::function<void(int)> switchProfile,
                       std::function<void(const std::wstring&)> typeText,
                       std::function<void()> openFailed = {})
      : switchProfile_(std::move(switchProfile)),
        typeText_(std::move(typeText)),
        openFailed_(std::move(openFailed)) {}
  void OpenDocument(const std::wstring& target) override;
  void StartProgram(const std::wstring& commandLine) override;
  void SwitchProfile(int profile) override {
    if (switchProfile_) switchProfile_(profile);
  }
  void TypeText(const std::wstring& text) override {
    if (typeText_) typeText_(text);
  }

 private:
  std::function<void(int)> switchProfile_;
  std::function<void(const std::wstring&)> typeText_;
  std::function<void()> openFailed_;
};

}  // namespace brumkey
