// The text model under every field: cursor positions never split a
// character or a cluster, the input rules, word moves and the undo history.
#include <gtest/gtest.h>

#include <chrono>

#include "kelvo/controls/edit_core.h"

namespace kelvo {
namespace {

// The rules are set before SetText so the starting text passes through them too; the 120 limit
// applied to a longer text in a later test relies on this.
EditCore Made(const std::string& text, int limit = 0, bool digits = false, bool multi = false) {
  EditCore e;
  e.SetLimit(limit);
  e.SetDigitsOnly(digits);
  e.SetMultiLine(multi);
  e.SetText(text);
  return e;
}

TEST(EditCore, InsertFollowsTheRules) {
  struct Case {
    const char* name;
    std::string start;
    int limit;
    bool digits, multi;
    std::string typed;
    std::string expect;
  } cases[] = {
      {"plain", "ab", 0, false, false, "cd", "abcd"},
      {"limit cuts the insert", "abc", 5, false, false, "defg", "abcde"},
      {"limit counts characters, not bytes", "ção", 5, false, false, "ção", "çãoçã"},
      {"full field takes nothing", "abcde", 5, false, false, "x", "abcde"},
      {"digits only keeps digits", "1", 0, true, false, "2a3-b4", "1234"},
      {"single line turns breaks into spaces", "", 0, false, false, "a\r\nb\tc", "a b c"},
      {"multi-line keeps one break per CR LF", "", 0, false, true, "a\r\nb\rc", "a\nb\nc"},
      {"control characters are dropped", "", 0, false, false, std::string("a\x01\x1b\x7f", 4) + "b", "ab"},
      {"invalid bytes become U+FFFD", "", 0, false, false, "a\xff\xc3", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a cluster is never cut by the limit", "ab", 3, false, false, "e\xCC\x81x", "ab"},
  };
  // Without a limit the bound check compares 0 with 0. In the cluster case two characters are
  // present under a limit of 3; e with its combining accent would make four, so neither it nor the
  // x after it is taken.
  for (const auto& c : cases) {
    EditCore e = Made(c.start, c.limit, c.digits, c.multi);
    e.Insert(c.typed, true);
    EXPECT_EQ(e.Text(), c.expect) << c.name;
    EXPECT_LE(c.limit > 0 ? e.CharCount() : 0, c.limit) << c.name;
  }
}

// Caret positions are byte offsets into the UTF-8 text: a takes 1 byte, e with its accent 3, ç 2
// and the emoji 4, giving stops 0, 1, 4, 6, 10, after which Right stays at the end.
TEST(EditCore, CaretStepsOverWholeCharactersAndClusters) {
  // "a" + "e" with a combining acute + "ç" + "👍"
  EditCore e = Made("ae\xCC\x81\xC3\xA7\xF0\x9F\x91\x8D");
  std::vector<int> stops;
  e.MoveTo(0, false);
  for (int i = 0; i < 10; ++i) {
    stops.push_back(e.Caret());
    e.Right(false, false);
  }
  EXPECT_EQ(stops, (std::vector<int>{0, 1, 4, 6, 10, 10, 10, 10, 10, 10}));
  // Positions inside a character snap back to its start.
  e.SetSelection(2, 5);
  EXPECT_EQ(e.Anchor(), 1);
  EXPECT_EQ(e.Caret(), 4);
  // Backspace removes the emoji whole, then the cedilla, then the cluster.
  e.MoveTo(10, false);
  e.Backspace(false);
  EXPECT_EQ(e.Text(), "ae\xCC\x81\xC3\xA7");
  e.Backspace(false);
  e.Backspace(false);
  EXPECT_EQ(e.Text(), "a");
}

// Offsets: hello 0 to 5, brave 6 to 11, world 12 to 17. A word move right from 0 stops at 5;
// extended, it covers the space and brave up to 11. From 17 a word move left stops at 12, and the
// word backspace there removes brave and its space.
TEST(EditCore, WordMovesAndSelection) {
  EditCore e = Made("hello brave world");
  e.MoveTo(0, false);
  e.Right(true, false);
  EXPECT_EQ(e.Caret(), 5);
  e.Right(true, true);
  EXPECT_EQ(e.SelectedText(), " brave");
  e.MoveTo(17, false);
  e.Left(true, false);
  EXPECT_EQ(e.Caret(), 12);
  e.Backspace(true);
  EXPECT_EQ(e.Text(), "hello world");
  e.SelectWordAt(7);
  EXPECT_EQ(e.SelectedText(), "world");
  // Offset 5 is the space, so the word selected there is the space alone.
  e.SelectWordAt(5);
  EXPECT_EQ(e.SelectedText(), " ");
  e.SelectAll();
  EXPECT_EQ(e.SelectedText(), "hello world");
}

// Characters inserted one at a time with the true flag group into a word with the space after it;
// the select-all replacement is its own step, and undoing it also restores the selection.
TEST(EditCore, TypingIsUndoneWordByWordAndRedone) {
  EditCore e = Made("");
  for (char c : std::string("ab cd")) e.Insert(std::string(1, c), true);
  e.SelectAll();
  e.Insert("X");
  EXPECT_EQ(e.Text(), "X");
  ASSERT_TRUE(e.Undo());
  EXPECT_EQ(e.Text(), "ab cd");
  EXPECT_EQ(e.SelectedText(), "ab cd");
  ASSERT_TRUE(e.Undo());
  EXPECT_EQ(e.Text(), "ab ");
  ASSERT_TRUE(e.Undo());
  EXPECT_EQ(e.Text(), "");
  EXPECT_FALSE(e.Undo());
  ASSERT_TRUE(e.Redo());
  EXPECT_EQ(e.Text(), "ab ");
  // A new edit drops what could have been redone.
  e.Insert("!");
  EXPECT_FALSE(e.Redo());
  EXPECT_EQ(e.Text(), "ab !");
}

// Undo is refused as well, and the selection stays as it was.
TEST(EditCore, ReadOnlyRefusesEveryChange) {
  EditCore e = Made("keep");
  e.SetReadOnly(true);
  e.SelectAll();
  EXPECT_FALSE(e.Insert("x"));
  EXPECT_FALSE(e.Backspace(false));
  EXPECT_FALSE(e.Delete(true));
  EXPECT_FALSE(e.Undo());
  EXPECT_EQ(e.Text(), "keep");
  EXPECT_EQ(e.SelectedText(), "keep");
}

// Every seventh byte is 0x01 and each other thirteenth 0xfe; the limited copy keeps 120
// characters, and the open one drops the control bytes and stays valid UTF-8, all within five
// seconds.
TEST(EditCore, HugeAndHostileTextStaysBoundedAndValid) {
  std::string big;
  for (int i = 0; i < 100000; ++i) big += static_cast<char>(i % 7 == 0 ? '\x01' : i % 13 == 0 ? '\xfe' : 'a' + i % 26);
  const auto t0 = std::chrono::steady_clock::now();
  EditCore limited = Made(big, 120);
  EXPECT_EQ(limited.CharCount(), 120);
  EditCore open = Made(big, 0);
  open.MoveTo(open.Length() / 2, false);
  open.Insert("x", true);
  open.Undo();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(ms, 5000);
  // ValidUtf8 returning its input unchanged shows nothing was left to repair.
  EXPECT_EQ(ValidUtf8(open.Text()), open.Text());
  EXPECT_EQ(open.Text().find('\x01'), std::string::npos);
}

TEST(EditCore, WideAndUtf8RoundTrip) {
  const std::wstring w = L"a\u00e7\u00e3o\U0001F44D";
  EXPECT_EQ(FromUtf8(ToUtf8(w)), w);
  EXPECT_EQ(FromUtf8("\xed\xa0\x80"), std::wstring(3, L'\uFFFD'));  // an encoded surrogate
  // 0x110000 lies past the last Unicode code point and is written as the 3-byte replacement
  // character.
  EXPECT_EQ(ToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kelvo
