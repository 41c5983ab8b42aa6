// The focused window from the foreign-toplevel list's piecemeal events:
// each case feeds a sequence and checks what is told after each `done`
// or close.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/platform/focus_toplevels.h"

namespace brumkey {
namespace {

// One event: t(itle), a(pp_id), s(tate: activated or not), d(one), c(losed).
struct Event {
  // Any kind other than the five falls through the switch below and feeds nothing, so a mistyped
  // kind silently shortens a case.
  char kind;
  // The toplevel the event belongs to; events with the same id build up one window, and `Done` or
  // `Closed` are asked per id.
  uint32_t id;
  // Read only by 't' (the title) and 'a' (the app_id); other kinds leave it empty.
  std::string text = {};
  // Read only by 's': true means the toplevel says it is activated.
  bool on = false;
};
// What a `done` or close told: "-" nothing, "" no window, else
// "APP|TITLE" with "*" after it when marked own.
struct Case {
  const char* name;
  std::vector<Event> events;
  // One entry per 'd' or 'c' event, in order, so its length must equal their count.
  std::vector<std::string> told;
};

// Turns what `Done` or `Closed` returned into the case's notation; for example, app_id "term" with
// no title gives "term|".
std::string Show(const std::optional<FocusedWindow>& w) {
  if (!w) return "-";
  if (w->window == 0) return "";
  // Every told window must carry the same text as class and instance, since both are checked from
  // the one app_id.
  EXPECT_EQ(w->wmClass, w->instance);
  return w->wmClass + "|" + w->title + (w->own ? "*" : "");
}

TEST(ToplevelFocus, TellsTheActivatedWindowOnceItsChangesAreDone) {
  // For example, "focus back and forth" traces as follows: alpha activated then done gives
  // "alpha|"; done on 2 with nothing changed gives "-"; alpha deactivated gives "" (no window);
  // beta activated gives "beta|".
  const std::vector<Case> cases = {
      {"told only at done",
       {{'a', 1, "term"}, {'t', 1, "shell"}, {'s', 1, "", true}, {'d', 1}},
       {"term|shell"}},
      {"a window not activated is not told", {{'a', 1, "term"}, {'s', 1, "", false}, {'d', 1}}, {"-"}},
      {"activated before its app_id: told when the app_id comes",
       {{'s', 1, "", true}, {'d', 1}, {'t', 1, "doc"}, {'d', 1}, {'a', 1, "editor"}, {'d', 1}},
       {"-", "-", "editor|doc"}},
      {"a done that changes nothing tells nothing",
       {{'a', 1, "term"}, {'s', 1, "", true}, {'d', 1}, {'s', 1, "", true}, {'d', 1}},
       {"term|", "-"}},
      {"a new title of the focused window is told",
       {{'a', 1, "term"}, {'s', 1, "", true}, {'d', 1}, {'t', 1, "vim"}, {'d', 1}},
       {"term|", "term|vim"}},
      {"a title of another window is not",
       {{'a', 1, "term"}, {'s', 1, "", true}, {'d', 1}, {'a', 2, "web"}, {'t', 2, "news"}, {'d', 2}},
       {"term|", "-"}},
      {"the new window wins while the old has not let go",
       {{'a', 1, "term"}, {'s', 1, "", true}, {'d', 1}, {'a', 2, "web"}, {'s', 2, "", true}, {'d', 2},
        {'s', 1, "", false}, {'d', 1}},
       {"term|", "web|", "-"}},
      {"a lower id taking the focus wins too",
       {{'a', 2, "web"}, {'s', 2, "", true}, {'d', 2}, {'a', 1, "term"}, {'s', 1, "", true}, {'d', 1},
        {'s', 2, "", false}, {'d', 2}},
       {"web|", "term|", "-"}},
      {"focus back and forth",
       {{'a', 1, "alpha"}, {'a', 2, "beta"}, {'s', 1, "", true}, {'d', 1}, {'d', 2}, {'s', 1, "", false},
        {'d', 1}, {'s', 2, "", true}, {'d', 2}, {'s', 2, "", false}, {'d', 2}, {'s', 1, "", true}, {'d', 1}},
       {"alpha|", "-", "", "beta|", "", "alpha|"}},
      {"the focused window closing leaves none",
       {{'a', 1, "term"}, {'s', 1, "", true}, {'d', 1}, {'c', 1}},
       {"term|", ""}},
      {"another window closing tells nothing",
       {{'a', 1, "term"}, {'s', 1, "", true}, {'d', 1}, {'a', 2, "web"}, {'d', 2}, {'c', 2}},
       {"term|", "-", "-"}},
      {"changes before a close are dropped with it",
       {{'a', 1, "term"}, {'s', 1, "", true}, {'c', 1}},
       {"-"}},
      {"this program's own window is marked",
       {{'a', 1, "Brumkey"}, {'t', 1, "Brumkey"}, {'s', 1, "", true}, {'d', 1}},
       {"Brumkey|Brumkey*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tracker per case keeps state from leaking between cases; "Brumkey" is the name whose
    // app_id is marked own with "*".
    ToplevelFocus focus("Brumkey");
    std::vector<std::string> told;
    for (const Event& e : c.events) {
      switch (e.kind) {
        case 't': focus.Title(e.id, e.text); break;
        case 'a': focus.AppId(e.id, e.text); break;
        case 's': focus.Activated(e.id, e.on); break;
        // `Done` is asked with the id the event names, so a done for a window that is not focused
        // is recorded as "-".
        case 'd': told.push_back(Show(focus.Done(e.id))); break;
        case 'c': told.push_back(Show(focus.Closed(e.id))); break;
      }
    }
    EXPECT_EQ(told, c.told);
  }
}

TEST(ToplevelFocus, EachToplevelKeepsItsOwnWindowId) {
  // Default-constructed, with no own name given.
  ToplevelFocus focus;
  focus.AppId(7, "a");
  focus.Activated(7, true);
  const auto first = focus.Done(7);
  focus.Activated(7, false);
  // Its result is dropped: only the first window letting go matters before the second takes the
  // focus.
  focus.Done(7);
  focus.AppId(9, "a");
  focus.Activated(9, true);
  const auto second = focus.Done(9);
  ASSERT_TRUE(first && second);
  // Two windows of one app are two windows: the second is told too.
  EXPECT_NE(first->window, second->window);
  // Zero would show as "no window", so a real window id must differ from it.
  EXPECT_NE(first->window, 0u);
}

}  // namespace
}  // namespace brumkey
