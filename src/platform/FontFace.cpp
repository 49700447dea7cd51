#include "platform/FontFace.h"

#include "platform/MacRoman.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <iconv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace FontFace {
namespace {

// A FreeType library is not safe for creating faces from several threads, so
// every thread gets its own. Faces keep their library alive, and creating or
// releasing a face takes the library's lock, so a face may end on another
// thread than the one that made it.
struct Library {
    FT_Library handle = nullptr;
    std::mutex lock;

    Library() {
        if (FT_Init_FreeType(&handle) != 0) {
            handle = nullptr;
        }
    }
    ~Library() {
        if (handle != nullptr) {
            FT_Done_FreeType(handle);
        }
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

std::shared_ptr<Library> threadLibrary() {
    thread_local const std::shared_ptr<Library> library = std::make_shared<Library>();
    return library;
}

// FreeType reads the file through this: each read is a pread at an offset,
// so faces of one file on several threads never share a file position, and
// no mapping of the file has to be torn down (which stalls every core running
// the process).
unsigned long readStream(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                         unsigned long count) {
    const auto* file = static_cast<const FontFile*>(stream->descriptor.pointer);
    if (count == 0) {
        // A seek: non-zero means the offset is past the end.
        return offset > stream->size ? 1 : 0;
    }
    const std::int64_t done = file->readInto(static_cast<std::int64_t>(offset), buffer,
                                             static_cast<std::int64_t>(count));
    return done < 0 ? 0 : static_cast<unsigned long>(done);
}

// One FT_Face with the library, the file and the stream it depends on.
struct RawFace {
    std::shared_ptr<Library> library;
    std::shared_ptr<const FontFile> file;
    std::unique_ptr<FT_StreamRec> stream;
    // The whole file, for the formats read from memory.
    std::unique_ptr<const QByteArray> memory;
    FT_Face face = nullptr;

    RawFace() = default;
    RawFace(RawFace&& other) noexcept
        : library(std::move(other.library)), file(std::move(other.file)),
          stream(std::move(other.stream)), memory(std::move(other.memory)),
          face(std::exchange(other.face, nullptr)) {}
    RawFace& operator=(RawFace&& other) noexcept {
        if (this != &other) {
            release();
            library = std::move(other.library);
            file = std::move(other.file);
            stream = std::move(other.stream);
            memory = std::move(other.memory);
            face = std::exchange(other.face, nullptr);
        }
        return *this;
    }
    RawFace(const RawFace&) = delete;
    RawFace& operator=(const RawFace&) = delete;
    ~RawFace() { release(); }

    void release() {
        if (face != nullptr) {
            const std::lock_guard guard(library->lock);
            FT_Done_Face(face);
            face = nullptr;
        }
    }
};

// A WOFF file states the size of the font it unpacks to, and FreeType holds
// that much while the face is open. zlib packs a real font two or three
// times over; a font that states more than this many times its file's size
// is built to unpack a few kilobytes into far more memory, and is refused
// before anything is unpacked.
constexpr std::int64_t webFontUnpacking = 64;

bool unpacksTooFar(const FontFile& file) {
    const std::optional<QByteArray> header = file.read(0, 20);
    if (!header || header->size() < 20 || !header->startsWith("wOFF")) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(header->constData());
    const std::int64_t stated = (std::int64_t{bytes[16]} << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19];
    return stated > webFontUnpacking * file.size();
}

thread_local int opensHere = 0;

std::optional<RawFace> openRaw(const std::shared_ptr<const FontFile>& file, long index) {
    if (!file || file->size() == 0 ||
        static_cast<unsigned long long>(file->size()) > std::numeric_limits<unsigned long>::max() ||
        unpacksTooFar(*file)) {
        return std::nullopt;
    }
    RawFace raw;
    raw.library = threadLibrary();
    raw.file = file;
    if (raw.library->handle == nullptr) {
        return std::nullopt;
    }
    FT_Open_Args args{};
    const std::optional<QByteArray> signature = file->read(0, 4);
    if (const std::optional<QByteArray>& whole = file->bytes()) {
        // A file read whole is read from its bytes, which the face keeps
        // alive through the file.
        args.flags = FT_OPEN_MEMORY;
        args.memory_base = reinterpret_cast<const FT_Byte*>(whole->constData());
        args.memory_size = static_cast<FT_Long>(whole->size());
    } else if (signature && (*signature == "wOFF" || *signature == "wOF2")) {
        // FreeType 2.12 loses a stream record of its own when a broken web
        // font fails to open from a caller's stream; from memory it does not.
        // It unpacks web fonts into memory anyway, and they are small.
        std::optional<QByteArray> bytes = file->read(0, file->size());
        if (!bytes || bytes->size() != file->size()) {
            return std::nullopt;
        }
        raw.memory = std::make_unique<const QByteArray>(std::move(*bytes));
        args.flags = FT_OPEN_MEMORY;
        args.memory_base = reinterpret_cast<const FT_Byte*>(raw.memory->constData());
        args.memory_size = static_cast<FT_Long>(raw.memory->size());
    } else {
        raw.stream = std::make_unique<FT_StreamRec>();
        raw.stream->size = static_cast<unsigned long>(file->size());
        raw.stream->descriptor.pointer = const_cast<FontFile*>(file.get());
        raw.stream->read = readStream;
        args.flags = FT_OPEN_STREAM;
        args.stream = raw.stream.get();
    }
    ++opensHere;
    const std::lock_guard guard(raw.library->lock);
    if (FT_Open_Face(raw.library->handle, &args, index, &raw.face) != 0) {
        raw.face = nullptr;
        return std::nullopt;
    }
    return raw;
}

// Releases a FreeType variation description.
struct MMVar {
    FT_Library library = nullptr;
    FT_MM_Var* var = nullptr;

    MMVar(FT_Library lib, FT_Face face) : library(lib) {
        if (!FT_HAS_MULTIPLE_MASTERS(face) || FT_Get_MM_Var(face, &var) != 0) {
            var = nullptr;
        }
    }
    ~MMVar() {
        if (var != nullptr) {
            FT_Done_MM_Var(library, var);
        }
    }
    MMVar(const MMVar&) = delete;
    MMVar& operator=(const MMVar&) = delete;
};

double fixedToDouble(FT_Fixed value) { return static_cast<double>(value) / 65536.0; }

// An axis coordinate: a 16.16 number in the font, which FreeType 2.12 hands
// back from named instances without its sign (-10 as 65526), so only the
// low 32 bits are read, as a signed number.
double coordinateToDouble(FT_Fixed value) {
    return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value))) / 65536.0;
}

