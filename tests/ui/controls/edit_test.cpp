// MEdit and its editing window on the headless window system: opening and
// closing with their reports, typing, caret and selection by mouse and
// keys, the clipboard, limit, password and digits-only input, undo and redo.
#include <gtest/gtest.h>

#include "kelvo/controls/edit.h"
#include "kelvo/system.h"
#include "tests/ui/controls/edit_test_util.h"

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
using testing::HeadlessWindowTest;
using testing::TestDialog;

// Id and place of the field under test; a second field, 205, sits at y 100 to 138, so a click at y
// 119 moves the focus to it.
constexpr unsigned kEditId = 204;
const CRect kEditRect(20, 20, 320, 58);

class EditTest : public HeadlessWindowTest {
 protected:
  MEdit* OpenEdit(const wchar_t* tip = L"Click and press a key") {
    MEdit* edit = nullptr;
    Open([&](TestDialog& d, CRect) {
      edit = static_cast<MEdit*>(d.CreateControl(L"MEdit", kEditId, kEditRect, tip, 1, 1));
      d.CreateControl(L"MEdit", 205, CRect(20, 100, 320, 138), L"", 1, 1);
    });
    EXPECT_NE(edit, nullptr);
    if (edit) edit->SetImage(L"img_edit.png", 4);
    return edit;
  }
  // The codes of the notes sent by one control, by default the field under test, in order.
  std::vector<unsigned> Codes(unsigned id = kEditId) const {
    std::vector<unsigned> out;
    for (const auto& n : dlg.notes)
      if (n.id == id) out.push_back(n.code);
    return out;
  }
};

// A fresh field holds no text but has its tip; the defaults are a limit of 120, this background
// colour and this password character.
TEST_F(EditTest, TipIsShownAndTheTextStaysEmptyUntilTyping) {
  MEdit* edit = OpenEdit();
  EXPECT_EQ(edit->GetEditText(), L"");
  EXPECT_EQ(edit->GetTipInfo(), L"Click and press a key");
  EXPECT_EQ(edit->GetLimitText(), 120);
  EXPECT_EQ(edit->GetEditBKColor(), 0x351806u);
  EXPECT_EQ(edit->GetPassWordChar(), static_cast<wchar_t>(0xA1F1));
}

// The first click opens the editor with begin, button down and click notes; each typed character,
// 4 here, sends its own text change, and focus moving to field 205 ends editing with one note and
// keeps the text as the title.
TEST_F(EditTest, ClickOpensTypingReportsAndClickingElsewhereCloses) {
  MEdit* edit = OpenEdit();
  Click(100, 39);
  ASSERT_NE(edit->GetEditWnd(), nullptr);
  EXPECT_TRUE(edit->GetEditWnd()->IsShown());
  EXPECT_EQ(edit->CurrentFrame(), MEdit::kEditing);
  EXPECT_EQ(Codes(), (std::vector<unsigned>{NOTIFY_EDIT_BEGIN, NOTIFY_LBUTTONDOWN, NOTIFY_CLICK}));
  dlg.notes.clear();
  Type(L"a\u00e7\u00e3o");
  EXPECT_EQ(edit->GetEditText(), L"a\u00e7\u00e3o");
  EXPECT_EQ(Codes(), std::vector<unsigned>(4, NOTIFY_TEXT_CHANGED));
  dlg.notes.clear();
  Click(100, 119);  // the other field takes the focus
  EXPECT_FALSE(edit->GetEditWnd()->IsShown());
  EXPECT_EQ(Codes(), (std::vector<unsigned>{NOTIFY_EDIT_END}));
  EXPECT_EQ(edit->GetEditText(), L"a\u00e7\u00e3o");
  EXPECT_EQ(edit->GetTitle(), L"a\u00e7\u00e3o");
}

// Opening puts the caret at the end, offset 11; a click on the e inside the open editor moves it
// to 1 and sends nothing.
TEST_F(EditTest, ClicksInsideTheOpenEditorPlaceTheCaretWithoutClosingIt) {
  MEdit* edit = OpenEdit();
  edit->SetEditText(L"hello world");
  Click(100, 39);
  CEditWnd* ed = edit->GetEditWnd();
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(ed->Core().Caret(), 11);
  dlg.notes.clear();
  const CRect h = ed->CharRect(1);  // the "e"
  Click(h.left + 1, (h.top + h.bottom) / 2);
  EXPECT_TRUE(ed->IsShown());
  EXPECT_EQ(ed->Core().Caret(), 1);
  EXPECT_TRUE(Codes().empty());
  // The caret the window draws sits where the model says.
  EXPECT_EQ(dlg.GetPaintManager().GetCaretRect().left, ed->CaretRect().left);
  // Drag selects, double click selects a word.
  const CRect w = ed->CharRect(6);
  const CRect d = ed->CharRect(10);
  // From the left of character 6 to the right of character 10 covers world, which also becomes the
  // primary selection.
  Drag(CPoint(w.left + 1, w.top + 5), CPoint(d.right, d.top + 5));
  EXPECT_EQ(FromUtf8(ed->Core().SelectedText()), L"world");
  std::wstring primary;
  ASSERT_TRUE(GetSelectionText(&primary, Selection::Primary));
  EXPECT_EQ(primary, L"world");
  const CRect o = ed->CharRect(2);
  // The double click falls on the l at offset 2, inside hello.
  DoubleClick(o.left + 1, o.top + 5);
  EXPECT_EQ(FromUtf8(ed->Core().SelectedText()), L"hello");
}

