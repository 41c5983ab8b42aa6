/*
 * Turns ExchangeProblem records into localised messages, and runs profile export and import from
 * the profile list. ExchangeFailureText names the file first. It then adds Why's reason, which for
 * most faults embeds Where's location, and finally any raw detail. Fill puts values into the
 * numbered %1, %2 markers of a language string. ExchangePage gets the row or the file through
 * PageHost and calls ExportProfile or ImportProfile. On failure it keeps the composed text in
 * lastMessage_ before showing it, so LastMessage returns exactly what the user was shown.
 */
#include "app/window/exchange_page.h"

#include <cwchar>
#include <initializer_list>

#include "app/language.h"
#include "app/profile_rules.h"
#include "app/window/profile_page.h"
#include "app/window/small_dialogs.h"
#include "kelvo/controls/list_box.h"
#include "util/text.h"

namespace brumkey {
namespace {

constexpr int kStrImport = 29, kStrExport = 30;
constexpr int kStrProfileWord = 65, kStrTooManyProfiles = 295;
constexpr int kStrSelectProfileText = 542, kStrExportCaption = 543, kStrImportCaption = 544;
// A failure: the file named first, then why.
constexpr int kStrNotImported = 920, kStrNotWritten = 921;
constexpr int kStrNoFile = 922, kStrFileUnreadable = 923, kStrFileTooLarge = 924, kStrNotUtf8 = 925;
constexpr int kStrNotXml = 926, kStrNotProfileFile = 927, kStrNotMacroFile = 928, kStrNoMacro = 929;
constexpr int kStrTooManyMacros = 930, kStrTooManyKeyItems = 931, kStrTooManyEvents = 932;
constexpr int kStrTooManyKeyEvents = 933, kStrTooManyRemaps = 934, kStrTooManyFunctionKeys = 935;
constexpr int kStrEventType = 936, kStrEventKey = 937, kStrPlayTimes = 938, kStrDelayType = 939;
constexpr int kStrFnLayer = 940, kStrKeyFunction = 941, kStrNameControl = 942, kStrNameForbidden = 943;
constexpr int kStrNameEmpty = 944, kStrProfileLimit = 945, kStrStoreUnreadable = 946, kStrStoreRefused = 947;
constexpr int kStrSkippedKeys = 948;
// Where in the file.
constexpr int kStrAtMacro = 950, kStrAtMacroEvent = 951, kStrAtKeyItem = 952, kStrAtOwnMacro = 953;
constexpr int kStrAtOwnMacroEvent = 954, kStrAtFileName = 955;
constexpr int kStrTextControl = 956, kStrTextNotValid = 957;
constexpr int kStrAtFocusRule = 1100, kStrTooManyFocusRules = 1101, kStrFocusRuleKind = 1102;
constexpr int kStrFocusRuleMatch = 1103, kStrFocusRulePattern = 1104, kStrFocusRuleRegex = 1105;

std::wstring N(long long v) { return std::to_wstring(v); }

// Language string n with %1, %2, ... replaced by `values`.
std::wstring Fill(int n, std::initializer_list<std::wstring> values) {
  std::wstring text = GetLangString(n);
  int i = 1;
  for (const std::wstring& v : values) {
    const std::wstring mark = L"%" + std::to_wstring(i++);
    // The search resumes after the inserted value, so a value that contains the marker is not
    // replaced again. For example, "%1 of %1" with {"3"} gives "3 of 3". A marker with no value,
    // such as %3 when only two values are given, stays in the text.
    for (size_t at = text.find(mark); at != std::wstring::npos; at = text.find(mark, at + v.size()))
      text.replace(at, mark.size(), v);
  }
  return text;
}

std::wstring Where(const ExchangeProblem& p) {
  // Locations are tried in order: focus rule, key item, the file's name, the macro file itself,
  // then a macro in a profile. The first counter above zero (or flag set) decides, so a problem
  // that has both keyItem and event is reported at the key item.
  if (p.focusRule > 0) return Fill(kStrAtFocusRule, {N(p.focusRule)});
  if (p.keyItem > 0) return Fill(kStrAtKeyItem, {N(p.keyItem), N(p.keyCode)});
  if (p.fileName) return GetLangString(kStrAtFileName);
  // In a macro file the macro is the file itself, so only the event number, if any, is given.
  if (p.macroFile) return p.event > 0 ? Fill(kStrAtOwnMacroEvent, {N(p.event)}) : GetLangString(kStrAtOwnMacro);
  return p.event > 0 ? Fill(kStrAtMacroEvent, {N(p.macro), N(p.event)}) : Fill(kStrAtMacro, {N(p.macro)});
}

std::wstring Why(const ExchangeProblem& p) {
  using F = ExchangeFault;
  switch (p.fault) {
    case F::kNone: return L"";
    case F::kNoFile: return GetLangString(kStrNoFile);
    case F::kFileUnreadable: return GetLangString(kStrFileUnreadable);
    case F::kFileTooLarge: return Fill(kStrFileTooLarge, {N(p.limit)});
    // The detail, or "UTF-8" when the detail is empty, fills %1.
    case F::kNotUtf8: return Fill(kStrNotUtf8, {Utf8ToWide(p.detail.empty() ? "UTF-8" : p.detail)});
    case F::kNotXml: return GetLangString(kStrNotXml);
    case F::kWrongRoot: return GetLangString(p.macroFile ? kStrNotMacroFile : kStrNotProfileFile);
    case F::kNoMacroInfo: return GetLangString(kStrNoMacro);
    case F::kTooManyMacros: return Fill(kStrTooManyMacros, {N(p.limit)});
    case F::kTooManyKeyItems: return Fill(kStrTooManyKeyItems, {N(p.limit)});
    case F::kTooManyEvents: return Fill(kStrTooManyEvents, {Where(p), N(p.limit)});
    case F::kTooManyKeyEvents: return Fill(kStrTooManyKeyEvents, {Where(p), N(p.limit)});
    case F::kTooManyRemaps: return Fill(kStrTooManyRemaps, {N(p.value), N(p.limit)});
    case F::kTooManyFunctionKeys: return Fill(kStrTooManyFunctionKeys, {N(p.value), N(p.limit)});
    case F::kEventType: return Fill(kStrEventType, {Where(p), N(p.value)});
    case F::kEventKey: return Fill(kStrEventKey, {Where(p), N(p.value)});
    case F::kPlayTimes: return Fill(kStrPlayTimes, {Where(p), N(p.value), N(p.limit)});
    case F::kDelayType: return Fill(kStrDelayType, {Where(p), N(p.value)});
    case F::kFnLayer: return Fill(kStrFnLayer, {Where(p), N(p.value)});
    case F::kKeyFunction: return Fill(kStrKeyFunction, {Where(p), N(p.value), N(p.value2)});
    case F::kTooManyFocusRules: return Fill(kStrTooManyFocusRules, {N(p.limit)});
    case F::kFocusRuleKind: return Fill(kStrFocusRuleKind, {Where(p), p.name});
    case F::kFocusRuleMatch: return Fill(kStrFocusRuleMatch, {Where(p), p.name});
    case F::kFocusRulePattern:
      // For a focus-rule pattern, value holds the FocusPatternProblem fault. A regex fault also
      // shows value2 as %2; any other pattern fault gives only the location.
      if (p.value == static_cast<long long>(FocusPatternProblem::Fault::kRegex))
        return Fill(kStrFocusRuleRegex, {Where(p), N(p.value2)});
      return Fill(kStrFocusRulePattern, {Where(p)});
    case F::kTextControl: {
      wchar_t code[8];
      // The character code is written as U+ followed by at least four hex digits, so 27 gives
      // U+001B.
      std::swprintf(code, 8, L"U+%04X", static_cast<unsigned>(p.value));
      return Fill(kStrTextControl, {Where(p), Utf8ToWide(p.subject), code});
    }
    case F::kTextNotValid: return Fill(kStrTextNotValid, {Where(p), Utf8ToWide(p.subject), Utf8ToWide(p.detail)});
    case F::kNameControl: return Fill(kStrNameControl, {Where(p)});
    case F::kNameForbidden: return Fill(kStrNameForbidden, {p.name});
    case F::kNameEmpty: return GetLangString(kStrNameEmpty);
    case F::kProfileLimit: return Fill(kStrProfileLimit, {N(p.limit)});
    case F::kStoreUnreadable: return GetLangString(kStrStoreUnreadable);
    case F::kStoreRefused: return GetLangString(kStrStoreRefused);
    // A failed write has no reason string of its own; the system's words come through detail in
    // ExchangeFailureText.
    case F::kWriteFailed: return L"";
  }
  // This is reached only for a fault value outside the enumerators, and adds no reason line.
  return L"";
}

}  // namespace

std::wstring ExchangeFailureText(const ExchangeProblem& problem, const std::wstring& path, bool imported) {
  // Only the last path component is named, so /home/u/a.xml gives a.xml. A path ending in / leaves
  // the name empty, and the whole path is shown instead.
  const size_t slash = path.find_last_of(L'/');
  const std::wstring file = slash == std::wstring::npos ? path : path.substr(slash + 1);
  std::wstring text = Fill(imported ? kStrNotImported : kStrNotWritten, {file.empty() ? path : file});
  if (std::wstring why = Why(problem); !why.empty()) text += L"\n" + why;
  // The system's, the parser's or the database's own words, as they come.
  const bool told = problem.fault == ExchangeFault::kNotUtf8 || problem.fault == ExchangeFault::kTextNotValid;
  if (!problem.detail.empty() && !told) text += L"\n" + Utf8ToWide(PrintableText(problem.detail));
  return text;
}

std::wstring SkippedKeysText(int skipped) { return skipped > 0 ? Fill(kStrSkippedKeys, {N(skipped)}) : L""; }

ExchangePage::ExchangePage(ProfileStore& store, ProfilePage& profiles, PageHost& host)
    : store_(store), profiles_(profiles), host_(host) {}

void ExchangePage::Tell(int caption, std::wstring text) {
  lastMessage_ = std::move(text);
  host_.Tell(caption, lastMessage_);
}

bool ExchangePage::ExportSelected() {
  lastMessage_.clear();
  kelvo::DListBox* list = profiles_.List();
  // With no list, row is -1, and the short-circuit in the next test stops before list is
  // dereferenced.
  const int row = list ? list->GetCurSel() : -1;
  if (row < 0 || row >= list->GetItemCount()) {
    host_.Ask(kStrExportCaption, kStrSelectProfileText, kBoxOneButton);
    return false;
  }
  // The item data holds the profile's store id. The row text is the profile's name, which also
  // gives the proposed file name, so Gaming becomes Gaming.xml.
  const int id = static_cast<int>(list->GetItemData(row));
  const std::wstring name = list->GetItemText(row);
  FileRequest request;
  request.save = true;
  request.title = GetLangString(kStrExportCaption);
  request.okText = GetLangString(kStrExport);
  request.filter = L"Profile (*.xml)";
  request.fileName = name + L".xml";
  std::wstring path;
  // A cancelled dialog says nothing: no message is shown and lastMessage_ stays empty.
  if (!host_.ChooseFile(request, path)) return false;
  ExchangeProblem problem;
  if (!ExportProfile(store_, id, name, path, nullptr, &problem)) {
    Tell(kStrExportCaption, ExchangeFailureText(problem, path, false));
    return false;
  }
  return true;
}

bool ExchangePage::Import() {
  lastMessage_.clear();
  FileRequest request;
  request.title = GetLangString(kStrImportCaption);
  request.okText = GetLangString(kStrImport);
  request.filter = L"Custom Key (*.xml)";
  std::wstring path;
  if (!host_.ChooseFile(request, path)) return false;
  std::vector<ProfileInfo> before;
  // The limit is checked before the file is read. If LoadProfiles fails (a negative result) this
  // check is skipped, and ImportProfile still receives kMaxProfiles.
  if (store_.LoadProfiles(before) >= 0 && static_cast<int>(before.size()) >= kMaxProfiles) {
    // This refusal goes through Ask with fixed strings rather than Tell, so LastMessage stays
    // empty.
    host_.Ask(kStrProfileWord, kStrTooManyProfiles, kBoxOneButton);
    return false;
  }
  ProfileImport result;
  ExchangeProblem problem;
  if (!ImportProfile(store_, path, result, kMaxProfiles, nullptr, &problem)) {
    // Nothing of the file is stored.
    Tell(kStrImportCaption, ExchangeFailureText(problem, path, true));
    return false;
  }
  // The list is refreshed first, then the host learns of new macros, then the key map is queued,
  // and only after that are skipped keys reported.
  profiles_.Fill();
  if (!result.newMacros.empty()) host_.Changed(PageEvent::kMacrosAdded);
  host_.QueueWithWait(kCmdSendKeyMap);
  if (result.skippedKeys > 0) Tell(kStrImportCaption, SkippedKeysText(result.skippedKeys));
  return true;
}

}  // namespace brumkey
