// Edited text through Pango: one layout per editor, re-laid only when its
// text, font, width or alignment changed.
#include "ui/platform/gfx/text_layout.h"

#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/platform/gfx/pango_font.h"

namespace kelvo {
namespace {

// Returns s unchanged when it is already valid UTF-8; otherwise it returns GLib's repaired copy,
// which can differ from s in length, and frees the GLib buffer.
std::string MakeValid(const std::string& s) {
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
  gchar* v = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  std::string out(v);
  g_free(v);
  return out;
}

// Splits a 0xAARRGGBB value into cairo's 0..1 channels; for example, 0x80FF0000 gives red 1.0,
// green and blue 0.0, and alpha 128/255.
void SetSource(cairo_t* cr, ARGB c) {
  cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                        (c >> 24) / 255.0);
}

}  // namespace

// The flags are indexed by byte offset into raw, not by character. For "aé" (three bytes), Pango
// reports two characters and three attribute slots, which land on offsets 0, 1 and 3. Offset 2,
// inside the two-byte é, keeps flag 0. The extra entry covers the offset after the last byte.
std::vector<uint8_t> ComputeTextBreaks(const std::string& raw) {
  const std::string text = MakeValid(raw);
  std::vector<uint8_t> out(raw.size() + 1, 0);
  const glong chars = g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
  // Pango fills one attribute per character plus one for the end of the text, so the array needs
  // chars + 1 entries.
  std::vector<PangoLogAttr> attrs(static_cast<size_t>(chars) + 1);
  pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_get_default(), attrs.data(),
                      static_cast<int>(attrs.size()));
  // Once repair has changed the length, byte offsets in text no longer match those in raw, so none
  // of Pango's flags can be copied across.
  if (text.size() != raw.size()) {
    // Replaced bytes: only the two ends are safe places.
    out.front() = out.back() = kBreakCursor;
    return out;
  }
  const char* p = text.data();
  // p walks the text one UTF-8 character at a time in step with attrs[i]. On the last pass (i ==
  // chars) it sits at the end of the text and is not advanced.
  for (glong i = 0; i <= chars; ++i) {
    const size_t off = static_cast<size_t>(p - text.data());
    uint8_t f = 0;
    if (attrs[i].is_cursor_position) f |= kBreakCursor;
    if (attrs[i].is_word_start) f |= kBreakWordStart;
    if (attrs[i].is_word_end) f |= kBreakWordEnd;
    out[off] = f;
    if (i < chars) p = g_utf8_next_char(p);
  }
  // Both ends of the text are caret positions, whatever Pango reported.
  out.front() |= kBreakCursor;
  out.back() |= kBreakCursor;
  return out;
}

TextLayout::TextLayout() : layout_(pango_layout_new(ThreadPangoContext())) {}

TextLayout::~TextLayout() {
  if (layout_) g_object_unref(layout_);
}

void TextLayout::Set(const std::string& utf8, const FontSpec& font, int wrapWidth, TextAlign align) {
  // Every width of zero or less becomes -1, so 0 and -5 compare equal against wrap_.
  const int wrap = wrapWidth > 0 ? wrapWidth : -1;
  // wrap_ starts at -2, a value wrap can never take. The first call therefore counts as a font
  // change and sets font, width and alignment, even for a default FontSpec.
  const bool fontChanged = font.face != font_.face || font.sizePx != font_.sizePx || font.style != font_.style ||
                           wrap_ == -2;
  if (!fontChanged && utf8 == text_ && wrap == wrap_ && align == align_) return;
  if (fontChanged) {
    SetLayoutFont(layout_, font);
    font_ = font;
  }
  // text_ keeps the caller's string exactly as given, while the layout receives the repaired copy.
  if (utf8 != text_) {
    text_ = utf8;
    const std::string valid = MakeValid(utf8);
    pango_layout_set_text(layout_, valid.data(), static_cast<int>(valid.size()));
  }
  if (wrap != wrap_) {
    // Pango widths are in Pango units, so 200 px becomes 200 * PANGO_SCALE. Word-char wrapping
    // breaks inside a word only when that word alone is wider than the line.
    pango_layout_set_width(layout_, wrap > 0 ? wrap * PANGO_SCALE : -1);
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    wrap_ = wrap;
  }
  align_ = align;
  pango_layout_set_alignment(layout_, align == TextAlign::Center ? PANGO_ALIGN_CENTER
                                      : align == TextAlign::Far  ? PANGO_ALIGN_RIGHT
                                                                 : PANGO_ALIGN_LEFT);
}

CSize TextLayout::Size() const {
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout_, nullptr, &logical);
  // The left offset is included so that centred or right-aligned text reports its extent from the
  // layout's origin. Empty text reports width 0, but its height still comes from the layout.
  return CSize(text_.empty() ? 0 : logical.x + logical.width, logical.height);
}

int TextLayout::LineHeight() const {
  // Measured on the first line only, rounded up to whole pixels, and never less than 1.
  PangoLayoutIter* it = pango_layout_get_iter(layout_);
  PangoRectangle logical;
  pango_layout_iter_get_line_extents(it, nullptr, &logical);
  pango_layout_iter_free(it);
  return std::max(1, PANGO_PIXELS_CEIL(logical.height));
}

int TextLayout::LineCount() const { return std::max(1, pango_layout_get_line_count(layout_)); }

