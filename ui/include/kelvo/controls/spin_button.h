#pragma once
// A number between two small image buttons: MSpinButton steps it with the
// buttons, the arrow keys and the wheel; CSpinButton also takes typed
// digits. Every change is reported with NOTIFY_VALUE_CHANGED.
#include <algorithm>
#include <memory>
#include <string>

#include "kelvo/control.h"

namespace kelvo {

class Canvas;
class Image;

class MSpinButton : public MControlFont {
 public:
  MSpinButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  ~MSpinButton() override;
  const wchar_t* GetClassNameW() const override { return L"FSControl"; }

  // Clamped to the range; no report (the program set it).
  void SetValue(int value);
  int GetValue() const { return value_; }
  // Taken in either order; the value is clamped into it.
  void SetRange(int min, int max);
  int GetMin() const { return min_; }
  int GetMax() const { return max_; }
  // Longest number of digits shown and typed.
  void SetLimitLength(int digits);
  int GetLimitLength() const { return limit_; }
  void SetStep(int step) { step_ = std::max(1, step); }

  // Geometry in window coordinates.
  CRect FieldRect() const;
  CRect UpRect() const;
  CRect DownRect() const;
  int GetUpState() const { return upState_; }
  int GetDownState() const { return downState_; }

  void InitControl(PaintManager* manager) override;
  void DrawControl(Canvas& dc, CRect clip) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;
  int OnControlScroll(int kind, unsigned direction, CPoint pt) override;
  int OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) override;
  int OnControlTimer() override;
  int SetControlFocus(int focus) override;
  void SetControlEnabled(int enabled) override;

 protected:
  // Steps the value; reports when it changed.
  void StepBy(int delta);
  virtual std::wstring FieldText() const;
  void Report() { SendMessageW(NOTIFY_VALUE_CHANGED, 0, 0); }

  int value_ = 0;
  int min_ = 0;
  int max_ = 100;
  int limit_ = 3;
  int step_ = 1;
  int upState_ = 0;
  int downState_ = 0;
  int repeatDir_ = 0;
  int repeatTicks_ = 0;
  std::shared_ptr<Image> up_, down_;
};

class CSpinButton : public MSpinButton {
 public:
  CSpinButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  int OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) override;
  int SetControlFocus(int focus) override;
  // Digits typed and not yet committed; empty when not editing.
  const std::wstring& GetEditText() const { return edit_; }
  bool IsEditing() const { return editing_; }

 protected:
  std::wstring FieldText() const override;

 private:
  // Applies the typed digits (clamped); reports when the value changed.
  void Commit();
  std::wstring edit_;
  bool editing_ = false;
};

}  // namespace kelvo
