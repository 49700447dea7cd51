#include "render/PreviewFont.h"

#include "fonts/FontReader.h"
#include "render/GlyphOutline.h"
#include "render/LruCache.h"

#include <hb-ot.h>
#include <hb.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_COLOR_H

#include <sys/stat.h>

#include <QFile>

#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// The FreeType face behind a HarfBuzz face: HarfBuzz reads tables through it
// (once per table), colour glyphs are drawn with it; both under the lock.
struct TableSource {
    std::mutex lock;
    FontFace::Face face;
    explicit TableSource(FontFace::Face f) : face(std::move(f)) {}
};

hb_blob_t* referenceTable(hb_face_t*, hb_tag_t tag, void* data) {
    if (tag == 0) {
        return nullptr;
    }
    auto& source = *static_cast<std::shared_ptr<TableSource>*>(data);
    std::optional<QByteArray> bytes;
    {
        const std::lock_guard guard(source->lock);
        bytes = source->face.table(tag);
    }
    if (!bytes || bytes->isEmpty()) {
        return nullptr;
    }
    auto owned = std::make_unique<QByteArray>(std::move(*bytes));
    const char* start = owned->constData();
    const auto length = static_cast<unsigned>(owned->size());
    return hb_blob_create(start, length, HB_MEMORY_MODE_READONLY, owned.release(),
                          [](void* p) { delete static_cast<QByteArray*>(p); });
}

struct HbFaceDeleter {
    void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};

std::shared_ptr<hb_font_t> makeFont(hb_face_t* face, const FontFace::Variation& values) {
    hb_font_t* font = hb_font_create(face);
    const int upem = static_cast<int>(hb_face_get_upem(face));
    hb_font_set_scale(font, upem, upem);
    if (!values.empty()) {
        std::vector<hb_variation_t> variations;
        variations.reserve(values.size());
        for (const auto& [tag, value] : values) {
            variations.push_back({static_cast<hb_tag_t>(tag), static_cast<float>(value)});
        }
        hb_font_set_variations(font, variations.data(), static_cast<unsigned>(variations.size()));
    }
    hb_font_make_immutable(font);
    return std::shared_ptr<hb_font_t>(font, hb_font_destroy);
}

double metric(hb_font_t* font, hb_ot_metrics_tag_t tag, bool& found) {
    hb_position_t value = 0;
    found = hb_ot_metrics_get_position(font, tag, &value) != 0;
    return value;
}

// The top of a glyph's ink, for faces that do not state a height.
double glyphTop(hb_font_t* font, char32_t character) {
    hb_codepoint_t glyph = 0;
    hb_glyph_extents_t extents{};
    if (hb_font_get_nominal_glyph(font, character, &glyph) == 0 ||
        hb_font_get_glyph_extents(font, glyph, &extents) == 0) {
        return 0;
    }
    return extents.y_bearing;
}

SampleFace::Measures measure(hb_font_t* font) {
    SampleFace::Measures m;
    bool found = false;
    m.ascent = metric(font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, found);
    m.descent = std::abs(metric(font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, found));
    m.leading = std::max(0.0, metric(font, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, found));
    m.xHeight = metric(font, HB_OT_METRICS_TAG_X_HEIGHT, found);
    if (!found || m.xHeight <= 0) {
        m.xHeight = glyphTop(font, U'x');
    }
    m.capHeight = metric(font, HB_OT_METRICS_TAG_CAP_HEIGHT, found);
    if (!found || m.capHeight <= 0) {
        m.capHeight = glyphTop(font, U'H');
    }
    const double upem = hb_face_get_upem(hb_font_get_face(font));
    m.underlinePosition = metric(font, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, found);
    if (!found || m.underlinePosition == 0) {
        m.underlinePosition = -0.1 * upem;
    }
    m.underlineThickness = metric(font, HB_OT_METRICS_TAG_UNDERLINE_SIZE, found);
    if (!found || m.underlineThickness <= 0) {
        m.underlineThickness = 0.05 * upem;
    }
    return m;
}

} // namespace

