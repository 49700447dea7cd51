#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace FontFace {
class Face;
}

// One glyph's outline filled into a small gray raster, for the measurements
// that judge letter shapes (the stems of "H", the strokes of "o").
namespace GlyphRaster {

// The control box of a glyph's outline (control points included), in
// points at the face's size, y going up.
struct Box {
    double minX = 0;
    double minY = 0;
    double width = 0;
    double height = 0;
};

// The box of the glyph; nothing when the glyph is 0, has no outline or has
// no points.
std::optional<Box> box(const FontFace::Face& font, unsigned glyph);

// An 8-bit gray raster, rows from the top, `width` bytes a row.
struct Raster {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    const std::uint8_t* row(int index) const { return pixels.data() + std::size_t(index) * std::size_t(width); }
};

// Fills the glyph's outline with the non-zero winding rule after mapping
// each point p to (p - box minimum) * scale + (offsetX, offsetY), with y going
// up from the raster's bottom edge. Nothing when the glyph cannot be loaded
// or filled.
std::optional<Raster> fill(const FontFace::Face& font, unsigned glyph, const Box& box, double scale, double offsetX,
                           double offsetY, int width, int height);

// A run of ink: consecutive samples of 128 or more.
struct Run {
    int start = 0;
    int length = 0;
};

// The runs of `count` samples taken `stride` bytes apart from `first`.
std::vector<Run> inkRuns(const std::uint8_t* first, int count, int stride = 1);

} // namespace GlyphRaster
