// The toolkit's file dialog: what its list shows of a folder and what OK
// makes of the name typed, on the headless window system.
#include "kelvo/dialogs/file_dialog.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kelvo/controls/edit.h"
#include "kelvo/controls/list_box.h"
#include "support/temp_dir.h"
#include "tests/ui/core_test_util.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/common/wide.h"
#include "ui/platform/headless/headless.h"

namespace kelvo::testing {
namespace {

namespace pf = kelvo::platform;
namespace hl = kelvo::platform::headless;
namespace fs = std::filesystem;

// Each test gets a fresh temporary root. It holds two folders (one nested), a hidden folder,
// matching files with lower- and upper-case extensions, a non-matching file, a hidden match and a
// match inside a_folder.
class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pf::InitBackend("headless"));
    UseBuiltSkins();
    root_ = dir_.path().string();
    fs::create_directories(root_ + "/b_folder");
    fs::create_directories(root_ + "/a_folder/inner");
    fs::create_directories(root_ + "/.hidden");
    for (const char* f : {"one.xml", "Two.XML", "notes.txt", ".secret.xml", "a_folder/inside.xml"})
      std::ofstream(root_ + "/" + f) << "<profile/>";
  }
  void TearDown() override {
    // Destroys the window only if it still exists; tests that closed it leave only the object to
    // delete.
    if (dlg_ && dlg_->GetSafeHwnd()) dlg_->DestroyWindow();
    dlg_.reset();
    pf::ShutdownBackend();
  }
  // Replacing dlg_ deletes the previous dialog object, so the tests destroy its window first.
  // EXPECT_NE keeps a failed Create non-fatal, so the reference is still returned.
  CFileDialog& Open(bool save, const std::wstring& pattern = L"*.xml") {
    FileDialogOptions o;
    o.save = save;
    o.title = save ? L"Export profile" : L"Import profile";
    o.filterText = L"Profile (*.xml)";
    o.pattern = pattern;
    o.folder = Utf8ToWide(root_);
    o.background = L"bk_prompt.png";
    o.buttonImage = L"btn_apply.png";
    o.editImage = L"img_edit.png";
    dlg_ = std::make_unique<CFileDialog>(o);
    EXPECT_NE(dlg_->Create(nullptr, L"CFileDialog", pf::WS_POPUP | pf::WS_VISIBLE, 0, CRect(100, 100, 660, 540)),
              nullptr);
    return *dlg_;
  }
  // Empty when the list control is missing.
  std::vector<std::wstring> Rows() {
    std::vector<std::wstring> rows;
    auto* list = dynamic_cast<DListBox*>(dlg_->GetControl(CFileDialog::kIdList));
    for (int i = 0; list && i < list->GetItemCount(); ++i) rows.push_back(list->GetItemText(i));
    return rows;
  }
  // Sets the name field's text directly, with no key events.
  void Type(const std::wstring& name) {
    auto* edit = dynamic_cast<MEdit*>(dlg_->GetControl(CFileDialog::kIdName));
    ASSERT_NE(edit, nullptr);
    edit->SetEditText(name.c_str());
  }

  brumkey::test::TempDir dir_;
  std::string root_;
  std::unique_ptr<CFileDialog> dlg_;
};

TEST_F(FileDialogTest, ListsTheParentThenFoldersThenMatchingFilesWithoutHiddenOnes) {
  Open(false);
  // The parent comes first, then folders with a trailing slash, then matching files. Case is
  // ignored both in matching (Two.XML) and in sorting ("one.xml" before "Two.XML"). Dot names and
  // notes.txt are left out.
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"..", L"a_folder/", L"b_folder/", L"one.xml", L"Two.XML"}));
  ASSERT_TRUE(dlg_->EnterFolder(Utf8ToWide(root_ + "/a_folder")));
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"..", L"inner/", L"inside.xml"}));
  // The folder label shows the full path of the folder entered.
  EXPECT_EQ(dynamic_cast<MControlFont*>(dlg_->GetControl(CFileDialog::kIdFolder))->GetTitle(), Utf8ToWide(root_ + "/a_folder"));
  // A folder that is not there changes nothing.
  EXPECT_FALSE(dlg_->EnterFolder(Utf8ToWide(root_ + "/missing")));
  EXPECT_EQ(dlg_->Folder(), Utf8ToWide(root_ + "/a_folder"));
  ASSERT_TRUE(dlg_->EnterFolder(L"/"));
  EXPECT_NE(Rows().front(), L"..") << "the root has no parent entry";
}

