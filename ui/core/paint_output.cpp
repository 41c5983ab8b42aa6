// PaintManager: repaint requests, double-buffered and layered painting, the
// message and progress banner, the software caret, tooltips and balloon.
#include <cairo.h>

#include <algorithm>

#include "kelvo/balloon.h"
#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "ui/core/tooltip_window.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace pf = kelvo::platform;

namespace {
// Puts `a` in the top byte and keeps only the low 24 bits of `rgb`. For example, WithAlpha(128,
// 0xE6E6E6) gives 0x80E6E6E6.
constexpr ARGB WithAlpha(unsigned a, unsigned rgb) { return (a << 24) | (rgb & 0xFFFFFF); }

// Calls visit(c) for each visible control painted after `control` (areas
// first, then controls, as they are drawn) that lies over `over`, until
// visit returns true; true then.
template <class Visit>
bool VisitLaterOver(std::vector<MControl*>& areas, ControlLock& areasLock, std::vector<MControl*>& controls,
                    ControlLock& controlsLock, const MControl* control, const CRect& over, Visit visit) {
  // `passed` is shared by both walks. If `control` sits in the areas, every later area and every
  // control counts as drawn after it. If it sits in neither list, nothing is visited.
  bool passed = false;
  auto walk = [&](std::vector<MControl*>& list, ControlLock& lock) {
    std::lock_guard g(lock);
    for (MControl* c : list) {
      if (c == control) {
        passed = true;
        continue;
      }
      if (passed && c->IsVisible() && c->GetRect().Intersects(over) && visit(c)) return true;
    }
    return false;
  };
  return walk(areas, areasLock) || walk(controls, controlsLock);
}
// As a visitor it stops at the first hit, so VisitLaterOver then only answers whether any later
// visible control overlaps.
constexpr auto kAny = [](MControl*) { return true; };
}  // namespace

// ---------------------------------------------------------------------------
// Repaint requests

long PaintManager::OnControlUpdate(CRect rect, int redraw, MControl* control) {
  if (!control) return 0;
  // Off the window thread, the request is queued with no receiver, so it is applied later through
  // ApplyControlUpdate on the window thread.
  if (!OnOwnerThread()) {
    QueueUpdate(nullptr, rect, redraw, control);
    return 0;
  }
  return ApplyControlUpdate(rect, redraw, control);
}

long PaintManager::OnControlUpdates(const std::vector<CRect>& rects, MControl* control) {
  if (!control || rects.empty()) return 0;
  // The union only answers whether any later control overlaps any of the rects; the rects
  // themselves are invalidated separately.
  CRect box;
  for (const CRect& r : rects) box.UnionRect(box, r);
  const bool over =
      !OnOwnerThread() || (inited_ && VisitLaterOver(areas_, areasLock_, controls_, controlsLock_, control, box, kAny));
  if (over) {
    // Off the window thread, or with a control over them: one by one.
    for (const CRect& r : rects) OnControlUpdate(r, 0, control);
    return 0;
  }
  if (!IsWindowAlive()) return 0;
  // A layered window renders its whole client on every paint, so the separate pieces would gain
  // nothing.
  if (layered_) {
    pf::InvalidateRect(hwnd_, nullptr, 1);
    return 0;
  }
  // The pieces are handed over one by one rather than as the box, so OnPaint can see more than one
  // paint rect and try PaintPiecesAlone.
  std::vector<pf::RECT> rc;
  rc.reserve(rects.size());
  for (const CRect& r : rects) rc.push_back(pf::RECT{r.left, r.top, r.right, r.bottom});
  pf::InvalidateRects(hwnd_, rc);
  return 0;
}

// A null receiver means the manager applies the request itself; otherwise the receiver's
// OnControlUpdate handles it when flushed.
void PaintManager::QueueUpdate(MControl* receiver, CRect rect, int redraw, MControl* control) {
  // Caches are marked and lists walked on the window thread only; a request
  // from a control already forgotten is dropped.
  bool post = false;
  {
    std::lock_guard g(pendingMu_);
    if (control->forgotten_ || (receiver && receiver->forgotten_)) return;
    pending_.push_back({receiver, rect, redraw, control});
    // Only the first request since the last flush posts kMsgFlushUpdates; later ones join the same
    // batch.
    if (!pendingPosted_) post = pendingPosted_ = true;
  }
  if (post && IsWindowAlive()) pf::PostMessage(hwnd_, kMsgFlushUpdates, 0, 0);
}

