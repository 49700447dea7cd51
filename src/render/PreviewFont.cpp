#include "render/PreviewFont.h"

#include "fonts/FontReader.h"
#include "fonts/FontRepair.h"
#include "render/GlyphOutline.h"
#include "render/TablePlaces.h"

#include <hb-ot.h>
#include <hb.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_COLOR_H

#include <sys/stat.h>

#include <QFile>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace {

// Tables from this size on are read once per file and shared by every open
// face that has the same table: the faces of a collection share their
// outlines (a CJK collection's ten faces one CFF table of 20 MB).
constexpr std::int64_t sharedTableSize = 256 * 1024;

// Where a table lies in its file, with the file's identity: what tells one
// shared table apart from another.
struct TableKey {
    QString file;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    bool operator<(const TableKey& other) const {
        return std::tie(file, offset, length) < std::tie(other.file, other.offset, other.length);
    }
};

// One shared table. Its reading lock lets the faces that want it wait for
// the one reading it while faces that want other tables go on; its bytes
// are set and taken under the lock of all of them.
struct SharedTable {
    std::mutex reading;
    std::weak_ptr<const QByteArray> bytes;
};

struct SharedTables {
    std::mutex lock;
    std::map<TableKey, std::shared_ptr<SharedTable>> tables;
};

SharedTables& sharedTables() {
    static SharedTables shared;
    return shared;
}

// The large tables of the face's font in its file, by tag: their place in
// the file with the file's identity, whatever path leads to it.
std::map<FontFace::Tag, TableKey> largeTables(const FontFile& file, long freetypeIndex) {
    std::map<FontFace::Tag, TableKey> found;
    const FontFile::Identity& id = file.identity();
    const QString identity = QString::number(id.device) + QLatin1Char('|') + QString::number(id.inode) +
                             QLatin1Char('|') + QString::number(id.size) + QLatin1Char('|') +
                             QString::number(id.modifiedNanoseconds);
    for (const auto& [tag, place] : TablePlaces::of(file, freetypeIndex)) {
        if (place.length >= sharedTableSize) {
            found[tag] = TableKey{identity, place.offset, place.length};
        }
    }
    return found;
}

// The FreeType face behind a HarfBuzz face: HarfBuzz reads tables through it
// (once per table), colour glyphs are drawn with it; both under the lock.
// Large tables come from the shared ones when another open face holds them.
struct TableSource {
    std::mutex lock;
    FontFace::Face face;
    std::map<FontFace::Tag, TableKey> large;
    // For a file read whole: where each table lies in its bytes.
    std::map<FontFace::Tag, TablePlaces::Place> inMemory;
    // Bytes of the tables HarfBuzz holds, shared ones too.
    std::atomic<std::int64_t> bytes{0};
    explicit TableSource(FontFace::Face f) : face(std::move(f)) {}
};

struct HeldTable {
    std::shared_ptr<const QByteArray> bytes;
    std::shared_ptr<TableSource> source;
};

hb_blob_t* blobOf(std::shared_ptr<const QByteArray> bytes, const std::shared_ptr<TableSource>& source) {
    source->bytes += bytes->size();
    auto held = std::make_unique<HeldTable>(HeldTable{std::move(bytes), source});
    const char* start = held->bytes->constData();
    const auto length = static_cast<unsigned>(held->bytes->size());
    return hb_blob_create(start, length, HB_MEMORY_MODE_READONLY, held.release(), [](void* p) {
        const std::unique_ptr<HeldTable> table(static_cast<HeldTable*>(p));
        table->source->bytes -= table->bytes->size();
    });
}

// The table's bytes as the face holds them; nothing when it has none.
std::shared_ptr<const QByteArray> readTable(TableSource& source, hb_tag_t tag) {
    std::optional<QByteArray> bytes;
    {
        const std::lock_guard guard(source.lock);
        bytes = source.face.table(tag);
    }
    if (!bytes || bytes->isEmpty()) {
        return nullptr;
    }
    return std::make_shared<const QByteArray>(std::move(*bytes));
}

// A table in the bytes of a file read whole, held through the file.
struct HeldBytes {
    std::shared_ptr<const FontFile> file;
    std::shared_ptr<TableSource> source;
    std::int64_t length = 0;
};

