/*
 * Drawing helpers built on cairo image surfaces through Canvas. They load images from files or
 * resources and save a window frame as PNG or a canvas as a 24-bit BMP. They also do colour fills
 * and gradients, per-pixel alpha fades between canvases, nine-grid frames, rounded rectangles,
 * text measuring and drawing from DrawText-style flags, and an image list of horizontal frame
 * strips. The pixel fades reach memory through Pixels, which flushes the surface before raw
 * access, and they mark the destination dirty afterwards so cairo sees the writes.
 */
#include "kelvo/render.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "kelvo/manager.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/common/wide.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace {

// Raw view of a canvas's pixels as 32-bit words. data stays null when the canvas has no surface,
// and every user checks it before touching pixels. The flush makes pending cairo drawing visible
// in memory before it is read.
struct Pixels {
  uint32_t* data = nullptr;
  int stride = 0;  // in pixels
  int w = 0, h = 0;
  explicit Pixels(const Canvas& c) {
    cairo_surface_t* s = c.Surface();
    if (!s) return;
    cairo_surface_flush(s);
    data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
    // cairo reports the stride in bytes; dividing by 4 turns it into 32-bit words, so At indexes
    // whole pixels, e.g. a 416-byte stride becomes 104.
    stride = cairo_image_surface_get_stride(s) / 4;
    w = c.Width();
    h = c.Height();
  }
  // No bounds check here; callers test Inside first. y is widened to size_t before the multiply so
  // large offsets do not overflow int.
  uint32_t* At(int x, int y) const { return data + static_cast<size_t>(y) * stride + x; }
  // Also false for a canvas without data, so loops over a missing surface skip every pixel.
  bool Inside(int x, int y) const { return data && x >= 0 && y >= 0 && x < w && y < h; }
};

// src over dst with constant alpha a (0–255), premultiplied words.
inline uint32_t BlendPixel(uint32_t dst, uint32_t src, unsigned a) {
  uint32_t out = 0;
  // sa is the source alpha after scaling by a. Each channel is the scaled source plus the
  // destination weighted by 255 - sa, each part rounded to nearest, capped at 255. Example: src
  // 0xFF808080 over dst 0xFF000000 with a = 128 gives sa 128, colour channels 64 and alpha 128 +
  // 127 = 255, so 0xFF404040.
  const unsigned sa = (((src >> 24) & 0xFF) * a + 127) / 255;
  // Shifts 0, 8, 16 and 24 cover all four bytes, so alpha is blended by the same formula as
  // colour.
  for (int shift = 0; shift < 32; shift += 8) {
    const unsigned s = (((src >> shift) & 0xFF) * a + 127) / 255;
    const unsigned d = (dst >> shift) & 0xFF;
    out |= std::min(255u, s + (d * (255 - sa) + 127) / 255) << shift;
  }
  return out;
}

// Fades src into dst over the overlap of the two rectangles, with alpha changing linearly down the
// rows (rows true) or across the columns. fromPercent is the fade at the first row or column and
// toPercent toward the far end: 0 copies src fully, 100 leaves dst as it was.
void Transition(Canvas& dst, const Canvas& src, const CRect& dr, const CRect& sr, int fromPercent,
                int toPercent, bool rows) {
  const int w = std::min(dr.Width(), sr.Width()), h = std::min(dr.Height(), sr.Height());
  const int n = rows ? h : w;
  if (w <= 0 || h <= 0) return;
  Pixels d(dst), s(src);
  if (!d.data || !s.data) return;
  // Percent to alpha: 0 gives 255, 100 gives 0, 50 gives 255 - 127 = 128.
  const int a0 = 255 - 255 * fromPercent / 100;
  const int a1 = 255 - 255 * toPercent / 100;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int i = rows ? y : x;
      // Interpolates over n steps, so the last row or column stops one step short of a1. Example h
      // = 100, 0 to 100 percent: row 50 gets 128, row 99 gets 3. The clamp covers percents outside
      // 0..100.
      const int a = std::clamp(a0 + i * (a1 - a0) / n, 0, 255);
      const int dx = dr.left + x, dy = dr.top + y, sx = sr.left + x, sy = sr.top + y;
      // Each pixel is tested on its own, so rectangles lying partly off either canvas still fade
      // the part inside both.
      if (!d.Inside(dx, dy) || !s.Inside(sx, sy)) continue;
      *d.At(dx, dy) = BlendPixel(*d.At(dx, dy), *s.At(sx, sy), a);
    }
  }
  // Declares the direct memory writes to cairo; without it later cairo drawing could work from
  // stale cached content.
  cairo_surface_mark_dirty(dst.Surface());
}

