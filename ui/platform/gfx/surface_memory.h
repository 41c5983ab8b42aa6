#pragma once
// Pixel memory for the toolkit's image surfaces. Window-sized surfaces are
// touched in scattered rows on every frame; backed by huge pages they cost
// one translation per 2 MiB instead of one per 4 KiB row.
typedef struct _cairo_surface cairo_surface_t;

namespace kelvo::gfx {

// A cleared ARGB32 image surface (status set on failure, like Cairo's own).
cairo_surface_t* NewImageSurface(int width, int height);

}  // namespace kelvo::gfx