// The table straight from the bytes of a file read whole, when the font's
// table directory places it where the font engine reads it; nothing when
// it has to be read as the engine gives it.
std::optional<hb_blob_t*> tableInMemory(const std::shared_ptr<TableSource>& source, hb_tag_t tag) {
    const auto found = source->inMemory.find(tag);
    if (found == source->inMemory.end()) {
        return std::nullopt;
    }
    const auto [offset, length] = found->second;
    FT_ULong engineLength = 0;
    {
        const std::lock_guard guard(source->lock);
        if (FT_Load_Sfnt_Table(source->face.handle(), tag, 0, nullptr, &engineLength) != 0) {
            return nullptr;
        }
    }
    const std::shared_ptr<const FontFile>& file = source->face.file();
    if (engineLength != FT_ULong(length) || !file || !file->bytes() || offset + length > file->bytes()->size()) {
        return std::nullopt;
    }
    if (length == 0) {
        return nullptr;
    }
    source->bytes += length;
    auto held = std::make_unique<HeldBytes>(HeldBytes{file, source, length});
    const char* start = file->bytes()->constData() + offset;
    return hb_blob_create(start, static_cast<unsigned>(length), HB_MEMORY_MODE_READONLY, held.release(), [](void* p) {
        const std::unique_ptr<HeldBytes> table(static_cast<HeldBytes*>(p));
        table->source->bytes -= table->length;
    });
}

hb_blob_t* referenceTable(hb_face_t*, hb_tag_t tag, void* data) {
    if (tag == 0) {
        return nullptr;
    }
    auto& source = *static_cast<std::shared_ptr<TableSource>*>(data);
    if (const std::optional<hb_blob_t*> blob = tableInMemory(source, tag)) {
        return *blob;
    }
    const auto large = source->large.find(tag);
    if (large != source->large.end()) {
        SharedTables& shared = sharedTables();
        std::shared_ptr<SharedTable> table;
        {
            const std::lock_guard sharedGuard(shared.lock);
            // Forgotten ones are dropped as new ones come; one that another
            // thread is looking at is still in its hands.
            std::erase_if(shared.tables, [](const auto& entry) {
                return entry.second.use_count() == 1 && entry.second->bytes.expired();
            });
            std::shared_ptr<SharedTable>& slot = shared.tables[large->second];
            if (!slot) {
                slot = std::make_shared<SharedTable>();
            }
            table = slot;
        }
        // Read under the table's own lock, so that faces of one file opening
        // together read it once.
        const std::lock_guard readingGuard(table->reading);
        std::shared_ptr<const QByteArray> held;
        {
            const std::lock_guard sharedGuard(shared.lock);
            held = table->bytes.lock();
        }
        if (held) {
            return blobOf(std::move(held), source);
        }
        std::shared_ptr<const QByteArray> made = readTable(*source, tag);
        if (!made) {
            return nullptr;
        }
        {
            const std::lock_guard sharedGuard(shared.lock);
            table->bytes = made;
        }
        return blobOf(std::move(made), source);
    }
    std::shared_ptr<const QByteArray> bytes = readTable(*source, tag);
    return bytes ? blobOf(std::move(bytes), source) : nullptr;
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

std::int64_t pathBytes(const QPainterPath& path) {
    return 64 + std::int64_t(path.elementCount()) * std::int64_t(sizeof(QPainterPath::Element));
}

// A path with data of its own. Copies of a QPainterPath share its data, in
// which it works out its bounds and the form a painter fills on first use,
// without a lock: threads drawing copies of one kept outline at once read
// bounds not yet worked out (a glyph drawn as a speck) or free that form
// under each other. A kept outline is therefore never handed out itself.
QPainterPath ownCopy(const QPainterPath& path) {
    QPainterPath copy;
    copy.setFillRule(path.fillRule());
    copy.addPath(path);
    return copy;
}

std::atomic<int>& openFaces() {
    static std::atomic<int> count{0};
    return count;
}

thread_local int opensHere = 0;

} // namespace

struct SampleFace::Tables {
    std::map<FontFace::Tag, TableKey> large;
    std::map<FontFace::Tag, TablePlaces::Place> inMemory;
};

struct SampleFace::State {
    std::shared_ptr<TableSource> source;
    std::unique_ptr<hb_face_t, HbFaceDeleter> hbFace;
    std::shared_ptr<hb_font_t> ownFont;
    std::unique_ptr<hb_set_t, void (*)(hb_set_t*)> characters{nullptr, hb_set_destroy};
    mutable std::mutex pathsLock;
    mutable std::unordered_map<unsigned, QPainterPath> paths;
    mutable std::int64_t pathsBytes = 0;
};

SampleFace::SampleFace(std::unique_ptr<State> state) : state_(std::move(state)) {
    static std::atomic<std::uint64_t> serials{0};
    serial_ = ++serials;
    ++openFaces();
}

SampleFace::~SampleFace() {
    // HarfBuzz's face and fonts go before the tables' source.
    state_->ownFont.reset();
    state_->hbFace.reset();
    --openFaces();
}

int SampleFace::openCount() { return openFaces().load(); }
int SampleFace::opensOnThisThread() { return opensHere; }

std::int64_t SampleFace::heldBytes() const {
    const std::lock_guard guard(state_->pathsLock);
    return state_->source->bytes.load() + state_->pathsBytes;
}

