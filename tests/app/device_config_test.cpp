#include "app/device_config.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace brumkey {
namespace {

std::wstring Write(const test::TempDir& dir, const std::string& body) {
  std::ofstream(dir.File("config.xml")) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" << body;
  return dir.WFile("config.xml");
}

TEST(DeviceConfig, ShippedFileListsBothModels) {
  const char* src = BRUMKEY_TEST_SOURCE_DIR;
  DeviceConfig cfg;
  std::vector<DeviceEntry> registered;
  ASSERT_TRUE(LoadDeviceConfig(std::filesystem::path(src).wstring() + L"/data/config.xml", cfg,
                               [&](const DeviceEntry& e) { registered.push_back(e); }));
  ASSERT_EQ(cfg.keyboards.size(), 2u);
  EXPECT_EQ(cfg.keyboards[0].deviceType, 201) << "restore defaults loads the first entry";
  EXPECT_EQ(cfg.keyboards[1].deviceType, 101);
  ASSERT_EQ(cfg.modes.size(), 4u);
  ASSERT_EQ(registered.size(), 4u);
  for (const auto& m : cfg.modes) {
    EXPECT_EQ(m.vid, 0x1209);
    // The expected text is rebuilt from the mode's own numbers with four upper-case hex digits
    // each, so vid 0x1209 gives VID_1209&PID_ followed by the pid.
    EXPECT_EQ(m.hidInterface, [&] {
      wchar_t buf[32];
      swprintf(buf, 32, L"VID_%04X&PID_%04X", m.vid, m.pid);
      return std::wstring(buf);
    }()) << "upper case, or it never matches";
  }
  EXPECT_EQ(cfg.modes[2].mode, 2);
  EXPECT_EQ(cfg.modes[2].name, L"Brumkey BT Receiver");
  EXPECT_EQ(cfg.modes[2].layoutName, L"K201");
  EXPECT_EQ(cfg.version, L"1.0.0");
  EXPECT_EQ(cfg.upgrade.back(), L'/');
}

TEST(DeviceConfig, ModeEntriesInheritTheKeyboardAndEachOther) {
  test::TempDir dir;
  DeviceConfig cfg;
  // Numbers read as hexadecimal with or without 0x and in either case, so '0x1a2b' and '1A2B' both
  // give 0x1A2B. The modes take their device type and layout from their keyboard's device_type and
  // device_info.
  ASSERT_TRUE(LoadDeviceConfig(
      Write(dir, "<config><device.info>"
                 "<keyboard name='Kb' device_type='205' device_info='L'>"
                 "<mode value='1' vid='0x1a2b' pid='00FF' product_name='P' hid_interface='X'/>"
                 "<mode value='2' vid='1A2B' pid='zz'/>"
                 "</keyboard><keyboard name='Bare' device_type=' 7x'/>"
                 "</device.info></config>"),
      cfg));
  // The keyboard 'Bare' has no mode elements, so only two modes exist.
  ASSERT_EQ(cfg.modes.size(), 2u);
  EXPECT_EQ(cfg.modes[0].vid, 0x1A2B);
  EXPECT_EQ(cfg.modes[0].pid, 0xFF);
  EXPECT_EQ(cfg.modes[0].deviceType, 205);
  EXPECT_EQ(cfg.modes[0].layoutName, L"L");
  EXPECT_EQ(cfg.modes[1].pid, 0) << "not hexadecimal reads as 0";
  EXPECT_EQ(cfg.modes[1].name, L"") << "missing product name empties the name";
  EXPECT_EQ(cfg.modes[1].hidInterface, L"") << "missing attribute reads as empty";
  // ' 7x' gives 7: the leading blank is skipped and reading stops at the first non-digit.
  EXPECT_EQ(cfg.keyboards[1].deviceType, 7);
  EXPECT_FALSE(cfg.hasSoftware);
}

TEST(DeviceConfig, LookupsContinueAfterThePreviousElement) {
  struct Case {
    const char* name;
    const char* body;
    size_t keyboards;
    bool software;
    const wchar_t* website;
    const wchar_t* store;
    const wchar_t* copyright;
  } cases[] = {
      {"in order",
       "<config><device.info><keyboard name='a'/></device.info><software version='2'>"
       "<website url='w'/><store url='s'/><upgrade url='u'/><copyright info='c'/></software></config>",
       1, true, L"w", L"s", L"c"},
      {"software first",
       "<config><software version='2'><website url='w'/></software>"
       "<device.info><keyboard name='a'/></device.info></config>",
       1, false, L"", L"", L""},
      {"store before website",
       "<config><software><store url='s'/><website url='w'/><copyright info='c'/></software></config>",
       0, true, L"w", L"", L"c"},
      {"missing device.info",
       "<config><software><upgrade url='u'/></software></config>", 0, true, L"", L"", L""},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    DeviceConfig cfg;
    ASSERT_TRUE(LoadDeviceConfig(Write(dir, c.body), cfg)) << c.name;
    EXPECT_EQ(cfg.keyboards.size(), c.keyboards) << c.name;
    EXPECT_EQ(cfg.hasSoftware, c.software) << c.name;
    EXPECT_EQ(cfg.website, c.website) << c.name;
    EXPECT_EQ(cfg.store, c.store) << c.name;
    EXPECT_EQ(cfg.copyright, c.copyright) << c.name;
  }
}

TEST(DeviceConfig, UnusableFilesGiveNoDevices) {
  test::TempDir dir;
  DeviceConfig cfg;
  // Pre-filled so the test shows that a failed load empties the list.
  cfg.keyboards.resize(3);
  EXPECT_FALSE(LoadDeviceConfig(dir.WFile("missing.xml"), cfg));
  EXPECT_TRUE(cfg.keyboards.empty());
  EXPECT_FALSE(LoadDeviceConfig(Write(dir, "<config><device.info>"), cfg));
  EXPECT_FALSE(LoadDeviceConfig(Write(dir, "<other/>"), cfg));
}

TEST(DeviceConfig, UnusableFilesSayWhyWithTheLineOfASyntaxError) {
  test::TempDir dir;
  DeviceConfig cfg;
  const std::pair<std::string, std::string> cases[] = {
      // The declaration Write() puts first is line 1.
      {"<config>\n<device.info>\n<keyboard name='A'>\n</config>", "at line 5"},
      {"<other/>", "root element is not <config>"},
      {"", "No document element found"},
  };
  for (const auto& [body, fragment] : cases) {
    EXPECT_FALSE(LoadDeviceConfig(Write(dir, body), cfg));
    EXPECT_NE(cfg.error.find(fragment), std::string::npos) << cfg.error;
  }
  EXPECT_FALSE(LoadDeviceConfig(dir.WFile("missing.xml"), cfg));
  EXPECT_FALSE(cfg.error.empty());
}

TEST(DeviceConfig, NamesThatWouldLeaveTheirFolderAreRefusedAndNamed) {
  const std::pair<std::string, std::string> cases[] = {
      {"name='../../../escaped' device_info='L'", "name '../../../escaped'"},
      {"name='a/b' device_info='L'", "name 'a/b'"},
      {"name='a\\b' device_info='L'", "name 'a\\b'"},
      {"name='..' device_info='L'", "name '..'"},
      {"name='.' device_info='L'", "name '.'"},
      {"name='Esc\x1b' device_info='L'", "name 'Esc\\x1b'"},
      {"name='Kb' device_info='../../../x'", "device_info '../../../x'"},
      {"name='Kb' device_info='/etc/passwd'", "device_info '/etc/passwd'"},
  };
  // A keyboard whose name could leave its folder or holds a control character is refused together
  // with its modes, and so is one whose device_info climbs out or is absolute. The load still
  // succeeds with the keyboard after it. The message quotes the value, with a control byte written
  // as \x and hex digits.
  for (const auto& [attrs, fragment] : cases) {
    test::TempDir dir;
    DeviceConfig cfg;
    ASSERT_TRUE(LoadDeviceConfig(
        Write(dir, "<config><device.info><keyboard device_type='205' " + attrs +
                       "><mode value='1' vid='1' pid='2'/></keyboard>"
                       "<keyboard name='Good' device_type='206' device_info='G'/></device.info></config>"),
        cfg));
    ASSERT_EQ(cfg.keyboards.size(), 1u) << attrs;
    EXPECT_EQ(cfg.keyboards[0].deviceType, 206);
    EXPECT_TRUE(cfg.modes.empty()) << "the refused keyboard's modes go with it";
    ASSERT_EQ(cfg.refused.size(), 1u);
    EXPECT_NE(cfg.refused[0].find("keyboard 205 left out: its " + fragment), std::string::npos) << cfg.refused[0];
  }
}

TEST(DeviceConfig, FamilyBoundaries) {
  // 200 is still family 1 and 201 starts family 2; 300 is outside both and gives 0.
  EXPECT_EQ(DeviceFamily(101), 1);
  EXPECT_EQ(DeviceFamily(200), 1);
  EXPECT_EQ(DeviceFamily(201), 2);
  EXPECT_EQ(DeviceFamily(299), 2);
  EXPECT_EQ(DeviceFamily(300), 0);
}

}  // namespace
}  // namespace brumkey
