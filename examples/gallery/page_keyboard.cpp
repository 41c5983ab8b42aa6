// The keyboard controls: the keyboard view with each shipped layout in
// each of its modes, and the key function picker.
#include <pugixml.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "examples/gallery/gallery.h"
#include "kelvo/controls/key_func_control.h"
#include "kelvo/controls/keyboard_ctrl.h"
#include "kelvo/manager.h"

namespace gallery {
namespace {

using namespace kelvo;

// One key read from a layout file. The rectangle is in the layout's own pixels, from x, y, width
// and height.
struct Key {
  unsigned long code;
  std::wstring name, desc;
  CRect rect;
};
// A layout that failed to load keeps zero sizes and no keys, and Views treats that as nothing to
// show.
struct Layout {
  std::wstring image;
  int width = 0, height = 0;
  std::vector<Key> keys;
};

// Decodes UTF-8 into wide characters. Lead bytes from 0xE0 take three bytes and those from 0xC0
// take two; every other byte is copied unchanged. For "ç" (C3 A7): (0x03 << 6) | 0x27 = 0xE7.
std::wstring Widen(const char* s) {
  std::wstring out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    unsigned c = *p++;
    // A sequence cut short by the terminator does not read past it: the lead byte is passed
    // through as its own character.
    if (c >= 0xE0 && p[0] && p[1]) {
      c = ((c & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F);
      p += 2;
    } else if (c >= 0xC0 && p[0]) {
      c = ((c & 0x1F) << 6) | (p[0] & 0x3F);
      ++p;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

// The layout file the program ships in its layouts folder.
Layout Load(const wchar_t* model) {
  Layout l;
  pugi::xml_document doc;
  // If the file cannot be opened or parsed, an empty layout is returned.
  if (!doc.load_file(Manager::ProgramPath(std::wstring(L"layouts/") + model + L".xml").c_str())) return l;
  const pugi::xml_node kb = doc.child("device.info").child("Keyboard");
  // The image name from the file is made relative to the keyboard folder.
  l.image = L"keyboard/" + Widen(kb.attribute("image").as_string());
  l.width = kb.attribute("width").as_int();
  l.height = kb.attribute("height").as_int();
  for (pugi::xml_node k : kb.child("KeyItems").children("key")) {
    int x = 0, y = 0, w = 0, h = 0;
    // The rect attribute has the form "x#y#w#h". A key whose rect does not parse into all four
    // numbers is dropped, and "10#20#40#40" becomes CRect(10, 20, 50, 60).
    if (std::sscanf(k.attribute("rect").as_string(), "%d#%d#%d#%d", &x, &y, &w, &h) != 4) continue;
    // strtoul with base 0 accepts a decimal code, a 0x hex code, or a leading-0 octal code.
    l.keys.push_back({std::strtoul(k.attribute("code").as_string(), nullptr, 0), Widen(k.attribute("name").as_string()),
                      Widen(k.attribute("desc").as_string()), CRect(x, y, x + w, y + h)});
  }
  return l;
}

KeyboardCtrl* View(Builder& b, const Layout& l, const wchar_t* caption, int mode) {
  // The cell is 2 px wider than the keyboard picture.
  auto* v = b.MakeAs<KeyboardCtrl>(L"KeyboardCtrl", b.Cell(caption, l.width + 2));
  if (!v) return nullptr;
  v->SetKeyboardImage(l.image);
  v->SetWidthAndHeight(l.width, l.height);
  // The control is given its own rectangle, taken after MakeAs placed it in the cell.
  v->SetControlRect(v->GetRect());
  for (const Key& k : l.keys) v->AddKeyItem(k.name.c_str(), k.desc.c_str(), k.code, k.rect, L"");
  // The mode is set only after all keys are added.
  v->SetKeyboardCtrlMode(mode);
  return v;
}

// A rainbow across the keyboard from left to right.
COLORREF Hue(int x, int width) {
  // h runs from 0 to 6 across the width, i picks one of six colour sectors, and f is the fraction
  // within the sector scaled to 0–254. At x = width / 4: h = 1.5, i = 1, f = 127, which gives
  // RGB(128, 255, 0).
  const double h = 6.0 * x / std::max(1, width);
  const int i = static_cast<int>(h) % 6;
  const unsigned f = static_cast<unsigned>((h - static_cast<int>(h)) * 255);
  const unsigned rgb[6][3] = {{255, f, 0}, {255 - f, 255, 0}, {0, 255, f}, {0, 255 - f, 255}, {f, 0, 255}, {255, 0, 255 - f}};
  return RGB(rgb[i][0], rgb[i][1], rgb[i][2]);
}

void Views(Builder& b, const wchar_t* model, bool allModes) {
  const Layout l = Load(model);
  // A layout without keys adds no row at all; the row is as tall as the keyboard picture.
  if (l.keys.empty() || !b.Row(L"KeyboardCtrl", l.height)) return;
  const std::wstring m = model;
  // Picking keys: two checked, one selected, one hovered.
  if (auto* v = View(b, l, (m + L" — picking keys (101): two checked, one selected, one hovered").c_str(), 101)) {
    const auto items = v->GetKeyItems();
    v->SetKeyCheck(items[22]->code, 1);
    v->SetKeyCheck(items[23]->code, 1);
    v->SetSelectItem(60);
    v->OnMouseMove(0, v->KeyWindowRect(*items[45]).CenterPoint());
  }
  if (auto* v = View(b, l, (m + L" — custom colours (103)").c_str(), 103))
    for (const KEY_INFO* k : v->GetKeyItems()) v->SetKeyColor(k->code, Hue(k->rect.left, l.width));
  // Preview of a light effect: a wave of brightness sweeping across.
  if (auto* v = View(b, l, (m + L" — light preview (102), animated on the tick").c_str(), 102)) {
    const auto items = v->GetKeyItems();
    // The buffer is 24 frames of one brightness byte per key, stored frame after frame, so entry
    // [f * n + i] is key i in frame f.
    const int n = static_cast<int>(items.size()), frames = 24;
    std::vector<unsigned char> data(static_cast<size_t>(n) * frames);
    for (int f = 0; f < frames; ++f)
      for (int i = 0; i < n; ++i) {
        // The phase is the key's horizontal position scaled to 0–23, shifted by the frame number.
        // The brightness 255 − phase × 10 therefore runs from 255 down to 25, and the wave moves
        // one step per frame.
        const int phase = (items[i]->rect.left * frames / std::max(1, l.width) + f) % frames;
        data[static_cast<size_t>(f) * n + i] = static_cast<unsigned char>(255 - phase * 10);
      }
    v->SetLightModeData(data.data(), static_cast<int>(data.size()));
    v->SetLightSpeed(2);
  }
  // With allModes false (K201), only the first three views are built.
  if (!allModes) return;
  if (auto* v = View(b, l, (m + L" — music (104)").c_str(), 104))
    for (const KEY_INFO* k : v->GetKeyItems())
      v->SetKeyColor(k->code, k->rect.top > l.height / 2 ? RGB(0x35, 0xC2, 0x7F) : RGB(0xFD, 0xA8, 0x10));
  View(b, l, (m + L" — no picture (100): black caps with their names").c_str(), 100);
}

void BuildK100(Builder& b) { Views(b, L"K100", true); }

void BuildK201(Builder& b) {
  Views(b, L"K201", false);
  // The row height and the cell width both come from the picker's fixed content size.
  if (b.Row(L"KeyFuncControl", KeyFuncControl::ContentSize().cy)) {
    const CSize size = KeyFuncControl::ContentSize();
    const CRect r = b.Cell(L"Enter assigned (checked), Q hovered", size.cx);
    if (!r.IsRectEmpty()) {
      // A class the panels make: built by hand here.
      auto* picker = new KeyFuncControl(&b.Dialog(), b.NextId(), r, 1);
      b.Dialog().GetPaintManager().AddControl(1, picker);
      picker->SetFont(nullptr, 10, 0);
      picker->SetTextColor(0xFFFFFFFF);
      picker->SetImage(L"img_customkey.png", 4);
      // The items must exist before SetItemDesc and the check calls, which address items by their
      // data values.
      picker->InitItemInfo();
      picker->SetItemDesc(238, L"Play/Pause");
      // The item with data 40 is checked.
      picker->SetItemCheckByItemData(40, 0, 0);
      // The item whose data is 20 is found by a scan, and the pointer is placed on the centre of
      // its rectangle in window coordinates.
      for (int i = 0; i < picker->GetItemCount(); ++i)
        if (picker->GetItem(i).itemData == 20) picker->OnMouseMove(0, picker->ItemWindowRect(i).CenterPoint());
    }
  }
}

// Two pages come from one file, each with its own key and its own Build function.
const PageRegistration kK100({"keyboard-k100", L"Keyboard view: K100", 60, &BuildK100});
const PageRegistration kK201({"keyboard-k201", L"Keyboard view: K201, and the key function picker", 61, &BuildK201});

}  // namespace
}  // namespace gallery
