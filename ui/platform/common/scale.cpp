// Screen density: where the scale comes from and what a change does.
#include "kelvo/scale.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "ui/platform/common/state.h"

namespace kelvo::platform {
namespace {
// 0 until the window system has started and asked the desktop.
std::atomic<double> g_scale{0};
}  // namespace

// Zero, negative, NaN (for which !(s > 0) is true) and infinite values give 0, which callers treat
// as "no scale". Other values are clamped to 1..4 and rounded to the nearest quarter. For example,
// 1.3 becomes round(5.2) / 4 = 1.25, and 0.8 becomes 1.
double NormalizeScale(double s) {
  if (!(s > 0) || !std::isfinite(s)) return 0;
  s = std::clamp(s, 1.0, 4.0);
  return std::round(s * 4) / 4;
}

// The whole string must be a number: "2" gives 2, while "2x" or an empty string gives 0, so the
// caller tries the next source.
double ParseScale(const char* text) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0') return 0;
  return NormalizeScale(v);
}

// Reads resource text line by line and stops at the first key that trims to Xft.dpi. Its value
// divided by 96 is the scale, so "Xft.dpi:\t144" gives 1.5. A malformed or empty value ends the
// search with 0, and later lines are not looked at.
double ScaleFromResources(const std::string& resources) {
  std::istringstream in(resources);
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    if (key != "Xft.dpi") continue;
    std::string value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    if (first == std::string::npos) return 0;
    value = value.substr(first);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    char* end = nullptr;
    const double dpi = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || *end != '\0' || !(dpi > 0)) return 0;
    return NormalizeScale(dpi / 96.0);
  }
  return 0;
}

// The environment variables are tried in the listed order, then the desktop's resources, then the
// fixed value 1. Each candidate is normalized, so an unusable value falls through to the next
// source.
double DesktopScale() {
  for (const char* name : {"KELVO_SCALE", "GDK_SCALE", "QT_SCALE_FACTOR"})
    if (const double s = ParseScale(std::getenv(name)); s > 0) return s;
  if (const double s = core::Get()->ResourceScale(); s > 0) return s;
  return 1;
}

// Returns 1 until StartScale has stored a value, and again after ResetScale.
double DisplayScale() {
  // Known once the window system runs; asking never starts it.
  const double s = g_scale.load();
  return s > 0 ? s : 1;
}

// Scales of 1.5 and above give 2, lower ones give 1; for example, 1.25 gives 1.
int SkinScale() { return DisplayScale() >= 1.5 ? 2 : 1; }

// Invalid or unchanged scales do nothing. Top-level windows are collected under g_mu and then
// handled with it released, because no window procedure may run with g_mu held. Each window is
// checked with Alive again since it may have gone meanwhile. WM_DPICHANGED carries the new DPI in
// both halves; a scale of 1.25 gives 120.
void SetDisplayScale(double scale) {
  scale = NormalizeScale(scale);
  if (scale <= 0) return;
  const double was = g_scale.exchange(scale);
  if (was == scale) return;
  std::vector<HWND> tops;
  {
    std::lock_guard g(detail::g_mu);
    for (HWND w : detail::g_windows)
      if (!(w->style & WS_CHILD) && !w->destroying) tops.push_back(w);
  }
  const unsigned dpi = static_cast<unsigned>(std::lround(96 * scale));
  for (HWND w : tops) {
    if (!core::Alive(w)) continue;
    core::Get()->Geometry(w);
    detail::InvalidateAll(w, true);
    PostMessage(w, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), 0);
  }
}

namespace core {
void StartScale() { g_scale = DesktopScale(); }
void ResetScale() { g_scale = 0; }

// Single values round to device pixels and floor back. At a scale of 1.5, logical 3 becomes
// lround(4.5) = 5 device pixels, and device 5 becomes floor(3.33) = 3.
int ToDevice(int v) { return static_cast<int>(std::lround(v * DisplayScale())); }
int ToLogical(int v) { return static_cast<int>(std::floor(v / DisplayScale())); }
// The top-left corner is floored and the bottom-right corner is ceiled, so the result covers all
// of the input. At 1.5, {1,1,3,3} becomes {1,1,5,5}.
RECT ToDevice(const RECT& r) {
  const double s = DisplayScale();
  return RECT{static_cast<LONG>(std::floor(r.left * s)), static_cast<LONG>(std::floor(r.top * s)),
              static_cast<LONG>(std::ceil(r.right * s)), static_cast<LONG>(std::ceil(r.bottom * s))};
}
RECT ToLogical(const RECT& r) {
  const double s = DisplayScale();
  return RECT{static_cast<LONG>(std::floor(r.left / s)), static_cast<LONG>(std::floor(r.top / s)),
              static_cast<LONG>(std::ceil(r.right / s)), static_cast<LONG>(std::ceil(r.bottom / s))};
}
}  // namespace core

}  // namespace kelvo::platform
