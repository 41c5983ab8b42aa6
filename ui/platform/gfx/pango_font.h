#pragma once
// The Pango set-up every text of the toolkit shares, so an editor measures
// what a label shows.
#include "kelvo/graphics.h"

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace kelvo {

// This thread's layout context (Pango's font map is per thread), with the
// toolkit's antialiasing and hinting.
PangoContext* ThreadPangoContext();
// Gives a layout the font: face, pixel size, weight and slant, and
// underline and strike-out as attributes (none when the font has neither).
void SetLayoutFont(PangoLayout* layout, const FontSpec& font);

}  // namespace kelvo
