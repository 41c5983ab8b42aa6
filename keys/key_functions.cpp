/*
 * Keeps the key page in step with the store and the view. KeyFunctionModel holds the current
 * profile, Fn layer and selected key, writes assignments through ProfileStore and mirrors each
 * result on a KeyView. The remap and function limits are counted from the stored rows of that
 * profile and layer. RunKeyAction carries out a stored software action through a KeyActionHost.
 */
#include "keys/key_functions.h"

#include "store/profile_store.h"
#include "util/text.h"

namespace brumkey {

bool IsRemapKind(int t) { return t == kFnDisabled || t == kFnKey || t == kFnExtendedKey; }
bool IsFunctionKind(int t) { return t == kFnMacro || t == kFnShortcut; }

int TipLabelString(int type) {
  switch (type) {
    case kFnDisabled: return 202;
    case kFnKey:
    // Extended keys share the plain key's label; types without a case, switch profile among them,
    // get no tip.
    case kFnExtendedKey: return 205;
    case kFnMacro: return 206;
    case kFnMouse: return 207;
    case kFnMedia: return 208;
    case kFnShortcut: return 209;
    case kFnRunProgram: return 210;
    case kFnOpenWebsite: return 211;
    case kFnTypeText: return 212;
    default: return 0;
  }
}

void KeyFunctionModel::MarkKey(const KeyFunction& kf) {
  view_.SetKeyCheck(kf.key_code, true);
  view_.Redraw();
  const int label = TipLabelString(kf.macro_type);
  // A disabled key's tip carries only the label, never its stored description.
  if (label != 0) view_.SetTip(kf.key_code, label, kf.macro_type == kFnDisabled ? L"" : kf.macro_desc);
  view_.ShowFunction(kf);
}

int KeyFunctionModel::Assign(KeyFunction kf) {
  // Profile, key and layer always come from the model, whatever the caller put in kf; RestoreKey
  // relies on this when it passes an empty function.
  kf.profile = profile_;
  kf.key_code = selected_;
  kf.fn_layer = fnLayer_;
  return ShowAssigned(kf, store_.SaveKeyFunction(kf));
}

int KeyFunctionModel::ShowAssigned(const KeyFunction& kf, int rc) {
  // Below 1 the key is shown bare: its tip, check, view selection and picker item are all cleared.
  if (rc < 1) {
    view_.SetTip(selected_, 0, L"");
    KeyFunction none;
    none.key_code = selected_;
    view_.ShowFunction(none);
    view_.SetKeyCheck(selected_, false);
    view_.Deselect();
    view_.Redraw();
    view_.SelectPickerItem(0, 0, 0);
  } else {
    MarkKey(kf);
    if (kf.macro_type == kFnKey || kf.macro_type == kFnExtendedKey)
      view_.SelectPickerItem(kf.macro_value, kf.macro_value2, kf.macro_value3);
  }
  // This runs on both branches, so the key map is requested even when saving failed.
  view_.RequestKeyMapSend(selected_);
  return rc;
}

int KeyFunctionModel::CountRemapKeys(int exceptKey) {
  std::vector<KeyFunction> rows;
  store_.LoadKeyFunctions(profile_, fnLayer_, rows);
  int n = 0;
  for (const KeyFunction& k : rows)
    if (IsRemapKind(k.macro_type) && k.key_code != exceptKey) ++n;
  return n;
}

int KeyFunctionModel::CountFunctionKeys(int exceptKey) {
  std::vector<KeyFunction> rows;
  store_.LoadKeyFunctions(profile_, fnLayer_, rows);
  int n = 0;
  for (const KeyFunction& k : rows)
    if (IsFunctionKind(k.macro_type) && k.key_code != exceptKey) ++n;
  return n;
}

bool KeyFunctionModel::AssignPicked(const PickerItem* item) {
  if (selected_ == kNotRemappableKey) {
    view_.ShowMessage(kMsgNotRemappableCaption, kMsgNotRemappableText);
    return false;
  }
  KeyFunction kf;
  kf.profile = profile_;
  kf.key_code = selected_;
  kf.fn_layer = fnLayer_;
  if (item) {
    // Picker codes from 500 up are extended keys: code 4 is stored as kFnKey and code 600 as
    // kFnExtendedKey.
    kf.macro_type = item->code < kExtendedKeyCodeStart ? kFnKey : kFnExtendedKey;
    kf.macro_value = item->code;
    kf.macro_value2 = item->value2;
    kf.macro_value3 = item->value3;
    kf.macro_desc = item->text;
  }
  // Counted and saved under the database's write lock, so another process
  // (brumkeyctl) setting keys at the same moment cannot pass the limit too.
  bool full = false;
  int rc = 0;
  const bool committed = store_.InWriteTransaction([&] {
    full = CountRemapKeys() >= kMaxRemapKeys;
    if (full || !item) return false;
    rc = store_.SaveKeyFunction(kf);
    return rc > 0;
  });
  // A rejected or failed transaction counts as no row, so ShowAssigned below clears the key.
  if (!committed) rc = 0;
  if (full) {
    view_.ShowMessage(kMsgRemapLimitCaption, kMsgRemapLimitText);
    return false;
  }
  if (!item) return false;
  return ShowAssigned(kf, rc) > 0;
}

void KeyFunctionModel::RestoreKey() { Assign(KeyFunction{}); }

void KeyFunctionModel::DisableKey() {
  KeyFunction kf;
  kf.macro_type = kFnDisabled;
  kf.macro_value = 1;
  kf.macro_desc = view_.LangString(kStringDisabled);
  Assign(kf);
  // ShowAssigned selects a picker item only for key types, so a selection left from an earlier
  // remap of this key is cleared here.
  view_.SelectPickerItem(0, 0, 0);
  // The key stays disabled; the message only tells the limit is reached.
  if (CountRemapKeys() >= kMaxRemapKeys)
    view_.ShowMessage(kMsgRemapLimitCaption, kMsgRemapLimitText);
}

bool KeyFunctionModel::CanChooseMacroOrShortcut() {
  // Refused at twelve or more rows, so eleven stored rows still let the dialog open; the selected
  // key's own row is counted too.
  if (CountFunctionKeys() > kMaxFunctionKeys - 1) {
    view_.ShowMessage(kMsgFunctionLimitCaption, kMsgFunctionLimitText);
    return false;
  }
  return true;
}

void KeyFunctionModel::ShowKeyFunctions() {
  view_.SelectPickerItem(0, 0, 0);
  // Checks are cleared first so keys whose rows are gone lose them; each remaining row is then
  // marked again.
  view_.ResetAllChecks();
  std::vector<KeyFunction> rows;
  store_.LoadKeyFunctions(profile_, fnLayer_, rows);
  for (const KeyFunction& kf : rows) MarkKey(kf);
}

bool KeyFunctionModel::SelectKeyInView(int keyCode) {
  view_.SelectPickerItem(0, 0, 0);
  // This is set before the tests, so a click on no key (0) clears the selection.
  selected_ = keyCode;
  if (keyCode == 0) return false;
  if (keyCode == kNotRemappableKey) {
    // Nothing stays selected: a menu command afterwards must not reach Fn.
    selected_ = 0;
    view_.Deselect();
    view_.ShowMessage(kMsgNotRemappableCaption, kMsgNotRemappableText);
    return false;
  }
  KeyFunction kf;
  if (store_.GetKeyFunction(profile_, fnLayer_, keyCode, kf) && kf.macro_type == kFnKey)
    view_.SelectPickerItem(kf.macro_value, kf.macro_value2, kf.macro_value3);
  return true;
}

std::wstring WebActionAddress(const std::wstring& text) {
  // Without a scheme the opener would take "example.org" for a file name.
  if (text.empty() || text.find(L"://") != std::wstring::npos || text.rfind(L"mailto:", 0) == 0) return text;
  return L"https://" + text;
}

bool RunKeyAction(ProfileStore& store, KeyActionHost& host, int id) {
  std::wstring desc, param;
  int type = 0;
  // Program actions use the parameter, while website and text actions use the description.
  store.GetKeyOtherData(id, desc, param, type);
  switch (type) {
    case kFnRunProgram:
      if (param.empty()) return false;
      host.StartProgram(param);
      return true;
    case kFnOpenWebsite: {
      const std::wstring address = WebActionAddress(desc);
      if (address.empty()) return false;
      host.OpenDocument(address);
      return true;
    }
    case kFnTypeText:
      if (desc.empty()) return false;
      host.TypeText(desc);
      return true;
    case kFnSwitchProfile: {
      // The parameter holds the profile id in decimal, such as "7"; the name lookup only tests
      // that the profile exists.
      const int profile = ParseDecimal(param);
      std::wstring name;
      // A profile that is gone (deleted, or from another machine) is skipped.
      if (profile <= 0 || !store.GetProfileName(profile, name)) return false;
      host.SwitchProfile(profile);
      return true;
    }
    default: return false;
  }
}

}  // namespace brumkey