unsigned readU16(const QByteArray& bytes, qsizetype offset) {
    if (offset < 0 || offset + 1 >= bytes.size()) {
        return 0;
    }
    return (static_cast<unsigned>(static_cast<unsigned char>(bytes[offset])) << 8) |
           static_cast<unsigned char>(bytes[offset + 1]);
}

std::uint32_t readU32(const QByteArray& bytes, qsizetype offset) {
    return (static_cast<std::uint32_t>(readU16(bytes, offset)) << 16) | readU16(bytes, offset + 2);
}

std::optional<QByteArray> loadTable(FT_Face face, Tag tag) {
    // FreeType keeps only directory entries that lie inside the font's bytes,
    // so the length it reports is bounded by them.
    constexpr FT_ULong largest = 512UL * 1024 * 1024;
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0 || length > largest) {
        return std::nullopt;
    }
    QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (length > 0 &&
        FT_Load_Sfnt_Table(face, tag, 0, reinterpret_cast<FT_Byte*>(bytes.data()), &length) != 0) {
        return std::nullopt;
    }
    return bytes;
}

// Text in a legacy East Asian code page, through iconv; nothing when the
// bytes are not text in it.
std::optional<QString> decodeCodePage(const char* codePage, const QByteArray& bytes) {
    const iconv_t opened = ::iconv_open("UTF-8", codePage);
    if (opened == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    const std::unique_ptr<void, int (*)(iconv_t)> held(opened, ::iconv_close);
    const iconv_t converter = held.get();
    QByteArray input = bytes;
    // At most four bytes of UTF-8 for each byte in.
    QByteArray output(4 * input.size() + 4, Qt::Uninitialized);
    char* in = input.data();
    std::size_t inLeft = static_cast<std::size_t>(input.size());
    char* out = output.data();
    std::size_t outLeft = static_cast<std::size_t>(output.size());
    const std::size_t done = ::iconv(converter, &in, &inLeft, &out, &outLeft);
    if (done == static_cast<std::size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    output.truncate(output.size() - static_cast<qsizetype>(outLeft));
    return QString::fromUtf8(output);
}

// The code page of a legacy East Asian encoding of a name record; nothing
// for any other encoding.
const char* codePageOf(const FT_SfntName& record) {
    if (record.platform_id == TT_PLATFORM_MICROSOFT) {
        switch (record.encoding_id) {
        case TT_MS_ID_SJIS: return "CP932";
        case TT_MS_ID_PRC: return "CP936";
        case TT_MS_ID_BIG_5: return "CP950";
        case TT_MS_ID_WANSUNG: return "CP949";
        case TT_MS_ID_JOHAB: return "JOHAB";
        default: return nullptr;
        }
    }
    if (record.platform_id == TT_PLATFORM_MACINTOSH) {
        switch (record.encoding_id) {
        case TT_MAC_ID_JAPANESE: return "SHIFT_JIS";
        case TT_MAC_ID_TRADITIONAL_CHINESE: return "BIG5";
        case TT_MAC_ID_KOREAN: return "EUC-KR";
        case TT_MAC_ID_SIMPLIFIED_CHINESE: return "EUC-CN";
        default: return nullptr;
        }
    }
    return nullptr;
}

// The text of a name record; nothing for an encoding we cannot read.
std::optional<QString> decodeName(const FT_SfntName& record) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(record.string),
                               static_cast<qsizetype>(record.string_len));
    if (const char* codePage = codePageOf(record)) {
        if (record.platform_id == TT_PLATFORM_MACINTOSH) {
            return decodeCodePage(codePage, bytes.toByteArray());
        }
        // Windows keeps these as 16-bit units, each holding one character
        // of one or two bytes: a single byte comes with a zero byte before it.
        QByteArray folded;
        folded.reserve(bytes.size());
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
            if (bytes[i] != 0) {
                folded.append(bytes[i]);
            }
            folded.append(bytes[i + 1]);
        }
        return decodeCodePage(codePage, folded);
    }
    if (record.platform_id == TT_PLATFORM_MACINTOSH) {
        if (record.encoding_id != TT_MAC_ID_ROMAN) {
            return std::nullopt;
        }
        return MacRoman::decode(bytes);
    }
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        text.append(QChar(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                                static_cast<unsigned char>(bytes[i + 1]))));
    }
    return text;
}

