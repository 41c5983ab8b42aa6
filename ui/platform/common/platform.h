#pragma once
// The window-system layer as the toolkit sees it: the public interface and
// Cairo, which the back buffers and icons are made of.
#include <cairo.h>

#include "kelvo/winapi.h"
