#pragma once
// kelvo-gallery pages. Each page_<family>.cpp registers one page at load
// time with a GalleryPage; main.cpp stacks the pages in one scrollable
// window or writes one PNG per page. A page builds rows: a row names one
// control class and holds cells, each a control in one of its states with
// a caption under it.
#include <functional>
#include <string>
#include <vector>

#include "kelvo/control.h"
#include "kelvo/window.h"

namespace gallery {

using kelvo::CPoint;
using kelvo::CRect;
using kelvo::MControl;

// The look every page shares.
constexpr kelvo::ARGB kText = 0xFFE6E9EF;
constexpr kelvo::ARGB kSubtle = 0xFF8A94A6;
constexpr kelvo::COLORREF kCard = kelvo::RGB(0x18, 0x1D, 0x26);
constexpr kelvo::ARGB kCardBorder = 0xFF2C3444;
constexpr kelvo::COLORREF kAccent = kelvo::RGB(0x3D, 0x8B, 0xFF);

class Builder {
 public:
  Builder(kelvo::MDialog& dialog, int top, int width, const std::wstring& onlyClass);

  // Starts a row for a class; false when --class asks for another one (the
  // row's cells are then skipped: Cell returns an empty rect).
  bool Row(const wchar_t* className, int height);
  // The next cell of the current row, `width` wide, with its caption.
  CRect Cell(const wchar_t* caption, int width);
  // Creates a control by class name through the window's factory.
  MControl* Make(const wchar_t* className, CRect rect, const wchar_t* title = L"", unsigned id = 0);
  template <class T>
  T* MakeAs(const wchar_t* className, CRect rect, const wchar_t* title = L"", unsigned id = 0) {
    return static_cast<T*>(Make(className, rect, title, id));
  }
  // Takes over a control built by hand (classes no factory list names).
  template <class T, class... A>
  T* Adopt(CRect rect, const wchar_t* title, A&&... args) {
    auto* c = new T(&dialog_, NextId(), rect, title, std::forward<A>(args)...);
    dialog_.GetPaintManager().AddControl(1, c);
    made_.push_back(c);
    return c;
  }
  // A plain label (MText).
  MControl* Label(CRect rect, const wchar_t* text, int size, kelvo::ARGB colour, int style = 0);

  // Shows a state by feeding the control the input that leads to it.
  static void Hover(MControl* c);
  static void Press(MControl* c);
  // The window has one focus: the page's focused control is chosen last,
  // after every Press above has moved the focus around.
  void Focus(MControl* c) { focus_ = c; }

  kelvo::MDialog& Dialog() { return dialog_; }
  unsigned NextId() { return nextId_++; }
  int Bottom() const;
  int Width() const { return width_; }
  bool ShowsAnything() const { return rows_ > 0; }
  // Ends the page: draws its card behind the rows; returns its height.
  int Finish();

 private:
  kelvo::MDialog& dialog_;
  int top_;
  int width_;
  std::wstring only_;
  int y_;
  int rowTop_ = 0;
  int rowHeight_ = 0;
  int x_ = 0;
  bool rowOn_ = false;
  int rows_ = 0;
  unsigned nextId_;
  std::vector<MControl*> made_;
  MControl* focus_ = nullptr;
  static unsigned idBase_;
};

struct Page {
  std::string name;    // in file names: FILE with "-<name>" before the extension
  std::wstring title;  // heading of the page
  int order = 100;
  std::function<void(Builder&)> build;
};

std::vector<Page>& Pages();

struct PageRegistration {
  explicit PageRegistration(Page page) { Pages().push_back(std::move(page)); }
};

}  // namespace gallery
