#pragma once
// The window rules of one profile: the list of its rules with add, change
// and remove, a rule filled from a running window, and the switch that
// pauses choosing profiles by the focused window. Each lives for one
// showing; every change is stored at once.
#include <functional>
#include <string>
#include <vector>

#include "app/focus_rules.h"
#include "kelvo/window.h"
#include "store/profile_store.h"

namespace brumkey {

class FocusRulesDlg final : public kelvo::MDialog {
 public:
  struct Host {
    // The running top-level windows; false when the window system cannot
    // tell them.
    std::function<bool(std::vector<FocusedWindow>&)> listWindows;
    // Chooses one of `windows` (its index), or -1; the program's picker
    // dialog when unset.
    std::function<int(const std::vector<FocusedWindow>&)> pick;
    std::function<bool()> paused;
    std::function<void(bool paused)> setPaused;
    // The profile's rules were stored: the focused window is judged again.
    std::function<void()> rulesChanged;
    std::function<void(FocusRulesDlg&)> shown;  // once the modal loop runs (tests, scripts)
  };

  FocusRulesDlg(ProfileStore& store, int profile, std::wstring profileName, Host host);

  // Creates the window over `owner` and runs it until it is closed.
  void Run(kelvo::MWindow* owner);

  void InitUI(kelvo::CRect client) override;
  int OnInitDialog() override;
  long OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) override;
  kelvo::LRESULT OnWindowMessage(unsigned msg, kelvo::WPARAM wParam, kelvo::LPARAM lParam) override;

  // What the editors hold now, and setting them (tests, the picker).
  void SetEditors(FocusRuleKind kind, FocusMatch match, const std::wstring& text);
  FocusRule Edited() const;
  void SelectRow(int row);
  // The profile's rules as the list shows them, in stored order.
  const std::vector<FocusRule>& Rules() const { return rules_; }
  std::vector<std::wstring> Rows() const;
  // The last refusal shown, empty when the last action went through.
  std::wstring Message() const;

  void Add();
  void Change();
  void Remove();
  void PickWindow();
  void TogglePause();

  // The text a rule shows in the list, in the active language.
  static std::wstring RowText(const FocusRule& rule);

  enum : unsigned {
    kTitleBand = 30, kTitle = 31, kClose = 32, kBodyBand = 33, kIntro = 34, kList = 35, kKindList = 36,
    kMatchList = 37, kPattern = 38, kAdd = 39, kChange = 40, kRemove = 41, kPick = 42, kMessage = 43,
    kPause = 44, kDone = 45, kListWell = 46,
  };

 private:
  void Load(int selectRuleId);
  // A refusal in the user's language; false when the editors hold a rule
  // that may be stored.
  bool Refused(const FocusRule& rule);
  void Say(const std::wstring& text);

  ProfileStore& store_;
  int profile_;
  std::wstring profileName_;
  Host host_;
  std::vector<FocusRule> rules_;
  bool shownReported_ = false;
};

// The running windows to pick from: class, title and program of each. The
// index chosen, or -1.
int PickRunningWindow(kelvo::MWindow* owner, const std::vector<FocusedWindow>& windows);

}  // namespace brumkey
