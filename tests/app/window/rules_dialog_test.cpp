// The window rules dialog opened from the profile list of the real window:
// rules added, changed and removed with clicks and stored, refusals told in
// the user's language, a rule filled from a running window, and the pause.
#include <filesystem>

#include "app/window/rules_dialog.h"
#include "app/window/screenshot.h"
#include "app/window/ui_helpers.h"
#include "kelvo/controls/check_button.h"
#include "kelvo/controls/list_box.h"
#include "tests/app/window/window_fixture.h"

namespace brumkey::testing {
namespace {

namespace hl = pf::headless;
using D = FocusRulesDlg;

// Fixture for the rules dialog: each test starts the window with the simulated 201 keyboard and
// keeps the profile list box (control 66), whose selected row decides which profile the dialog
// edits.
class RulesDialogTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
    ASSERT_TRUE(Settled());
    Window().SetScriptedAnswer(1);
    list_ = dynamic_cast<kelvo::DListBox*>(Window().GetControl(66));
    ASSERT_NE(list_, nullptr);
  }
  void TearDown() override {
    // Puts the language back to 1033 before the base teardown, so a test that switched to 1046
    // does not leave it active for the next one.
    SetActiveLanguage(1033);
    WindowTest::TearDown();
  }
  // A fixed short pump: the predicate never holds, so PumpUntil simply runs until its limit of 5.
  void Pump() { PumpUntil([] { return false; }, 5); }
  void ClickIn(pf::HWND hwnd, int x, int y) {
    pf::RECT r;
    pf::GetWindowRect(hwnd, &r);
    // Each click starts 1000 later on the input clock, and the pointer first moves to one pixel
    // left of the target, so the final move changes position before the press and release.
    hl::AdvanceInputClock(1000);
    hl::MouseMove(r.left + x - 1, r.top + y);
    Pump();
    hl::MouseMove(r.left + x, r.top + y);
    Pump();
    hl::MouseButton(1, true);
    Pump();
    hl::MouseButton(1, false);
    Pump();
  }
  // Clicks the centre of a control, measured from the dialog's window rectangle; a control at
  // 10,20 to 110,60 is clicked at 60,40.
  void Click(D& d, unsigned id) {
    const kelvo::CRect r = d.GetControl(id)->GetRect();
    ClickIn(d.GetSafeHwnd(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  void ClickRow(D& d, int row) {
    const kelvo::CRect r = d.GetControl(D::kList)->GetRect();
    // Rows are taken as 32 high, so row 2 is clicked at the list's top plus 80.
    ClickIn(d.GetSafeHwnd(), (r.left + r.right) / 2, r.top + 32 * row + 16);
  }
  // Opens the dialog for the profile of list row `row` (selected as a right
  // click selects it: not chosen by hand) and runs `drive` inside it.
  void Open(int row, std::function<void(D&)> drive, std::function<void(D::Host&)> adjust = {}) {
    list_->SetCurSel(row);
    int shown = 0;
    // The hook captures `shown` by reference; this is sound because ShowRulesDialog only returns
    // after the dialog has closed.
    Window().SetRulesDialogHook([&, drive, adjust](D::Host& h) {
      if (adjust) adjust(h);
      h.shown = [&, drive](D& d) {
        ++shown;
        drive(d);
        // Closing with OK after `drive` is what lets ShowRulesDialog return, and it stores the
        // rules.
        d.DoOK();
      };
    });
    Window().ShowRulesDialog();
    // If the hook never ran, none of the checks in `drive` would have run either; this catches
    // that.
    EXPECT_EQ(shown, 1);
  }
  std::vector<FocusRule> Stored() {
    std::vector<FocusRule> rules;
    // A negative result from LoadFocusRules fails the test; the rules are returned as loaded.
    EXPECT_GE(app_->Services()->Store().LoadFocusRules(rules), 0);
    return rules;
  }
  // A fixed focused window: its class matches the rule added in the first test, and its exe and
  // instance fill the pick cases.
  static FocusedWindow Editor() {
    FocusedWindow w;
    w.window = 91;
    w.wmClass = "Editor";
    w.instance = "editor";
    w.title = "notes.txt - Editor";
    w.exe = "/usr/bin/editor";
    w.pid = 1;
    return w;
  }
  void Shot(D& d, const std::string& name) {
    // Writes a picture only when BRUMKEY_SHOT_DIR is set; the pump lets the dialog finish drawing
    // first.
    if (const char* dir = std::getenv("BRUMKEY_SHOT_DIR")) {
      Pump();
      EXPECT_TRUE(WriteWindowPng(d.GetSafeHwnd(), std::string(dir) + "/" + name));
    }
  }

  kelvo::DListBox* list_ = nullptr;
};

TEST_F(RulesDialogTest, RulesAreAddedChangedAndRemovedAndTheFocusedWindowIsJudgedAgainEachTime) {
  Session& session = Window().TheSession();
  // The item data of list rows 0 and 1 are profile ids; the first is the one chosen by hand.
  const int first = static_cast<int>(list_->GetItemData(0)), second = static_cast<int>(list_->GetItemData(1));
  session.OnFocus(Editor());
  // Waits four settle periods so the session has taken in the focus change before the profile is
  // checked.
  PumpUntil([] { return false; }, 4 * Session::kFocusSettleMs);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(Window().CurrentProfile(), first);

  // The dialog is opened for the second profile, so a rule matching the editor switches the
  // session to `second`.
  Open(1, [&](D& d) {
    EXPECT_TRUE(d.Rows().empty());
    d.SetEditors(FocusRuleKind::kClass, FocusMatch::kExact, L"Editor");
    Click(d, D::kAdd);
    ASSERT_EQ(d.Rules().size(), 1u);
    EXPECT_EQ(d.Rows(), std::vector<std::wstring>{L"Class  is exactly  \u201CEditor\u201D"});
    EXPECT_EQ(d.Message(), L"");
    // The focused window has a rule now: its profile is switched to at once.
    EXPECT_TRUE(PumpUntil([&] { return session.AutoProfile() == second && Window().Idle(); }));
    Shot(d, "rules_dialog_1033.png");

    // Changed in its place: same rule, new match and text.
    const int id = d.Rules()[0].rule_id;
    // The editors are first set to something else, so that the row click below can be seen to fill
    // them.
    d.SetEditors(FocusRuleKind::kTitle, FocusMatch::kRegex, L"");
    ClickRow(d, 0);
    EXPECT_EQ(d.Edited().pattern, L"Editor") << "a row fills the editors";
    d.SetEditors(FocusRuleKind::kTitle, FocusMatch::kContains, L"Writer");
    Click(d, D::kChange);
    ASSERT_EQ(d.Rules().size(), 1u);
    EXPECT_EQ(d.Rules()[0].rule_id, id);
    EXPECT_EQ(d.Rules()[0].kind, FocusRuleKind::kTitle);
    EXPECT_EQ(d.Rules()[0].match, FocusMatch::kContains);
    EXPECT_EQ(d.Rules()[0].pattern, L"Writer");
    // The window matches no rule any more: the profile chosen by hand is back.
    EXPECT_TRUE(PumpUntil([&] { return session.AutoProfile() == 0 && Window().Idle(); }));
    EXPECT_EQ(Window().CurrentProfile(), first);

    ClickRow(d, 0);
    Click(d, D::kRemove);
    EXPECT_TRUE(d.Rows().empty());
    // A second remove, with the list now empty, must only report 1219.
    Click(d, D::kRemove);
    EXPECT_EQ(d.Message(), GetLangString(1219)) << "nothing to remove is said";
  });
  EXPECT_TRUE(Stored().empty());
}

// Each refusal in the user's language, and nothing stored by it.
TEST_F(RulesDialogTest, ARuleThatCannotMatchIsRefusedWithItsReasonInBothLanguages) {
  // `string` is the id of the expected message; `value`, when set, replaces its first %s.
  struct Case {
    FocusMatch match;
    std::wstring text;
    int string;
    const wchar_t* value;  // what stands for %s
  };
  const Case cases[] = {
      {FocusMatch::kRegex, L"ab(c", 1205, L"5"},
      {FocusMatch::kRegex, L"[z-a]", 1205, L"4"},
      {FocusMatch::kContains, L"", 1204, nullptr},
      {FocusMatch::kExact, L"tab\there", 1207, L"9"},
      {FocusMatch::kExact, std::wstring(1100, L'x'), 1206, nullptr},
  };
  for (int language : {1033, 1046}) {
    SCOPED_TRACE(language);
    SetActiveLanguage(language);
    Window().ApplyLanguage();
    Open(0, [&](D& d) {
      for (const Case& c : cases) {
        SCOPED_TRACE(c.string);
        d.SetEditors(FocusRuleKind::kTitle, c.match, c.text);
        Click(d, D::kAdd);
        std::wstring want = GetLangString(c.string);
        if (c.value) want.replace(want.find(L"%s"), 2, c.value);
        EXPECT_EQ(d.Message(), want);
        EXPECT_TRUE(d.Rules().empty());
      }
      // Refused once more only so the screenshot shows a refusal message.
      d.SetEditors(FocusRuleKind::kTitle, FocusMatch::kRegex, L"ab(c");
      Click(d, D::kAdd);
      Shot(d, "rules_dialog_refused_" + std::to_string(language) + ".png");
      // A good one clears the message; the row speaks the language.
      d.SetEditors(FocusRuleKind::kExe, FocusMatch::kContains, L"gimp");
      Click(d, D::kAdd);
      EXPECT_EQ(d.Message(), L"");
      ASSERT_EQ(d.Rows().size(), 1u);
      // A row joins the kind's text, the match's text and the quoted pattern, separated by two
      // spaces.
      EXPECT_EQ(d.Rows()[0], GetLangString(1195) + L"  " + GetLangString(1197) + L"  \u201Cgimp\u201D");
      Click(d, D::kRemove);
    });
    // Empty in both languages, because the one accepted rule was removed before the dialog closed.
    EXPECT_TRUE(Stored().empty());
  }
}

TEST_F(RulesDialogTest, PickingARunningWindowFillsThePartTheKindAsksFor) {
  const FocusedWindow other = [] {
    FocusedWindow w;
    w.wmClass = "Term";
    w.instance = "term";
    w.title = "shell";
    return w;
  }();
  // Shared by reference between `drive` and the host hooks: `choose` sets the hook's answer and
  // `offered` records what it was shown.
  std::vector<FocusedWindow> offered;
  int choose = -1;
  Open(
      1,
      [&](D& d) {
        struct Case {
          FocusRuleKind kind;
          int pick;
          FocusRuleKind wantKind;
          const wchar_t* want;
        };
        // The second window has no program: the class stands in.
        for (const Case& c : {Case{FocusRuleKind::kClass, 0, FocusRuleKind::kClass, L"Editor"},
                              Case{FocusRuleKind::kInstance, 0, FocusRuleKind::kInstance, L"editor"},
                              Case{FocusRuleKind::kTitle, 1, FocusRuleKind::kTitle, L"shell"},
                              Case{FocusRuleKind::kExe, 0, FocusRuleKind::kExe, L"/usr/bin/editor"},
                              Case{FocusRuleKind::kExe, 1, FocusRuleKind::kClass, L"Term"}}) {
          // The pattern is cleared before each pick, so a match left from the previous case cannot
          // pass.
          d.SetEditors(c.kind, FocusMatch::kRegex, L"");
          offered.clear();
          choose = c.pick;
          Click(d, D::kPick);
          EXPECT_EQ(offered.size(), 2u);
          const FocusRule r = d.Edited();
          EXPECT_EQ(r.kind, c.wantKind);
          EXPECT_EQ(r.match, FocusMatch::kExact);
          EXPECT_EQ(r.pattern, c.want);
        }
        // The last case left the class "Term" in the editors, so that is the rule added.
        Click(d, D::kAdd);
        ASSERT_EQ(d.Rules().size(), 1u);
        EXPECT_EQ(d.Rules()[0].pattern, L"Term");
      },
      [&](D::Host& h) {
        // Replaces the window list with two windows and reports success; the second has no exe.
        h.listWindows = [&](std::vector<FocusedWindow>& out) {
          out = {Editor(), other};
          return true;
        };
        h.pick = [&](const std::vector<FocusedWindow>& windows) {
          offered = windows;
          return choose;
        };
      });
}

TEST_F(RulesDialogTest, WithoutAWindowListThePickSaysWhyAndThePauseIsStoredAndHeardAtOnce) {
  Session& session = Window().TheSession();
  ASSERT_TRUE(session.AutoSwitch());
  Open(0, [&](D& d) {
    Click(d, D::kPick);
    // With no window list, the pick reports 1210 rather than offering anything.
    EXPECT_EQ(d.Message(), GetLangString(1210)) << "the headless window system lists no windows";
    auto* pause = dynamic_cast<kelvo::CCheckButton*>(d.GetControl(D::kPause));
    ASSERT_NE(pause, nullptr);
    EXPECT_FALSE(pause->GetCheck());
    Click(d, D::kPause);
    EXPECT_TRUE(pause->GetCheck());
    EXPECT_EQ(ReadRegistryNumber(L"auto_profiles_paused"), 1);
    EXPECT_FALSE(session.AutoSwitch());
    Click(d, D::kPause);
    EXPECT_FALSE(pause->GetCheck());
    EXPECT_EQ(ReadRegistryNumber(L"auto_profiles_paused"), 0);
    EXPECT_TRUE(session.AutoSwitch());
    // A third click leaves the pause on, so the reopened dialog below must show it checked.
    Click(d, D::kPause);
  });
  // Opened again, the box shows what is stored.
  Open(0, [&](D& d) { EXPECT_TRUE(dynamic_cast<kelvo::CCheckButton*>(d.GetControl(D::kPause))->GetCheck()); });
}

}  // namespace
}  // namespace brumkey::testing
