// Export and import of profiles from the profile list, end to end on the
// headless window system: the toolkit's file dialog is driven by injected
// clicks and keys inside its own modal loop.
#include <unistd.h>

#include "app/window/macro_page.h"
#include "app/window/ui_helpers.h"
#include "kelvo/controls/edit.h"
#include "kelvo/controls/list_box.h"
#include "kelvo/dialogs/file_dialog.h"
#include "keys/key_codes.h"
#include "keys/exchange_files.h"
#include "store/xml_document.h"
#include "tests/app/window/window_fixture.h"
#include "util/text.h"

namespace brumkey::testing {
namespace {

namespace hl = pf::headless;
using kelvo::CFileDialog;

// The fixture drives the toolkit's file dialog with headless mouse and key input from inside a
// shown hook, which runs within the dialog's modal loop. Each hook counts the dialogs it is called
// for in shown_ and keeps the last dialog's title and filter texts.
class ExchangeTest : public WindowTest {
 protected:
  // The hooks capture this fixture and the test's locals, so the hook is cleared before the base
  // teardown; a later dialog would otherwise call into objects that no longer exist.
  void TearDown() override {
    CFileDialog::SetShownHook({});
    WindowTest::TearDown();
  }

  // Dispatches every queued message, again and again, until `ms` have passed; the do-while drains
  // the queue at least once even when no time is left, so input injected just before is always
  // handled.
  static void Pump(int ms = 5) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      pf::MSG m;
      while (pf::PeekMessage(&m, nullptr, 0, 0, pf::PM_REMOVE)) {
        pf::TranslateMessage(&m);
        pf::DispatchMessage(&m);
      }
    } while (std::chrono::steady_clock::now() < until);
  }
  // A click (or double click) on the centre of a control of `dlg`.
  static void ClickControl(kelvo::MDialog& dlg, unsigned id, bool twice = false) {
    kelvo::MControl* c = dlg.GetControl(id);
    ASSERT_NE(c, nullptr) << id;
    const kelvo::CRect r = c->GetRect();
    ClickAt(dlg, (r.left + r.right) / 2, (r.top + r.bottom) / 2, twice);
  }
  // Coordinates are relative to the dialog and become screen positions by adding the dialog
  // window's top-left corner. On the input clock, presses from separate calls lie at least 1000
  // apart, while the two presses of a double click lie 50 apart.
  static void ClickAt(kelvo::MDialog& dlg, int x, int y, bool twice = false) {
    pf::RECT w;
    pf::GetWindowRect(dlg.GetSafeHwnd(), &w);
    hl::AdvanceInputClock(1000);
    // Moving to the point one pixel to the left first means the last move always changes the
    // position, so a move event reaches the target even when the pointer was already there.
    hl::MouseMove(w.left + x - 1, w.top + y);
    Pump();
    hl::MouseMove(w.left + x, w.top + y);
    Pump();
    for (int i = 0; i < (twice ? 2 : 1); ++i) {
      hl::MouseButton(1, true);
      Pump();
      hl::MouseButton(1, false);
      Pump();
      hl::AdvanceInputClock(50);
    }
  }
  // Each character is sent as one press and release of kPacket with the character attached; a
  // single Pump afterwards dispatches the whole text.
  static void TypeText(const std::wstring& text) {
    constexpr unsigned kPacket = 0xE7;
    for (wchar_t c : text) {
      hl::Key(kPacket, true, c);
      hl::Key(kPacket, false);
    }
    Pump();
  }
  // Control stays held around the press and release of A; EnterName calls this before typing, so
  // the typed text replaces what the name field held.
  static void SelectAll() {
    hl::Key(pf::VK_LCONTROL, true);
    hl::Key('A', true);
    hl::Key('A', false);
    hl::Key(pf::VK_LCONTROL, false);
    Pump();
  }
  // Types `text` over the name field's content.
  static void EnterName(CFileDialog& d, const std::wstring& text) {
    ClickControl(d, CFileDialog::kIdName);
    SelectAll();
    TypeText(text);
  }
  // The row of the dialog's list showing `text`, -1 without one.
  static int RowOf(CFileDialog& d, const std::wstring& text) {
    // The row index from FindString; -1 also when the list control is missing or is not a
    // DListBox.
    auto* list = dynamic_cast<kelvo::DListBox*>(d.GetControl(CFileDialog::kIdList));
    return list ? list->FindString(text.c_str()) : -1;
  }
  // Runs `script` on the dialog; a dialog the script left open is cancelled,
  // so a failing step never leaves the test waiting.
  static void Drive(CFileDialog& d, const std::function<void()>& script) {
    script();
    // A dialog that is still a window and has no chosen path is cancelled, so its modal loop ends
    // and the click that opened it returns even when the script stopped early at a failed
    // assertion.
    if (pf::IsWindow(d.GetSafeHwnd()) && d.GetPathName().empty()) d.DoCancel();
  }
  // Answers the next dialog by typing `path` and pressing OK.
  void AnswerWith(const std::wstring& path) {
    // The hook stays installed until it is replaced or cleared, so every later dialog is answered
    // with the same path. Title and filter are read before typing, while the dialog shows what it
    // opened with.
    CFileDialog::SetShownHook([this, path](CFileDialog& d) {
      ++shown_;
      title_ = ui::GetText(d.GetControl(CFileDialog::kIdTitle));
      filter_ = ui::GetText(d.GetControl(CFileDialog::kIdFilter));
      Drive(d, [&] {
        EnterName(d, path);
        ClickControl(d, CFileDialog::kIdOk);
      });
    });
  }
  void ClickPageButton(unsigned id) {
    kelvo::MControl* c = Window().GetControl(id);
    ASSERT_NE(c, nullptr);
    const kelvo::CRect r = c->GetRect();
    // Click is given the control's centre in window coordinates; the dialog the button opens runs
    // and closes inside the handling of this click.
    Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    // The predicate is never true, so this pumps the full 20 ms; tests read shown_ right after,
    // without waiting further.
    PumpUntil([] { return false; }, 20);
  }
  std::vector<ProfileInfo> Profiles() {
    std::vector<ProfileInfo> out;
    // Tests compare these lists index by index, so they rely on the store returning profiles in
    // the same order each time.
    Window().Services().Store().LoadProfiles(out);
    return out;
  }
  std::vector<KeyFunction> Keys(int profile) {
    std::vector<KeyFunction> out;
    Window().Services().Store().LoadKeyFunctions(profile, 0, out);
    return out;
  }
  // The temporary directory as wide text, ready to be typed into the dialog's name field.
  std::wstring Folder() const { return Utf8ToWide(dir_.path().string()); }