// The best text for every name ID of a face: English on Windows first, then
// Macintosh English, then the first record that reads.
std::unordered_map<unsigned, QString> nameIndex(FT_Face face) {
    std::unordered_map<unsigned, std::pair<int, QString>> best;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName record{};
        if (FT_Get_Sfnt_Name(face, i, &record) != 0 || record.string_len == 0) {
            continue;
        }
        int rank = 2;
        if (record.platform_id == TT_PLATFORM_MICROSOFT && record.language_id == 0x0409) {
            rank = 0;
        } else if (record.platform_id == TT_PLATFORM_MACINTOSH && record.language_id == 0) {
            rank = 1;
        }
        const auto found = best.find(record.name_id);
        if (found != best.end() && found->second.first <= rank) {
            continue;
        }
        std::optional<QString> text = decodeName(record);
        if (!text || text->isEmpty()) {
            continue;
        }
        best[record.name_id] = {rank, text->normalized(QString::NormalizationForm_C)};
    }
    std::unordered_map<unsigned, QString> names;
    for (auto& [id, entry] : best) {
        names.emplace(id, std::move(entry.second));
    }
    return names;
}

QString lookup(const std::unordered_map<unsigned, QString>& names, unsigned id) {
    const auto found = names.find(id);
    return found == names.end() ? QString() : found->second;
}

// A family or style name without the spaces some fonts carry around it
// (" Bold"), as fontconfig shows it.
QString lookupTrimmed(const std::unordered_map<unsigned, QString>& names, unsigned id) {
    return lookup(names, id).trimmed();
}

QString firstOf(const std::unordered_map<unsigned, QString>& names, unsigned preferred,
                unsigned fallback) {
    QString text = lookupTrimmed(names, preferred);
    return text.isEmpty() ? lookupTrimmed(names, fallback) : text;
}

QString freetypePostScriptName(FT_Face face) {
    const char* name = FT_Get_Postscript_Name(face);
    return name == nullptr ? QString()
                           : QString::fromLatin1(name).normalized(QString::NormalizationForm_C);
}

Names faceNames(FT_Face face, const std::unordered_map<unsigned, QString>& names) {
    return {firstOf(names, TT_NAME_ID_TYPOGRAPHIC_FAMILY, TT_NAME_ID_FONT_FAMILY),
            firstOf(names, TT_NAME_ID_TYPOGRAPHIC_SUBFAMILY, TT_NAME_ID_FONT_SUBFAMILY),
            lookup(names, TT_NAME_ID_FULL_NAME), freetypePostScriptName(face)};
}

