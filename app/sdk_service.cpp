/*
 * Turns requests that SDK clients make on the server thread into UI-thread work through Later,
 * which posts via hooks_.post and drops the task once the service is gone. driving_ marks that a
 * client drives the colours key by key. Direct frames go into the shared Frame, which the worker's
 * stream source reads, or which is copied into an upload when uploadWanted_ is set. Mode choices
 * reach SendMode, which reads the active profile's row, applies the client's values and hands the
 * row to lightRow.
 */
#include "app/sdk_service.h"

#include <cwctype>

#include "app/language.h"
#include "app/sdk_keyboard.h"
#include "util/text.h"

namespace brumkey {

SdkService::SdkService(ProfileStore& store, Hooks hooks, sdk::ServerOptions options)
    : store_(store), hooks_(std::move(hooks)), server_(*this, std::move(options)) {}

SdkService::~SdkService() { Stop(); }

bool SdkService::Start(std::string* error) { return server_.Start(error); }

void SdkService::Stop() { server_.Stop(); }

void SdkService::KeyboardChanged(const KeyboardLayout* layout) {
  // With no layout, or with device type 0, the server is left with no controllers.
  if (!layout || layout->currentDeviceType == 0) {
    server_.SetControllers({});
    return;
  }
  sdk::DeviceFacts facts;
  facts.description = WideToUtf8(layout->currentKeyboardName);
  std::vector<LightSetting> rows;
  int active = sdk::kDirectMode;
  if (store_.IsOpen()) {
    const int profile = store_.GetActiveProfile();
    store_.LoadLights(profile, rows);
    // While a client drives the colours, the controller reports Direct as its active mode.
    if (!driving_) active = store_.GetActiveLightMode(profile);
  }
  // Mode names are string numbers of the language files.
  auto name = [](const std::wstring& n) {
    // A name made only of digits is read as a language string number; when that string is empty,
    // the name itself is used.
    if (!n.empty() && std::all_of(n.begin(), n.end(), [](wchar_t c) { return std::iswdigit(c); }))
      if (const std::wstring text = GetLangString(std::stoi(n)); !text.empty()) return WideToUtf8(text);
    return WideToUtf8(n);
  };
  server_.SetControllers({sdk::BuildController(sdk::DescribeKeyboard(*layout, facts, name, rows, active))});
}

CommandWorker::StreamSource SdkService::Source() {
  // The lambda keeps its own copy of the frame pointer, so the worker can go on reading it after
  // the service is gone. An empty frame returns false.
  return [frame = latest_](std::vector<KeyColour>& out) {
    std::lock_guard lock(frame->mu);
    out = frame->colours;
    return !out.empty();
  };
}

void SdkService::Later(std::function<void(SdkService&)> f) {
  // weak_from_this is empty unless a shared pointer owns the service; in that case no task ever
  // runs.
  hooks_.post([weak = weak_from_this(), f = std::move(f)] {
    if (auto self = weak.lock()) f(*self);
  });
}

void SdkService::OnDirectColours(int, std::vector<sdk::KeyColour> colours) {
  {
    std::lock_guard lock(latest_->mu);
    std::vector<KeyColour>& out = latest_->colours;
    out.clear();
    out.reserve(colours.size());
    for (const sdk::KeyColour& k : colours) out.push_back({static_cast<int>(k.code), static_cast<int>(k.colour)});
  }
  // Because of exchange, only the first frame of a drive posts SetDriving(true).
  if (!driving_.exchange(true)) Later([](SdkService& s) { s.SetDriving(true); });
  // The stream takes each frame at the worker's cycle; an upload waits for
  // the worker's next idle cycle, so uploads never pile up in its queue.
  if (!hooks_.streams || !hooks_.streams()) uploadWanted_ = true;
}

void SdkService::UploadLatest() {
  CommandArgs args;
  {
    std::lock_guard lock(latest_->mu);
    args.colours = latest_->colours;
  }
  // Nothing is queued for an empty frame.
  if (!args.colours->empty()) hooks_.queue(kCmdSendCustomColours, std::move(args));
}

void SdkService::OnModeChosen(const sdk::ModeChoice& choice) {
  Later([choice](SdkService& s) { s.SendMode(choice, false); });
}

void SdkService::OnModeSaved(const sdk::ModeChoice& choice) {
  Later([choice](SdkService& s) { s.SendMode(choice, true); });
}

void SdkService::OnClientCountChanged(int clients) {
  // The last client gone: the profile's own lighting comes back.
  if (clients == 0 && driving_.exchange(false)) Later([](SdkService& s) { s.SetDriving(false); });
}

void SdkService::SetDriving(bool driving) {
  if (hooks_.directChanged) hooks_.directChanged(driving);
  if (!driving) SendProfileLighting();
}

void SdkService::SendMode(const sdk::ModeChoice& choice, bool save) {
  if (choice.lightMode == sdk::kDirectMode) {
    // Choosing Direct only starts driving; no row is read or sent.
    if (!driving_.exchange(true)) SetDriving(true);
    return;
  }
  // SendMode already runs on the UI thread, so SetDriving is called directly and queues the
  // profile's lighting ahead of this row.
  if (driving_.exchange(false)) SetDriving(false);
  if (!store_.IsOpen()) return;
  const int profile = store_.GetActiveProfile();
  LightSetting row;
  // A mode with no stored row in the active profile is ignored.
  if (!store_.GetLight(profile, choice.lightMode, row)) return;
  row.brightness = choice.brightness;
  row.speed = choice.speed;
  row.direction = choice.direction;
  row.colorful = choice.colorful;
  row.colorindex = choice.colorindex;
  row.color_value = static_cast<int>(choice.colour);
  if (save && store_.UpdateLight(profile, choice.lightMode, row) && store_.SetActiveLight(profile, choice.lightMode) &&
      hooks_.modeSaved)
    hooks_.modeSaved();
  else if (!save && hooks_.modeShown)
    hooks_.modeShown(choice.lightMode);
  // The changed row goes to lightRow whether or not a save went through.
  hooks_.lightRow(row);
}

}  // namespace brumkey