std::shared_ptr<const SampleFace> SampleFace::open(const QString& path, int faceIndex) {
    ++opensHere;
    std::optional<FontFace::Face> face = FontReader::font(path, faceIndex, 100);
    if (!face) {
        return nullptr;
    }
    const std::shared_ptr<const FontFile> file = FontFile::open(FontRepair::usableURL(path));
    std::map<FontFace::Tag, TableKey> large;
    if (file) {
        large = largeTables(*file, face->entry().freetypeIndex);
    }
    return openFace(std::move(*face), Tables{std::move(large), {}});
}

std::shared_ptr<const SampleFace> SampleFace::open(const std::shared_ptr<const FontFile>& usable, int faceIndex) {
    ++opensHere;
    std::optional<FontFace::Face> face = FontReader::font(usable, faceIndex, 100);
    if (!face) {
        return nullptr;
    }
    if (!usable->bytes()) {
        // Read in pieces: large tables are shared as for any open face.
        return openFace(std::move(*face), Tables{largeTables(*usable, face->entry().freetypeIndex), {}});
    }
    return openFace(std::move(*face), Tables{{}, TablePlaces::of(*usable, face->entry().freetypeIndex)});
}

std::shared_ptr<const SampleFace> SampleFace::openFace(FontFace::Face face, Tables tables) {
    auto state = std::make_unique<State>();
    const FontFace::Variation instance = face.entry().variation;
    state->source = std::make_shared<TableSource>(std::move(face));
    state->source->large = std::move(tables.large);
    state->source->inMemory = std::move(tables.inMemory);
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
            return ownCopy(found->second);
        }
    }
    QPainterPath path = GlyphOutline::shape(font, glyph);
    if (ownAxes) {
        const std::lock_guard guard(state_->pathsLock);
        const std::int64_t cost = pathBytes(path);
        if (state_->pathsBytes + cost > keptOutlineByteLimit) {
            // A face drawn with many glyphs (a glyph grid) starts over
            // rather than growing without end.
            state_->paths.clear();
            state_->pathsBytes = 0;
        }
        if (state_->paths.emplace(glyph, ownCopy(path)).second) {
            state_->pathsBytes += cost;
        }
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
    // The face goes back to its own size afterwards: measurements made
    // under the lock (withFontFace) read it at that size.
    struct OwnSize {
        FT_Face face;
        double size;
        bool scalable;
        ~OwnSize() {
            if (scalable) {
                FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size * 64.0 + 0.5), 72, 72);
            }
        }
    } const ownSize{face, state_->source->face.size(), FT_IS_SCALABLE(face) != 0};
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

// Every open face by key, weakly: a face opened for one size or on one
// thread is the one every other size and thread draws with, as long as
// anyone holds it; it closes when the last holder lets it go.
struct Registry {
    std::mutex lock;
    std::unordered_map<QString, std::weak_ptr<const SampleFace>> faces;
};

Registry& registry() {
    static Registry faces;
    return faces;
}

std::shared_ptr<const SampleFace> find(const QString& key) {
    Registry& r = registry();
    const std::lock_guard guard(r.lock);
    const auto found = r.faces.find(key);
    return found == r.faces.end() ? nullptr : found->second.lock();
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
    std::shared_ptr<const SampleFace> face = find(key);
    if (!face) {
        // Opened outside the lock: two threads may open the same face at
        // once; the first one registered is the one both keep.
        std::shared_ptr<const SampleFace> opened = SampleFace::open(path, faceIndex);
        if (!opened) {
            return std::nullopt;
        }
        Registry& r = registry();
        const std::lock_guard guard(r.lock);
        std::weak_ptr<const SampleFace>& slot = r.faces[key];
        face = slot.lock();
        if (!face) {
            face = std::move(opened);
            slot = face;
            std::erase_if(r.faces, [](const auto& entry) { return entry.second.expired(); });
        }
    }
    PreviewFont result;
    result.hb = face->font();
    result.face = std::move(face);
    result.size = size;
    return result;
}

bool isOpen(const QString& path, int faceIndex) {
    const QString key = faceKey(path, faceIndex);
    return !key.isEmpty() && find(key) != nullptr;
}

std::int64_t sharedTableBytes() {
    SharedTables& shared = sharedTables();
    const std::lock_guard guard(shared.lock);
    std::int64_t total = 0;
    for (const auto& [key, table] : shared.tables) {
        if (const std::shared_ptr<const QByteArray> held = table->bytes.lock()) {
            total += held->size();
        }
    }
    return total;
}

void clear() {
    Registry& r = registry();
    const std::lock_guard guard(r.lock);
    r.faces.clear();
}

} // namespace PreviewFonts