// FreeType adds the default instance as a last named instance when the font
// has none there; the font's own count says which instances are real.
unsigned fontInstanceCount(FT_Face face, unsigned freetypeCount) {
    const std::optional<QByteArray> fvar = loadTable(face, makeTag("fvar"));
    if (!fvar) {
        return freetypeCount;
    }
    return std::min(freetypeCount, readU16(*fvar, 12));
}

using NameIndex = std::unordered_map<unsigned, QString>;

// The PostScript name FreeType makes for a named instance whose font names
// none. One face of the file, `namer`, is moved from instance to instance:
// opening each instance on its own reads the whole name table and the
// whole list of instances again, which for a font of thousands of instances
// costs seconds. FreeType keeps the name it made until the face moves, so
// an instance that sits where the face already is (two instances at one
// place, or one at the default) is opened on its own.
QString instancePostScriptName(const std::shared_ptr<const FontFile>& file, long freetypeIndex,
                               std::optional<RawFace>& namer, FT_UInt axisCount) {
    if (!namer) {
        namer = openRaw(file, freetypeIndex & 0xFFFF);
    }
    if (namer && namer->face != nullptr) {
        std::vector<FT_Fixed> before(axisCount);
        std::vector<FT_Fixed> after(axisCount);
        if (FT_Get_Var_Blend_Coordinates(namer->face, axisCount, before.data()) == 0 &&
            FT_Set_Named_Instance(namer->face, static_cast<FT_UInt>(freetypeIndex >> 16)) == 0 &&
            FT_Get_Var_Blend_Coordinates(namer->face, axisCount, after.data()) == 0 && before != after) {
            return freetypePostScriptName(namer->face);
        }
    }
    if (const auto instance = openRaw(file, freetypeIndex)) {
        return freetypePostScriptName(instance->face);
    }
    return {};
}

// The entries of one FreeType face (index `index`) of an opened file, at
// most `room` of them, and the names of its name table, which all its
// instances share.
std::vector<Entry> entriesOf(const RawFace& base, long index, std::shared_ptr<const NameIndex>& shared,
                             std::size_t room) {
    shared = std::make_shared<const NameIndex>(nameIndex(base.face));
    const NameIndex& names = *shared;
    Entry plain;
    plain.freetypeIndex = index;
    plain.names = faceNames(base.face, names);

    const MMVar mm(base.library->handle, base.face);
    if (mm.var == nullptr || mm.var->num_axis == 0) {
        return {plain};
    }
    plain.isVariable = true;
    const FT_MM_Var& var = *mm.var;
    const unsigned instances = fontInstanceCount(base.face, var.num_namedstyles);

    std::vector<Entry> entries;
    bool defaultIsNamed = false;
    std::optional<RawFace> namer;
    for (unsigned j = 0; j < instances && entries.size() < room; ++j) {
        const FT_Var_Named_Style& style = var.namedstyle[j];
        Entry entry;
        entry.freetypeIndex = (static_cast<long>(j + 1) << 16) | index;
        entry.isVariable = true;
        for (FT_UInt a = 0; a < var.num_axis; ++a) {
            if (coordinateToDouble(style.coords[a]) != fixedToDouble(var.axis[a].def)) {
                entry.variation[static_cast<Tag>(var.axis[a].tag)] = coordinateToDouble(style.coords[a]);
            }
        }
        defaultIsNamed = defaultIsNamed || entry.variation.empty();
        entry.names.family = plain.names.family;
        entry.names.style = lookupTrimmed(names, style.strid);
        entry.names.fullName = entry.names.style.isEmpty()
                                   ? entry.names.family
                                   : entry.names.family + QLatin1Char(' ') + entry.names.style;
        if (style.psid != 0xFFFF) {
            entry.names.postScriptName = lookup(names, style.psid);
        }
        if (entry.names.postScriptName.isEmpty()) {
            entry.names.postScriptName = instancePostScriptName(base.file, entry.freetypeIndex, namer, var.num_axis);
        }
        entries.push_back(std::move(entry));
    }
    if (!defaultIsNamed) {
        entries.insert(entries.begin(), std::move(plain));
        if (entries.size() > room) {
            entries.pop_back();
        }
    }
    return entries;
}

