#pragma once
// Export and import of profiles from the profile list: the file dialog,
// the exchange file, and the message the user sees when it fails. A
// failure leaves the store as it was.
#include <functional>
#include <string>
#include <vector>

#include "app/window/file_chooser.h"
#include "keys/exchange_files.h"
#include "store/profile_store.h"

namespace brumkey {

class ProfilePage;

// What the user is told of a failed import (`imported`) or export of the
// file at `path`, in the active language: the file, then what was wrong
// and where, as the command line says it.
std::wstring ExchangeFailureText(const ExchangeProblem& problem, const std::wstring& path, bool imported);
// The key items an import left out, told after it; empty for none.
std::wstring SkippedKeysText(int skipped);

class ExchangePage {
 public:
  struct Host {
    // Message box with language strings (caption, text, style).
    std::function<int(int, int, int)> message;
    // Message box with a language string caption and a composed text.
    std::function<void(int caption, const std::wstring& text)> tell;
    ChooseFileFn choose;
    // The imported profile is current: show it and send it (command 6).
    std::function<void(int profile)> imported;
    // Macros the import created (id and name, file order); called before
    // `imported`, so the macro list has them when the profile is shown.
    std::function<void(const std::vector<MacroInfo>&)> macrosCreated;
  };

  ExchangePage(ProfileStore& store, ProfilePage& profiles, Host host);

  // False when nothing was written (nothing selected, cancelled, failed).
  bool ExportSelected();
  bool Import();

  // The last composed message the page showed (a failure, or the keys an
  // import left out); empty when the last import or export said nothing.
  const std::wstring& LastMessage() const { return lastMessage_; }

 private:
  void Tell(int caption, std::wstring text);

  ProfileStore& store_;
  ProfilePage& profiles_;
  Host host_;
  std::wstring lastMessage_;
};

}  // namespace brumkey