  // Reset only where a test does it, so in other tests it counts every dialog shown since the
  // start.
  int shown_ = 0;
  std::wstring title_, filter_;
};

TEST_F(ExchangeTest, AProfileExportedAndImportedBackThroughTheDialogKeepsItsKeys) {
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  ASSERT_TRUE(Settled());
  ProfileStore& store = Window().Services().Store();
  const int source = Window().CurrentProfile();
  // Distinct values in each field, so a field lost or swapped on the way through the file shows in
  // the checks after the import.
  KeyFunction media;
  media.profile = source;
  media.key_code = 0x04;
  media.macro_type = 6;
  media.macro_value = 1;
  media.layout_value = 7;
  media.layout_desc = L"kept";
  ASSERT_GT(store.SaveKeyFunction(media), 0);
  const size_t profilesBefore = Profiles().size();

  // Export: the name typed with a folder of its own.
  const std::wstring file = Folder() + L"/Gaming.second.xml";
  AnswerWith(file);
  // Button 64 starts the export; the hook answers its dialog before this call returns.
  ClickPageButton(64);
  EXPECT_EQ(shown_, 1);
  EXPECT_EQ(title_, L"Export profile");
  EXPECT_EQ(filter_, L"Profile (*.xml)");
  ASSERT_TRUE(std::filesystem::exists(WideToUtf8(file)));
  std::ifstream in(WideToUtf8(file));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The key code is written as a decimal attribute: 0x04 appears as key_code="4".
  EXPECT_NE(text.find("key_code=\"4\""), std::string::npos) << text;

  // Import: into the folder by typing it, then a double click on the file.
  CFileDialog::SetShownHook([&](CFileDialog& d) {
    ++shown_;
    title_ = ui::GetText(d.GetControl(CFileDialog::kIdTitle));
    filter_ = ui::GetText(d.GetControl(CFileDialog::kIdFilter));
    Drive(d, [&] {
      // Typing a folder and pressing OK opens that folder instead of choosing a file, which the
      // next assertion checks before the file's row is looked up.
      EnterName(d, Folder());
      ClickControl(d, CFileDialog::kIdOk);
      ASSERT_EQ(d.Folder(), Folder());
      const int row = RowOf(d, L"Gaming.second.xml");
      ASSERT_GE(row, 0);
      auto* list = dynamic_cast<kelvo::DListBox*>(d.GetControl(CFileDialog::kIdList));
      // Rows are placed in the list's own coordinates.
      const kelvo::CRect box = list->GetRect(), r = list->GetItemRect(row);
      ClickAt(d, box.left + (r.left + r.right) / 2, box.top + (r.top + r.bottom) / 2, true);
    });
  });
  // Button 63 starts the import; Settled waits for the work the import leaves behind.
  ClickPageButton(63);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(shown_, 2);
  EXPECT_EQ(title_, L"Import profile");
  EXPECT_EQ(filter_, L"Custom Key (*.xml)");

  const std::vector<ProfileInfo> after = Profiles();
  // Exactly one new profile, and it is the last in the store's order.
  ASSERT_EQ(after.size(), profilesBefore + 1);
  const ProfileInfo& imported = after.back();
  EXPECT_EQ(imported.name, L"Gaming");
  // The imported profile becomes current both in the window and in the store.
  EXPECT_EQ(Window().CurrentProfile(), imported.profile);
  EXPECT_EQ(store.GetActiveProfile(), imported.profile);
  const std::vector<KeyFunction> keys = Keys(imported.profile);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].key_code, 0x04);
  EXPECT_EQ(keys[0].macro_type, 6);
  EXPECT_EQ(keys[0].macro_value, 1);
  EXPECT_EQ(keys[0].layout_value, 7);
  EXPECT_EQ(keys[0].layout_desc, L"kept");
  // The list shows it, selected.
  auto* list = dynamic_cast<kelvo::DListBox*>(Window().GetControl(66));
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->GetCurSel(), 0);
  EXPECT_EQ(list->GetItemData(list->GetCurSel()), imported.profile);
  EXPECT_EQ(list->GetItemText(list->GetCurSel()), L"Gaming");
}