void PaintManager::FlushPendingUpdates() {
  std::vector<PendingUpdate> todo;
  {
    std::lock_guard g(pendingMu_);
    // The batch is swapped out under the lock and run without it. Requests queued while it runs
    // land in a fresh pending_ and post a new message, because pendingPosted_ is cleared here.
    todo.swap(pending_);
    pendingPosted_ = false;
  }
  for (const PendingUpdate& p : todo) {
    {
      // An earlier request may have led to a control being forgotten.
      std::lock_guard g(pendingMu_);
      if (p.control->forgotten_ || (p.receiver && p.receiver->forgotten_)) continue;
    }
    if (p.receiver)
      p.receiver->OnControlUpdate(p.rect, p.redraw, p.control);
    else
      ApplyControlUpdate(p.rect, p.redraw, p.control);
  }
}

// Every visible control drawn later that overlaps the original rect is marked for redraw, and its
// whole rect joins the dirty area. For example, rect (0,0,10,10) and a later control at
// (5,5,50,50) invalidate (0,0,50,50).
long PaintManager::ApplyControlUpdate(CRect rect, int redraw, MControl* control) {
  CRect dirty = rect;
  if (redraw) control->SetUpdate(0, backColour_);
  if (inited_)
    VisitLaterOver(areas_, areasLock_, controls_, controlsLock_, control, rect, [&](MControl* c) {
      c->SetUpdate(0, backColour_);
      dirty.UnionRect(dirty, c->GetRect());
      return false;
    });
  InvalidateRect(dirty, 0);
  return 0;
}

// ---------------------------------------------------------------------------
// Painting

void PaintManager::SetBackColor(COLORREF back, COLORREF frame) {
  // Both colours are part of BackKey, so the next paint rebuilds the cached background layer.
  backColour_ = back;
  frameColour_ = frame;
  Invalidate(false);
}

// The old image is dropped first, so a failed load leaves flat colours, and 0 is returned.
int PaintManager::LoadBKImage(const std::wstring& file) {
  backImage_.reset();
  backImageWidth_ = backImageHeight_ = 0;
  const ImgResInfo* info = AddImgResInfo(file.c_str(), 1);
  if (!info || !info->image) return 0;
  backImage_ = info->image;
  backImageWidth_ = backImage_->Width();
  backImageHeight_ = backImage_->Height();
  Invalidate(false);
  return 1;
}

int PaintManager::LoadBKImage(unsigned id, const std::wstring& type) {
  backImage_.reset();
  backImageWidth_ = backImageHeight_ = 0;
  const ImgResInfo* info = AddImgResInfo(id, type, 1, 1);
  if (!info || !info->image) return 0;
  backImage_ = info->image;
  backImageWidth_ = backImage_->Width();
  backImageHeight_ = backImage_->Height();
  Invalidate(false);
  return 1;
}

// Mode and margin are part of BackKey. BACK_MODE_FRAME draws the image as a nine-grid with
// `margin` on all four sides; any other mode draws it at the origin.
void PaintManager::SetBackMode(enumBackMode mode, int margin) {
  backMode_ = mode;
  backMargin_ = margin;
  Invalidate(false);
}