// Maps DrawText-style flags onto a TextFormat. DT_CENTER wins over DT_RIGHT and DT_VCENTER over
// DT_BOTTOM; DT_SINGLELINE turns wrapping off even with DT_WORDBREAK set.
TextFormat FormatFromFlags(unsigned fmt) {
  TextFormat f;
  f.align = (fmt & DT_CENTER) ? TextAlign::Center : (fmt & DT_RIGHT) ? TextAlign::Far : TextAlign::Near;
  f.lineAlign = (fmt & DT_VCENTER) ? TextAlign::Center : (fmt & DT_BOTTOM) ? TextAlign::Far : TextAlign::Near;
  f.wrap = (fmt & DT_WORDBREAK) && !(fmt & DT_SINGLELINE);
  f.ellipsis = (fmt & DT_END_ELLIPSIS) != 0;
  return f;
}

}  // namespace

ImagePtr MRender::LoadImageFromFile(const std::wstring& path) { return Image::FromFile(WideToUtf8(path)); }

// Icon files go through the same loader as any other image.
ImagePtr MRender::LoadIconFromFile(const std::wstring& path) { return Image::FromFile(WideToUtf8(path)); }

// A resource that Manager maps to a file is loaded from that file; otherwise its bytes are decoded
// from memory. Null when neither source gives anything.
ImagePtr MRender::LoadImageFromIDResource(unsigned id, const std::wstring& type, bool application) {
  const std::string file = Manager::ResourceFile(id, type, application);
  if (!file.empty()) return Image::FromFile(file);
  const std::vector<uint8_t> bytes = Manager::LoadResource(id, type, application);
  if (bytes.empty()) return nullptr;
  return Image::FromBytes(bytes.data(), bytes.size());
}

// UpdateWindow forces any pending paint first so the copied frame is current. Returns false for a
// missing window, an empty path, no frame or a PNG write error; once obtained, the frame surface
// is destroyed whatever the write result.
bool MRender::SaveWindowFrame(platform::HWND window, const std::string& pngFile) {
  if (!window || !platform::IsWindow(window) || pngFile.empty()) return false;
  platform::UpdateWindow(window);
  cairo_surface_t* frame = platform::CopyPresentedFrame(window);
  if (!frame) return false;
  const bool ok = cairo_surface_write_to_png(frame, pngFile.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(frame);
  return ok;
}

// Writes an uncompressed 24-bit bottom-up BMP: a 14-byte file header and a 40-byte info header,
// hence pixel data at offset 54. Returns 1 on success, 0 for an invalid canvas or any stream
// failure.
int MRender::SaveBitmapToFile(const Canvas& bmp, const std::wstring& path) {
  if (!bmp.IsValid()) return 0;
  const int w = bmp.Width(), h = bmp.Height();
  // Rows pad to a multiple of 4 bytes: w = 5 gives 15 bytes, rounded to 16.
  const int rowBytes = (w * 3 + 3) & ~3;
  const uint32_t imageSize = static_cast<uint32_t>(rowBytes) * h;
  std::ofstream out(WideToUtf8(path), std::ios::binary | std::ios::trunc);
  if (!out) return 0;
  // Fields go out little-endian byte by byte, whatever the host byte order.
  auto u16 = [&](uint16_t v) { out.put(static_cast<char>(v & 0xFF)).put(static_cast<char>(v >> 8)); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  out.write("BM", 2);
  u32(54 + imageSize);
  u32(0);
  u32(54);
  u32(40);
  u32(static_cast<uint32_t>(w));
  u32(static_cast<uint32_t>(h));  // bottom-up
  // Planes must be 1, then 24 bits per pixel; the zero after it selects no compression.
  u16(1);
  u16(24);
  u32(0);
  u32(imageSize);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  Pixels px(bmp);
  std::vector<char> row(rowBytes, 0);
  // Bottom-up: the canvas's last row is written first.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t p = *px.At(x, y);
      // A cairo ARGB word read as uint32 holds blue in its low byte, so bytes go out blue, green,
      // red. Alpha is dropped and premultiplied colour is written as stored. Padding bytes past
      // w*3 are never written and stay zero.
      row[x * 3 + 0] = static_cast<char>(p & 0xFF);
      row[x * 3 + 1] = static_cast<char>((p >> 8) & 0xFF);
      row[x * 3 + 2] = static_cast<char>((p >> 16) & 0xFF);
    }
    out.write(row.data(), rowBytes);
  }
  return out.good() ? 1 : 0;
}