// A profile whose keys play macros this database does not have brings them
// along; the macro page lists them as soon as the import is done.
// The file dialog names what it lists in the window's language.
TEST_F(ExchangeTest, TheDialogsFilterIsInTheUsersLanguage) {
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  ASSERT_TRUE(Settled());
  const struct {
    int language;
    const wchar_t* title;
    const wchar_t* filter;
  } rows[] = {{1033, L"Export profile", L"Profile (*.xml)"}, {1046, L"Exportar perfil", L"Perfil (*.xml)"}};
  for (const auto& r : rows) {
    // ApplyLanguage after each change so the window's own texts follow the active language.
    SetActiveLanguage(r.language);
    Window().ApplyLanguage();
    // Cleared so that a dialog that never showed leaves it empty and fails the check instead of
    // passing with the previous row's text.
    filter_.clear();
    AnswerWith(Folder() + L"/lang" + std::to_wstring(r.language) + L".xml");
    ClickPageButton(64);
    EXPECT_EQ(title_, r.title) << r.language;
    EXPECT_EQ(filter_, r.filter) << r.language;
  }
  // Set back to English so the language does not stay at the loop's last value.
  SetActiveLanguage(1033);
}

TEST_F(ExchangeTest, MacrosAProfileImportCreatesAreListedOnTheMacroPageAtOnce) {
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  ASSERT_TRUE(Settled());
  ProfileStore& store = Window().Services().Store();
  const int profile = Window().CurrentProfile();
  std::vector<int> made;
  // Each macro gets a press (type 2) and a release (type 3, record index 1) of 'A', and a key of
  // the current profile plays it: 0x04 the first, 0x05 the second.
  for (const wchar_t* name : {L"Burst", L"Combo"}) {
    const int id = store.AddMacro(name);
    ASSERT_GT(id, 0);
    made.push_back(id);
    MacroEvent press;
    press.macro_id = id;
    press.type = 2;
    press.value = 'A';
    press.delay_time = 20;
    ASSERT_GT(store.AddMacroEvent(press), 0);
    MacroEvent release = press;
    release.type = 3;
    release.record_index = 1;
    ASSERT_GT(store.AddMacroEvent(release), 0);
    KeyFunction kf;
    kf.profile = profile;
    kf.key_code = id == made.front() ? 0x04 : 0x05;
    kf.macro_type = kFnMacro;
    kf.macro_value = id;
    ASSERT_GT(store.SaveKeyFunction(kf), 0);
  }
  const std::wstring file = Folder() + L"/Travel.xml";
  std::string error;
  // Exported straight through the store, without a dialog, so the file carries both macros with
  // their events.
  ASSERT_TRUE(ExportProfile(store, profile, L"Travel", file, &error)) << error;
  // This database forgets them; the page shows what it has.
  for (int id : made) ASSERT_TRUE(store.DeleteMacro(id));
  Window().Macros().Load();
  kelvo::DListBox* macros = Window().Macros().List();
  ASSERT_NE(macros, nullptr);
  const int rowsBefore = macros->GetItemCount();
  const int selectedBefore = macros->GetCurSel();

  AnswerWith(file);
  ClickPageButton(63);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(shown_, 1);
  std::vector<MacroInfo> stored;
  store.LoadMacros(stored);
  // The recreated macros in the order the store returns them, paired with their new ids.
  std::vector<std::pair<std::wstring, int>> expected;
  for (const MacroInfo& m : stored)
    if (m.name == L"Burst" || m.name == L"Combo") expected.emplace_back(m.name, m.macro_id);
  ASSERT_EQ(expected.size(), 2u) << "the import made both macros again";
  ASSERT_EQ(macros->GetItemCount(), rowsBefore + 2);
  std::vector<std::pair<std::wstring, int>> listed;
  // The new rows follow the old ones, so the page must append the recreated macros in store order
  // with their ids as item data.
  for (int row = rowsBefore; row < macros->GetItemCount(); ++row)
    listed.emplace_back(macros->GetItemText(row), static_cast<int>(macros->GetItemData(row)));
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(macros->GetCurSel(), selectedBefore) << "new entries are not selected";
}