// The variation axes of a font, in its order; empty for a static one.
std::vector<Axis> readAxes(const RawFace& raw, const NameIndex& names) {
    std::vector<Axis> axes;
    const MMVar mm(raw.library->handle, raw.face);
    if (mm.var == nullptr) {
        return axes;
    }
    for (FT_UInt a = 0; a < mm.var->num_axis; ++a) {
        const FT_Var_Axis& source = mm.var->axis[a];
        Axis axis;
        axis.tag = static_cast<Tag>(source.tag);
        axis.name = lookup(names, static_cast<unsigned>(source.strid));
        axis.minimum = fixedToDouble(source.minimum);
        axis.defaultValue = fixedToDouble(source.def);
        axis.maximum = fixedToDouble(source.maximum);
        FT_UInt flags = 0;
        axis.isHidden = FT_Get_Var_Axis_Flags(mm.var, a, &flags) == 0 && (flags & FT_VAR_AXIS_FLAG_HIDDEN) != 0;
        axes.push_back(std::move(axis));
    }
    return axes;
}

struct LinearPoint {
    double x;
    double y;
};

// Linear interpolation through points sorted by x, clamped at both ends.
template <std::size_t N>
double interpolate(const std::array<LinearPoint, N>& points, double x) {
    if (x <= points.front().x) {
        return points.front().y;
    }
    for (std::size_t i = 1; i < N; ++i) {
        if (x <= points[i].x) {
            const LinearPoint& a = points[i - 1];
            const LinearPoint& b = points[i];
            return a.y + (x - a.x) * (b.y - a.y) / (b.x - a.x);
        }
    }
    return points.back().y;
}

} // namespace

double weightTrait(double weightClass) {
    static constexpr std::array<LinearPoint, 9> table{{{100, -0.8},
                                                       {200, -0.6},
                                                       {300, -0.4},
                                                       {400, 0},
                                                       {500, 0.23},
                                                       {600, 0.3},
                                                       {700, 0.4},
                                                       {800, 0.56},
                                                       {900, 0.62}}};
    if (weightClass == 0 || weightClass != weightClass) {
        return 0;
    }
    return interpolate(table, weightClass);
}

double widthTrait(double percent) {
    static constexpr std::array<LinearPoint, 9> table{{{50, -0.4},
                                                       {62.5, -0.3},
                                                       {75, -0.2},
                                                       {87.5, -0.1},
                                                       {100, 0},
                                                       {112.5, 0.1},
                                                       {125, 0.2},
                                                       {150, 0.3},
                                                       {200, 0.4}}};
    if (percent != percent) {
        return 0;
    }
    return interpolate(table, percent);
}

double widthClassTrait(int widthClass) {
    static constexpr std::array<double, 9> percent{50, 62.5, 75, 87.5, 100, 112.5, 125, 150, 200};
    if (widthClass < 1 || widthClass > 9) {
        return 0;
    }
    return widthTrait(percent[static_cast<std::size_t>(widthClass - 1)]);
}

struct Face::State {
    RawFace raw;
    Entry entry;
    double size = 0;
    bool sized = false;
    // Shared by the instances of one font, read on first use.
    mutable std::shared_ptr<const NameIndex> names;
    mutable std::shared_ptr<const std::vector<Axis>> axes;
};

Face::Face(std::unique_ptr<State> state) : state_(std::move(state)) {}
Face::Face(Face&&) noexcept = default;
Face& Face::operator=(Face&&) noexcept = default;
Face::~Face() = default;

namespace {

// Puts a raw face to work at a size. Sizes are points at 72 dots per inch,
// so one point is one pixel.
void setSize(RawFace& raw, double size, bool& sized) {
    const auto scaled = static_cast<FT_F26Dot6>(size * 64.0 + 0.5);
    sized = scaled > 0 && FT_Set_Char_Size(raw.face, 0, scaled, 72, 72) == 0;
}

} // namespace

std::optional<Face> openEntry(const std::shared_ptr<const FontFile>& file, const Entry& entry,
                              double size) {
    std::optional<RawFace> raw = openRaw(file, entry.freetypeIndex);
    if (!raw) {
        return std::nullopt;
    }
    auto state = std::make_unique<Face::State>();
    state->raw = std::move(*raw);
    state->entry = entry;
    state->size = size;
    setSize(state->raw, size, state->sized);
    return Face(std::move(state));
}

int opensOnThisThread() { return opensHere; }

std::vector<Entry> faceList(const QString& path) { return faceList(FontFile::open(path)); }