// A null rectangle draws nothing.
void MRender::FillSolidRect(Canvas& dc, const CRect* r, COLORREF c) {
  if (r) dc.FillRect(*r, ColorRefToArgb(c));
}

void MRender::FillSolidRect(Canvas& dc, int x, int y, int w, int h, COLORREF c) {
  dc.FillRect(CRect(x, y, x + w, y + h), ColorRefToArgb(c));
}

// Only a fully transparent colour is skipped; partly transparent ones still go to FillRect.
void MRender::DrawColor(Canvas& dc, const CRect& r, ARGB c) {
  if (AlphaOf(c) != 0) dc.FillRect(r, c);
}

// Only the low 24 bits are tested: 0x00000000 becomes 0x00000001 and 0xFF000000 becomes
// 0xFF000001; any other value is left alone.
void MRender::CheckAlphaColor(unsigned long& colour) {
  if ((colour & 0xFFFFFF) == 0) colour += 1;
}

void MRender::DrawGradient(Canvas& dc, const CRect& r, ARGB from, ARGB to, bool vertical, int steps) {
  // The two ends' alphas are averaged: 255 and 0 give 127. Zero alpha or an empty rect draws
  // nothing.
  const unsigned alpha = (AlphaOf(from) + AlphaOf(to)) / 2;
  if (alpha == 0 || r.IsRectEmpty()) return;
  // Both ends opaque; the average alpha applies to the whole band.
  const ARGB f = from | 0xFF000000u, t = to | 0xFF000000u;
  // An opaque band is drawn straight into dc. Otherwise the opaque gradient is painted into a
  // scratch canvas the size of r and blended in with the averaged alpha.
  if (alpha >= 255) {
    dc.LinearGradient(r, f, t, vertical);
    return;
  }
  Canvas scratch(r.Width(), r.Height());
  if (!scratch.IsValid()) return;
  scratch.LinearGradient(CRect(0, 0, r.Width(), r.Height()), f, t, vertical);
  dc.Blend(r, scratch, CRect(0, 0, r.Width(), r.Height()), static_cast<int>(alpha));
}

void MRender::DrawVerticalTransition(Canvas& dst, const Canvas& src, const CRect& dr, const CRect& sr, int top,
                                     int bottom) {
  // top and bottom are the fade percents at the first and last rows.
  Transition(dst, src, dr, sr, top, bottom, true);
}

void MRender::DrawHorizontalTransition(Canvas& dst, const Canvas& src, const CRect& dr, const CRect& sr,
                                       int left, int right) {
  // left and right are the fade percents at the first and last columns.
  Transition(dst, src, dr, sr, left, right, false);
}

// Fades src into dst inside an n by n square at rect's bottom-right corner, using the same
// coordinates in both canvases. Alpha falls with distance from the square's top-left pixel: full
// there, zero at distance n and beyond. Example n = 10: i = 3, j = 4 lies 5 away and gets 127; i =
// 6, j = 8 lies 10 away and gets 0.
void MRender::DrawRightBottomTransition(Canvas& dst, const Canvas& src, const CRect& rect, int n, COLORREF) {
  if (n < 1 || rect.IsRectEmpty()) return;
  Pixels d(dst), s(src);
  if (!d.data || !s.data) return;
  const int x0 = rect.right - n, y0 = rect.bottom - n;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const int x = x0 + i, y = y0 + j;
      if (!d.Inside(x, y) || !s.Inside(x, y)) continue;
      const double dist = std::min<double>(n, std::sqrt(double(i) * i + double(j) * j));
      const int a = std::clamp(static_cast<int>(255 - (255.0 / n) * dist), 0, 255);
      *d.At(x, y) = BlendPixel(*d.At(x, y), *s.At(x, y), a);
    }
  }
  cairo_surface_mark_dirty(dst.Surface());
}