// What the user is told when an exchange fails, and that the store keeps
// what it had.
TEST_F(ExchangeTest, FailuresSayWhyAndLeaveTheStoreAsItWas) {
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  ASSERT_TRUE(Settled());
  Window().SetScriptedAnswer(1);
  const std::string root = dir_.path().string();
  // Writes the bytes as given into the temporary directory and returns the wide path to type.
  auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(root + "/" + name, std::ios::binary) << bytes;
    return Utf8ToWide(root + "/" + name);
  };
  struct Case {
    const char* what;
    unsigned button;
    std::wstring path;
    int caption;          // 0: nothing is said
    std::wstring opens;   // how the message starts: the file, then why
  };
  // Every refused import opens with the file name and this text; the reason follows it.
  const std::wstring notImported = L" was not imported, and nothing of it was stored:\n";
  const Case cases[] = {
      {"malformed", 63, write("broken.xml", "<profile><keyitems><item key_code=\"4\" macro_type=\"6\"></keyitems>"),
       544, L"broken.xml" + notImported + L"it is not an XML document.\n"},
      {"another root", 63, write("macro.xml", "<macro><macroinfo name=\"m\"/></macro>"), 544,
       L"macro.xml" + notImported + L"it is not a profile file."},
      {"not text", 63, write("zeros.xml", std::string(64, '\0')), 544, L"zeros.xml" + notImported},
      {"empty", 63, write("empty.xml", ""), 544, L"empty.xml" + notImported + L"it is not an XML document.\n"},
      {"unwritable destination", 64, L"/proc/version", 543, L"version.xml could not be written:\n"},
      {"folder gone", 64, Folder() + L"/gone/x.xml", 0, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ProfileInfo> before = Profiles();
    // The first profile's key count is compared after the case, along with every profile's id and
    // name.
    const std::vector<KeyFunction> keysBefore = Keys(before.front().profile);
    shown_ = 0;
    // Installed anew for each case; it captures `c` by reference, so it must not outlive this
    // iteration.
    CFileDialog::SetShownHook([&](CFileDialog& d) {
      ++shown_;
      Drive(d, [&] {
        EnterName(d, c.path);
        ClickControl(d, CFileDialog::kIdOk);
        // A name the dialog cannot take keeps it open; Escape leaves.
        if (pf::IsWindow(d.GetSafeHwnd()) && d.GetPathName().empty()) {
          // The list is clicked before Escape is pressed; the dialog must be gone afterwards.
          ClickControl(d, CFileDialog::kIdList);
          hl::Key(pf::VK_ESCAPE, true);
          hl::Key(pf::VK_ESCAPE, false);
          Pump();
          EXPECT_FALSE(pf::IsWindow(d.GetSafeHwnd())) << "Escape closes the dialog";
        }
      });
    });
    Window().SetScriptedAnswer(1);
    // A snapshot so the cancelled case can show that nothing new was told.
    const auto toldBefore = Window().LastTold();
    ClickPageButton(c.button);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(shown_, 1);
    if (c.caption) {
      EXPECT_EQ(Window().LastTold().first, c.caption);
      // rfind with position 0 is a prefix test: the message must start with `opens`, and the rest
      // of it is not compared.
      EXPECT_EQ(Window().LastTold().second.rfind(c.opens, 0), 0u) << WideToUtf8(Window().LastTold().second);
    } else {
      EXPECT_EQ(Window().LastTold(), toldBefore) << "a cancelled dialog says nothing";
    }
    const std::vector<ProfileInfo> after = Profiles();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].profile, before[i].profile);
      EXPECT_EQ(after[i].name, before[i].name);
    }
    EXPECT_EQ(Keys(before.front().profile).size(), keysBefore.size());
  }
  // The failed export wrote nothing over /proc/version: its first line holds no XML declaration.
  std::ifstream version("/proc/version");
  std::string line;
  std::getline(version, line);
  EXPECT_EQ(line.find("<?xml"), std::string::npos);
}

