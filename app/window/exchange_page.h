#pragma once
// Export and import of profiles from the profile list: the file dialog,
// the exchange file, and the message the user sees when it fails. A
// failure leaves the store as it was.
#include <functional>
#include <string>
#include <vector>

#include "app/window/file_chooser.h"
#include "app/window/page.h"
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
  // An import makes the imported profile current and sends it (command 6);
  // the macros it created reach the macro list first.
  ExchangePage(ProfileStore& store, ProfilePage& profiles, PageHost& host);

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
  PageHost& host_;
  std::wstring lastMessage_;
};

}  // namespace brumkey