void MRender::DrawImageFrame(Canvas& g, const Image* image, const CRect& dst, int sx, int sy, int sw, int sh,
                             int m) {
  // One margin m is used for all four sides of the nine-grid.
  if (image) g.DrawNineGrid(*image, dst, sx, sy, sw, sh, m, m, m, m);
}

void MRender::DrawImageFrameMID(Canvas& g, const Image* image, const CRect& dst, int sx, int sy, int sw, int sh,
                                int l, int t, int r, int b) {
  // Left, top, right and bottom margins are given separately.
  if (image) g.DrawNineGrid(*image, dst, sx, sy, sw, sh, l, t, r, b);
}

// Corner radii are w/(2k) and h/(2k), so a larger k gives tighter corners. Example w = 100, h =
// 40, k = 5: radii 10 and 4 are kept. With w = 400 they are 40 and 4, which differ by more than
// 10, so both become 4. A non-positive size or k draws nothing. The fill comes before the stroke,
// so the outline lies on top.
void MRender::DrawRoundRectange(Canvas& g, float x, float y, float w, float h, float k, ARGB pen, float penWidth,
                                bool fill, ARGB fillColour) {
  if (w <= 0 || h <= 0 || k <= 0) return;
  float rx = w / (2 * k), ry = h / (2 * k);
  if (std::fabs(rx - ry) > 10) rx = ry = std::min(rx, ry);
  g.RoundRectPath(x, y, w, h, rx, ry);
  if (fill) g.FillPath(fillColour, true);
  g.StrokePath(pen, penWidth);
}

// Fills only, with the same radius on both axes and no outline.
void MRender::DrawRoundRectange(Canvas& g, float x, float y, float w, float h, float r, ARGB fill) {
  if (w <= 0 || h <= 0) return;
  g.RoundRectPath(x, y, w, h, r, r);
  g.FillPath(fill);
}

namespace {
// Line height with one pixel of air, rounded the way the text boxes of the
// controls expect.
int LineBox(double lineHeight) {
  // A whole height gets one extra pixel and a fractional one two: 14.0 gives 15, 14.3 gives 16,
  // i.e. ceil plus 1.
  const double fl = std::floor(lineHeight);
  return static_cast<int>(fl) + (lineHeight == fl ? 1 : 2);
}
}  // namespace

// Measures unwrapped text and ignores the format. Multi-line text uses the whole height, a single
// line its line height; the width is rounded up.
CSize MRender::GetTextBounds(const FontSpec& font, const TextFormat&, const std::wstring& text) {
  Canvas probe;
  const TextExtent e = probe.MeasureText(text, font);
  return CSize(static_cast<int>(std::ceil(e.width)), e.lines > 1 ? LineBox(e.height) : LineBox(e.lineHeight));
}

CSize MRender::GetTextBounds(const FontSpec& font, const TextFormat&, int width, const std::wstring& text) {
  Canvas probe;
  // A positive width wraps at that width; otherwise -1 is passed on.
  const TextExtent e = probe.MeasureText(text, font, width > 0 ? width : -1);
  const int H = LineBox(e.lineHeight);
  const int P = LineBox(e.height);
  // Text taller than one line box gets the whole block plus 5, otherwise one line box plus 1.
  // Example lineHeight 14.3, height 28.6: H = 16, P = 30, result 35; a single 14.3 line gives 17.
  return CSize(static_cast<int>(std::ceil(e.width)), H < P ? P + 5 : H + 1);
}

CSize MRender::GetTextBounds(const FontSpec& font, const std::wstring& text) {
  return GetTextBounds(font, TextFormat{}, text);
}

