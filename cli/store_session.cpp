/*
 * Binds a command-line Context to the profile store singleton and to ProfileRules, whose display
 * names follow the active language. Open must succeed before Store, Rules or Layout are relied on.
 * It applies the saved language, checks the model against the config, makes sure the data folder
 * exists, loads that model's layout and opens its database. RequireLayout is an extra check for
 * commands that need the layout file itself. WriteRefused and ReadFailed turn the store's last
 * error into messages. ParseId is the strict decimal parser the commands share.
 */
#include "cli/store_session.h"

#include <filesystem>
#include <system_error>

#include "app/language.h"
#include "app/paths.h"
#include "app/platform/os.h"
#include "lighting/light_modes.h"
#include "util/path.h"
#include "util/text.h"

namespace brumkey::cli {

StoreSession::StoreSession(Context& ctx)
    : ctx_(ctx),
      store_(ProfileStore::GetInstance()),
      rules_(store_, [](int n) { return GetLangString(n); }, [] { return GetActiveLanguage(); }) {}

int StoreSession::Open() {
  // Read the language only where one was chosen; a listing writes nothing.
  std::error_code ec;
  // The settings file is read only when it exists. A language of 0 leaves the active language
  // unchanged.
  if (std::filesystem::exists(ToNativePath(GetSettingsPath()), ec)) {
    const int language = ReadLanguage();
    if (language != 0) SetActiveLanguage(language);
  }
  const int model = ctx_.Options().model;
  // Checked first: an unknown model would open a store under an empty name.
  bool declared = false;
  for (const DeviceEntry& k : ctx_.Config().keyboards) declared = declared || k.deviceType == model;
  if (!declared) return ctx_.Failure("config declares no model with device type " + std::to_string(model));
  const std::wstring dataRoot = GetDataRoot();
  // Nothing is created before the folder is known to be the user's own.
  if (std::string why; !DataRootUsable(dataRoot, &why) && (dataRoot.empty() || os::FileExists(WideToUtf8(dataRoot))))
    return ctx_.Failure("refusing the data folder " + PrintableText(why));
  // The db folder is created first because the database opened by LoadKeyboardLayout lives in it.
  if (!CreateDirectoryTree(dataRoot + L"db/"))
    return ctx_.Failure("cannot create the data folder " + PrintableText(WideToUtf8(dataRoot)) + "db/");
  // This one call loads the layout and opens the store. Its result flags are checked in order, and
  // a refused data root is reported before a missing model or a failed database.
  result_ = LoadKeyboardLayout(model, ctx_.Config().keyboards, GetProgramDirectory(), dataRoot, store_, layout_);
  if (!result_.dataRootRefused.empty())
    return ctx_.Failure("refusing the data folder " + PrintableText(result_.dataRootRefused));
  if (!result_.modelFound) return ctx_.Failure("config declares no model with device type " + std::to_string(model));
  if (!result_.databaseOpened) {
    const std::string why = store_.LastError();
    return ctx_.Failure("cannot open the database " + PrintableText(store_.GetPath()) +
                        (why.empty() ? std::string() : ": " + why));
  }
  return kExitOk;
}

int StoreSession::RequireLayout() {
  // fileLoaded is set by Open's LoadKeyboardLayout, so before Open this always fails.
  if (result_.fileLoaded) return kExitOk;
  return ctx_.Failure("cannot read the keyboard layout " + PrintableText(WideToUtf8(result_.layoutPath)) +
                      " of model " + std::to_string(ctx_.Options().model) +
                      ": missing, unreadable or not a layout file");
}

std::string StoreSession::WriteRefused() const {
  const std::string why = store_.LastError();
  return "the database refused the change" + (why.empty() ? std::string() : ": " + why) + " (" +
         PrintableText(store_.GetPath()) + ")";
}

std::string StoreSession::ReadFailed() const {
  return "cannot read " + PrintableText(store_.GetPath()) + ": " + store_.LastError();
}

std::optional<int> ParseId(const std::string& text) {
  // At most nine digits, so the largest value, 999999999, stays below INT_MAX and the loop cannot
  // overflow. Signs, blanks and an empty string are refused.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

void StoreSession::EnsureLightRows() {
  LightDefaults d;
  d.deviceType = ctx_.Options().model;
  d.defaultLightMode = layout_.defaultLightMode;
  d.defaultBrightness = layout_.defaultBrightness;
  d.defaultSpeed = layout_.defaultSpeed;
  d.modes = layout_.lightModes;
  // The rows are filled for the profile ProfileRules reports as current, using the layout's
  // default mode, brightness, speed and mode list.
  EnsureDefaultLightRows(store_, rules_.CurrentProfile(), d);
}

}  // namespace brumkey::cli
