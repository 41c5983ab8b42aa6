#pragma once
// CFileDialog: the toolkit's own open and save dialog. A folder list (the
// parent entry, sub-folders, then the files that match the filter), a file
// name field and the filter's description. Every text and skin image comes
// from the caller, so the dialog carries no words of its own.
#include <functional>
#include <string>

#include "kelvo/window.h"

namespace kelvo {

class DListBox;
class MEdit;

struct FileDialogOptions {
  bool save = false;
  std::wstring title;
  std::wstring okText = L"OK";
  std::wstring cancelText = L"Cancel";
  std::wstring nameLabel = L"File name";
  std::wstring filterText;            // "Profile (*.xml)"
  std::wstring pattern = L"*.xml";    // matched without regard to case
  std::wstring folder;                // where to start; empty: $HOME
  std::wstring fileName;              // proposed name
  // Skin images; empty ones draw plain colours.
  std::wstring background;            // nine-grid, margin 30
  std::wstring buttonImage;           // 4 frames
  std::wstring editImage;             // 4 frames
};

class CFileDialog : public MDialog {
 public:
  // Row kinds, kept as the list's item data.
  enum RowKind : long { kRowParent = 0, kRowFolder = 1, kRowFile = 2 };
  enum : unsigned { kIdTitle = 31, kIdFolder = 32, kIdList = 33, kIdNameLabel = 34, kIdName = 35, kIdFilter = 36,
                    kIdOk = 37, kIdCancel = 38, kIdWell = 39 };

  explicit CFileDialog(FileDialogOptions options);
  const wchar_t* GetClassNameW() const override { return L"CFileDialog"; }

  // Modal over `owner`; true when a file was chosen.
  bool DoModal(HWND owner);
  // The chosen file: full path, and its name without the folder.
  const std::wstring& GetPathName() const { return path_; }
  std::wstring GetFileName() const;

  const std::wstring& Folder() const { return folder_; }
  // Shows `folder`; false (and nothing changes) when it cannot be read.
  bool EnterFolder(const std::wstring& folder);
  // What OK does: a folder name enters it, a file name is chosen (a save
  // gets the pattern's extension when it has none; an open needs an
  // existing file). True when the dialog closes.
  bool Accept();

  // Called on the UI thread once each dialog is on screen, inside its
  // modal loop: scripted runs and tests drive it from here.
  static void SetShownHook(std::function<void(CFileDialog&)> hook);

  void InitUI(CRect client) override;
  int OnInitDialog() override;
  long OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) override;
  LRESULT OnWindowMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void Fill();
  void OpenRow(int row);
  DListBox* List();
  MEdit* Name();

  FileDialogOptions options_;
  std::wstring folder_;
  std::wstring path_;
  bool accepted_ = false;
};

// Shows the dialog modally; true with the chosen path in `path`.
bool ShowFileDialog(HWND owner, const FileDialogOptions& options, std::wstring& path);

}  // namespace kelvo
