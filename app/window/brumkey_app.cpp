/*
 * Takes the window program from its arguments to an exit status. Start parses the options, checks
 * that config.xml exists, runs the single-instance start-up, configures the toolkit manager and
 * then brings up the services, the window backend and the main dialog, in that order. A return of
 * -1 means go on, and RunBrumkey then calls Run for the dialog's loop; any other value is returned
 * as the exit status. backend_ is set whenever the window system was started, whether for the main
 * window or only for an error box, so the destructor shuts it down only in those cases.
 */
#include "app/window/brumkey_app.h"

#include <ostream>

#include "app/language.h"
#include "app/paths.h"
#include "app/platform/os.h"
#include "app/window/small_dialogs.h"
#include "kelvo/manager.h"
#include "util/text.h"
#include "kelvo/winapi.h"

namespace brumkey {

namespace pf = kelvo::platform;

namespace {
constexpr int kStrConfigUnreadable = 962;
// For when the language files went missing with the definitions.
constexpr wchar_t kConfigUnreadableText[] =
    L"The device definitions %s are missing or cannot be read, so the program cannot start. "
    L"Reinstall it to restore the file.";
}  // namespace

BrumkeyApp::~BrumkeyApp() {
  // The window (and the worker it joins) before the services it uses, and
  // both before the window system goes.
  dlg_.reset();
  services_.reset();
  if (backend_) pf::ShutdownBackend();
}

int BrumkeyApp::Start(const std::vector<std::string>& args) {
  AppOptions options;
  std::string error;
  if (!ParseAppOptions(args, options, error)) {
    err_ << "Brumkey: " << error << "\n"
         << "usage: Brumkey [--simulate[=TYPE[:MODE],...] [--access-fault denied|busy|unbound]] "
            "[--sdk-server[=[ADDRESS:]PORT]] [--screenshot FILE [--page N]]\n";
    // Status 2 is kept for bad arguments; every start-up failure after this returns 1.
    return 2;
  }
  const std::wstring config = GetProgramDirectory() + L"config.xml";
  if (!os::FileExists(WideToUtf8(config))) {
    err_ << "Brumkey: the device definitions " << WideToUtf8(config) << " are missing\n";
    // The language is chosen here so that the box can use the language files, because
    // PrepareStartup is never reached on this path.
    SetActiveLanguage(ChooseActiveLanguage(os::UserUiLanguage()));
    TellConfigUnreadable(config);
    return 1;
  }
  // When PrepareStartup returns false the program ends with status 0, which the header describes
  // as another copy being brought forward.
  if (!PrepareStartup(startup_, os::UserUiLanguage(), options.runtimeDir)) return 0;
  kelvo::Manager::SetDeviceName(GetDeviceName());
  kelvo::Manager::SetProgramDirectory(GetProgramDirectory());
  // The desktop groups the windows under the launcher's class and shows the
  // tray's icon for them.
  kelvo::Manager::SetWindowClassName(L"Brumkey");
  kelvo::Manager::SetProgramIcon(kelvo::Manager::SkinPath(L"Brumkey.ico"));

  services_ = std::make_unique<AppServices>(options);
  if (!services_->Init(error)) {
    err_ << "Brumkey: " << error << "\n";
    // The box is shown only when the configuration itself failed to read (its error is set). Other
    // service failures go only to standard error.
    if (!services_->Config().error.empty()) TellConfigUnreadable(config);
    return 1;
  }
  if (!pf::InitBackend(nullptr)) {
    err_ << "Brumkey: no window system (is DISPLAY set?)\n";
    return 1;
  }
  backend_ = true;
  dlg_ = std::make_unique<KeyboardDlg>(*services_, startup_.instance.get());
  if (!options.screenshot.empty()) dlg_->SetScreenshot(options.screenshot, options.screenshotPage);
  if (!dlg_->Open()) {
    err_ << "Brumkey: cannot create the window\n";
    return 1;
  }
  // -1: the window is open, and the caller goes on to Run.
  return -1;
}

void BrumkeyApp::TellConfigUnreadable(const std::wstring& path) {
  // Started from a menu, the program has no terminal to show standard error.
  if (!backend_ && !pf::InitBackend(nullptr)) return;
  backend_ = true;
  kelvo::Manager::SetProgramDirectory(GetProgramDirectory());
  std::wstring text = GetLangString(kStrConfigUnreadable);
  // The built-in text covers a language string that is missing, for example when the language
  // files are gone as well.
  if (text.empty()) text = kConfigUnreadableText;
  // Only the first %s is replaced, and it becomes the full path of config.xml.
  if (const size_t at = text.find(L"%s"); at != std::wstring::npos) text.replace(at, 2, path);
  ShowMessageBox(nullptr, GetDeviceName(), text, kBoxOneButton);
}

int BrumkeyApp::Run() {
  if (!dlg_) return 1;
  dlg_->Run();
  // In screenshot mode, a screenshot that was never written turns a normal window exit into status
  // 1.
  if (!services_->Options().screenshot.empty() && !dlg_->ScreenshotWritten()) {
    err_ << "Brumkey: cannot write " << services_->Options().screenshot << "\n";
    return 1;
  }
  return 0;
}

int RunBrumkey(const std::vector<std::string>& args, std::ostream& err) {
  BrumkeyApp app(err);
  const int early = app.Start(args);
  if (early >= 0) return early;
  return app.Run();
}

}  // namespace brumkey
