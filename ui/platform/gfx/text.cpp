// Text through Pango; faces resolve through fontconfig, so "Arial" finds its
// metric-compatible free face.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <atomic>
#include <list>
#include <set>
#include <unordered_map>

#include "ui/platform/gfx/canvas.h"
#include "ui/platform/gfx/pango_font.h"
#include "ui/platform/common/wide.h"

namespace kelvo {

// Made once per thread on first use and released at thread exit by Holder's destructor. Every
// layout built from this context shares these font options, so measuring and drawing agree.
PangoContext* ThreadPangoContext() {
  thread_local struct Holder {
    PangoContext* ctx = nullptr;
    ~Holder() {
      if (ctx) g_object_unref(ctx);
    }
  } holder;
  if (!holder.ctx) {
    holder.ctx = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(holder.ctx, fo);
    cairo_font_options_destroy(fo);
  }
  return holder.ctx;
}

void SetLayoutFont(PangoLayout* layout, const FontSpec& font) {
  PangoFontDescription* d = pango_font_description_new();
  const std::string face = WideToUtf8(font.face);
  pango_font_description_set_family(d, face.c_str());
  // An absolute pixel size in Pango units; sizes below 1 become 1.
  pango_font_description_set_absolute_size(d, std::max(1, font.sizePx) * PANGO_SCALE);
  pango_font_description_set_weight(d, (font.style & kFontBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, (font.style & kFontItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  // Clearing the attributes matters when a layout is given a font again: an earlier underline
  // would otherwise stay.
  if (!(font.style & (kFontUnderline | kFontStrikeout))) {
    pango_layout_set_attributes(layout, nullptr);
    return;
  }
  PangoAttrList* attrs = pango_attr_list_new();
  if (font.style & kFontUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font.style & kFontStrikeout) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout, attrs);
  // The layout keeps its own reference to the list.
  pango_attr_list_unref(attrs);
}

namespace {

// Serialises the fontconfig calls in AddPrivateFontFile and HasFontFamily.
std::mutex g_fontMu;

PangoLayout* MakeLayout(PangoContext* ctx, const std::wstring& text, const FontSpec& font, int wrapWidth,
                        const TextFormat* fmt) {
  PangoLayout* layout = pango_layout_new(ctx);
  const std::string utf8 = WideToUtf8(text);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  SetLayoutFont(layout, font);
  // Only a positive width limits the line. Words wrap at word boundaries and fall back to
  // characters when one word is wider than the width.
  if (wrapWidth > 0) {
    pango_layout_set_width(layout, wrapWidth * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  if (fmt) {
    pango_layout_set_alignment(layout, fmt->align == TextAlign::Center ? PANGO_ALIGN_CENTER
                                       : fmt->align == TextAlign::Far  ? PANGO_ALIGN_RIGHT
                                                                       : PANGO_ALIGN_LEFT);
    // Ellipsis needs a width. A height of -1 keeps unwrapped text to a single line ending in an
    // ellipsis.
    if (fmt->ellipsis && wrapWidth > 0) {
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
      if (!fmt->wrap) pango_layout_set_height(layout, -1);
    }
  }
  return layout;
}

// Layouts already made on this thread, reused while text, font, width and
// format are unchanged: making one costs far more than drawing it. A font
// added to the process empties every thread's cache.
std::atomic<unsigned> g_fontGeneration{0};

// Holds every input MakeLayout uses. Without a format, align and flags are -1, so measuring
// layouts never share an entry with drawing ones.
struct LayoutKey {
  std::wstring text;
  std::wstring face;
  int sizePx, style, width, align, flags;
  bool operator==(const LayoutKey&) const = default;
};

struct LayoutKeyHash {
  size_t operator()(const LayoutKey& k) const {
    size_t h = std::hash<std::wstring>()(k.text) ^ (std::hash<std::wstring>()(k.face) * 31);
    for (int v : {k.sizePx, k.style, k.width, k.align, k.flags}) h = h * 1000003u ^ static_cast<size_t>(v);
    return h;
  }
};

class LayoutCache {
 public:
  // At most this many layouts per thread, evicted least recently used first.
  static constexpr size_t kCapacity = 512;
  // Longer texts are laid out each time rather than kept.
  static constexpr size_t kLongestKept = 4096;

  ~LayoutCache() { Clear(); }

  // A layout the caller does not own (valid until the next call on this
  // thread), or a new one the caller must release when `owned`.
  PangoLayout* Get(const std::wstring& text, const FontSpec& font, int width, const TextFormat* fmt, bool& owned) {
    PangoContext* ctx = ThreadPangoContext();
    owned = text.size() > kLongestKept;
    if (owned) return MakeLayout(ctx, text, font, width, fmt);
    const unsigned gen = g_fontGeneration.load();
    // After a font is added anywhere, layouts made earlier may hold an outdated face resolution,
    // so the whole cache is dropped.
    if (gen != generation_) {
      Clear();
      generation_ = gen;
    }
    LayoutKey key{text, font.face, font.sizePx, font.style, width,
                  fmt ? static_cast<int>(fmt->align) : -1, fmt ? (fmt->ellipsis ? 1 : 0) | (fmt->wrap ? 2 : 0) : -1};
    auto it = index_.find(key);
    if (it != index_.end()) {
      // A hit moves to the front; splice keeps the iterators stored in index_ valid.
      order_.splice(order_.begin(), order_, it->second);
      return it->second->second;
    }
    PangoLayout* layout = MakeLayout(ctx, text, font, width, fmt);
    order_.emplace_front(key, layout);
    // emplace_front copied the key into the list entry, so the map may take the original by move.
    index_.emplace(std::move(key), order_.begin());
    // The back entry's key is erased from index_ before pop_back destroys it.
    if (order_.size() > kCapacity) {
      g_object_unref(order_.back().second);
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    return layout;
  }

 private:
  void Clear() {
    for (auto& e : order_) g_object_unref(e.second);
    order_.clear();
    index_.clear();
  }
  using Entry = std::pair<LayoutKey, PangoLayout*>;
  std::list<Entry> order_;
  std::unordered_map<LayoutKey, std::list<Entry>::iterator, LayoutKeyHash> index_;
  unsigned generation_ = 0;
};

LayoutCache& ThreadLayouts() {
  thread_local LayoutCache cache;
  return cache;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TextExtent Canvas::MeasureText(const std::wstring& text, const FontSpec& font, int wrapWidth) const {
  TextExtent e;
  bool owned = false;
  // Every width of 0 or less becomes -1, so such calls share one cache entry.
  PangoLayout* layout = ThreadLayouts().Get(text, font, wrapWidth > 0 ? wrapWidth : -1, nullptr, owned);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  e.width = logical.width / static_cast<double>(PANGO_SCALE);
  e.height = logical.height / static_cast<double>(PANGO_SCALE);
  // At least one line; e.g. 3 lines with a height of 48 give a lineHeight of 16.
  e.lines = std::max(1, pango_layout_get_line_count(layout));
  e.lineHeight = e.height / e.lines;
  if (text.empty()) e.width = 0;
  if (owned) g_object_unref(layout);
  return e;
}

void Canvas::DrawText(const std::wstring& text, const CRect& box, const FontSpec& font, ARGB colour,
                      const TextFormat& fmt) {
  // Nothing is drawn without a context, text or area, or with a fully transparent colour.
  if (!cr_ || text.empty() || box.IsRectEmpty() || AlphaOf(colour) == 0) return;
  // Wrapped or ellipsised text is laid out in the box width; other text
  // has no width and is placed by its extent.
  bool owned = false;
  // Wrapped or ellipsised text is aligned by Pango within the width. Otherwise the offsets below
  // apply: in a 100-wide box, 40-wide text moves 30 when centred and 60 when far.
  PangoLayout* layout = ThreadLayouts().Get(text, font, fmt.wrap || fmt.ellipsis ? box.Width() : -1, &fmt, owned);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  double x = box.left, y = box.top;
  if (!fmt.wrap && !fmt.ellipsis) {
    if (fmt.align == TextAlign::Center) x += (box.Width() - logical.width) / 2.0;
    if (fmt.align == TextAlign::Far) x += box.Width() - logical.width;
  }
  // Vertical placement applies in every case. Text taller than the box gets a negative offset and
  // is cut by the clip.
  if (fmt.lineAlign == TextAlign::Center) y += (box.Height() - logical.height) / 2.0;
  if (fmt.lineAlign == TextAlign::Far) y += box.Height() - logical.height;
  // The clip and source stay inside save/restore, so the caller's state is untouched.
  cairo_save(cr_);
  cairo_rectangle(cr_, box.left, box.top, box.Width(), box.Height());
  cairo_clip(cr_);
  cairo_set_source_rgba(cr_, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                        (colour & 0xFF) / 255.0, (colour >> 24) / 255.0);
  // Rounded to whole pixels so glyphs are not placed at fractional offsets.
  cairo_move_to(cr_, std::round(x), std::round(y));
  // No pango_cairo_update_layout: canvases draw text untransformed with the
  // thread context's own options, and updating would lay a cached layout
  // out anew on every draw.
  pango_cairo_show_layout(cr_, layout);
  cairo_restore(cr_);
  if (owned) g_object_unref(layout);
}

bool AddPrivateFontFile(const std::string& path) {
  std::lock_guard lock(g_fontMu);
  // Every window asks at start-up; the face is added to the process once.
  static std::set<std::string> added;
  if (added.count(path)) return true;
  // A failed path is not recorded, so a later call tries again.
  if (path.empty() || !FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(path.c_str())))
    return false;
  added.insert(path);
  // Each thread's layout cache sees the new generation on its next Get and empties itself.
  g_fontGeneration.fetch_add(1);
  // Let this thread's font map see the new face.
  pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(pango_cairo_font_map_get_default()));
  return true;
}

std::string FontFileFamily(const std::string& path) {
  int count = 0;
  // Face index 0 reads the first face of the file.
  FcPattern* p = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &count);
  if (!p) return "";
  FcChar8* fam = nullptr;
  std::string out;
  if (FcPatternGetString(p, FC_FAMILY, 0, &fam) == FcResultMatch && fam) out = reinterpret_cast<char*>(fam);
  FcPatternDestroy(p);
  return out;
}

bool HasFontFamily(const std::wstring& wface) {
  // Names are compared in lower case.
  const std::string face = Lower(WideToUtf8(wface));
  if (face.empty()) return false;
  // Faces the system replaces by a metric-compatible free face count as present.
  static const std::pair<const char*, const char*> kMetricAliases[] = {
      {"arial", "liberation sans"},
      {"helvetica", "liberation sans"},
      {"times new roman", "liberation serif"},
      {"courier new", "liberation mono"},
  };
  std::lock_guard lock(g_fontMu);
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(face.c_str()));
  if (!pat) return false;
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  bool found = false;
  if (match) {
    FcChar8* fam = nullptr;
    // The match may list several families. The face counts as present when any of them equals the
    // requested name, or is the alias target of it, e.g. "arial" matched by "liberation sans".
    for (int i = 0; !found && FcPatternGetString(match, FC_FAMILY, i, &fam) == FcResultMatch; ++i) {
      const std::string f = Lower(reinterpret_cast<char*>(fam));
      if (f == face) found = true;
      for (auto& [from, to] : kMetricAliases)
        if (face == from && f == to) found = true;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return found;
}

}  // namespace kelvo