// xy_to_index gives the byte index of the cluster under the point. It also returns, in trailing,
// how many characters past that cluster's start the point falls; a value above 0 means the right
// half was hit.
int TextLayout::IndexAt(int x, int y) const {
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(layout_, x * PANGO_SCALE, y * PANGO_SCALE, &index, &trailing);
  const char* base = pango_layout_get_text(layout_);
  const int len = static_cast<int>(strlen(base));
  index = std::clamp(index, 0, len);
  if (trailing > 0) {
    // Past the middle of a cluster: the caret goes after all of it.
    int line = 0, lx = 0;
    pango_layout_index_to_line_x(layout_, index, 0, &line, &lx);
    int newIndex = index, newTrailing = 0;
    // This takes one visual step to the right from the cluster's start. Pango reports leaving
    // either end of the text as -1 or G_MAXINT, which the check below rejects.
    pango_layout_move_cursor_visually(layout_, TRUE, index, 0, 1, &newIndex, &newTrailing);
    // newTrailing counts characters past newIndex, and the loop walks that many UTF-8 characters
    // forward, stopping at the end of the text.
    if (newIndex >= 0 && newIndex < G_MAXINT) {
      while (newTrailing-- > 0 && newIndex < len) newIndex = static_cast<int>(g_utf8_next_char(base + newIndex) - base);
      // Never jump to the next line for a click at the end of this one.
      int nline = 0, nx = 0;
      pango_layout_index_to_line_x(layout_, newIndex, 0, &nline, &nx);
      // A step across a wrap would put the caret at the start of the next line. Such a step is
      // dropped, and the caret stays before the cluster, unless it reached the very end of the
      // text.
      if (nline == line || newIndex == len) index = newIndex;
    }
  }
  return std::clamp(index, 0, len);
}

// Only the strong cursor is used, with the index clamped into the text.
CRect TextLayout::CursorRect(int index) const {
  const int len = static_cast<int>(strlen(pango_layout_get_text(layout_)));
  PangoRectangle strong;
  pango_layout_get_cursor_pos(layout_, std::clamp(index, 0, len), &strong, nullptr);
  const int x = PANGO_PIXELS(strong.x), y = PANGO_PIXELS(strong.y);
  return CRect(x, y, x + 1, y + std::max(1, PANGO_PIXELS(strong.height)));
}

// When Pango has no line for the index, the whole text counts as one line.
void TextLayout::LineBounds(int index, int* start, int* end) const {
  const int len = static_cast<int>(strlen(pango_layout_get_text(layout_)));
  int line = 0, x = 0;
  pango_layout_index_to_line_x(layout_, std::clamp(index, 0, len), 0, &line, &x);
  PangoLayoutLine* l = pango_layout_get_line_readonly(layout_, line);
  if (!l) {
    *start = 0;
    *end = len;
    return;
  }
  *start = l->start_index;
  int e = l->start_index + l->length;
  // A wrapped line ends before the space it broke at, so End lands on the
  // line the caret is on.
  const char* base = pango_layout_get_text(layout_);
  if (line + 1 < pango_layout_get_line_count(layout_) && e > *start && base[e - 1] == ' ') --e;
  *end = std::clamp(e, *start, len);
}

void TextLayout::Draw(Canvas& dc, int x, int y, ARGB colour, int selStart, int selEnd, ARGB selFill,
                      ARGB selText) const {
  cairo_t* cr = dc.Context();
  if (!cr) return;
  cairo_save(cr);
  // As labels draw: no pango_cairo_update_layout. The context is the one
  // every kept label layout shares, and updating it from a canvas would
  // have them all laid out anew at their next draw.
  SetSource(cr, colour);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout_);
  // A reversed selection is normalised, and an empty one paints nothing beyond the plain text.
  if (selEnd < selStart) std::swap(selStart, selEnd);
  if (selEnd > selStart) {
    // Each line's part of the selection: filled, then the layout again in
    // the selected colour clipped to it.
    cairo_new_path(cr);
    PangoLayoutIter* it = pango_layout_get_iter(layout_);
    do {
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
      const int ls = line->start_index, le = line->start_index + line->length;
      // The selection is intersected with this line's byte range [ls, le); a line outside it gets
      // e <= s and adds no rectangles.
      const int s = std::max(ls, selStart), e = std::min(le, selEnd);
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      int* ranges = nullptr;
      int n = 0;
      if (e > s) pango_layout_line_get_x_ranges(line, s, e, &ranges, &n);
      for (int i = 0; i < n; ++i) {
        // The x ranges come as start/end pairs in Pango units, relative to the layout. They are
        // offset by x and widened outward to whole pixels, so the fill covers partly covered
        // pixels at both edges.
        const double x0 = x + ranges[2 * i] / static_cast<double>(PANGO_SCALE);
        const double x1 = x + ranges[2 * i + 1] / static_cast<double>(PANGO_SCALE);
        cairo_rectangle(cr, std::floor(x0), y + logical.y / static_cast<double>(PANGO_SCALE),
                        std::ceil(x1) - std::floor(x0), logical.height / static_cast<double>(PANGO_SCALE));
      }
      g_free(ranges);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    // The rectangles of every line form one path, so a single clip, fill and second text pass
    // cover the whole selection. cairo_restore removes the clip afterwards.
    cairo_clip(cr);
    SetSource(cr, selFill);
    cairo_paint(cr);
    SetSource(cr, selText);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout_);
  }
  cairo_restore(cr);
}

}  // namespace kelvo