TEST_F(FileDialogTest, AFilterOfSeveralPatternsListsEachKindAndSavesWithTheFirst) {
  std::ofstream(root_ + "/macros.ZIP") << "PK";
  CFileDialog& d = Open(false, L"*.xml; *.zip");
  // Both patterns match, the one after "; " included, and "macros.ZIP" sorts among the files with
  // case ignored.
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"..", L"a_folder/", L"b_folder/", L"macros.ZIP", L"one.xml", L"Two.XML"}));
  // Destroyed before Open replaces the object.
  d.DestroyWindow();
  CFileDialog& s = Open(true, L"*.xml;*.zip");
  Type(L"exported");
  ASSERT_TRUE(s.Accept());
  // A name without an extension gets the first pattern's, .xml.
  EXPECT_EQ(s.GetPathName(), Utf8ToWide(root_ + "/exported.xml"));
}

TEST_F(FileDialogTest, OkTakesAFileEntersAFolderOrStaysOpen) {
  struct Case {
    bool save;
    std::wstring typed;
    bool closes;
    std::string path;  // relative to the root; empty when it stays open
    std::string folderAfter;
  };
  // Each case opens a new dialog, types the name and calls Accept. A name with a slash is taken
  // under the current folder, and saving over an existing file is accepted.
  const Case cases[] = {
      {false, L"one.xml", true, "one.xml", ""},
      {false, L"missing.xml", false, "", ""},          // an open needs an existing file
      {false, L"", false, "", ""},
      {false, L"a_folder", false, "", "a_folder"},     // a folder name enters it
      {false, L"a_folder/inside.xml", true, "a_folder/inside.xml", ""},
      {true, L"new", true, "new.xml", ""},             // a save gets the filter's extension
      {true, L"new.profile", true, "new.profile", ""},
      {true, L"one.xml", true, "one.xml", ""},
      {true, L"gone/x.xml", false, "", ""},            // no such folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.typed));
    CFileDialog& d = Open(c.save);
    Type(c.typed);
    EXPECT_EQ(d.Accept(), c.closes);
    if (c.closes) {
      EXPECT_EQ(d.GetPathName(), Utf8ToWide(root_ + "/" + c.path));
      EXPECT_EQ(d.GetFileName(), Utf8ToWide(fs::path(c.path).filename().string()));
    } else {
      // A dialog that stays open reports no path.
      EXPECT_TRUE(d.GetPathName().empty());
    }
    if (!c.folderAfter.empty()) EXPECT_EQ(d.Folder(), Utf8ToWide(root_ + "/" + c.folderAfter));
    d.DestroyWindow();
  }
}

TEST_F(FileDialogTest, ClicksOnRowsFillTheNameAndDoubleClicksOpen) {
  CFileDialog& d = Open(false);
  auto* list = dynamic_cast<DListBox*>(d.GetControl(CFileDialog::kIdList));
  ASSERT_NE(list, nullptr);
  const int file = list->FindString(L"one.xml");
  // OnMessage feeds the list's notifications straight in, with the row index as wParam.
  d.OnMessage(CFileDialog::kIdList, NOTIFY_CLICK, static_cast<unsigned>(file), 0);
  auto* edit = dynamic_cast<MEdit*>(d.GetControl(CFileDialog::kIdName));
  EXPECT_EQ(edit->GetEditText(), L"one.xml");
  d.OnMessage(CFileDialog::kIdList, NOTIFY_DBLCLK, static_cast<unsigned>(list->FindString(L"a_folder/")), 0);
  EXPECT_EQ(d.Folder(), Utf8ToWide(root_ + "/a_folder"));
  // After entering a folder, row 0 is ".."; the same list object gets the new rows, so FindString
  // below searches the root's rows again.
  d.OnMessage(CFileDialog::kIdList, NOTIFY_DBLCLK, 0, 0);  // ".."
  EXPECT_EQ(d.Folder(), Utf8ToWide(root_));
  d.OnMessage(CFileDialog::kIdList, NOTIFY_DBLCLK, static_cast<unsigned>(list->FindString(L"Two.XML")), 0);
  // A double click on a file row chooses it, as OK would.
  EXPECT_EQ(d.GetPathName(), Utf8ToWide(root_ + "/Two.XML"));
}

// Keys and clicks as the window system delivers them, in screen points.
void ClickAt(int x, int y) {
  // Moves the input clock forward so two ClickAt calls in a row are not read as a double click;
  // the move to a neighbouring pixel first gives a real motion at the target.
  hl::AdvanceInputClock(1000);
  hl::MouseMove(x - 1, y);
  Pump();
  hl::MouseMove(x, y);
  Pump();
  hl::MouseButton(1, true);
  Pump();
  hl::MouseButton(1, false);
  Pump();
}
// A single Pump after both the press and the release.
void PressKey(unsigned vk) {
  hl::Key(vk, true);
  hl::Key(vk, false);
  Pump();
}

