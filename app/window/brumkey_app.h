#pragma once
// The window program from its command line to its exit status: start-up,
// the single instance, the window system, the services and the main window.
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/app_services.h"
#include "app/window/keyboard_dlg.h"

namespace brumkey {

class BrumkeyApp {
 public:
  BrumkeyApp(std::ostream& err) : err_(err) {}
  ~BrumkeyApp();

  // Everything up to the open window. Returns -1 when the program goes on,
  // else the exit status to end with (0: another copy was brought forward).
  int Start(const std::vector<std::string>& args);
  // The window's loop; the exit status.
  int Run();

  KeyboardDlg* Window() { return dlg_.get(); }
  AppServices* Services() { return services_.get(); }

 private:
  // A message box over no window, after the standard error line.
  void TellConfigUnreadable(const std::wstring& path);

  std::ostream& err_;
  StartupState startup_;
  std::unique_ptr<AppServices> services_;
  std::unique_ptr<KeyboardDlg> dlg_;
  bool backend_ = false;
};

// main(): Start, then Run.
int RunBrumkey(const std::vector<std::string>& args, std::ostream& err);

}  // namespace brumkey