namespace {

std::vector<Entry> buildFaceList(const std::shared_ptr<const FontFile>& file) {
    std::vector<Entry> list;
    std::optional<RawFace> first = openRaw(file, 0);
    if (!first) {
        return list;
    }
    const long count = first->face->num_faces;
    for (long index = 0; index < count && index < 0xFFFF && list.size() < faceLimit; ++index) {
        std::optional<RawFace> base = index == 0 ? std::move(first) : openRaw(file, index);
        if (!base) {
            continue;
        }
        std::shared_ptr<const NameIndex> names;
        for (Entry& entry : entriesOf(*base, index, names, faceLimit - list.size())) {
            entry.faceIndex = static_cast<int>(list.size());
            list.push_back(std::move(entry));
        }
    }
    return list;
}

// The face lists of the files read last, shared by every thread: the faces
// of a collection are opened one by one, often on several threads at once
// (a rebuild measures each family on a thread of its own), and would
// otherwise build its list, which opens every face, once per face.
struct ListSlot {
    std::mutex lock;
    std::optional<std::vector<Entry>> list;
    // What the built list holds; 0 until it is built.
    std::atomic<std::int64_t> bytes{0};
};

struct ListCache {
    static constexpr std::size_t capacity = 32;
    std::mutex lock;
    std::vector<std::pair<FontFile::Identity, std::shared_ptr<ListSlot>>> lists;
};

std::int64_t textBytes(const QString& text) { return 2 * std::int64_t(text.capacity()); }

// About what a list holds in memory: its entries, their names' text and
// the nodes of their axis values.
std::int64_t listBytes(const std::vector<Entry>& list) {
    std::int64_t bytes = 64 + std::int64_t(list.capacity() * sizeof(Entry));
    for (const Entry& entry : list) {
        bytes += textBytes(entry.names.family) + textBytes(entry.names.style) +
                 textBytes(entry.names.fullName) + textBytes(entry.names.postScriptName) +
                 std::int64_t(entry.variation.size()) * 64;
    }
    return bytes;
}

// The lists kept, in bytes; under the cache's lock.
std::int64_t keptBytes(const ListCache& cache) {
    std::int64_t total = 0;
    for (const auto& [identity, slot] : cache.lists) {
        total += slot->bytes.load();
    }
    return total;
}

ListCache& listCache() {
    static ListCache cache;
    return cache;
}

} // namespace

void forgetFaceLists() {
    ListCache& cache = listCache();
    const std::lock_guard guard(cache.lock);
    cache.lists.clear();
}

// Past the bound the lists used longest ago go, the newest too when it is
// larger than the bound alone.
void trimFaceLists() {
    ListCache& cache = listCache();
    const std::lock_guard guard(cache.lock);
    std::int64_t total = keptBytes(cache);
    while (total > faceListByteLimit && !cache.lists.empty()) {
        total -= cache.lists.back().second->bytes.load();
        cache.lists.pop_back();
    }
}

// The cache's slot for a file, made first in line.
std::shared_ptr<ListSlot> listSlot(const FontFile::Identity& identity) {
    ListCache& cache = listCache();
    const std::lock_guard guard(cache.lock);
    const auto found = std::find_if(cache.lists.begin(), cache.lists.end(),
                                    [&](const auto& entry) { return entry.first == identity; });
    if (found != cache.lists.end()) {
        std::rotate(cache.lists.begin(), found, found + 1);
    } else {
        if (cache.lists.size() == ListCache::capacity) {
            cache.lists.pop_back();
        }
        cache.lists.insert(cache.lists.begin(), {identity, std::make_shared<ListSlot>()});
    }
    return cache.lists.front().second;
}

std::vector<Entry> faceList(const std::shared_ptr<const FontFile>& file) {
    if (!file) {
        return {};
    }
    const std::shared_ptr<ListSlot> slot = listSlot(file->identity());
    // One thread builds a file's list; the others asking meanwhile wait for it.
    std::vector<Entry> list;
    {
        const std::lock_guard guard(slot->lock);
        if (slot->list) {
            return *slot->list;
        }
        slot->list = buildFaceList(file);
        slot->bytes = listBytes(*slot->list);
        list = *slot->list;
    }
    trimFaceLists();
    return list;
}

std::int64_t keptFaceListBytes() {
    ListCache& cache = listCache();
    const std::lock_guard guard(cache.lock);
    return keptBytes(cache);
}