void PaintManager::PaintBackground(Canvas& dc, const CRect& update) {
  const int w = dc.Width(), h = dc.Height();
  if (!backImage_) {
    // Two flat colours are written straight in: a layer of the window's
    // size would hold megabytes for them.
    backLayer_.reset();
    // The frame colour fills the client and the back colour fills it inset by 1 pixel, leaving a
    // 1-pixel frame, both limited to `update`. For example, a 100x50 client gets back colour in
    // (1,1,99,49).
    const CRect client(0, 0, w, h);
    CRect inner = client;
    inner.DeflateRect(1);
    dc.SetPixels(Intersection(update, client), ColorRefToArgb(frameColour_, 254));
    dc.SetPixels(Intersection(update, inner), ColorRefToArgb(backColour_, 254));
    return;
  }
  // The key holds everything the layer's pixels depend on. A change in any of them, an invalid
  // layer or a new scale rebuilds the layer at the window's size.
  const BackKey key{backImage_.get(), backMode_, backMargin_, w, h, backColour_, frameColour_};
  if (!backLayer_ || !(key == backKey_) || !backLayer_->IsValid() || backLayer_->Scale() != dc.Scale()) {
    backLayer_ = std::make_unique<Canvas>(w, h, dc.Scale());
    backKey_ = key;
    // If the layer can't be made, the update area is cleared to 0 and nothing is cached.
    if (!backLayer_->IsValid()) {
      backLayer_.reset();
      dc.SetPixels(update, 0);
      return;
    }
    Canvas& bg = *backLayer_;
    const CRect client(0, 0, w, h);
    if (backImage_) {
      // Pixels the picture leaves translucent show nothing of the last frame.
      bg.SetPixels(client, 0);
      if (backMode_ == BACK_MODE_FRAME)
        bg.DrawNineGrid(*backImage_, client, 0, 0, backImageWidth_, backImageHeight_, backMargin_, backMargin_,
                        backMargin_, backMargin_);
      else
        bg.DrawImage(*backImage_, 0, 0);
    } else {
      bg.SetPixels(client, ColorRefToArgb(frameColour_, 254));
      CRect inner = client;
      inner.DeflateRect(1);
      bg.SetPixels(inner, ColorRefToArgb(backColour_, 254));
    }
  }
  // Only the update area is copied, at the same coordinates.
  dc.Copy(update, *backLayer_, update.left, update.top);
}

// Walks from the last-drawn control backwards. The first visible control that wholly contains
// `update` ends the search: it is returned if opaque, searched into if it is a non-overflowing
// panel, and otherwise gives null.
MControl* PaintManager::FindCover(std::vector<MControl*>& list, ControlLock& lock, const CRect& update) {
  std::lock_guard g(lock);
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    MControl* c = *it;
    if (!c->IsVisible() || !c->GetRect().Intersects(update)) continue;
    // One lying partly over the update is drawn over the cover anyway.
    const CRect r = c->GetRect();
    if (!(r.left <= update.left && r.top <= update.top && r.right >= update.right && r.bottom >= update.bottom))
      continue;
    if (c->PaintsOpaque()) return c;
    // A panel showing its children where they are, and drawing nothing
    // of its own, may hold one.
    auto* panel = dynamic_cast<MPanel*>(c);
    if (!panel || panel->ContentOverflows()) return nullptr;
    return FindCover(c->controls_, c->controlsLock_, update);
  }
  return nullptr;
}

CRect PaintManager::OpaqueHole(const CRect& update) {
  // Only where nothing painted earlier lies: a control drawn before may read
  // what is beneath it into its cache, and must find the background there.
  CRect best, earlier;
  // Area is computed in long long so a large width times height can't overflow int.
  long long bestArea = 0;
  auto scan = [&](std::vector<MControl*>& list, ControlLock& lock) {
    std::lock_guard g(lock);
    for (MControl* c : list) {
      CRect part;
      if (!c->IsVisible() || !part.IntersectRect(c->GetRect(), update)) continue;
      const long long area = static_cast<long long>(part.Width()) * part.Height();
      // `earlier` is a bounding box of every part seen so far, so any overlap with it rejects the
      // candidate. For example, with update (0,0,100,100), a translucent area at (0,0,30,30) rules
      // out an opaque control at (20,20,100,100).
      if (area > bestArea && c->PaintsOpaque() && !earlier.Intersects(part)) {
        best = part;
        bestArea = area;
      }
      // Every visible overlapping part widens `earlier`, opaque or not.
      earlier.UnionRect(earlier, part);
    }
  };
  scan(areas_, areasLock_);
  scan(controls_, controlsLock_);
  return best;
}

