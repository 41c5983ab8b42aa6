#pragma once
// What the public interface says about drawing: the canvas and images are
// opaque here (the drawing layer is private to the toolkit), fonts and text
// formats are plain values.
#include <memory>
#include <string>

namespace kelvo {

class Canvas;
class Image;
using ImagePtr = std::shared_ptr<Image>;

struct FontSpec {
  std::wstring face = L"Arial";
  int sizePx = 14;
  int style = 0;  // bit 1 bold, 2 italic, 4 underline, 8 strike-out
};

enum FontStyleBits { kFontRegular = 0, kFontBold = 1, kFontItalic = 2, kFontUnderline = 4, kFontStrikeout = 8 };

enum class TextAlign { Near = 0, Center = 1, Far = 2 };

struct TextFormat {
  TextAlign align = TextAlign::Near;
  TextAlign lineAlign = TextAlign::Near;
  bool wrap = false;
  bool ellipsis = false;
};

struct TextExtent {
  double width = 0;       // logical width of the widest line
  double height = 0;      // logical height of all lines
  double lineHeight = 0;  // height of one line of the font
  int lines = 0;
};

}  // namespace kelvo