// A file the import checks refuse is told with its first bad item, in the
// user's language, the numbers filled in; a file name with nothing before
// its first dot names no profile and is refused as a typed empty name is.
TEST_F(ExchangeTest, AnImportRefusedNamesTheFirstBadItemInTheUsersLanguage) {
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  ASSERT_TRUE(Settled());
  Window().SetScriptedAnswer(1);
  const std::string root = dir_.path().string();
  auto write = [&](const std::string& name, const std::string& body) {
    // Every file is a profile whose profileinfo names it 'x'; the name the messages use comes from
    // the file name, not from this attribute.
    std::ofstream(root + "/" + name, std::ios::binary) << "<profile><profileinfo name='x'/>" << body << "</profile>";
    return Utf8ToWide(root + "/" + name);
  };
  const std::string press = "<item type='2' value='65' delay_time='10'/>";
  struct Case {
    std::wstring path;
    std::wstring english, portuguese;
  };
  // Items are counted from 1 in the messages: the second key item is "key item 2". The pattern
  // 'a(b' has three characters, and the error is placed at character 4, one past its end, where
  // the group is still open.
  const Case cases[] = {
      {write("Keys.xml", "<keyitems><item fn_layer='0' key_code='4' macro_type='6' macro_value='1'/>"
                         "<item fn_layer='0' key_code='5' macro_type='6' macro_value='99'/></keyitems>"),
       L"Keys.xml was not imported, and nothing of it was stored:\n"
       L"key item 2 (key code 5): function type 6 cannot hold the value 99.",
       L"Keys.xml não foi importado e nada dele foi guardado:\n"
       L"item de tecla 2 (código 5): o tipo de função 6 não aceita o valor 99."},
      {write("Events.xml", "<macroinfo name='m' macro_id='7' times='1' type='1' delaytime='0'><macroitems>" + press +
                               "<item type='4' value='65'/></macroitems></macroinfo>"),
       L"Events.xml was not imported, and nothing of it was stored:\n"
       L"macro 1, event 2: type 4 is not 1 (delay), 2 (press) or 3 (release).",
       L"Events.xml não foi importado e nada dele foi guardado:\n"
       L"macro 1, evento 2: o tipo 4 não é 1 (pausa), 2 (pressionar) ou 3 (soltar)."},
      {write("Plays.xml", "<macroinfo name='m' macro_id='7' times='100' type='1' delaytime='0'/>"),
       L"Plays.xml was not imported, and nothing of it was stored:\nmacro 1 plays 100 times; it can play 1 to 99 times.",
       L"Plays.xml não foi importado e nada dele foi guardado:\nmacro 1 é repetida 100 vezes; o permitido é de 1 a 99 vezes."},
      {write("Rules.xml", "<focusrules><rule kind='title' match='regex' pattern='a(b'/></focusrules>"),
       L"Rules.xml was not imported, and nothing of it was stored:\n"
       L"window rule 1: the regular expression is not valid at character 4.",
       L"Rules.xml não foi importado e nada dele foi guardado:\n"
       L"regra de janela 1: a expressão regular não é válida no caractere 4."},
      {write("Kind.xml", "<focusrules><rule kind='class' match='exact' pattern='x'/>"
                         "<rule kind='window' match='exact' pattern='x'/></focusrules>"),
       L"Kind.xml was not imported, and nothing of it was stored:\n"
       L"window rule 2: \"window\" is not a kind of window rule (class, instance, title or exe).",
       L"Kind.xml não foi importado e nada dele foi guardado:\n"
       L"regra de janela 2: \"window\" não é um tipo de regra de janela (class, instance, title ou exe)."},
      {write("Gaming", ""),
       L"Gaming was not imported, and nothing of it was stored:\nit is named after the file, and the file name has "
       L"nothing before its first dot. Give the file a name such as Gaming.xml.",
       L"Gaming não foi importado e nada dele foi guardado:\no nome vem do arquivo, e o nome do arquivo não tem nada "
       L"antes do primeiro ponto. Dê ao arquivo um nome como Jogos.xml."},
  };
  const std::vector<ProfileInfo> before = Profiles();
  // Each case is run in English and in Portuguese, and the whole message must match the expected
  // text word for word.
  for (int language : {1033, 1046}) {
    SetActiveLanguage(language);
    for (const Case& c : cases) {
      SCOPED_TRACE(WideToUtf8(c.path) + " in " + std::to_string(language));
      AnswerWith(c.path);
      ClickPageButton(63);
      ASSERT_TRUE(Settled());
      EXPECT_EQ(Window().LastTold().first, 544);
      EXPECT_EQ(Window().LastTold().second, language == 1033 ? c.english : c.portuguese);
      // Every refused import leaves the store with as many profiles as it had before.
      EXPECT_EQ(Profiles().size(), before.size());
    }
  }
  SetActiveLanguage(1033);
}