// Reports whether anything besides c's own paint lands in `update`: the banner (same alpha test as
// RenderTo), the focus ring, the caret, c's visible children, or any later sibling at c's level or
// at any ancestor's level.
bool PaintManager::DrawnOver(MControl* c, const CRect& update) {
  if (bannerAlpha_ > 10 && !bannerText_.empty() && bannerRect_.Intersects(update)) return true;
  if (IsFocusRingShown() && FocusRingRect().Intersects(update)) return true;
  // The caret's paint may also hide it: only a caret that stays as it is
  // and lies elsewhere is left alone.
  if (caretShown_ && (caretRect_.Intersects(update) || !caretObject_ || !caretObject_->IsFocused() ||
                      !IsWindowAlive() || pf::GetFocus() != hwnd_))
    return true;
  {
    // Its children; its areas are drawn beneath it.
    std::lock_guard g(c->controlsLock_);
    for (MControl* child : c->controls_)
      if (child->IsVisible() && child->GetRect().Intersects(update)) return true;
  }
  // Climbs the parent chain. At each level it checks siblings drawn after `at`; once the parent is
  // not an MControl it checks the manager's own lists and stops.
  for (MControl* at = c;;) {
    auto* parent = dynamic_cast<MControl*>(at->GetParantObject());
    if (parent ? VisitLaterOver(parent->areas_, parent->areasLock_, parent->controls_, parent->controlsLock_, at,
                                update, kAny)
               : VisitLaterOver(areas_, areasLock_, controls_, controlsLock_, at, update, kAny))
      return true;
    if (!parent) return false;
    at = parent;
  }
}

// Paints only the cover's pieces, with no background and no other control. False when there is no
// cover, something else overlays it, or its PaintPieces declines; OnPaint then does the ordinary
// paint.
bool PaintManager::PaintPiecesAlone(Canvas& dc, const CRect& update, const std::vector<CRect>& pieces) {
  MControl* cover = FindCover(controls_, controlsLock_, update);
  return cover && !DrawnOver(cover, update) && cover->PaintPieces(dc, pieces);
}

// Areas go first, then controls, each in list order, so later entries paint over earlier ones.
void PaintManager::DrawControls(Canvas& dc, const CRect& clip) {
  {
    std::lock_guard g(areasLock_);
    for (MControl* a : areas_) a->Draw(dc, clip);
  }
  std::lock_guard g(controlsLock_);
  for (MControl* c : controls_) c->Draw(dc, clip);
}

void PaintManager::RenderTo(Canvas& dc, const CRect& update) {
  const CRect client(0, 0, dc.Width(), dc.Height());
  // A layered window sends its whole bitmap, so everything is drawn unclipped by the update.
  const CRect clip = layered_ ? client : update;
  MControl* cover = layered_ ? nullptr : FindCover(controls_, controlsLock_, update);
  // The cover and target are published only while DrawControls runs and cleared afterwards. If
  // coverPending_ is still set after that, the ordinary paint below runs as well.
  if (cover) {
    paintCover_ = cover;
    coverTarget_ = &dc;
    coverPending_ = true;
    DrawControls(dc, clip);
    paintCover_ = nullptr;
    coverTarget_ = nullptr;
  }
  if (!cover || coverPending_) {
    // No cover, or its panel drew it elsewhere: the ordinary paint.
    coverPending_ = false;
    if (layered_) {
      PaintBackground(dc, client);
    } else {
      // Beneath an opaque area or control the background would only be
      // painted over: it goes round it.
      const CRect hole = OpaqueHole(update);
      if (hole.IsRectEmpty()) {
        PaintBackground(dc, update);
      } else {
        // The pieces of `update` outside the hole get background; empty ones are skipped.
        for (const CRect& part : Around(update, hole))
          if (!part.IsRectEmpty()) PaintBackground(dc, part);
      }
    }
    DrawControls(dc, clip);
  }
  // These are drawn last, over every control, matching the overlays DrawnOver checks.
  DrawFocusRing(dc, clip);
  DrawCaret(dc, clip);
  if (bannerAlpha_ > 10 && !bannerText_.empty()) DrawBanner(dc);
}

