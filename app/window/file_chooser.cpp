/*
 * Shows a file dialog for a FileRequest. The desktop portal is tried first, with the owner window
 * disabled and this thread's messages pumped while the portal waits. When the portal returns
 * neither a choice nor a cancel, the toolkit's skinned dialog is shown instead. Both paths store
 * the chosen file's folder in a process-wide static, so the next dialog opens there.
 */
#include "app/window/file_chooser.h"

#include "app/platform/portal_file_chooser.h"
#include "app/window/ui_helpers.h"
#include "kelvo/dialogs/file_dialog.h"
#include "kelvo/winapi.h"
#include "util/text.h"

namespace brumkey {
namespace {

namespace pf = kelvo::platform;

constexpr int kStrCancel = 25, kStrFileName = 549;

// The folder of the last file chosen in this run, where the next dialog opens.
std::wstring& LastFolder() {
  // Empty until a file has been chosen in this run; a function-local static, created on first use.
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
  PortalFileRequest p;
  p.save = request.save;
  p.title = WideToUtf8(request.title);
  p.acceptLabel = WideToUtf8(request.okText);
  p.filterName = WideToUtf8(request.filter);
  p.pattern = WideToUtf8(request.pattern);
  p.currentName = WideToUtf8(request.fileName);
  p.currentFolder = WideToUtf8(LastFolder());
  pf::HWND h = owner ? owner->GetSafeHwnd() : nullptr;
  // The desktop keeps its dialog over this window and knows whose it is.
  if (h) p.parentWindow = pf::WindowExportHandle(h);
  // Modal to the desktop's dialog: the window paints but takes no input.
  if (h) pf::EnableWindow(h, 0);
  std::string chosen;
  // The callback pumps this thread's messages while the portal waits, and returning false ends the
  // wait.
  const PortalResult r = ChooseFileWithPortal(p, chosen, [h] {
    pf::MSG m;
    while (pf::PeekMessage(&m, nullptr, 0, 0, pf::PM_REMOVE)) {
      if (m.message == pf::WM_QUIT) {
        // WM_QUIT is posted again so that the outer loop still sees it once the portal wait is
        // over.
        pf::PostQuitMessage(static_cast<int>(m.wParam));
        return false;
      }
      pf::TranslateMessage(&m);
      pf::DispatchMessage(&m);
    }
    // The wait also ends once the owner window has been destroyed.
    return !h || pf::IsWindow(h);
  });
  // The owner is enabled again only if it still exists.
  if (h && pf::IsWindow(h)) pf::EnableWindow(h, 1);
  if (r == PortalResult::Chosen) {
    path = Utf8ToWide(chosen);
    const size_t slash = path.find_last_of(L'/');
    // A chosen path with no slash leaves the last folder as it was.
    if (slash != std::wstring::npos) LastFolder() = path.substr(0, slash);
    return true;
  }
  // A cancel stays a cancel. Any other result, such as no portal answering, falls back to the
  // toolkit dialog.
  if (r == PortalResult::Cancelled) return false;
  return ChooseFileWithToolkit(owner, request, path);
}

}  // namespace brumkey
