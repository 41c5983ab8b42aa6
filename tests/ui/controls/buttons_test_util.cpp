/*
 * Implements the helpers shared by the button tests. TakeCodes drains the owner's recorded reports
 * into a list of codes. The input helpers feed mouse events to a root control's entry points, and
 * Press moves first so the target is hovered before it is pressed. RenderDialog paints a dialog's
 * client area into a new canvas.
 */
#include "tests/ui/controls/buttons_test_util.h"

namespace kelvo::testing {

// Codes are copied in arrival order and the notes are then cleared, so a second call returns an
// empty list until new reports arrive.
std::vector<unsigned> Owner::TakeCodes() {
  std::vector<unsigned> codes;
  for (const Note& n : notes) codes.push_back(n.code);
  notes.clear();
  return codes;
}

void MoveTo(MControl& root, CPoint pt) { root.OnMouseMove(0, pt); }
// Moving to the point first puts the control under it into hover, as a real pointer would, before
// the press arrives.
void Press(MControl& root, CPoint pt) {
  root.OnMouseMove(0, pt);
  root.OnLButtonDown(1, pt);
}
void Release(MControl& root, CPoint pt) { root.OnLButtonUp(0, pt); }
void Click(MControl& root, CPoint pt) {
  Press(root, pt);
  Release(root, pt);
}
CPoint Inside(const MControl& c) { return c.GetRect().CenterPoint(); }
// The point lies 50 pixels right of and below the control's bottom-right corner. It is outside the
// control, but it may still fall inside the root's rect.
CPoint Outside(const MControl& c) { return CPoint(c.GetRect().right + 50, c.GetRect().bottom + 50); }

// The canvas is sized to the client rect, and RenderTo draws the whole client into it.
Canvas RenderDialog(TestDialog& dialog) {
  CRect client;
  dialog.GetClientRect(client);
  Canvas out(client.Width(), client.Height());
  dialog.GetPaintManager().RenderTo(out, client);
  return out;
}

}  // namespace kelvo::testing
