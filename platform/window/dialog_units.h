// Dialog units to pixels, from the dialog font's average character width and height.
#pragma once

namespace dialog_units {

// The font's base units: average width of the 52 Latin letters (rounded up from the half) and
// the character height, both in pixels.
struct BaseUnits {
    int cx;
    int cy;
};

constexpr int MulDiv(int a, int b, int c) {
    long long p = static_cast<long long>(a) * b;
    long long half = c / 2;
    return static_cast<int>(p >= 0 ? (p + half) / c : (p - half) / c);
}
constexpr int ToPixelsX(int units, BaseUnits base) { return MulDiv(units, base.cx, 4); }
constexpr int ToPixelsY(int units, BaseUnits base) { return MulDiv(units, base.cy, 8); }

// From the summed advance of "A".."Z" and "a".."z".
constexpr int AverageWidth(int advanceOf52Letters) { return (advanceOf52Letters / 26 + 1) / 2; }

}  // namespace dialog_units