struct SampleFace::State {
    std::shared_ptr<TableSource> source;
    std::unique_ptr<hb_face_t, HbFaceDeleter> hbFace;
    std::shared_ptr<hb_font_t> ownFont;
    std::unique_ptr<hb_set_t, void (*)(hb_set_t*)> characters{nullptr, hb_set_destroy};
    mutable std::mutex pathsLock;
    mutable std::unordered_map<unsigned, QPainterPath> paths;
};

SampleFace::SampleFace(std::unique_ptr<State> state) : state_(std::move(state)) {}
SampleFace::~SampleFace() = default;

std::shared_ptr<const SampleFace> SampleFace::open(const QString& path, int faceIndex) {
    std::optional<FontFace::Face> face = FontReader::font(path, faceIndex, 100);
    if (!face) {
        return nullptr;
    }
    auto state = std::make_unique<State>();
    const FontFace::Variation instance = face->entry().variation;
    state->source = std::make_shared<TableSource>(std::move(*face));
    auto holder = std::make_unique<std::shared_ptr<TableSource>>(state->source);
    hb_face_t* hbFace = hb_face_create_for_tables(referenceTable, holder.release(), [](void* p) {
        delete static_cast<std::shared_ptr<TableSource>*>(p);
    });
    state->hbFace.reset(hbFace);
    hb_face_make_immutable(hbFace);
    state->ownFont = makeFont(hbFace, instance);
    state->characters.reset(hb_set_create());
    hb_face_collect_unicodes(hbFace, state->characters.get());
    // Lookups only read the set from here on.
    hb_set_has(state->characters.get(), 0);

    std::shared_ptr<SampleFace> result(new SampleFace(std::move(state)));
    result->unitsPerEm_ = std::max(1U, hb_face_get_upem(hbFace));
    result->instance_ = instance;
    result->measures_ = measure(result->state_->ownFont.get());
    result->hasColour_ = hb_ot_color_has_layers(hbFace) != 0 || hb_ot_color_has_png(hbFace) != 0;
    return result;
}

bool SampleFace::hasCharacter(char32_t character) const {
    return hb_set_has(state_->characters.get(), character) != 0;
}

void SampleFace::withFontFace(const std::function<void(const FontFace::Face&)>& use) const {
    const std::lock_guard guard(state_->source->lock);
    use(state_->source->face);
}

std::vector<std::pair<char32_t, char32_t>> SampleFace::characterRanges() const {
    // Walked on a copy: a walk moves the set's lookup cursor, which other
    // threads' lookups read.
    std::unique_ptr<hb_set_t, void (*)(hb_set_t*)> copy{hb_set_copy(state_->characters.get()), hb_set_destroy};
    std::vector<std::pair<char32_t, char32_t>> ranges;
    hb_codepoint_t first = HB_SET_VALUE_INVALID;
    hb_codepoint_t last = HB_SET_VALUE_INVALID;
    while (hb_set_next_range(copy.get(), &first, &last)) {
        ranges.emplace_back(first, last);
    }
    return ranges;
}

std::shared_ptr<hb_font_t> SampleFace::font(const AxisValues& axes) const {
    if (axes.empty()) {
        return state_->ownFont;
    }
    FontFace::Variation values = instance_;
    for (const auto& [id, value] : axes) {
        values[static_cast<FontFace::Tag>(id)] = value;
    }
    return makeFont(state_->hbFace.get(), values);
}

QPainterPath SampleFace::glyphPath(hb_font_t* font, unsigned glyph, bool ownAxes) const {
    if (ownAxes) {
        const std::lock_guard guard(state_->pathsLock);
        const auto found = state_->paths.find(glyph);
        if (found != state_->paths.end()) {
            return found->second;
        }
    }
    const QPainterPath path = GlyphOutline::shape(font, glyph);
    if (ownAxes) {
        const std::lock_guard guard(state_->pathsLock);
        state_->paths.emplace(glyph, path);
    }
    return path;
}

