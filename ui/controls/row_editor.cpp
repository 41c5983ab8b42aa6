#include "ui/controls/row_editor.h"

#include <algorithm>

#include "kelvo/control.h"
#include "kelvo/paint_manager.h"
#include "ui/platform/common/platform.h"

namespace kelvo {

namespace {

// The least a list needs to edit a row in place until the toolkit's edit
// window takes its place: one line typed at its end, Backspace, a limit,
// digits only, Enter and Escape.
class LineEditor : public MControl {
 public:
  explicit LineEditor(MControl* owner) : MControl(owner, 0, CRect(), 0, 1, 1), owner_(owner) {
    owner->AddControl(this);
    if (owner->GetManager()) SetManager(owner->GetManager());
  }
  const wchar_t* GetClassNameW() const override { return L"CEditWindow"; }

  void Open(const RowEditorSpec& s) {
    spec_ = s;
    rect_ = s.rect;
    text_ = s.text.substr(0, static_cast<size_t>(std::max(0, s.limit)));
    original_ = text_;
    replaceAll_ = s.selectAll;
    visible_ = 1;
    focused_ = 1;
    UpdateControl(1, 1);
  }
  void Close() {
    if (!visible_) return;
    visible_ = 0;
    focused_ = 0;
    UpdateControl(1, 1);
  }
  const std::wstring& Text() const { return text_; }
  void SetText(const std::wstring& t) {
    text_ = t;
    UpdateControl(1, 0);
  }

  long OnWindowMessage(unsigned msg, uintptr_t wParam, intptr_t) override {
    if (!visible_ || !focused_) return 0;
    if (msg == platform::WM_KEYDOWN) {
      switch (wParam) {
        case 0x0D: owner_->SetControlFocus(0); return 1;
        case 0x1B:
          text_ = original_;
          owner_->SetControlFocus(0);
          return 1;
        case 0x08:
          if (replaceAll_) text_.clear();
          else if (!text_.empty()) text_.pop_back();
          replaceAll_ = false;
          UpdateControl(1, 0);
          return 1;
        default: return 0;
      }
    }
    if (msg == platform::WM_CHAR) {
      const wchar_t c = static_cast<wchar_t>(wParam);
      if (c < 0x20 || c == 0x7F) return 1;
      if (spec_.digitsOnly && (c < L'0' || c > L'9')) return 1;
      if (replaceAll_) text_.clear();
      replaceAll_ = false;
      if (static_cast<int>(text_.size()) < spec_.limit) text_.push_back(c);
      UpdateControl(1, 0);
      return 1;
    }
    return 0;
  }
  int SetControlFocus(int focus) override {
    focused_ = focus && visible_;
    return 0;
  }
  void DrawControl(Canvas& dc, CRect clip) override {
    CRect area;
    if (!area.IntersectRect(rect_, clip)) return;
    dc.FillRect(area, ColorRefToArgb(spec_.background));
    TextFormat fmt;
    fmt.align = spec_.hAlign == 1 ? TextAlign::Center : spec_.hAlign == 2 ? TextAlign::Far : TextAlign::Near;
    fmt.lineAlign = TextAlign::Center;
    const ARGB ink = ColorRefToArgb(spec_.textColour);
    const int w = static_cast<int>(dc.MeasureText(text_, spec_.font).width + 0.5);
    int left = rect_.left;
    if (spec_.hAlign == 1) left = rect_.left + (rect_.Width() - w) / 2;
    if (spec_.hAlign == 2) left = rect_.right - w;
    // Everything selected at opening: the text on the selection colour.
    if (replaceAll_ && !text_.empty()) dc.FillRect(CRect(left, rect_.top + 1, left + w, rect_.bottom - 1), 0xFF3A7BD5);
    dc.DrawText(text_, rect_, spec_.font, ink, fmt);
    if (focused_ && !replaceAll_) dc.FillRect(CRect(left + w, rect_.top + 2, left + w + 1, rect_.bottom - 2), ink);
  }

 private:
  MControl* owner_;
  RowEditorSpec spec_;
  std::wstring text_;
  std::wstring original_;
  bool replaceAll_ = false;
};

class LineRowEditor : public RowEditor {
 public:
  explicit LineRowEditor(MControl* owner) : edit_(new LineEditor(owner)) {}
  bool Open(const RowEditorSpec& s) override {
    edit_->Open(s);
    return true;
  }
  void Hide() override { edit_->Close(); }
  bool IsShown() const override { return edit_->IsVisible() != 0; }
  std::wstring GetText() const override { return edit_->Text(); }
  void SetText(const std::wstring& t) override { edit_->SetText(t); }

 private:
  LineEditor* edit_;  // the owner's child, freed with it
};

}  // namespace

std::unique_ptr<RowEditor> RowEditor::Create(MControl* owner) {
  if (!owner) return nullptr;
  return std::make_unique<LineRowEditor>(owner);
}

}  // namespace kelvo
