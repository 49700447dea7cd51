#pragma once

#include "platform/FontFile.h"

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct FT_FaceRec_;

// The faces of font files, read with FreeType: the one place where the
// program asks a font engine about a file. Every reader (font reading, axes,
// glyph coverage, activation, previews) goes through the same face list, so a
// face index means the same face everywhere.
//
// FreeType libraries are per thread; a Face may move between threads but must
// not be used by two threads at once.
namespace FontFace {

// A four-byte table or axis tag as a big-endian number ('wght' is 0x77676874).
using Tag = std::uint32_t;

constexpr Tag makeTag(const char (&text)[5]) {
    return (Tag(static_cast<unsigned char>(text[0])) << 24) |
           (Tag(static_cast<unsigned char>(text[1])) << 16) |
           (Tag(static_cast<unsigned char>(text[2])) << 8) | Tag(static_cast<unsigned char>(text[3]));
}

// Axis values by axis tag.
using Variation = std::map<Tag, double>;

// The names of one face, in NFC; any of them may be empty.
struct Names {
    QString family;
    QString style;
    QString fullName;
    QString postScriptName;
};

// One entry of a file's face list.
struct Entry {
    // Position in the file's face list.
    int faceIndex = 0;
    // The index FreeType opens: (named instance << 16) | face, instances
    // counted from 1, 0 for a face's default instance.
    long freetypeIndex = 0;
    // The face has variation axes.
    bool isVariable = false;
    // For a named instance, the axis values that differ from the default.
    Variation variation;
    Names names;
};

// The symbolic and numeric traits of a face, on the scales of the program's
// records: weight and width from about -1 to 1, 0 being regular and normal.
struct Traits {
    double weight = 0;
    double width = 0;
    bool isItalic = false;
    bool isMonospaced = false;
};

// Where a glyph draws at the face's size, in points with y going up, and how
// far it advances. A glyph without an outline has empty bounds.
struct GlyphMetrics {
    QRectF bounds;
    double advance = 0;
};

struct Axis {
    Tag tag = 0;
    QString name;
    double minimum = 0;
    double defaultValue = 0;
    double maximum = 0;
    bool isHidden = false;
};

// The weight trait of an OS/2 weight class (0 for 0).
double weightTrait(double weightClass);
// The width trait of a 'wdth' axis value in percent of normal width.
double widthTrait(double percent);
// The width trait of an OS/2 width class (1 to 9; 0 for any other value).
double widthClassTrait(int widthClass);

class Face;

// The most faces a file lists. A collection may hold thousands of faces of
// thousands of named instances each in a few hundred kilobytes; the faces
// past this many are left out, so such a file is read in bounded time and
// memory.
constexpr std::size_t faceLimit = 0xFFFF;

// The faces of a file as listed above: FreeType's faces in order; a variable
// face contributes its named instances, preceded by its default instance
// when no named instance lies at the default; no more than faceLimit. Empty
// for a file FreeType cannot read.
std::vector<Entry> faceList(const QString& path);
std::vector<Entry> faceList(const std::shared_ptr<const FontFile>& file);

// Face lists are kept for the last few files read, by device, inode, size
// and modification time, for every thread, up to 32 files and 8 MiB, room
// for the list of a font of some 15,000 named instances: a list not kept is
// built again for every face of the file opened; this forgets them.
void forgetFaceLists();
constexpr std::int64_t faceListByteLimit = 8LL * 1024 * 1024;
// What the kept face lists hold, in bytes.
std::int64_t keptFaceListBytes();

// How many times the calling thread has had FreeType open a face of a
// file so far: each opening reads the font's directory, names and list of
// instances anew.
int opensOnThisThread();

// Opens every face of the list at a size in points and hands each to the
// visitor in order, opening each face once.
void forEachFace(const std::shared_ptr<const FontFile>& file, double size,
                 const std::function<void(Face&)>& visit);

class Face final {
public:
    // Entry faceIndex of the file's face list at a size in points; nothing
    // when the file cannot be read or has no such face.
    static std::optional<Face> open(const QString& path, int faceIndex, double size);
    static std::optional<Face> open(const std::shared_ptr<const FontFile>& file, int faceIndex,
                                    double size);

    Face(Face&&) noexcept;
    Face& operator=(Face&&) noexcept;
    ~Face();

    const Entry& entry() const;
    double size() const;
    // The file the face reads.
    const std::shared_ptr<const FontFile>& file() const;

    // The raw bytes of an sfnt table; nothing when the face has none.
    std::optional<QByteArray> table(Tag tag) const;
    // A name record's text by name ID: English on Windows, then Macintosh
    // English, then any; empty when the face has none.
    QString name(int nameID) const;

    Traits traits() const;
    int glyphCount() const;
    // The glyph of a character; 0 when the face has none.
    unsigned glyphIndex(char32_t character) const;
    std::optional<GlyphMetrics> glyphMetrics(unsigned glyph) const;

    // The variation axes, in the font's order; empty for a static face.
    std::vector<Axis> axes() const;
    // The current value of every axis.
    Variation coordinates() const;
    // The same face at the same size with the given axis values set (others
    // keep their current value); nothing when it cannot be made.
    std::optional<Face> withVariation(const Variation& values) const;

    // For layers that build on FreeType directly (shaping, drawing).
    FT_FaceRec_* handle() const;

private:
    struct State;
    explicit Face(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;

    friend void forEachFace(const std::shared_ptr<const FontFile>&, double,
                            const std::function<void(Face&)>&);
    friend std::optional<Face> openEntry(const std::shared_ptr<const FontFile>&, const Entry&,
                                         double);
};

} // namespace FontFace
