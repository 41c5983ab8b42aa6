/*
 * Reads keyboard layout XML files from the source tree into key lists, loads them into a keyboard
 * view, and hosts one control in a headless test dialog. Tests drive that control by calling the
 * paint manager's mouse handlers directly. LoadLayout produces the Layout that FillKeys consumes.
 * ControlHost builds its dialog in the constructor and destroys it in the destructor.
 */
#include "tests/ui/controls/kbd_test_util.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace kelvo::testing {
namespace pf = kelvo::platform;

namespace {
// A lead byte of 0xE0 or more takes two continuation bytes and one of 0xC0 or more takes one. Any
// other byte, or a lead byte cut off by the end of the string, is widened as it is. For example,
// C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
std::wstring Wide(const char* s) {
  // Layout texts are ASCII apart from a few legends; widen byte by byte
  // after decoding UTF-8 two- and three-byte forms.
  std::wstring out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    unsigned c = *p++;
    if (c >= 0xE0 && p[0] && p[1]) {
      c = ((c & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F);
      p += 2;
    } else if (c >= 0xC0 && p[0]) {
      c = ((c & 0x1F) << 6) | (p[0] & 0x3F);
      p += 1;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}
}  // namespace

Layout LoadLayout(const std::string& name) {
  Layout l;
  const std::string path = std::string(BRUMKEY_TEST_SOURCE_DIR) + "/data/layouts/" + name + ".xml";
  pugi::xml_document doc;
  // A file that is missing or fails to parse gives a Layout with no keys and zero size.
  if (!doc.load_file(path.c_str())) return l;
  const pugi::xml_node kb = doc.child("device.info").child("Keyboard");
  l.image = L"keyboard/" + Wide(kb.attribute("image").as_string());
  l.width = kb.attribute("width").as_int();
  l.height = kb.attribute("height").as_int();
  for (pugi::xml_node k : kb.child("KeyItems").children("key")) {
    int x = 0, y = 0, w = 0, h = 0;
    // rect has the form "x#y#w#h"; a key whose rect does not yield four numbers, a missing rect
    // included, is skipped.
    if (std::sscanf(k.attribute("rect").as_string(), "%d#%d#%d#%d", &x, &y, &w, &h) != 4) continue;
    LayoutKey key;
    // Base 0 accepts hex with 0x as well as decimal; a missing code gives 0.
    key.code = std::strtoul(k.attribute("code").as_string(), nullptr, 0);
    key.name = Wide(k.attribute("name").as_string());
    key.desc = Wide(k.attribute("desc").as_string());
    // Width and height become the right and bottom edges.
    key.rect = CRect(x, y, x + w, y + h);
    l.keys.push_back(key);
  }
  return l;
}

std::vector<std::string> ShippedLayouts() {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overload yields an empty list instead of throwing when the folder is missing.
  for (const auto& e : std::filesystem::directory_iterator(std::string(BRUMKEY_TEST_SOURCE_DIR) + "/data/layouts", ec))
    if (e.path().extension() == ".xml") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

void FillKeys(KeyboardCtrl& view, const Layout& layout) {
  view.SetKeyboardImage(layout.image);
  view.SetWidthAndHeight(layout.width, layout.height);
  view.SetControlRect(view.GetRect());
  for (const LayoutKey& k : layout.keys) view.AddKeyItem(k.name.c_str(), k.desc.c_str(), k.code, k.rect, L"");
}

int ColourDiff(ARGB a, ARGB b) {
  int d = 0;
  // The largest difference over the four 8-bit channels: 0xFF102030 against 0xFF102838 gives 8.
  for (int s = 0; s < 32; s += 8)
    d = std::max(d, std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)));
  return d;
}

ControlHost::ControlHost(const wchar_t* className, CRect rect, CSize window, CPoint origin) : size_(window) {
  // Captures by reference and runs during Open below, while the constructor's arguments are still
  // alive. When the paint manager cannot make the class directly, a panel filling the client makes
  // it; control_ stays null if both fail.
  dlg_.build = [&](TestDialog& d, CRect client) {
    control_ = d.GetPaintManager().CreateControl(&d, className, 1, rect, L"", 1, 1);
    if (control_) return;
    // Classes made only inside a panel.
    auto* panel = d.Add<MPanel>(100, client, 1);
    panel->SetManager(&d.GetPaintManager());
    control_ = panel->CreateControl(className, 1, rect, L"", 1, 1);
  };
  dlg_.Open(CRect(origin.x, origin.y, origin.x + window.cx, origin.y + window.cy));
}

ControlHost::~ControlHost() { dlg_.DestroyWindow(); }

Canvas ControlHost::Render() {
  Canvas c(size_.cx, size_.cy);
  pm().RenderTo(c, CRect(0, 0, size_.cx, size_.cy));
  return c;
}

void ControlHost::Move(CPoint pt, unsigned flags) { pm().OnMouseMove(flags, pt); }

void ControlHost::Click(CPoint pt) {
  Move(pt);
  // The press carries MK_LBUTTON; the release carries no buttons.
  pm().OnLButtonDown(pf::MK_LBUTTON, pt);
  pm().OnLButtonUp(0, pt);
}

void ControlHost::RightDrag(const std::vector<CPoint>& path) {
  // An empty path sends nothing. Otherwise, between the press and the release, every point, the
  // first included, becomes a move with the right button held.
  if (path.empty()) return;
  Move(path.front());
  pm().OnRButtonDown(pf::MK_RBUTTON, path.front());
  for (const CPoint& p : path) Move(p, pf::MK_RBUTTON);
  pm().OnRButtonUp(0, path.back());
}

}  // namespace kelvo::testing