// Ctrl+Shift+Right from 0 selects one; the paste adds it after a space at the end, and Ctrl+Z
// takes back only the paste.
TEST_F(EditTest, KeysMoveSelectCopyPasteAndUndo) {
  MEdit* edit = OpenEdit();
  edit->SetEditText(L"one two three");
  Click(100, 39);
  CEditWnd* ed = edit->GetEditWnd();
  Key(pf::VK_HOME);
  EXPECT_EQ(ed->Core().Caret(), 0);
  Key(pf::VK_RIGHT, {pf::VK_CONTROL, pf::VK_SHIFT});
  EXPECT_EQ(FromUtf8(ed->Core().SelectedText()), L"one");
  Key('C', {pf::VK_CONTROL});
  std::wstring clip;
  ASSERT_TRUE(GetSelectionText(&clip));
  EXPECT_EQ(clip, L"one");
  Key(pf::VK_END);
  Key(pf::VK_SPACE);
  Key('V', {pf::VK_CONTROL});
  EXPECT_EQ(edit->GetEditText(), L"one two three one");
  Key('Z', {pf::VK_CONTROL});
  EXPECT_EQ(edit->GetEditText(), L"one two three ");
  Key('Y', {pf::VK_CONTROL});
  EXPECT_EQ(edit->GetEditText(), L"one two three one");
  // Two Shift+Left from the end select ne; Ctrl+X cuts it to the clipboard, and Ctrl+Backspace
  // then removes the lone o before the caret.
  Key(pf::VK_LEFT, {pf::VK_SHIFT});
  Key(pf::VK_LEFT, {pf::VK_SHIFT});
  Key('X', {pf::VK_CONTROL});
  EXPECT_EQ(edit->GetEditText(), L"one two three o");
  ASSERT_TRUE(GetSelectionText(&clip));
  EXPECT_EQ(clip, L"ne");
  Key(pf::VK_BACK, {pf::VK_CONTROL});
  EXPECT_EQ(edit->GetEditText(), L"one two three ");
  Key('A', {pf::VK_CONTROL});
  Key(pf::VK_DELETE);
  EXPECT_EQ(edit->GetEditText(), L"");
  // Enter closes the single-line editor and keeps the text.
  Type(L"42");
  dlg.notes.clear();
  Key(pf::VK_RETURN);
  EXPECT_FALSE(ed->IsShown());
  EXPECT_EQ(edit->GetTitle(), L"42");
  EXPECT_EQ(Codes(), (std::vector<unsigned>{NOTIFY_EDIT_END}));
}

// Escape brings back the text held when the editor opened and marks the edit as cancelled.
TEST_F(EditTest, EscapePutsBackTheTextTheEditorOpenedWith) {
  MEdit* edit = OpenEdit();
  edit->SetEditText(L"keep me");
  Click(100, 39);
  Type(L" not");
  EXPECT_EQ(edit->GetEditText(), L"keep me not");
  Key(pf::VK_ESCAPE);
  EXPECT_FALSE(edit->GetEditWnd()->IsShown());
  EXPECT_TRUE(edit->GetEditWnd()->WasCancelled());
  EXPECT_EQ(edit->GetEditText(), L"keep me");
}

// Limit 4 and digits only: of 12ab345 the letters are dropped and the digits stop at four; pasting
// 9x9 over all of it keeps 99.
TEST_F(EditTest, LimitPasswordAndDigitsOnly) {
  MEdit* edit = OpenEdit();
  edit->SetLimitText(4);
  edit->SetNumberOnly(1);
  Click(100, 39);
  Type(L"12ab345");
  EXPECT_EQ(edit->GetEditText(), L"1234");
  SetSelectionText(L"9x9");
  Key('A', {pf::VK_CONTROL});
  Key('V', {pf::VK_CONTROL});
  EXPECT_EQ(edit->GetEditText(), L"99");

  // Field 205 as a password field keeps the typed text unmasked in the model.
  MEdit* secret = static_cast<MEdit*>(dlg.GetControl(205));
  secret->EnablePassWord(1);
  Click(100, 119);
  Type(L"p\u00e4ss");
  EXPECT_EQ(secret->GetEditText(), L"p\u00e4ss");
  // Copying a password puts nothing on the clipboard.
  SetSelectionText(L"before");
  Key('A', {pf::VK_CONTROL});
  Key('C', {pf::VK_CONTROL});
  std::wstring clip;
  ASSERT_TRUE(GetSelectionText(&clip));
  EXPECT_EQ(clip, L"before");
  // Four bullets are laid out, one per character.
  CEditWnd* ed = secret->GetEditWnd();
  const CRect a = ed->CharRect(0), b = ed->CharRect(1);
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_GT(a.Width(), 2);
}

