#pragma once
// Export and import of profiles from the profile list: the file dialog,
// the exchange file, and the message the user sees when it fails. A
// failure leaves the store as it was.
#include <functional>
#include <string>
#include <vector>

#include "app/window/file_chooser.h"
#include "store/profile_store.h"

namespace brumkey {

class ProfilePage;

class ExchangePage {
 public:
  struct Host {
    // Message box with language strings (caption, text, style).
    std::function<int(int, int, int)> message;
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

 private:
  ProfileStore& store_;
  ProfilePage& profiles_;
  Host host_;
};

}  // namespace brumkey
