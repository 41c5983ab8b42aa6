#include "app/window/exchange_page.h"

#include "app/language.h"
#include "app/profile_rules.h"
#include "app/window/profile_page.h"
#include "app/window/small_dialogs.h"
#include "kelvo/controls/list_box.h"
#include "store/exchange_files.h"
#include "store/xml_document.h"

namespace brumkey {
namespace {

constexpr int kStrImport = 29, kStrExport = 30;
constexpr int kStrProfileWord = 65, kStrTooManyProfiles = 295;
constexpr int kStrSelectProfileText = 542, kStrExportCaption = 543, kStrImportCaption = 544;
constexpr int kStrUnreadableFile = 546, kStrUnwritableFile = 547, kStrImportNotStored = 548;

// The import reads nothing of a file that fails here.
bool ReadableProfileFile(const std::wstring& path) {
  XmlDocument xml;
  if (!xml.Load(path) || !xml.Parse()) return false;
  return xml.FindElem(L"profile");
}

}  // namespace

ExchangePage::ExchangePage(ProfileStore& store, ProfilePage& profiles, Host host)
    : store_(store), profiles_(profiles), host_(std::move(host)) {}

bool ExchangePage::ExportSelected() {
  kelvo::DListBox* list = profiles_.List();
  const int row = list ? list->GetCurSel() : -1;
  if (row < 0 || row >= list->GetItemCount()) {
    host_.message(kStrExportCaption, kStrSelectProfileText, kBoxOneButton);
    return false;
  }
  const int id = static_cast<int>(list->GetItemData(row));
  const std::wstring name = list->GetItemText(row);
  FileRequest request;
  request.save = true;
  request.title = GetLangString(kStrExportCaption);
  request.okText = GetLangString(kStrExport);
  request.filter = L"Profile (*.xml)";
  request.fileName = name + L".xml";
  std::wstring path;
  if (!host_.choose || !host_.choose(request, path)) return false;
  if (!ExportProfile(store_, id, name, path)) {
    host_.message(kStrExportCaption, kStrUnwritableFile, kBoxOneButton);
    return false;
  }
  return true;
}

bool ExchangePage::Import() {
  FileRequest request;
  request.title = GetLangString(kStrImportCaption);
  request.okText = GetLangString(kStrImport);
  request.filter = L"Custom Key (*.xml)";
  std::wstring path;
  if (!host_.choose || !host_.choose(request, path)) return false;
  if (!ReadableProfileFile(path)) {
    host_.message(kStrImportCaption, kStrUnreadableFile, kBoxOneButton);
    return false;
  }
  std::vector<ProfileInfo> before;
  if (store_.LoadProfiles(before) >= 0 && static_cast<int>(before.size()) >= kMaxProfiles) {
    host_.message(kStrProfileWord, kStrTooManyProfiles, kBoxOneButton);
    return false;
  }
  ProfileImport result;
  if (!ImportProfile(store_, path, result, kMaxProfiles)) {
    // The transaction did not commit: nothing of the file is stored.
    host_.message(kStrImportCaption, kStrImportNotStored, kBoxOneButton);
    return false;
  }
  profiles_.Fill();
  if (host_.macrosCreated && !result.newMacros.empty()) host_.macrosCreated(result.newMacros);
  if (host_.imported) host_.imported(result.profileId);
  return true;
}

}  // namespace brumkey
