#include "app/window/brumkey_app.h"

#include <ostream>

#include "app/language.h"
#include "app/paths.h"
#include "app/platform/os.h"
#include "kelvo/manager.h"
#include "util/text.h"
#include "ui/platform/common/platform.h"

namespace brumkey {

namespace pf = kelvo::platform;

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
         << "usage: Brumkey [--simulate[=TYPE[:MODE],...]] [--screenshot FILE [--page N]]\n";
    return 2;
  }
  const std::wstring config = GetProgramDirectory() + L"config.xml";
  if (!os::FileExists(WideToUtf8(config))) {
    err_ << "Brumkey: the device definitions " << WideToUtf8(config) << " are missing\n";
    return 1;
  }
  if (!PrepareStartup(startup_, os::UserUiLanguage(), options.runtimeDir)) return 0;
  kelvo::Manager::SetDeviceName(GetDeviceName());
  kelvo::Manager::SetProgramDirectory(GetProgramDirectory());

  services_ = std::make_unique<AppServices>(options);
  if (!services_->Init(error)) {
    err_ << "Brumkey: " << error << "\n";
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
  return -1;
}

int BrumkeyApp::Run() {
  if (!dlg_) return 1;
  dlg_->Run();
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
