#pragma once
// Small helpers the program's dialogs share: controls made by class name
// (null while a class is not available), numbered texts, placing and
// showing controls that may be missing.
#include <string>

#include "app/language.h"
#include "kelvo/control.h"
#include "kelvo/window.h"

namespace brumkey::ui {

using kelvo::CRect;
using kelvo::MControl;
using kelvo::MControlFont;

// Language string n; its number when the file has no text for it, so a
// control never shows nothing where a text belongs.
std::wstring Str(int n);

// Creates a control of `className` with an empty rectangle (UISize places
// it). Null when the toolkit has no such class.
MControl* Make(kelvo::MDialog& dlg, const wchar_t* className, unsigned id, const std::wstring& title = L"",
               bool visible = true);
MControlFont* AsFont(MControl* c);

void SetText(MControl* c, const std::wstring& text);
std::wstring GetText(MControl* c);
void SetImage(MControl* c, const wchar_t* file, int frames);
void SetTip(MControl* c, const std::wstring& text);
void Place(MControl* c, CRect rect);
void Show(MControl* c, bool visible);
bool Visible(MControl* c);

// A rectangle of width w and height h centred horizontally in [left, right).
CRect CentredH(int left, int right, int y, int w, int h);
// The pages' lists in the one look (rows, icon, colours); `editable` lists
// also rename a row in place.
void StyleList(MControl* list, bool editable);

}  // namespace brumkey::ui
