#pragma once
// Text that is edited: one Pango layout kept between paints, with the
// mapping between points and byte offsets, cursor rectangles and the
// selection painted in its own colours. Text is UTF-8; every offset handed
// out lies on a cursor position, never inside a character or a cluster.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/platform/gfx/canvas.h"

typedef struct _PangoLayout PangoLayout;

namespace kelvo {

// Per byte offset 0..size of a UTF-8 text: where the caret may stand and
// where words begin and end.
enum : uint8_t { kBreakCursor = 1, kBreakWordStart = 2, kBreakWordEnd = 4 };
std::vector<uint8_t> ComputeTextBreaks(const std::string& utf8);

class TextLayout {
 public:
  TextLayout();
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // Lays the text out again only when something changed. wrapWidth <= 0
  // means one line per paragraph. Invalid UTF-8 is shown replaced.
  void Set(const std::string& utf8, const FontSpec& font, int wrapWidth, TextAlign align);
  const std::string& Text() const { return text_; }

  // Logical size of the whole text, in pixels.
  CSize Size() const;
  int LineHeight() const;
  int LineCount() const;
  // Byte offset nearest to the point (layout coordinates).
  int IndexAt(int x, int y) const;
  // The caret at a byte offset: a one-pixel-wide rectangle of line height.
  CRect CursorRect(int index) const;
  // First and end byte offset of the line holding index.
  void LineBounds(int index, int* start, int* end) const;

  // Paints the layout with its top-left at (x, y); the bytes selStart to
  // selEnd get the selection fill and text colour.
  void Draw(Canvas& dc, int x, int y, ARGB colour, int selStart = 0, int selEnd = 0, ARGB selFill = 0,
            ARGB selText = 0) const;

 private:
  PangoLayout* layout_ = nullptr;
  std::string text_;
  FontSpec font_;
  int wrap_ = -2;
  TextAlign align_ = TextAlign::Near;
};

}  // namespace kelvo
