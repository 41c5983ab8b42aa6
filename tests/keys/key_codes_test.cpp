/*
 * Pins the conversion tables between key codes, legends, shortcuts, media and mouse functions to
 * fixed values. Each test checks table rows and that inputs outside the table give 0 or an empty
 * result instead of failing, over the whole int range where shown. The shortcut test also fixes
 * the press and release order a shortcut is played in.
 */
#include <gtest/gtest.h>

#include <climits>

#include "keys/key_codes.h"

namespace brumkey {
namespace {

// Each row pins one input vk to the key code it must give, so any change to the table shows up as
// a named failing row.
TEST(VkToKeyCode, Table) {
  struct Case { int vk; int code; };
  const Case cases[] = {
      {'A', 4},    {'Z', 29},   {'1', 30},   {'9', 38},   {'0', 39},   {8, 42},     {9, 43},
      {13, 40},    {19, 72},    {20, 57},    {27, 41},    {32, 44},    {33, 75},    {34, 78},
      {35, 77},    {36, 74},    {37, 80},    {38, 82},    {39, 79},    {40, 81},    {44, 70},
      {45, 73},    {46, 76},    {91, 227},   {92, 231},   {93, 101},   {96, 98},    {97, 89},
      {105, 97},   {106, 85},   {107, 87},   {108, 88},   {109, 86},   {110, 99},   {111, 84},
      {112, 58},   {123, 69},   {124, 104},  {135, 115},  {136, 136},  {139, 139},  {144, 83},
      {145, 71},   {160, 225},  {161, 229},  {162, 224},  {163, 228},  {164, 226},  {165, 230},
      {166, 243},  {167, 244},  {168, 246},  {169, 245},  {170, 247},  {171, 248},  {172, 241},
      {173, 235},  {174, 233},  {175, 234},  {176, 239},  {177, 237},  {178, 236},  {179, 238},
      {180, 240},  {181, 232},  {182, 249},  {183, 242},  {186, 51},   {187, 46},   {188, 54},
      {189, 45},   {190, 55},   {191, 56},   {192, 53},   {193, 135},  {219, 47},   {220, 49},
      {221, 48},   {222, 52},   {226, 100},  {254, 175},  {666, 50},
      // ABNT2, Japanese and Korean keys; keypad "=" and ",".
      {194, 133},  {137, 137},  {138, 138},  {21, 144},   {25, 145},   {146, 103},
  };
  for (const Case& c : cases) EXPECT_EQ(VkToKeyCode(c.vk), c.code) << c.vk;
}

// Gaps between table entries and both int extremes must give 0, so callers can pass any value.
TEST(VkToKeyCode, TotalOverInt) {
  for (int vk : {INT_MIN, -1, 0, 7, 16, 17, 18, 47, 58, 64, 94, 95, 140, 147, 159, 184, 195,
                 218, 223, 255, 665, 667, INT_MAX})
    EXPECT_EQ(VkToKeyCode(vk), 0) << vk;
}

// Different codes may share a legend, as 30 and 89 both give "1"; a code with no legend, including
// either int extreme, gives an empty string.
TEST(KeyLegend, TableAndTotality) {
  struct Case { int code; const wchar_t* text; };
  const Case cases[] = {
      {4, L"A"},       {29, L"Z"},     {30, L"1"},       {39, L"0"},       {89, L"1"},
      {98, L"0"},      {40, L"ENTER"}, {42, L"backspace"}, {49, L"\\"},    {58, L"F1"},
      {69, L"F12"},    {72, L"PASE"},  {75, L"PG UP"},   {83, L"NumLock"}, {88, L"Enter"},
      {100, L"k45"},   {101, L"MENU"}, {135, L"k56"},    {175, L"FN"},     {224, L"CTRL"},
      {229, L"RSHIFT"}, {230, L"RALT"}, {103, L"="},     {133, L","},      {137, L"YEN"},
      {144, L"HAN/YEONG"},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyLegend(c.code), c.text) << c.code;
  for (int code : {INT_MIN, -4, 0, 3, 50, 102, 134, 174, 223, 231, 232, 255, INT_MAX})
    EXPECT_EQ(KeyLegend(code), L"") << code;
}

TEST(Shortcuts, ModifiersFirstReleasedInReverse) {
  // Shortcut 2 is four steps: press 0xE0, press 0x06, release 0x06, then release 0xE0, so
  // modifiers go down first and come up last.
  const auto ctrlC = ShortcutSteps(2);
  ASSERT_EQ(ctrlC.size(), 4u);
  EXPECT_EQ(ctrlC[0].usage, 0xE0);
  EXPECT_FALSE(ctrlC[0].release);
  EXPECT_EQ(ctrlC[1].usage, 0x06);
  EXPECT_EQ(ctrlC[2].usage, 0x06);
  EXPECT_TRUE(ctrlC[2].release);
  EXPECT_EQ(ctrlC[3].usage, 0xE0);
  EXPECT_TRUE(ctrlC[3].release);
  // Alt+Space is let go before the menu letter.
  const auto close = ShortcutSteps(13);
  ASSERT_EQ(close.size(), 6u);
  EXPECT_EQ(close[3].usage, 0xE2);
  EXPECT_TRUE(close[3].release);
  EXPECT_EQ(close[4].usage, 0x1B);
  // Every number 1 to 15 has steps and label 700 plus the number; 0 and 16 have no steps and 16
  // has label 0.
  for (int n = 1; n <= 15; ++n) {
    EXPECT_FALSE(ShortcutSteps(n).empty()) << n;
    EXPECT_EQ(ShortcutLabel(n), 700 + n);
  }
  EXPECT_TRUE(ShortcutSteps(0).empty());
  EXPECT_TRUE(ShortcutSteps(16).empty());
  EXPECT_EQ(ShortcutLabel(16), 0);
}

TEST(MediaAndMouse, Numbers) {
  // The codes media functions 1 to 7 map to, in number order.
  const int codes[] = {238, 236, 237, 239, 234, 233, 235};
  for (int n = 1; n <= 7; ++n) {
    EXPECT_EQ(MediaFunctionCode(n), codes[n - 1]);
    // Each media number's label is 229 plus the number, so function 1 has label 230.
    EXPECT_EQ(MediaFunctionLabel(n), 229 + n);
    // The number's label is its code's description.
    EXPECT_EQ(MediaCodeDescription(codes[n - 1]), MediaFunctionLabel(n));
  }
  EXPECT_EQ(MediaFunctionCode(8), 0);
  // Code 249 has a description though no media number maps to it, while 231 has none.
  EXPECT_EQ(MediaCodeDescription(249), 252);
  EXPECT_EQ(MediaCodeDescription(231), 0);
  for (int n : {1, 2, 3, 7, 8}) EXPECT_TRUE(IsMouseFunction(n));
  for (int n : {0, 4, 5, 6, 9}) EXPECT_FALSE(IsMouseFunction(n));
  // Both checked mouse labels are 220 plus the function number.
  EXPECT_EQ(MouseFunctionLabel(2), 222);
  EXPECT_EQ(MouseFunctionLabel(8), 228);
}

}  // namespace
}  // namespace brumkey