int PaintManager::OnPaint() {
  if (!IsWindowAlive() || pf::IsIconic(hwnd_)) return 0;
  pf::RECT ur;
  // With nothing to update, BeginPaint is never called.
  if (!pf::GetUpdateRect(hwnd_, &ur, 0)) return 0;
  pf::PAINTSTRUCT ps;
  pf::HDC buffer = pf::BeginPaint(hwnd_, &ps);
  // EndPaint still pairs the BeginPaint even when it gave no buffer.
  if (!buffer) {
    pf::EndPaint(hwnd_, &ps);
    return 0;
  }
  const CRect update(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom);
  if (layered_) {
    // The whole bitmap goes to the window with per-pixel alpha.
    const Canvas target(buffer);
    // Renders into a fresh full-size canvas, adds WS_EX_LAYERED if missing, then pushes the
    // surface at constant alpha 255.
    Canvas layer(target.Width(), target.Height(), target.Scale());
    if (layer.IsValid()) {
      RenderTo(layer, CRect(0, 0, layer.Width(), layer.Height()));
      cairo_surface_flush(layer.Surface());
      if (!(pf::GetWindowLongPtr(hwnd_, pf::GWL_EXSTYLE) & pf::WS_EX_LAYERED))
        pf::SetWindowLongPtr(hwnd_, pf::GWL_EXSTYLE, pf::GetWindowLongPtr(hwnd_, pf::GWL_EXSTYLE) | pf::WS_EX_LAYERED);
      pf::UpdateLayeredWindow(hwnd_, nullptr, nullptr, layer.Surface(), 255);
    }
  } else {
    Canvas dc(buffer);
    std::vector<pf::RECT> pieces;
    // Several paint rects try the cover-only path first; on success it returns 1 without the clip
    // below.
    if (pf::GetPaintRects(hwnd_, &pieces) > 1) {
      // An animation frame of one control: its pieces only, without a clip.
      std::vector<CRect> rects;
      rects.reserve(pieces.size());
      for (const pf::RECT& p : pieces) rects.emplace_back(p.left, p.top, p.right, p.bottom);
      if (PaintPiecesAlone(dc, update, rects)) {
        pf::EndPaint(hwnd_, &ps);
        return 1;
      }
    }
    // Save/Restore brackets the clip: first to the update box, then with several pieces to their
    // union through cairo rectangles.
    dc.Save();
    dc.Clip(update);
    if (pieces.size() > 1) {
      // Between the dirty pieces the buffer already holds what is shown.
      cairo_t* cr = dc.Context();
      for (const pf::RECT& p : pieces) cairo_rectangle(cr, p.left, p.top, p.right - p.left, p.bottom - p.top);
      cairo_clip(cr);
    }
    RenderTo(dc, update);
    dc.Restore();
    // Flushed before EndPaint so cairo's pending drawing reaches the buffer.
    cairo_surface_flush(buffer);
  }
  pf::EndPaint(hwnd_, &ps);
  return 1;
}

// ---------------------------------------------------------------------------
// Banner

void PaintManager::DrawBanner(Canvas& dc) {
  // Every colour takes the banner's alpha, so BannerTick's fading fades the box, text and border
  // together. The inner fill is inset by 2, leaving a 2-pixel border.
  const unsigned a = static_cast<unsigned>(std::clamp(bannerAlpha_, 0, 255));
  const CRect& r = bannerRect_;
  dc.FillRect(r, WithAlpha(a, 0xE6E6E6));
  CRect inner = r;
  inner.DeflateRect(2);
  dc.FillRect(inner, WithAlpha(a, 0xFEFEFE));
  const FontSpec font{fontName_, 12, 0};
  const ARGB text = WithAlpha(a, 0x050505);
  // With no progress only the text is drawn; otherwise the text gets the top 30 pixels and a bar
  // is drawn below it.
  if (progress_ <= 0) {
    // 190 wide in the usual 200-pixel box; a wider banner has room for a
    // whole sentence.
    dc.DrawText(bannerText_, CRect(r.left + 5, r.top + 5, r.right - 5, r.top + 5 + 50), font, text,
                TextFormat{TextAlign::Near, TextAlign::Center, false, true});
  } else {
    dc.DrawText(bannerText_, CRect(r.left + 5, r.top + 5, r.right - 5, r.top + 35), font, text,
                TextFormat{TextAlign::Center, TextAlign::Center, false, true});
    dc.DrawLine(r.left + 10, r.bottom - 15, r.right - 20, r.bottom - 15, 0xC8C8C8C8);
    // For example, a 200-wide banner at 50% gives 50 * 180 / 100 = 90 pixels, from left+10 to
    // left+100.
    const int width = progress_ * (r.Width() - 20) / 100;
    dc.FillRect(CRect(r.left + 10, r.bottom - 16, r.left + 10 + width, r.bottom - 13), 0xFEFFE100);
  }
}

// Cancels any hold or fade in progress and shows the text at full alpha. It clears progress so the
// text-only layout is used, then fades after a 3-second hold.
void PaintManager::SetMessage(const std::wstring& text, CRect rect, MsgLevel level) {
  if (IsWindowAlive()) {
    pf::KillTimer(hwnd_, kBannerHoldTimerId);
    pf::KillTimer(hwnd_, kBannerFadeTimerId);
  }
  bannerAlpha_ = 255;
  bannerText_ = text;
  bannerLevel_ = level;
  bannerRect_ = rect;
  progress_ = 0;
  InvalidateRect(rect, 0);
  if (IsWindowAlive()) pf::SetTimer(hwnd_, kBannerHoldTimerId, 3000, nullptr);
}

