#include "ui/controls/row_editor.h"

#include "kelvo/controls/edit_window.h"
#include "kelvo/paint_manager.h"

namespace kelvo {
namespace {

// The toolkit's edit window over a row. Lists place it in window client
// coordinates and paint their rows themselves, so it asks the window for
// its own rectangle rather than going through the list's scrolling.
class RowEditWindow : public CEditWindow {
 public:
  using CEditWindow::CEditWindow;

 protected:
  void RequestRepaint(bool force) override {
    if ((visible_ || force) && manager_) manager_->InvalidateRect(rect_, 0);
  }
};

class EditRowEditor : public RowEditor {
 public:
  explicit EditRowEditor(MControl* owner) : editor_(new RowEditWindow(owner)) { editor_->SetEditorField(&editor_); }
  ~EditRowEditor() override {
    // The owner keeps the window as its child; it only stops pointing here.
    if (editor_) editor_->SetEditorField(nullptr);
  }

  bool Open(const RowEditorSetup& setup) override {
    if (!editor_) return false;
    editor_->SetLimit(setup.limit);
    editor_->SetDigitsOnly(setup.digitsOnly ? 1 : 0);
    editor_->SetColors(setup.background, setup.textColour);
    editor_->SetEditFont(setup.font.face, setup.font.sizePx, setup.font.style);
    editor_->SetTextAlign(setup.hAlign);
    editor_->Open(setup.rect, setup.text, setup.selectAll);
    return true;
  }
  void Hide() override {
    if (editor_) editor_->Close();
  }
  bool IsShown() const override { return editor_ && editor_->IsShown(); }
  std::wstring GetText() const override { return editor_ ? editor_->GetText() : std::wstring(); }
  void SetText(const std::wstring& text) override {
    if (editor_) editor_->SetText(text);
  }

 private:
  CEditWindow* editor_;
};

}  // namespace

std::unique_ptr<RowEditor> RowEditor::Create(MControl* owner) {
  if (!owner) return nullptr;
  return std::make_unique<EditRowEditor>(owner);
}

bool RowEdit::Open(int row, const std::function<RowEditorSetup()>& setup) {
  if (!editor_) {
    editor_ = RowEditor::Create(owner_);
    if (!editor_) return false;
  }
  row_ = row;
  if (!editor_->Open(setup())) {
    row_ = -1;
    return false;
  }
  return true;
}

void RowEdit::Close(const std::function<bool(int row, const std::wstring& text)>& apply) {
  const int row = row_;
  row_ = -1;
  bool changed = false;
  if (editor_) {
    changed = apply(row, editor_->GetText());
    editor_->Hide();
  }
  repaintRow_(row);
  if (changed) owner_->SendMessageW(NOTIFY_EDIT_END, 0, row);
}

void RowEdit::Cancel() {
  if (row_ < 0) return;
  const int row = row_;
  row_ = -1;
  if (editor_) editor_->Hide();
  repaintRow_(row);
}

}  // namespace kelvo