void forEachFace(const std::shared_ptr<const FontFile>& file, double size,
                 const std::function<void(Face&)>& visit) {
    std::optional<RawFace> first = openRaw(file, 0);
    if (!first) {
        return;
    }
    const long count = first->face->num_faces;
    int position = 0;
    // The list as it goes, for a file of more than one face (a collection,
    // a font of named instances): opening one of its faces again (the
    // family rebuild does) then finds it instead of opening every face of
    // the file once more, which for a CJK collection means copying its
    // large tables ten times.
    std::vector<Entry> list;
    for (long index = 0; index < count && index < 0xFFFF && std::size_t(position) < faceLimit; ++index) {
        std::optional<RawFace> base = index == 0 ? std::move(first) : openRaw(file, index);
        if (!base) {
            continue;
        }
        std::shared_ptr<const NameIndex> names;
        std::vector<Entry> entries = entriesOf(*base, index, names, faceLimit - std::size_t(position));
        std::shared_ptr<const std::vector<Axis>> axes;
        if (!entries.empty() && entries.front().isVariable) {
            axes = std::make_shared<const std::vector<Axis>>(readAxes(*base, *names));
        }
        // One face of the font goes from instance to instance: opening each
        // instance on its own reads the font's names and its list of
        // instances again, so a font of thousands of instances would cost
        // seconds.
        for (Entry& entry : entries) {
            entry.faceIndex = position++;
            list.push_back(entry);
            std::optional<RawFace> raw;
            if (base && base->face != nullptr &&
                (entry.freetypeIndex == base->face->face_index ||
                 FT_Set_Named_Instance(base->face, static_cast<FT_UInt>(entry.freetypeIndex >> 16)) == 0)) {
                raw = std::move(base);
            } else {
                raw = openRaw(file, entry.freetypeIndex);
            }
            base.reset();
            if (!raw) {
                continue;
            }
            auto state = std::make_unique<Face::State>();
            state->raw = std::move(*raw);
            state->entry = std::move(entry);
            state->size = size;
            state->names = names;
            state->axes = axes;
            setSize(state->raw, size, state->sized);
            Face face(std::move(state));
            visit(face);
            // The face is the visitor's only while it visits.
            if (face.state_ && face.state_->raw.face != nullptr) {
                base = std::move(face.state_->raw);
            }
        }
    }
    if (list.size() > 1) {
        {
            const std::shared_ptr<ListSlot> slot = listSlot(file->identity());
            const std::lock_guard guard(slot->lock);
            if (!slot->list) {
                slot->bytes = listBytes(list);
                slot->list = std::move(list);
            }
        }
        trimFaceLists();
    }
}

std::optional<Face> Face::open(const QString& path, int faceIndex, double size) {
    return open(FontFile::open(path), faceIndex, size);
}

std::optional<Face> Face::open(const std::shared_ptr<const FontFile>& file, int faceIndex,
                               double size) {
    if (faceIndex < 0) {
        return std::nullopt;
    }
    const std::vector<Entry> list = faceList(file);
    if (static_cast<std::size_t>(faceIndex) >= list.size()) {
        return std::nullopt;
    }
    return openEntry(file, list[static_cast<std::size_t>(faceIndex)], size);
}

const Entry& Face::entry() const { return state_->entry; }

double Face::size() const { return state_->size; }

const std::shared_ptr<const FontFile>& Face::file() const { return state_->raw.file; }

std::optional<QByteArray> Face::table(Tag tag) const { return loadTable(state_->raw.face, tag); }

QString Face::name(int nameID) const {
    if (!state_->names) {
        state_->names = std::make_shared<const NameIndex>(nameIndex(state_->raw.face));
    }
    return nameID < 0 ? QString() : lookup(*state_->names, static_cast<unsigned>(nameID));
}

