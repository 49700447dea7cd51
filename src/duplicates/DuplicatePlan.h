#pragma once

#include "duplicates/DuplicateGroups.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Which duplicate files go to the Trash and why the others stay, and the
// checks made again just before a file goes.
namespace DuplicateFinder {

// Why a file that is not kept is not removed.
struct Stay {
    enum class Reason {
        // The last copy, among the files inside the library folder that stay,
        // of the named faces in `names`.
        onlyCopy,
        // A face has no usable PostScript name.
        unnamedFace,
        // Another file of the groups is the same file on disk.
        linked,
        outsideLibrary,
        // Its family or style differs from the file kept in its group: it
        // shares a name with it, not a design.
        otherDesign,
        // It shares only a generic name with the file kept in its group, and
        // neither its bytes nor its glyphs are the same.
        otherGlyphs,
    };

    Reason reason = Reason::onlyCopy;
    // For onlyCopy: the PostScript names, ascending; empty otherwise.
    QStringList names;

    static Stay onlyCopy(QStringList names) { return {Reason::onlyCopy, std::move(names)}; }
    static Stay unnamedFace() { return {Reason::unnamedFace, {}}; }
    static Stay linked() { return {Reason::linked, {}}; }
    static Stay outsideLibrary() { return {Reason::outsideLibrary, {}}; }
    static Stay otherDesign() { return {Reason::otherDesign, {}}; }
    static Stay otherGlyphs() { return {Reason::otherGlyphs, {}}; }

    bool operator==(const Stay&) const = default;
};

struct Plan {
    // Paths to move to the Trash, ascending.
    QStringList removals;
    // The reason of every file that is neither kept nor removed.
    QHash<QString, Stay> stays;

    bool operator==(const Plan&) const = default;
};

// The user's choices: group id to the path kept in that group.
using Keeps = QHash<QString, QString>;

// The font names a file holds now; empty when it holds none or cannot be read.
using FontsOf = std::function<QStringList(const QString& path)>;

// What a file holds now, beyond its names: its content hash and the digest
// of what it draws (FontReader::outlineDigest); either may be empty when the
// file cannot be read.
struct Drawing {
    QString hash;
    QByteArray outlines;

    // The same bytes, or the same glyph counts and outlines.
    bool agrees(const Drawing& other) const {
        return (!hash.isEmpty() && hash == other.hash) || (!outlines.isEmpty() && outlines == other.outlines);
    }
};
using DrawingOf = std::function<Drawing(const QString& path)>;

// Every file of the groups by path; a path in several groups keeps its first
// record.
QHash<QString, File> filesByPath(const std::vector<Group>& groups);

// The kept path of a group: the user's choice when it is one of the group's
// files, else the suggested keep.
QString keptPath(const Group& group, const Keeps& keeps);

// The kept path of every group.
QSet<QString> keptPaths(const std::vector<Group>& groups, const Keeps& keeps);

// The files' paths grouped by real path.
QHash<QString, QStringList> byRealPath(const QHash<QString, File>& files);

// The removal decision over the files, given the kept paths, each file's
// starting reason and the outside paths.
Plan decide(const QHash<QString, File>& files, const QSet<QString>& kept,
            const QHash<QString, Stay>& stays, const QSet<QString>& outside);

// The plan for the groups and the user's choices; `outside` holds the groups'
// paths that lie outside the library folder. Never removes the last copy of a
// font inside the library folder, nor a file whose family or style differs
// from the file kept in one of its groups.
Plan plan(const std::vector<Group>& groups, const Keeps& keeps, const QSet<QString>& outside);

// The staying files that together hold every named face of `path`, which is
// about to be removed: one file when one holds them all, else several taken
// greedily; empty when the staying files cannot hold them all. Only files of
// the same design take over, so an activation never turns on another font.
QStringList successors(const QString& path, const std::vector<Group>& groups, const Keeps& keeps,
                       const QSet<QString>& active, const QSet<QString>& removing,
                       const QSet<QString>& outside);

// Whether `path` may go: every font it holds now is held by one of the staying
// paths, none of which is the same file on disk. A generic name (see
// isGenericName) counts as held only by a file whose drawing agrees with
// this one's now; without `drawing` it is never held.
bool isCovered(const QString& path, const QStringList& staying, const FontsOf& fonts,
               const DrawingOf& drawing = {});

} // namespace DuplicateFinder
