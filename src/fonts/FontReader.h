#pragma once

#include "fonts/FontRecords.h"
#include "platform/FontFace.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

// Where a font file on disk becomes data: listing font folders, reading a
// file's faces, the file's content hash.
namespace FontReader {

// What a listing knows of one file.
struct DiskEntry {
    std::int64_t size = 0;
    double modified = 0;
    double added = 0;
    bool online = false;
    // The name's bytes are not UTF-8 text, so the path the program keeps
    // cannot open the file; listed under a path that shows each such byte
    // as "\xNN", never opened.
    bool nameUnusable = false;
    // With nameUnusable: a folder, whose fonts cannot be reached.
    bool isFolder = false;

    bool operator==(const DiskEntry&) const = default;
};

// Every font file under a folder, by path, and the folders that could not be read.
struct Listing {
    // Also the folders whose names are not UTF-8 text (see
    // DiskEntry::nameUnusable), which are never entered.
    QHash<QString, DiskEntry> files;
    // Sorted ascending.
    QStringList unreadableFolders;
};

// What the library measures of a face's shape.
struct ShapeTraits {
    bool isCapsOnly = false;
    std::optional<double> axisWidthLow;
    std::optional<double> axisWidthHigh;

    bool operator==(const ShapeTraits&) const = default;
};

// The lowercased file extensions that count as font files.
const QSet<QString>& fontExtensions();

// Every font file under a folder: hidden items are skipped, links to folders
// outside it are walked once under the link's path, and cloud placeholders
// stand for their files.
Listing listFolder(const QString& folder);

// A name as the program shows it: its UTF-8 text, with each byte that is no
// part of UTF-8 written as "\xNN"; nothing when the name is UTF-8 text, so
// its bytes are kept and the file reopened by the name.
std::optional<QString> unusableName(const QByteArray& raw);

// The file's faces, hash and disk facts; an online-only file and one whose
// name is unusable are not opened. With a sweep, a file read whole is read
// into its memory and past the page cache (see FontFile::Sweep).
FileRecord readFile(const QString& path, const DiskEntry& entry, FontFile::Sweep* sweep = nullptr);

// The record of an online-only file, made without opening it.
FileRecord placeholderRecord(const QString& path, const DiskEntry& entry);

// A face of the file at a size in points; nothing for a file in the cloud
// font-sync folder, an online-only file, or a face the file does not have.
std::optional<FontFace::Face> font(const QString& path, int faceIndex, double size);
// The file the faces of path are read from, as font() opens it, read into
// memory whole when it is no larger than `wholeUpTo` bytes (see
// FontFile::load); nothing where font() gives nothing.
std::shared_ptr<const FontFile> usableFile(const QString& path, std::int64_t wholeUpTo);
// The same file read whole by every thread that joins the loading at once
// (see FontFile::Loading); nothing where font() gives nothing.
std::shared_ptr<FontFile::Loading> startUsableFile(const QString& path, std::int64_t wholeUpTo,
                                                   FontFile::Sweep* sweep = nullptr);
// A face of that file at a size in points.
std::optional<FontFace::Face> font(const std::shared_ptr<const FontFile>& usable, int faceIndex, double size);

// Caps-only and the width-axis range of a face; nothing when it cannot be opened.
std::optional<ShapeTraits> shapeTraits(const QString& path, int faceIndex);

// True when the text can serve as a family name.
bool isUsableName(const QString& name);

// False for a family name that is only a generated placeholder.
bool isRealFamilyName(const QString& name);

// Lowercase hexadecimal SHA-256 of the file's bytes, streamed through a small
// buffer (no copy of the file is made); empty when the file cannot be read.
QString fileHash(const QString& path);

// A SHA-256 digest of what the file's faces draw: each face's glyph count and
// its outline and glyph-image tables (glyf and loca, CFF, CFF2, gvar, bitmap
// and colour glyphs), read in pieces. Two files with equal digests draw the
// same glyphs whatever their names say. Empty when the file cannot be read
// or holds none of those tables.
QByteArray outlineDigest(const QString& path);

// A SHA-256 digest as 64 lowercase hexadecimal digits.
QString hexDigest(const std::array<std::uint8_t, 32>& digest);

} // namespace FontReader

// Cloud files: a file whose contents are only in the cloud is kept as a
// hidden placeholder named "." + its name + ".icloud" beside it.
namespace CloudState {

// The font file name a placeholder name stands for, or nothing.
std::optional<QString> realName(const QString& name);
QString placeholderPath(const QString& path);
bool isOnlineOnly(const QString& path);
// How long a download waits for an online-only file to arrive.
constexpr std::chrono::milliseconds arrivalWait{60000};
// Waits up to `wait` for an online-only file to arrive and reads it; true
// when the file is local now, at once for a file that already is.
bool download(const QString& path, std::chrono::milliseconds wait = arrivalWait);
QStringList download(const QStringList& paths, std::chrono::milliseconds wait = arrivalWait);

} // namespace CloudState

// The font-sync folder of a cloud font service, whose files are never
// listed, opened or offered as duplicates.
namespace AdobeFonts {

bool isSyncedPath(const QString& path);

} // namespace AdobeFonts