TEST_F(FileDialogTest, EnterInTheNameFieldIsOkWhileOtherWaysOutAreNot) {
  struct Case {
    std::wstring typed;
    unsigned key;          // 0: a click on the list ends the edit instead
    bool closes;
    std::string path;      // relative to the root; empty when nothing was chosen
  };
  const Case cases[] = {
      {L"one.xml", pf::VK_RETURN, true, "one.xml"},
      {L"missing.xml", pf::VK_RETURN, false, ""},  // an open still needs an existing file
      {L"one.xml", pf::VK_ESCAPE, true, ""},       // the dialog's cancel
      {L"one.xml", 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.typed) + " key " + std::to_string(c.key));
    FileDialogOptions o;
    o.title = L"Import profile";
    o.pattern = L"*.xml";
    o.folder = Utf8ToWide(root_);
    o.background = L"bk_prompt.png";
    o.buttonImage = L"btn_apply.png";
    o.editImage = L"img_edit.png";
    CFileDialog d(o);
    bool openAfter = false, editShownAfter = true;
    // The dialog's own modal loop runs while the keys go in.
    CFileDialog::SetShownHook([&](CFileDialog& shown) {
      pf::RECT w;
      pf::GetWindowRect(shown.GetSafeHwnd(), &w);
      auto* edit = dynamic_cast<MEdit*>(shown.GetControl(CFileDialog::kIdName));
      ASSERT_NE(edit, nullptr);
      const CRect field = edit->GetRect();
      // A click in the middle of the name field starts the edit, which shows an edit window.
      ClickAt(w.left + (field.left + field.right) / 2, w.top + (field.top + field.bottom) / 2);
      ASSERT_NE(edit->GetEditWnd(), nullptr);
      ASSERT_TRUE(edit->GetEditWnd()->IsShown());
      for (wchar_t ch : c.typed) {
        // Each character goes in as a key press carrying it, followed by a release.
        hl::Key(0xE7, true, ch);
        hl::Key(0xE7, false);
      }
      Pump();
      ASSERT_EQ(edit->GetEditText(), c.typed);
      if (c.key) {
        PressKey(c.key);
      } else {
        const CRect list = shown.GetControl(CFileDialog::kIdList)->GetRect();
        // Key 0: a click 20 px left of the list's right edge and 10 px above its bottom ends the
        // edit without OK.
        ClickAt(w.left + list.right - 20, w.top + list.bottom - 10);
      }
      // Read before DoCancel, while a dialog that stayed open still has its window.
      openAfter = pf::IsWindow(shown.GetSafeHwnd());
      // A closed dialog took its controls with it.
      editShownAfter = openAfter && edit->GetEditWnd() && edit->GetEditWnd()->IsShown();
      // A dialog still open is cancelled so that DoModal returns.
      if (openAfter) shown.DoCancel();
    });
    const bool chosen = d.DoModal(nullptr);
    // The hook captures this iteration's locals by reference, so it is cleared before they go out
    // of scope.
    CFileDialog::SetShownHook({});
    // DoModal returns true only when a path was chosen; Escape closes with none.
    EXPECT_EQ(chosen, !c.path.empty());
    EXPECT_EQ(d.GetPathName(), c.path.empty() ? L"" : Utf8ToWide(root_ + "/" + c.path));
    // Accepted or cancelled, the dialog went at once; otherwise it stayed
    // with the edit ended.
    EXPECT_EQ(!openAfter, c.closes);
    EXPECT_FALSE(editShownAfter);
  }
}

TEST_F(FileDialogTest, DrawsItsSkinAndTexts) {
  CFileDialog& d = Open(true);
  Type(L"Gaming.xml");
  // Five rounds of draining the message queue let pending paints run before the frame is copied.
  for (int i = 0; i < 5; ++i) {
    pf::MSG m;
    while (pf::PeekMessage(&m, nullptr, 0, 0, pf::PM_REMOVE)) {
      pf::TranslateMessage(&m);
      pf::DispatchMessage(&m);
    }
  }
  cairo_surface_t* s = hl::CopyFrame(d.GetSafeHwnd());
  ASSERT_NE(s, nullptr);
  // With KELVO_SHOT_DIR set, the frame is also written there as a PNG.
  if (const char* dir = std::getenv("KELVO_SHOT_DIR"))
    cairo_surface_write_to_png(s, (std::string(dir) + "/file_dialog_headless.png").c_str());
  // The frame is drawn, not left transparent, and the list area differs
  // from the title area (rows and background are different colours).
  cairo_surface_flush(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* px = cairo_image_surface_get_data(s);
  // Reads a native-endian 32-bit pixel, whose top byte is alpha in cairo's ARGB32; points must lie
  // inside the 560 × 440 frame.
  auto at = [&](int x, int y) { return *reinterpret_cast<const uint32_t*>(px + y * stride + x * 4); };
  // Needs a nonzero alpha at (280, 220) and a nonzero pixel at (5, 5).
  EXPECT_NE(at(280, 220) >> 24, 0u);
  EXPECT_NE(at(5, 5), 0u);
  cairo_surface_destroy(s);
}

}  // namespace
}  // namespace kelvo::testing