Traits Face::traits() const {
    Traits traits;
    double weightClass = 0;
    int widthClass = 0;
    unsigned fsSelection = 0;
    if (const auto os2 = table(makeTag("OS/2"))) {
        weightClass = readU16(*os2, 4);
        widthClass = static_cast<int>(readU16(*os2, 6));
        fsSelection = readU16(*os2, 62);
    }
    unsigned macStyle = 0;
    if (const auto head = table(makeTag("head"))) {
        macStyle = readU16(*head, 44);
    }
    if (const auto post = table(makeTag("post")); post && post->size() >= 16) {
        traits.isMonospaced = readU32(*post, 12) != 0;
    }
    traits.isItalic = (fsSelection & 1U) != 0 || (macStyle & 2U) != 0;
    traits.weight = weightTrait(weightClass);
    traits.width = widthClassTrait(widthClass);
    if (state_->entry.isVariable) {
        // An instance's weight and width are where it sits on its axes.
        const Variation values = coordinates();
        if (const auto found = values.find(makeTag("wght")); found != values.end()) {
            traits.weight = weightTrait(found->second);
        }
        if (const auto found = values.find(makeTag("wdth")); found != values.end()) {
            traits.width = widthTrait(found->second);
        }
        // A named instance is italic where it sits, as fontconfig reports it:
        // a variable file's italics share the upright's OS/2 and head tables.
        if ((state_->entry.freetypeIndex >> 16) != 0) {
            const auto ital = values.find(makeTag("ital"));
            const auto slnt = values.find(makeTag("slnt"));
            traits.isItalic = traits.isItalic || (ital != values.end() && ital->second >= 1) ||
                              (slnt != values.end() && slnt->second < 0);
        }
    }
    return traits;
}

int Face::glyphCount() const { return static_cast<int>(state_->raw.face->num_glyphs); }

unsigned Face::glyphIndex(char32_t character) const {
    return FT_Get_Char_Index(state_->raw.face, character);
}

std::optional<GlyphMetrics> Face::glyphMetrics(unsigned glyph) const {
    FT_Face face = state_->raw.face;
    if (!state_->sized || glyph >= static_cast<unsigned>(face->num_glyphs) ||
        FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
        return std::nullopt;
    }
    const FT_GlyphSlot slot = face->glyph;
    GlyphMetrics metrics;
    metrics.advance = fixedToDouble(slot->linearHoriAdvance);
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
        FT_BBox box{};
        if (FT_Outline_Get_BBox(&slot->outline, &box) == 0) {
            metrics.bounds = QRectF(box.xMin / 64.0, box.yMin / 64.0, (box.xMax - box.xMin) / 64.0,
                                    (box.yMax - box.yMin) / 64.0);
        }
    }
    return metrics;
}

std::vector<Axis> Face::axes() const {
    if (!state_->axes) {
        if (!state_->names) {
            state_->names = std::make_shared<const NameIndex>(nameIndex(state_->raw.face));
        }
        state_->axes = std::make_shared<const std::vector<Axis>>(readAxes(state_->raw, *state_->names));
    }
    return *state_->axes;
}

Variation Face::coordinates() const {
    Variation values;
    if (!state_->axes) {
        axes();
    }
    const std::vector<Axis>& list = *state_->axes;
    if (list.empty()) {
        return values;
    }
    std::vector<FT_Fixed> coords(list.size());
    if (FT_Get_Var_Design_Coordinates(state_->raw.face, static_cast<FT_UInt>(coords.size()), coords.data()) != 0) {
        return values;
    }
    for (std::size_t a = 0; a < list.size(); ++a) {
        values[list[a].tag] = coordinateToDouble(coords[a]);
    }
    return values;
}

std::optional<Face> Face::withVariation(const Variation& values) const {
    std::optional<Face> copy = openEntry(state_->raw.file, state_->entry, state_->size);
    if (!copy) {
        return std::nullopt;
    }
    const MMVar mm(state_->raw.library->handle, state_->raw.face);
    if (mm.var == nullptr || mm.var->num_axis == 0) {
        return copy;
    }
    std::vector<FT_Fixed> coords(mm.var->num_axis);
    if (FT_Get_Var_Design_Coordinates(state_->raw.face, mm.var->num_axis, coords.data()) != 0) {
        return std::nullopt;
    }
    for (FT_UInt a = 0; a < mm.var->num_axis; ++a) {
        const FT_Var_Axis& axis = mm.var->axis[a];
        coords[a] = static_cast<FT_Fixed>(coordinateToDouble(coords[a]) * 65536.0);
        const auto found = values.find(static_cast<Tag>(axis.tag));
        if (found == values.end() || found->second != found->second) {
            continue;
        }
        const double clamped = std::clamp(found->second, fixedToDouble(axis.minimum),
                                          fixedToDouble(axis.maximum));
        coords[a] = static_cast<FT_Fixed>(clamped * 65536.0);
    }
    if (FT_Set_Var_Design_Coordinates(copy->state_->raw.face, mm.var->num_axis, coords.data()) !=
        0) {
        return std::nullopt;
    }
    return copy;
}

FT_FaceRec_* Face::handle() const { return state_->raw.face; }

} // namespace FontFace