// align 1 centres horizontally, 2 aligns right, any other value leaves x at 0; valign 4 and 8 do
// the same for y. Halves truncate: w 11, tw 4 gives x 3. Content larger than the box gives
// negative offsets.
CPoint MRender::GetOriginPoint(int w, int h, int tw, int th, unsigned align, unsigned valign) {
  int x = 0, y = 0;
  if (align == 1) x = (w - tw) / 2;
  if (align == 2) x = w - tw;
  if (valign == 4) y = (h - th) / 2;
  if (valign == 8) y = h - th;
  return CPoint(x, y);
}

CPoint MRender::GetOriginPoint(const CRect& r, int tw, int th, unsigned align, unsigned valign) {
  const CPoint o = GetOriginPoint(r.Width(), r.Height(), tw, th, align, valign);
  // The rectangle form offsets into r and moves the result 2 pixels further down.
  return CPoint(r.left + o.x, r.top + 2 + o.y);
}

// With DT_CALCRECT nothing is drawn: rect keeps its top-left and takes right and bottom from the
// measured size. The text wraps at the rect's width only with DT_WORDBREAK and no DT_SINGLELINE.
// Null text returns at once and leaves rect unchanged.
void MRender::DrawTextW(Canvas& dc, CRect& rect, const wchar_t* text, COLORREF colour, const FontSpec& font,
                        unsigned format) {
  if (!text) return;
  const std::wstring t(text);
  if (format & DT_CALCRECT) {
    const bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
    const TextExtent e = dc.MeasureText(t, font, wrap ? rect.Width() : -1);
    rect.right = rect.left + static_cast<int>(std::ceil(e.width));
    rect.bottom = rect.top + static_cast<int>(std::ceil(e.height));
    return;
  }
  dc.DrawText(t, rect, font, ColorRefToArgb(colour), FormatFromFlags(format));
}

int MImageList::AddImage(const wchar_t* path, int id, int count) { return InsertImage(-1, path, id, count); }

// Only appending is accepted: index -1 or the current count. An index inside the list returns -1,
// as does a null path or a value outside -1..count. count is raised to at least 1. An entry is
// stored even when the file fails to load; its image is then null and this code sets no frame
// size.
int MImageList::InsertImage(int index, const wchar_t* path, int id, int count) {
  if (!path || index < -1 || index > static_cast<int>(entries_.size())) return -1;
  if (index != -1 && index < static_cast<int>(entries_.size())) return -1;
  ImageListEntry e;
  e.path = path;
  e.id = id;
  e.count = std::max(1, count);
  e.image = Image::FromFile(WideToUtf8(e.path));
  if (e.image) {
    // The image is a horizontal strip of count frames: 96 wide with count 3 gives 32-pixel frames;
    // integer division drops leftover columns.
    e.frameWidth = e.image->Width() / e.count;
    e.frameHeight = e.image->Height();
  }
  entries_.push_back(std::move(e));
  return static_cast<int>(entries_.size()) - 1;
}

void MImageList::DrawItemIcon(Canvas& g, const CRect& rect, int index) { DrawItemIcon(g, rect, index, 0); }

void MImageList::DrawItemIcon(Canvas& g, const CRect& rect, int index, int frame) {
  const ImageListEntry* e = GetItemImageData(index);
  if (!e || !e->image || e->frameWidth <= 0) return;
  // Out-of-range frames draw the first or last frame. Entries with no image or a zero frame width
  // draw nothing.
  frame = std::clamp(frame, 0, e->count - 1);
  g.DrawImage(*e->image, rect, frame * e->frameWidth, 0, e->frameWidth, e->frameHeight);
}

// The pointer points into entries_; a later insert can invalidate it, since push_back may
// reallocate.
const ImageListEntry* MImageList::GetItemImageData(int index) const {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return nullptr;
  return &entries_[index];
}

// When ids repeat, the first matching entry is returned.
const ImageListEntry* MImageList::GetImageDataByID(int id) const {
  for (auto& e : entries_)
    if (e.id == id) return &e;
  return nullptr;
}

// An unknown index gives an empty string, as does an unknown id below.
std::wstring MImageList::GetImagePath(int index) const {
  const ImageListEntry* e = GetItemImageData(index);
  return e ? e->path : L"";
}

std::wstring MImageList::GetImagePathByID(int id) const {
  const ImageListEntry* e = GetImageDataByID(id);
  return e ? e->path : L"";
}

}  // namespace kelvo