void PaintManager::SetProgress(int percent, const std::wstring& text, CRect rect) {
  // A repeat of the current target does nothing.
  if (percent == progressTarget_) return;
  // Below 5% a running fade is stopped, treating it as a new run.
  if (percent < 5 && IsWindowAlive()) pf::KillTimer(hwnd_, kBannerFadeTimerId);
  bannerAlpha_ = 255;
  bannerText_ = text;
  progressTarget_ = percent;
  // An empty rect puts the banner in a strip at the client's bottom: client (0,0,400,300) gives
  // (0,240,400,298).
  if (rect.IsRectEmpty()) {
    CRect c;
    GetClientRect(c);
    rect = CRect(c.left, c.bottom - 60, c.right, c.bottom - 2);
  }
  bannerRect_ = rect;
  // Small steps and backward moves apply at once (10 to 13). Larger ones (10 to 40) animate
  // through kProgressTimerId, 2% per 10 ms tick.
  if (progressTarget_ - progress_ < 6) {
    progress_ = progressTarget_;
    InvalidateRect(bannerRect_, 0);
    if (progress_ > 99 && IsWindowAlive()) pf::SetTimer(hwnd_, kBannerFadeTimerId, 50, nullptr);
  } else if (IsWindowAlive()) {
    pf::SetTimer(hwnd_, kProgressTimerId, 10, nullptr);
  }
}