// Keys an import leaves out (a key code no report carries, a macro this
// database lacks) are counted and told once the profile is in.
TEST_F(ExchangeTest, KeysAnImportLeavesOutAreCountedAndTold) {
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  ASSERT_TRUE(Settled());
  Window().SetScriptedAnswer(1);
  const std::string file = dir_.path().string() + "/Partly.xml";
  // Of three key items only the first can be stored: key code 300 lies outside 1 to 254, and the
  // third asks for type 3 with the value 4242.
  std::ofstream(file) << "<profile><profileinfo name='x'/><keyitems>"
                         "<item fn_layer='0' key_code='4' macro_type='6' macro_value='1'/>"
                         "<item fn_layer='0' key_code='300' macro_type='6' macro_value='1'/>"
                         "<item fn_layer='0' key_code='6' macro_type='3' macro_value='4242'/>"
                         "</keyitems></profile>";
  const size_t before = Profiles().size();
  AnswerWith(Utf8ToWide(file));
  ClickPageButton(63);
  ASSERT_TRUE(Settled());
  // The profile is imported anyway with its one usable key, and the two left out are counted in
  // one message.
  ASSERT_EQ(Profiles().size(), before + 1);
  EXPECT_EQ(Keys(Profiles().back().profile).size(), 1u);
  EXPECT_EQ(Window().LastTold().first, 544);
  EXPECT_EQ(Window().LastTold().second,
            L"2 key items were left out: their key code is outside 1 to 254, or they use a macro or action this "
            L"computer does not have.");
}

