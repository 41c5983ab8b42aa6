#pragma once
// The program's file dialogs: the desktop portal's chooser where one
// answers on the session bus, otherwise the toolkit's own dialog.
#include <functional>
#include <string>

#include "kelvo/window.h"

namespace brumkey {

struct FileRequest {
  bool save = false;
  std::wstring title;
  std::wstring okText;
  std::wstring filter;               // "Profile (*.xml)"
  std::wstring pattern = L"*.xml";
  std::wstring fileName;             // proposed name (save)
};

// Blocks in a nested loop while the dialog is open; true with the full
// path chosen, false when cancelled.
using ChooseFileFn = std::function<bool(const FileRequest&, std::wstring& path)>;

// Portal when it answers, else the toolkit dialog over `owner`.
bool ChooseFile(kelvo::MWindow* owner, const FileRequest& request, std::wstring& path);
// The toolkit dialog alone, in the program's skin.
bool ChooseFileWithToolkit(kelvo::MWindow* owner, const FileRequest& request, std::wstring& path);

}  // namespace brumkey
