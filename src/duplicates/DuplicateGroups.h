#pragma once

#include "records/DuplicateFinder.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Grouping the library's files that hold the same bytes or the same
// PostScript name, and choosing in each group the copy to keep. Every
// function is pure and may run on any thread.
namespace DuplicateFinder {

// The family and style of one face: what a person sees of its design.
struct Design {
    QString family;
    QString style;

    bool operator==(const Design&) const = default;
};

// One file of a group; its identity is its path.
struct File {
    // As indexed.
    QString path;
    // Family of the file's representative face.
    QString family;
    // Style of the file's representative face.
    QString style;
    std::int64_t size = 0;
    // Seconds since 1970.
    double modified = 0;
    QString hash;
    // The largest glyph count among the file's faces.
    std::int64_t glyphCount = 0;
    // The path had an activation record (any scope) when the scan ran.
    bool isActive = false;
    // PostScript names of the file's named faces.
    QSet<QString> faces;
    // Some face has no usable PostScript name.
    bool hasUnnamedFace = false;
    // Links resolved, "." and ".." gone.
    QString realPath;
    // The design of each named face, by PostScript name: two files may share
    // a generic name such as "Untitled1" and hold different fonts.
    QHash<QString, Design> designs;
    // The digest of what the file draws (FontReader::outlineDigest), read
    // only for a file with a face under a generic name; empty otherwise or
    // when it cannot be read.
    QByteArray outlines;

    bool operator==(const File&) const = default;
};

// One set of duplicate files, at least two.
struct Group {
    // The group's paths in ascending order, joined by line feeds.
    QString id;
    QString title;
    // Every file has the same, non-empty content hash.
    bool isExactCopy = false;
    // In keep order: the first is the suggested keep.
    std::vector<File> files;
    QString suggestedKeep;

    bool operator==(const Group&) const = default;
};

// The rows of each path, in row order.
using RowsByPath = QHash<QString, std::vector<Row>>;

// The digest of what a file draws, as FontReader::outlineDigest gives it.
using OutlinesOf = std::function<QByteArray(const QString& path)>;

// The given paths that do not lie inside the library folder (by real path);
// every path when there is no library folder. The folder itself is outside.
QSet<QString> outsidePaths(const QStringList& paths, const std::optional<QString>& root);

// The duplicate groups of the rows, sorted by title in the file manager's
// order. Files in the cloud font-sync folder never take part. `outlines` is
// asked about the files of a group that share a generic name; without it
// such files count as different designs unless their bytes are the same.
std::vector<Group> groups(const std::vector<Row>& rows, const QSet<QString>& activePaths,
                          const QSet<QString>& outside, const OutlinesOf& outlines = {});

// The path with symbolic links resolved and "." and ".." removed. The part
// of the path that does not exist is kept as written.
QString realPath(const QString& path);

// The record of one path from its rows; a path without rows gives empty
// texts, zeros and false.
File makeFile(const QString& path, const std::vector<Row>& rows, const QSet<QString>& activePaths);

// Whether keeping `file` alone loses no font of the group: no other file has
// an unnamed face or a named face that `file` lacks.
bool holdsAllFaces(const File& file, const std::vector<File>& files);

// Whether two files show the same design: every named face they share has
// the same family and style in both, or, sharing none, their representative
// faces have; and where a shared name is generic, the files also hold the
// same bytes or draw the same glyphs (sameGlyphs).
bool sameDesign(const File& a, const File& b);

// Whether two files hold the same bytes, or have the same glyph count and
// a known, equal outline digest.
bool sameGlyphs(const File& a, const File& b);

// Whether a PostScript name is one an editor gives a font nobody named
// ("Untitled1", "NewFont-Regular", "MyFont"), so two unrelated fonts may
// share it: it is no evidence of one design.
bool isGenericName(const QString& postScriptName);

// Sorts a group's files so that the copy most worth keeping comes first.
void sortInKeepOrder(std::vector<File>& files, const QSet<QString>& outside);

// The name shown for a group of sorted paths.
QString title(const QStringList& sortedPaths, const RowsByPath& rows);

// Whether a face's PostScript name can match it between files.
bool isNamed(const QString& postScriptName);

// Ascending by code point after canonical normalisation, not by locale.
bool plainLess(const QString& a, const QString& b);

// The number of characters (extended grapheme clusters) of a text.
qsizetype characterCount(const QString& text);

} // namespace DuplicateFinder
