#include "app/window/file_chooser.h"

#include "app/window/ui_helpers.h"
#include "kelvo/dialogs/file_dialog.h"

namespace brumkey {
namespace {

constexpr int kStrCancel = 25, kStrFileName = 549;

// The folder of the last file chosen in this run, where the next dialog opens.
std::wstring& LastFolder() {
  static std::wstring folder;
  return folder;
}

}  // namespace

bool ChooseFileWithToolkit(kelvo::MWindow* owner, const FileRequest& request, std::wstring& path) {
  kelvo::FileDialogOptions o;
  o.save = request.save;
  o.title = request.title;
  o.okText = request.okText;
  o.cancelText = ui::Str(kStrCancel);
  o.nameLabel = ui::Str(kStrFileName);
  o.filterText = request.filter;
  o.pattern = request.pattern;
  o.fileName = request.fileName;
  o.folder = LastFolder();
  o.background = L"bk_prompt.png";
  o.buttonImage = L"btn_apply.png";
  o.editImage = L"img_edit.png";
  kelvo::CFileDialog dlg(o);
  if (!dlg.DoModal(owner ? owner->GetSafeHwnd() : nullptr)) return false;
  path = dlg.GetPathName();
  LastFolder() = dlg.Folder();
  return true;
}

bool ChooseFile(kelvo::MWindow* owner, const FileRequest& request, std::wstring& path) {
  return ChooseFileWithToolkit(owner, request, path);
}

}  // namespace brumkey
