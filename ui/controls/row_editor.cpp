#include "ui/controls/row_editor.h"

#include "kelvo/controls/edit_window.h"

namespace kelvo {

namespace {

// The toolkit's edit window as a list's row editor. The window is the
// owner's child and goes with the owner; this only points at it, and the
// window clears the pointer if it goes first.
class EditWindowRowEditor : public RowEditor {
 public:
  explicit EditWindowRowEditor(MControl* owner) : edit_(new CEditWindow(owner)) { edit_->SetEditorField(&edit_); }
  ~EditWindowRowEditor() override {
    if (edit_) edit_->SetEditorField(nullptr);
  }

  bool Open(const RowEditorSpec& s) override {
    if (!edit_) return false;
    edit_->SetLimit(s.limit);
    edit_->SetDigitsOnly(s.digitsOnly ? 1 : 0);
    edit_->SetColors(s.background, s.textColour);
    edit_->SetEditFont(s.font.face, s.font.sizePx, s.font.style);
    edit_->SetTextAlign(s.hAlign);
    edit_->Open(s.rect, s.text, s.selectAll);
    return edit_->IsShown() != 0;
  }
  void Hide() override {
    if (edit_) edit_->Close();
  }
  bool IsShown() const override { return edit_ && edit_->IsShown(); }
  std::wstring GetText() const override { return edit_ ? edit_->GetText() : std::wstring(); }
  void SetText(const std::wstring& text) override {
    if (edit_) edit_->SetText(text);
  }

 private:
  CEditWindow* edit_;
};

}  // namespace

std::unique_ptr<RowEditor> RowEditor::Create(MControl* owner) {
  if (!owner) return nullptr;
  return std::make_unique<EditWindowRowEditor>(owner);
}

}  // namespace kelvo
