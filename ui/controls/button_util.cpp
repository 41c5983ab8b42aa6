/*
 * Implements the push-button state machine and the handlers built on it, display-text cleaning,
 * one-time skin problem logging, skin image checks, and the group and tick helpers. The Push
 * functions only move the state and set the cursor; the OnPush handlers feed them the control's
 * enabled flag and hit test, then run the hook, repaint and send the notification.
 */
#include "ui/controls/button_util.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "kelvo/manager.h"
#include "kelvo/paint_manager.h"
#include "kelvo/window.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo::controls {

bool PushMove(int& state, bool enabled, bool inside, PaintManager* pm, CursorKind hand) {
  // While pressed, moves are ignored until the release, so the pressed frame stays while dragging.
  if (!enabled || state == kPressed) return false;
  const int next = inside ? kHover : kNormal;
  if (inside) SetCursor(pm, hand);
  if (next == state) return false;
  if (!inside) SetCursor(pm, CursorKind::Arrow);
  state = next;
  return true;
}

bool PushPress(int& state, bool enabled, bool inside, PaintManager* pm, CursorKind hand) {
  if (!enabled || !inside) return false;
  SetCursor(pm, hand);
  state = kPressed;
  return true;
}

bool PushRelease(int& state, bool enabled, bool inside) {
  if (!enabled) return false;
  // A click needs a press and a release inside; releasing outside only returns to normal.
  const bool wasPressed = state == kPressed;
  state = inside ? kHover : kNormal;
  return inside && wasPressed;
}

int OnPushMove(MControl& c, int& state, CPoint pt, const std::function<void()>& moved, CursorKind hand) {
  if (!PushMove(state, c.IsEnabled(), c.GetRect().PtInRect(pt), c.GetManager(), hand)) return 0;
  if (moved) moved();
  c.UpdateControl(0, 0);
  return 1;
}

int OnPushDown(MControl& c, int& state, CPoint pt, const std::function<void()>& pressed) {
  if (!PushPress(state, c.IsEnabled(), c.GetRect().PtInRect(pt), c.GetManager())) return 0;
  if (pressed) pressed();
  c.UpdateControl(0, 0);
  c.SendMessageW(NOTIFY_LBUTTONDOWN, 0, 0);
  return 1;
}

int OnPushUp(MControl& c, int& state, CPoint pt, const std::function<void(bool click)>& released) {
  // A disabled control returns 0 here without touching the state.
  if (!c.IsEnabled()) return 0;
  const bool click = PushRelease(state, c.IsEnabled(), c.GetRect().PtInRect(pt));
  if (released) released(click);
  // Every enabled release repaints, even with no state change.
  c.UpdateControl(0, 0);
  if (click) c.SendMessageW(NOTIFY_CLICK, 0, 0);
  return 1;
}

// Example: "a\tb" becomes "a b" on one line and stays as is with multiLine; C1 codes 0x80 to 0x9F
// also become spaces, and text past maxChars is dropped.
std::wstring ShownText(const std::wstring& text, bool multiLine, size_t maxChars) {
  std::wstring out;
  const size_t n = std::min(text.size(), maxChars);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    wchar_t c = text[i];
    const auto u = static_cast<uint32_t>(c);
    if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) {
      c = 0xFFFD;
    } else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) {
      if (!(multiLine && (c == L'\n' || c == L'\t'))) c = L' ';
    }
    out.push_back(c);
  }
  return out;
}

namespace {
// Encodes each code point as UTF-8 for the log line, after the same U+FFFD replacement: U+00E9
// becomes 0xC3 0xA9.
std::string Utf8(const std::wstring& w) {
  std::string out;
  for (wchar_t wc : w) {
    auto c = static_cast<uint32_t>(wc);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}
}  // namespace

void LogSkinOnce(const std::wstring& file, const char* problem) {
  // The set keeps every file and problem pair for the life of the process, guarded by the mutex; a
  // repeated pair prints nothing.
  static std::mutex mu;
  static std::set<std::pair<std::wstring, std::string>> seen;
  std::lock_guard g(mu);
  if (!seen.insert({file, problem}).second) return;
  std::fprintf(stderr, "kelvo: skin image \"%s\": %s; drawn without it\n", Utf8(file).c_str(),
               problem);
}

int CheckLoaded(int loaded, const wchar_t* file) {
  // A null or empty name means no image was asked for, so no failure is reported.
  if (!loaded && file && *file) LogSkinOnce(file, "cannot be loaded");
  return loaded;
}

int LoadIconStrip(const wchar_t* file, int count, ImagePtr& icon, int& frameWidth, int& frameHeight) {
  if (!file || !*file) return 0;
  ImagePtr img = Image::FromFile(Manager::SkinPath(file));
  if (!img) {
    icon.reset();
    frameWidth = frameHeight = 0;
    return CheckLoaded(0, file);
  }
  icon = img;
  // Frame width uses integer division: a 100-pixel strip with count 3 gives 33, and a count of 0
  // or less counts as 1.
  frameWidth = img->Width() / std::max(1, count);
  frameHeight = img->Height();
  return 1;
}

bool HasFrames(const MControlFont& c) {
  if (!c.GetImage()) return false;
  const CSize f = c.GetImageSize();
  if (f.cx >= 1 && f.cy >= 1) return true;
  LogSkinOnce(c.GetImagePath(), "narrower than its frame count");
  return false;
}

bool NineGridFits(const MControlFont& c, int margin) {
  if (!HasFrames(c)) return false;
  const CSize f = c.GetImageSize();
  // A margin of 4 needs frames of at least 9 × 9, so both margins and one middle pixel fit.
  if (f.cx >= 2 * margin + 1 && f.cy >= 2 * margin + 1) return true;
  LogSkinOnce(c.GetImagePath(), "frames too small for their nine-grid margin");
  return false;
}

std::vector<MControl*>* GroupSiblings(MControl* self) {
  MObject* parent = self->GetParantObject();
  if (!parent) return nullptr;
  if (auto* dialog = dynamic_cast<MDialog*>(parent)) return dialog->GetControls();
  if (auto* control = dynamic_cast<MControl*>(parent)) return control->GetControls();
  return nullptr;
}

void SetCursor(PaintManager* pm, CursorKind kind) {
  if (pm && pm->IsWindowAlive()) pm->SetCursor(kind);
}

void JoinTick(MControl* self, PaintManager* pm) {
  // Controls whose parent is a control are skipped, since the parent's tick reaches them; others
  // leave the FS timer list before joining, so they are never on both.
  if (!pm || dynamic_cast<MControl*>(self->GetParantObject())) return;
  pm->DeleteFSTimer(self);
  pm->AddMTimer(self);
}

void LeaveTick(MControl* self) {
  if (PaintManager* pm = self->GetManager()) pm->ForgetControl(self);
}

}  // namespace kelvo::controls
