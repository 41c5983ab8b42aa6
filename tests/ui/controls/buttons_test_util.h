#pragma once
// Fixtures for the button, check, picture and palette control tests: an
// owner control that records what its children report, input helpers that
// go through the control tree's entry points, and a headless dialog that
// renders its controls to a canvas.
#include <string>
#include <vector>

#include "kelvo/control.h"
#include "kelvo/paint_manager.h"
#include "tests/ui/core_test_util.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo::testing {

// A parent control: children's reports and repaint requests are recorded.
class Owner : public MControl {
 public:
  explicit Owner(MObject* parent = nullptr, CRect rect = CRect(0, 0, 600, 400))
      : MControl(parent, 900, rect, 1, 1, 1) {}
  // Children go before the manager they point to.
  ~Owner() override { RemoveAllControl(); }
  const wchar_t* GetClassNameW() const override { return L"Owner"; }
  void DrawControl(Canvas&, CRect) override {}
  long OnBaseMessage(unsigned id, unsigned code, unsigned w, long l) override {
    notes.push_back({id, code, w, l});
    return 0;
  }
  long OnControlUpdate(CRect rect, int redraw, MControl* c) override {
    ++updates;
    if (redraw) ++redraws;
    return 0;
  }
  // Builds a child by class name through the factory and adopts it.
  template <class T>
  T* Make(const wchar_t* cls, unsigned id, CRect rect, const wchar_t* title = L"") {
    MControl* c = ControlFactory::Create(cls, this, id, rect, title, 1, 1);
    if (!c) return nullptr;
    c->SetManager(&pm);
    AddControl(c);
    return dynamic_cast<T*>(c);
  }
  // Codes reported so far, in order, then forgotten.
  std::vector<unsigned> TakeCodes();

  PaintManager pm;
  std::vector<Note> notes;
  int updates = 0;
  int redraws = 0;
};

// Input through the tree's entry points, as the manager delivers it.
void MoveTo(MControl& root, CPoint pt);
void Press(MControl& root, CPoint pt);
void Release(MControl& root, CPoint pt);
void Click(MControl& root, CPoint pt);
CPoint Inside(const MControl& c);
CPoint Outside(const MControl& c);

// Renders a dialog's whole client headless; the dialog must be open.
Canvas RenderDialog(TestDialog& dialog);

}  // namespace kelvo::testing