// A macro deleted since the page listed it is still exported: a file with
// an empty name and no events, which says the macro is gone.
TEST_F(ExchangeTest, AMacroDeletedSinceItWasListedExportsAsAnEmptyMacro) {
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  ASSERT_TRUE(Settled());
  Window().SetScriptedAnswer(1);
  ProfileStore& store = Window().Services().Store();
  const int id = store.AddMacro(L"Soon gone");
  ASSERT_GT(id, 0);
  MacroEvent press;
  press.macro_id = id;
  press.type = 2;
  press.value = 'A';
  ASSERT_GT(store.AddMacroEvent(press), 0);
  Window().Macros().Load();
  kelvo::DListBox* list = Window().Macros().List();
  ASSERT_NE(list, nullptr);
  const int row = list->FindItemData(id);
  ASSERT_GE(row, 0);
  // The page still lists the macro, selected, when the store deletes it, so the export works from
  // a row whose macro is gone.
  list->SetCurSel(row);
  ASSERT_TRUE(store.DeleteMacro(id));
  const std::string file = dir_.path().string() + "/Gone.xml";
  // The chooser replaces the file dialog: it sets the path and returns true, as if the user had
  // picked it.
  Window().Macros().SetFileChooser([&](bool, const std::wstring&, const std::wstring&, std::wstring& path) {
    path = Utf8ToWide(file);
    return true;
  });
  EXPECT_TRUE(Window().Macros().ExportSelected()) << WideToUtf8(Window().LastTold().second);
  XmlDocument xml;
  ASSERT_TRUE(xml.Load(Utf8ToWide(file)) && xml.Parse());
  ASSERT_TRUE(xml.FindElem(L"macro"));
  xml.IntoElem();
  ASSERT_TRUE(xml.FindElem(L"macroinfo"));
  // The export still writes a macro root with a macroinfo whose name is empty and a macroitems
  // that holds no item.
  EXPECT_EQ(xml.GetAttrib(L"name"), L"");
  ASSERT_TRUE(xml.FindElem(L"macroitems"));
  xml.IntoElem();
  EXPECT_FALSE(xml.FindElem(L"item"));
}

TEST_F(ExchangeTest, ExportWithNothingSelectedAsksForAProfileAndOpensNoDialog) {
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  ASSERT_TRUE(Settled());
  Window().SetScriptedAnswer(1);
  auto* list = dynamic_cast<kelvo::DListBox*>(Window().GetControl(66));
  ASSERT_NE(list, nullptr);
  // No row is selected, so the export stops before any dialog shows.
  list->SetCurSel(-1);
  AnswerWith(Folder() + L"/never.xml");
  ClickPageButton(64);
  EXPECT_EQ(shown_, 0);
  // The user is asked {543, 542} instead, and no file is written.
  EXPECT_EQ(Window().LastAsked(), (std::pair<int, int>{543, 542}));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "never.xml"));
}

TEST_F(ExchangeTest, TheProfileMenuExportsAndImportsToo) {
  ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
  ASSERT_TRUE(Settled());
  const std::wstring file = Folder() + L"/Menu.xml";
  AnswerWith(file);
  // The profile menu message with 608 exports and with 607 imports; both answer their dialog with
  // the same file through AnswerWith.
  Window().SendMessageW(kWmProfileMenu, 0, 608);
  EXPECT_EQ(shown_, 1);
  ASSERT_TRUE(std::filesystem::exists(WideToUtf8(file)));
  const size_t before = Profiles().size();
  AnswerWith(file);
  Window().SendMessageW(kWmProfileMenu, 0, 607);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(shown_, 2);
  ASSERT_EQ(Profiles().size(), before + 1);
  // The import names the new profile after the file, so it comes back as "Menu".
  EXPECT_EQ(Profiles().back().name, L"Menu");
}

}  // namespace
}  // namespace brumkey::testing