void PaintManager::BannerTick(unsigned id) {
  if (!IsWindowAlive()) return;
  switch (id) {
    // After the hold the banner starts fading every 50 ms.
    case kBannerHoldTimerId:
      pf::KillTimer(hwnd_, kBannerHoldTimerId);
      pf::SetTimer(hwnd_, kBannerFadeTimerId, 50, nullptr);
      break;
    case kBannerFadeTimerId:
      // From 255, alpha falls by 10 per tick until 15 after 24 ticks. Being below 20, it is then
      // set to 0, which RenderTo's test (> 10) no longer draws.
      bannerAlpha_ -= 10;
      if (bannerAlpha_ < 20) {
        bannerAlpha_ = 0;
        progress_ = 0;
        pf::KillTimer(hwnd_, kBannerFadeTimerId);
      }
      InvalidateRect(bannerRect_, 0);
      break;
    case kProgressTimerId:
      // Never past the target, so a bar stopping at 51 shows 51.
      progress_ = std::min(progress_ + 2, std::max(progressTarget_, progress_));
      if (progress_ >= progressTarget_) pf::KillTimer(hwnd_, kProgressTimerId);
      InvalidateRect(bannerRect_, 0);
      if (progress_ >= 100) pf::SetTimer(hwnd_, kBannerFadeTimerId, 50, nullptr);
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Caret

void PaintManager::CreateCaret(void*, int width, int height) {
  // Keeps the caret's top-left and sets only its size; the first argument is unused.
  caretRect_ = CRect(caretRect_.left, caretRect_.top, caretRect_.left + width, caretRect_.top + height);
}

// Keeps the size and moves the caret. The old and new rects are both invalidated so the old image
// is painted out and the new one in, and `edit` becomes the caret's owner.
int PaintManager::SetCaretPos(MControl* edit, int x, int y) {
  if (!IsWindowAlive()) return 0;
  caretObject_ = edit;
  const CRect old = caretRect_;
  caretRect_ = CRect(x, y, x + old.Width(), y + old.Height());
  InvalidateRect(old, 0);
  InvalidateRect(caretRect_, 0);
  return 1;
}

void PaintManager::ShowCaret(int on) {
  // Returns early only when asked to show a caret already shown.
  if ((on != 0) == (caretShown_ != 0) && on) return;
  if (on) {
    // The blink timer uses the system's caret blink time.
    if (IsWindowAlive()) pf::SetTimer(hwnd_, kCaretTimerId, pf::GetCaretBlinkTime(), nullptr);
    if (!caretShown_) {
      caretOn_ = 1;
      InvalidateRect(caretRect_, 0);
      caretShown_ = 1;
    }
  } else {
    if (IsWindowAlive()) pf::KillTimer(hwnd_, kCaretTimerId);
    if (caretShown_) InvalidateRect(caretRect_, 0);
    caretShown_ = 0;
  }
}

// When the owner is gone, unfocused, or the window lacks focus, the caret is shut off entirely,
// its timer stopped and its area repainted.
void PaintManager::DrawCaret(Canvas& dc, const CRect& clip) {
  const bool windowFocused = IsWindowAlive() && pf::GetFocus() == hwnd_;
  if (!caretObject_ || !caretObject_->IsFocused() || !windowFocused) {
    if (caretShown_) {
      if (IsWindowAlive()) pf::KillTimer(hwnd_, kCaretTimerId);
      InvalidateRect(caretRect_, 0);
      caretShown_ = 0;
    }
    return;
  }
  if (caretOn_ && caretShown_) {
    ARGB colour = 0xFEFFFFFF;
    // The owner's text colour is used when it is an MControlFont, else white; the top byte is
    // forced either way.
    if (auto* f = dynamic_cast<MControlFont*>(caretObject_)) colour = (f->GetTextColor() & 0xFFFFFF) | 0xFE000000;
    dc.FillRect(Intersection(clip, caretRect_), colour);
  }
}

// ---------------------------------------------------------------------------
// Tooltips and balloon

void PaintManager::SetTooltip(const wchar_t* text, CRect) {
  // The rect is unused. Null or empty text only hides an existing tooltip. The tooltip window is
  // made on first use; if creation fails none is kept and the next call tries again.
  if (!IsWindowAlive()) return;
  if (!text || !*text) {
    if (tooltipWnd_) {
      tooltipWnd_->SetText(L"");
      tooltipWnd_->Activate(false);
    }
    return;
  }
  if (!tooltipWnd_) {
    auto tip = std::make_unique<TooltipWindow>(hwnd_);
    if (!tip->Create()) return;
    tooltipWnd_ = std::move(tip);
  }
  tooltipWnd_->SetText(text);
  tooltipWnd_->Activate(true);
}

void PaintManager::ClearTooltip() {
  if (tooltipWnd_) {
    tooltipWnd_->SetText(L"");
    tooltipWnd_->Activate(false);
  }
  // Also clears tooltipOwner_, unlike hiding through SetTooltip.
  tooltipOwner_ = 0;
}

void PaintManager::HideTooltip() { ClearTooltip(); }

std::wstring PaintManager::GetTooltipText() const { return tooltipWnd_ ? tooltipWnd_->Text() : L""; }
bool PaintManager::IsTooltipActive() const { return tooltipWnd_ && tooltipWnd_->IsActive(); }
HWND PaintManager::GetTooltipWindow() const { return tooltipWnd_ ? tooltipWnd_->Hwnd() : nullptr; }

int PaintManager::SetAirBladderMsg(const wchar_t* text, pf::POINT pt, AIRBLADDER_TYPE type, AIRBLADDER_MODE mode) {
  if (!IsWindowAlive()) return 0;
  // The balloon is made on first use with its background and three arrow images. If creation fails
  // it is deleted and 0 returned, so the next call retries.
  if (!airBladder_) {
    airBladder_ = new MAirBladder();
    if (!airBladder_->CreateTip(hwnd_, L"AirBladder Window")) {
      delete airBladder_;
      airBladder_ = nullptr;
      return 0;
    }
    airBladder_->LoadBKImage(L"img_tip_bk.png");
    airBladder_->LoadArrowLImage(L"img_tip_arrow_left.png");
    airBladder_->LoadArrowRImage(L"img_tip_arrow_right.png");
    airBladder_->LoadArrowTImage(L"img_tip_arrow_top.png");
  }
  return airBladder_->SetAirBladderMsg(text, pt, type, mode);
}

int PaintManager::ShowAirBladder(int show, int tag) {
  if (!airBladder_) return 0;
  // Tag 0 always acts. A non-zero show records its tag, and a non-zero hide acts only when it
  // matches the last shown tag, so one caller can't hide another's balloon.
  if (tag != 0) {
    if (!show && tag != airBladderTag_) return 0;
    if (show) airBladderTag_ = tag;
  }
  airBladder_->ShowWindow(show ? pf::SW_SHOWNOACTIVATE : pf::SW_HIDE);
  return 1;
}

}  // namespace kelvo