std::optional<SampleFace::ColourGlyph> SampleFace::colourGlyph(unsigned glyph, double pixelSize,
                                                                 QRgb foreground) const {
    if (!hasColour_ || pixelSize <= 0) {
        return std::nullopt;
    }
    const std::lock_guard guard(state_->source->lock);
    FT_Face face = state_->source->face.handle();
    if (!FT_HAS_COLOR(face)) {
        return std::nullopt;
    }
    double scale = 1;
    if (FT_IS_SCALABLE(face)) {
        if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(pixelSize * 64), 72, 72) != 0) {
            return std::nullopt;
        }
    } else if (face->num_fixed_sizes > 0) {
        // Bitmap strikes: the strike nearest above the size, scaled down.
        int best = 0;
        for (int i = 1; i < face->num_fixed_sizes; ++i) {
            const double have = face->available_sizes[best].y_ppem / 64.0;
            const double next = face->available_sizes[i].y_ppem / 64.0;
            if ((have < pixelSize && next > have) || (next >= pixelSize && next < have)) {
                best = i;
            }
        }
        if (FT_Select_Size(face, best) != 0) {
            return std::nullopt;
        }
        scale = pixelSize / (face->available_sizes[best].y_ppem / 64.0);
    } else {
        return std::nullopt;
    }
    const FT_Color colour{static_cast<FT_Byte>(qBlue(foreground)), static_cast<FT_Byte>(qGreen(foreground)),
                          static_cast<FT_Byte>(qRed(foreground)), static_cast<FT_Byte>(qAlpha(foreground))};
    FT_Palette_Set_Foreground_Color(face, colour);
    if (FT_Load_Glyph(face, glyph, FT_LOAD_COLOR | FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) {
        return std::nullopt;
    }
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.width == 0 || bitmap.rows == 0) {
        return std::nullopt;
    }
    // FreeType's BGRA is premultiplied, which is ARGB32 premultiplied in memory.
    QImage image(static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows),
                 QImage::Format_ARGB32_Premultiplied);
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        std::memcpy(image.scanLine(static_cast<int>(row)), bitmap.buffer + row * bitmap.pitch,
                    bitmap.width * 4);
    }
    ColourGlyph result;
    result.offset = QPointF(face->glyph->bitmap_left * scale, -face->glyph->bitmap_top * scale);
    if (scale != 1) {
        image = image.scaled(std::max(1, qRound(image.width() * scale)),
                             std::max(1, qRound(image.height() * scale)), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    }
    result.image = std::move(image);
    return result;
}

PreviewFont PreviewFont::atSize(double newSize) const {
    PreviewFont copy = *this;
    copy.size = newSize;
    return copy;
}

PreviewFont PreviewFont::withAxes(const AxisValues& values) const {
    if (values.empty()) {
        return *this;
    }
    PreviewFont copy = *this;
    copy.axes = values;
    copy.hb = face->font(values);
    return copy;
}

namespace PreviewFonts {
namespace {

LruCache<QString, std::shared_ptr<const SampleFace>>& cache() {
    static LruCache<QString, std::shared_ptr<const SampleFace>> faces(600);
    return faces;
}

} // namespace

QString faceKey(const QString& path, int faceIndex) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return {};
    }
    return path + QLatin1Char('#') + QString::number(faceIndex) + QLatin1Char('|') +
           QString::number(static_cast<long long>(info.st_size)) + QLatin1Char('|') +
           QString::number(static_cast<long long>(info.st_mtim.tv_sec)) + QLatin1Char('.') +
           QString::number(static_cast<long long>(info.st_mtim.tv_nsec));
}

std::optional<PreviewFont> font(const QString& path, int faceIndex, double size) {
    const QString key = faceKey(path, faceIndex);
    if (key.isEmpty()) {
        return std::nullopt;
    }
    std::shared_ptr<const SampleFace> face = cache().get(key).value_or(nullptr);
    if (!face) {
        face = SampleFace::open(path, faceIndex);
        if (!face) {
            return std::nullopt;
        }
        cache().put(key, face);
    }
    PreviewFont result;
    result.hb = face->font();
    result.face = std::move(face);
    result.size = size;
    return result;
}

void clear() { cache().clear(); }

} // namespace PreviewFonts