// The editor may never have been made, hence the null checks; a disabled field also shows its
// disabled frame.
TEST_F(EditTest, ReadOnlyAndDisabledFieldsDoNotOpen) {
  MEdit* edit = OpenEdit();
  edit->SetReadOnly(1);
  Click(100, 39);
  EXPECT_TRUE(edit->GetEditWnd() == nullptr || !edit->GetEditWnd()->IsShown());
  edit->SetReadOnly(0);
  edit->SetEnabled(0);
  EXPECT_EQ(edit->CurrentFrame(), MEdit::kDisabled);
  Click(100, 39);
  EXPECT_TRUE(edit->GetEditWnd() == nullptr || !edit->GetEditWnd()->IsShown());
}

// Near the editor's right edge, past the four W, the pixel is the background; 0x061835 is the
// field colour 0x351806 with its bytes in the opposite order, and after Ctrl+A the first W's pixel
// differs.
TEST_F(EditTest, TheEditorPaintsTextAndSelectionOverTheField) {
  MEdit* edit = OpenEdit();
  edit->SetEditText(L"WWWW");
  Click(100, 39);
  CEditWnd* ed = edit->GetEditWnd();
  const CRect w = ed->CharRect(0);
  // Background of the editor behind the text, before and after selecting.
  const ARGB plain = PixelAt(ed->GetRect().right - 3, ed->GetRect().top + 2);
  EXPECT_EQ(plain & 0xFFFFFF, 0x061835u);
  Key('A', {pf::VK_CONTROL});
  const ARGB selected = PixelAt(w.left + 1, w.top + 1);
  EXPECT_NE(selected & 0xFFFFFF, 0x061835u);
}

// A click at x 300, right of the text, puts the caret after ab.
TEST_F(EditTest, WhatTheInputMethodComposesIsShownAtTheCaretUntilItCommits) {
  MEdit* edit = OpenEdit();
  edit->SetEditText(L"ab");
  Click(300, 39);
  CEditWnd* ed = edit->GetEditWnd();
  ASSERT_NE(ed, nullptr);
  const CRect caret = ed->CaretRect();
  // The method is told where the caret is.
  const pf::RECT spot = pf::headless::PreeditSpot(hwnd);
  EXPECT_EQ(spot.left, caret.left);
  EXPECT_EQ(spot.top, caret.top);
  EXPECT_EQ(spot.bottom - spot.top, caret.Height());
  const ARGB before = PixelAt(caret.left + 6, caret.top + caret.Height() / 2);
  // Two characters composed with the composing caret after the first; the field's text stays
  // unchanged and no text change is the last note.
  pf::headless::Preedit(hwnd, L"\u304b\u3093", 1);
  testing::Pump();
  EXPECT_EQ(ed->GetPreedit(), L"\u304b\u3093");
  EXPECT_EQ(ed->GetPreeditCaret(), 1);
  EXPECT_EQ(edit->GetEditText(), L"ab") << "composing changes no text";
  EXPECT_TRUE(Codes().empty() || Codes().back() != NOTIFY_TEXT_CHANGED);
  // Drawn at the caret, underlined.
  int marked = 0;
  // Counts pixels along the caret's bottom row, over 24 pixels, that differ from before the
  // composing.
  for (int x = caret.left; x < caret.left + 24; ++x) marked += PixelAt(x, caret.bottom - 1) != before;
  EXPECT_GT(marked, 10) << "an underline under the composing text";
  // Committed: the characters arrive and the composing text goes.
  pf::headless::Preedit(hwnd, L"", 0);
  Type(L"\u6f22");
  EXPECT_EQ(ed->GetPreedit(), L"");
  EXPECT_EQ(edit->GetEditText(), L"ab\u6f22");
  // A composing caret past its text, and text no one can read, are held in
  // bounds.
  pf::headless::Preedit(hwnd, std::wstring(5000, L'x') + L"\x01", 99999);
  testing::Pump();
  EXPECT_LE(ed->GetPreedit().size(), 256u);
  EXPECT_LE(ed->GetPreeditCaret(), static_cast<int>(ed->GetPreedit().size()));
  // Reading a pixel pumps and copies a frame, so the clipped composing text gets painted.
  PixelAt(5, 5);
  // Closing the editor drops it.
  Click(100, 119);
  EXPECT_EQ(ed->GetPreedit(), L"");
  EXPECT_EQ(edit->GetEditText(), L"ab\u6f22");
}

// 100000 characters with every 97th replaced by 0x0001 when its index is a multiple of 3, else by
// a lone surrogate 0xD800; they are painted, and once the editor opens the text is held at the
// default limit of 120.
TEST_F(EditTest, HugeHostileTitlesAreDrawnSafely) {
  MEdit* edit = OpenEdit();
  std::wstring big(100000, L'a');
  for (size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<wchar_t>(i % 3 == 0 ? 0x0001 : 0xD800);
  edit->SetEditText(big.c_str());
  dlg.GetPaintManager().Invalidate();
  PixelAt(5, 5);
  Click(100, 39);
  EXPECT_EQ(edit->GetEditText().size(), 120u);
}

}  // namespace
}  // namespace kelvo
