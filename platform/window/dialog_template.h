// Resources as data: dialog templates and icons. The program links its own resources in and
// defines the two look-ups at the bottom (ui/quorvel_resources.cpp); each test of the window
// layer defines its own.
#pragma once

#include <span>
#include <vector>

#include "platform/window/window_types.h"

enum class ControlClass { Static, Button, Edit, ComboBox };

// Position and size in dialog units.
struct ControlTemplate {
    int id;
    ControlClass windowClass;
    DWORD style;  // WS_CHILD is implied
    DWORD exStyle;
    const wchar_t* text;
    short x, y, cx, cy;
};

struct DialogTemplate {
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;
    const wchar_t* caption;
    const wchar_t* fontFace;
    WORD pointSize;
    WORD weight;
    BYTE italic;
    BYTE charset;
    std::span<const ControlTemplate> controls;
};

// One image of an icon, row by row from the top: colour indices into the palette for 4 and 8
// bits per pixel, colours for 24; colours as 0x00RRGGBB; mask true where the icon is transparent.
struct IconImage {
    int width;
    int height;
    int bitsPerPixel;
    std::vector<std::uint32_t> palette;
    std::vector<std::uint32_t> pixels;
    std::vector<bool> mask;

    // The pixel's colour as 0x00RRGGBB, whatever the depth.
    std::uint32_t Rgb(int x, int y) const;
};

struct IconResource {
    std::vector<IconImage> images;
};

// Null when the program has no such resource.
const DialogTemplate* FindDialogResource(UINT id);
const IconResource* FindIconResource(UINT id);
