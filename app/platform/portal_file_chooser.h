#pragma once
// The desktop portal's file chooser (org.freedesktop.portal.FileChooser)
// over the session bus: the desktop's own open and save dialogs, also for
// sandboxed runs.
#include <functional>
#include <string>

namespace brumkey {

struct PortalFileRequest {
  bool save = false;
  std::string title;
  std::string acceptLabel;
  std::string filterName;        // "Profile (*.xml)"
  std::string pattern = "*.xml";
  std::string currentName;       // save: proposed name
  std::string currentFolder;     // save: where to start; empty lets the desktop choose
  std::string parentWindow;      // "x11:<hex id>" or empty
};

enum class PortalResult { Chosen, Cancelled, Unavailable };

// Asks the portal and waits for its answer. `idle` runs every few
// milliseconds meanwhile (the caller keeps its windows painted); when it
// returns false the request is closed and the result is Cancelled.
// Unavailable: no session bus, no portal with a chooser, a request it
// refused or did not take within startTimeoutMs, or a portal or bus that
// went away before answering; the caller then offers its own. Only the
// portal that took the request is listened to. A dialog the user closed in
// any way is Cancelled.
PortalResult ChooseFileWithPortal(const PortalFileRequest& request, std::string& path,
                                  const std::function<bool()>& idle, int startTimeoutMs = 5000);

}  // namespace brumkey
