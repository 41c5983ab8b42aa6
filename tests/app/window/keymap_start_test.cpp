// Key assignments written by another program (brumkeyctl) survive the
// window's start and a change of model: the scan sends the store's active
// profile to the keyboard instead of deleting what the keyboard lacks.
#include <sqlite3.h>

#include <cstdlib>
#include <map>

#include "device/sim/firmware_model.h"
#include "kelvo/controls/device_ctrl.h"
#include "support/sqlite_rows.h"
#include "tests/app/window/window_fixture.h"

namespace brumkey::testing {
namespace {

class KeyMapStartTest : public WindowTest {
 protected:
  // Runs the built brumkeyctl on this test's data folder.
  void Ctl(const std::string& args) {
    const std::wstring dir = BinDir();
    const std::string bin(dir.begin(), dir.end());
    const std::string cmd = "'" + bin + "/brumkeyctl' " + args + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  std::vector<std::vector<std::string>> Rows(const std::string& model) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(DatabasePath(model).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return {{"cannot open"}};
    }
    auto rows = test::Query(db,
                            "SELECT profile, fn_layer, key_code, macro_type, macro_value FROM t_key_macro_data "
                            "ORDER BY profile, fn_layer, key_code");
    sqlite3_close(db);
    return rows;
  }
  // What the plugged K201 holds in its remap slots: key -> usage.
  std::map<int, int> K201Combos() {
    std::map<int, int> out;
    for (const auto& kb : app_->Services()->Plugged()) {
      if (kb->DeviceType() != 201) continue;
      for (const auto& [key, usage] : ReadFirmwareState(*kb).comboSlots)
        if (key) out[key] = usage;
    }
    return out;
  }
  void QuitWindow() {
    Window().Quit();
    ASSERT_TRUE(PumpUntil([&] { return !Window().GetSafeHwnd(); }, 2000));
    app_->Run();
    app_.reset();
  }
  void ClickDevice(int deviceType) {
    auto* list = dynamic_cast<kelvo::CDeviceCtrl*>(Window().GetControl(56));
    ASSERT_NE(list, nullptr);
    const auto entries = list->GetEntries();
    const auto rects = list->EntryRects();
    const kelvo::CRect at = list->GetRect();
    for (size_t i = 0; i < entries.size() && i < rects.size(); ++i) {
      if (entries[i].deviceType != deviceType || rects[i].IsRectEmpty()) continue;
      Click(at.left + (rects[i].left + rects[i].right) / 2, at.top + (rects[i].top + rects[i].bottom) / 2);
      return;
    }
    ADD_FAILURE() << "model " << deviceType << " is not shown in the list";
  }
};

// Profile 1 remaps key 41, profile 2 (active) remaps key 5 and disables key
// 7; nothing of it was ever sent to a keyboard.
TEST_F(KeyMapStartTest, RowsWrittenByTheCommandLineSurviveTheStartAndReachTheKeyboard) {
  struct Case {
    const char* name;
    std::vector<std::string> prepare;
    std::map<int, int> keyboard;  // remap slots the K201 holds afterwards
  };
  const Case cases[] = {
      {"another profile active",
       {"keys set 41 key 0x2A", "profiles select 2", "keys set 5 key 0x04", "keys set 7 key 0x1E"},
       {{5, 0x04}, {7, 0x1E}}},
      {"the active profile edited", {"keys set 41 key 0x2A", "keys set 6 key 0x05"}, {{41, 0x2A}, {6, 0x05}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.path() / "data");
    std::filesystem::create_directories(dir_.path() / "data");
    for (const std::string& step : c.prepare) Ctl(step);
    const auto before = Rows("K201");
    ASSERT_GE(before.size(), 2u);
    ASSERT_TRUE(Start({"--simulate=201"})) << err_.str();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(K201Combos(), c.keyboard);
    QuitWindow();
    EXPECT_EQ(Rows("K201"), before);
  }
}

// The K201's store has profile 2 active and the keyboard holds it; the
// K100's store has profile 1 active. Showing the K100 and then the K201
// again must not prune the K201's profile 1 by the K100's profile number.
TEST_F(KeyMapStartTest, ChoosingAnotherModelInTheListPrunesByThatModelsActiveProfile) {
  Ctl("keys set 41 key 0x2A");
  Ctl("profiles select 2");
  Ctl("keys set 5 key 0x04");
  Ctl("--model 101 keys set 6 key 0x05");
  const auto before = Rows("K201");
  ASSERT_TRUE(Start({"--simulate"})) << err_.str();
  ASSERT_TRUE(Settled());
  ASSERT_EQ(Window().Layout().currentDeviceType, 201);
  EXPECT_EQ(K201Combos(), (std::map<int, int>{{5, 0x04}}));
  for (int model : {101, 201}) {
    Window().SelectPage(kTabHome);
    ASSERT_TRUE(Settled());
    ClickDevice(model);
    ASSERT_TRUE(PumpUntil([&] { return Window().Layout().currentDeviceType == model; }));
    ASSERT_TRUE(Settled());
  }
  EXPECT_EQ(Window().CurrentProfile(), 2);
  EXPECT_EQ(K201Combos(), (std::map<int, int>{{5, 0x04}}));
  QuitWindow();
  EXPECT_EQ(Rows("K201"), before);
}

}  // namespace
}  // namespace brumkey::testing
