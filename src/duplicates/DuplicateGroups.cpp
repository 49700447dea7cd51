/*
 * Finds font files that share a PostScript name or a content hash, and ranks each set so that the
 * file to keep comes first. groups drives the work: it collects rows by path, builds candidate
 * sets of paths from names and hashes, drops sets that lie within larger ones, and turns each path
 * into a File with makeFile. sortInKeepOrder then ranks the files, using a set of outside paths
 * like the one outsidePaths returns, and the first becomes the suggestion. sameDesign and
 * sameGlyphs compare two Files already built, relying on the faces, designs and outline digests
 * filled in earlier.
 */
#include "duplicates/DuplicateGroups.h"

#include "fonts/FontReader.h"
#include "records/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <map>

namespace DuplicateFinder {

bool isNamed(const QString& postScriptName) {
    // Generated placeholders ("font" and six or more digits) are no name in
    // any letter case: two unrelated fonts may both carry FONT123456.
    thread_local const QRegularExpression placeholder(
        QStringLiteral(R"(^font\d{6,}$)"),
        QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption);
    return FontReader::isRealFamilyName(postScriptName) && !placeholder.match(postScriptName).hasMatch();
}

bool isGenericName(const QString& postScriptName) {
    // The name before any style part, without spaces or underscores, is an
    // editor's default, with or without a number after it.
    thread_local const QRegularExpression generic(
        QStringLiteral(R"(^(untitled|unnamed|noname|newfont|myfont|font|fontname)\d*$)"),
        QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption);
    // "My Font_2-Bold" is cut to "My Font_2", then to "MyFont2", which matches as "myfont" with a
    // number.
    QString base = postScriptName.section(QLatin1Char('-'), 0, 0);
    base.remove(QLatin1Char(' ')).remove(QLatin1Char('_'));
    return generic.match(base).hasMatch();
}

// Composed and decomposed spellings of one name compare as equal at first and so sort side by
// side. The raw comparison then separates them, so only identical strings tie.
bool plainLess(const QString& a, const QString& b) {
    const QString na = Text::nfc(a);
    const QString nb = Text::nfc(b);
    if (na != nb) {
        return Text::codePointLess(na, nb);
    }
    return Text::codePointLess(a, b);
}

// Counts what a reader sees as characters: a letter followed by a combining accent is one, so a
// path's length does not depend on how its accents are stored. Empty text gives 0.
qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

QString realPath(const QString& path) {
    // Resolve the longest part of the path that exists; what lies beyond it
    // has no links to resolve and is kept as written.
    QString head = path;
    QStringList rest;
    while (!head.isEmpty() && head != QStringLiteral("/")) {
        // An empty result means that this path does not exist. If /a/link points to /b and x is
        // missing, /a/link/x/y gives up y, then x, then resolves to /b, and the result is /b/x/y.
        const QString canonical = QFileInfo(head).canonicalFilePath();
        if (!canonical.isEmpty()) {
            rest.prepend(canonical);
            return QDir::cleanPath(rest.join(QLatin1Char('/')));
        }
        const qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) {
            rest.prepend(head);
            head.clear();
            break;
        }
        // Parts come off from right to left, so each goes in front of those already taken.
        rest.prepend(head.mid(slash + 1));
        head = head.left(slash);
    }
    return QDir::cleanPath(QStringLiteral("/") + rest.join(QLatin1Char('/')));
}

QSet<QString> outsidePaths(const QStringList& paths, const std::optional<QString>& root) {
    QSet<QString> outside;
    // Without a root, every path counts as outside.
    if (!root) {
        for (const QString& path : paths) {
            outside.insert(path);
        }
        return outside;
    }
    // The closing slash makes the prefix end at a folder's name, so the root /fonts does not take
    // in /fonts-old/a.ttf.
    QString prefix = realPath(*root);
    if (!prefix.endsWith(QLatin1Char('/'))) {
        prefix += QLatin1Char('/');
    }
    for (const QString& path : paths) {
        if (!realPath(path).startsWith(prefix)) {
            // The path goes in as given, not resolved, because sortInKeepOrder looks it up by
            // File::path.
            outside.insert(path);
        }
    }
    return outside;
}

File makeFile(const QString& path, const std::vector<Row>& rows, const QSet<QString>& activePaths) {
    File file;
    file.path = path;
    file.isActive = activePaths.contains(path);
    file.realPath = realPath(path);
    if (rows.empty()) {
        return file;
    }
    // The representative face: the smallest style name, then the smallest
    // PostScript name.
    const Row* representative = &rows.front();
    for (const Row& row : rows) {
        if (Text::codePointLess(row.style, representative->style)
            || (row.style == representative->style
                && Text::codePointLess(row.postScriptName, representative->postScriptName))) {
            representative = &row;
        }
        // The glyph count is the largest among all rows, while the family, style, size, date and
        // hash below come together from the representative row.
        file.glyphCount = std::max(file.glyphCount, row.glyphCount);
        if (isNamed(row.postScriptName)) {
            file.faces.insert(row.postScriptName);
            // When a name occurs twice in one file, the first row sets its design.
            if (!file.designs.contains(row.postScriptName)) {
                file.designs.insert(row.postScriptName, Design{row.family, row.style});
            }
        } else {
            // Remembered because holdsAllFaces cannot check by name whether another file contains
            // such a face.
            file.hasUnnamedFace = true;
        }
    }
    file.family = representative->family;
    file.style = representative->style;
    file.size = representative->size;
    file.modified = representative->modified;
    file.hash = representative->hash;
    return file;
}

// Equal hashes are enough. Otherwise both the glyph count and the outline digest must agree, and
// an empty hash or digest never counts as a match, since it only means that nothing is known.
bool sameGlyphs(const File& a, const File& b) {
    return (!a.hash.isEmpty() && a.hash == b.hash)
        || (a.glyphCount == b.glyphCount && !a.outlines.isEmpty() && a.outlines == b.outlines);
}

// One shared name whose family or style differs settles it as a different design, whatever the
// other names say. A generic name proves little, so it also needs the same glyphs. Files with no
// name in common are compared by their representative family and style.
bool sameDesign(const File& a, const File& b) {
    bool shared = false;
    for (const QString& name : a.faces) {
        if (b.faces.contains(name)) {
            shared = true;
            if (a.designs.value(name) != b.designs.value(name)
                || (isGenericName(name) && !sameGlyphs(a, b))) {
                return false;
            }
        }
    }
    return shared || (a.family == b.family && a.style == b.style);
}

// True when each face of the other files is also in this one, as for a collection with Regular and
// Bold beside a lone Bold. An unnamed face elsewhere makes it false, as it could be one this file
// lacks.
bool holdsAllFaces(const File& file, const std::vector<File>& files) {
    for (const File& other : files) {
        if (other.path == file.path) {
            continue;
        }
        if (other.hasUnnamedFace) {
            return false;
        }
        for (const QString& face : other.faces) {
            if (!file.faces.contains(face)) {
                return false;
            }
        }
    }
    return true;
}

void sortInKeepOrder(std::vector<File>& files, const QSet<QString>& outside) {
    struct Keyed {
        File file;
        bool holdsAll;
        bool inside;
        qsizetype length;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(files.size());
    for (File& file : files) {
        const bool holdsAll = holdsAllFaces(file, files);
        const bool inside = !outside.contains(file.path);
        const qsizetype length = characterCount(file.path);
        // The file is copied rather than moved, because holdsAllFaces still reads its faces when
        // the later files are checked.
        keyed.push_back({file, holdsAll, inside, length});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // Holding all faces outranks everything else, even a newer date, since keeping such a file
        // loses none of the others' faces.
        if (a.holdsAll != b.holdsAll) {
            return a.holdsAll;
        }
        if (a.inside != b.inside) {
            return a.inside;
        }
        if (a.file.isActive != b.file.isActive) {
            return a.file.isActive;
        }
        if (a.file.modified != b.file.modified) {
            return a.file.modified > b.file.modified;
        }
        if (a.file.glyphCount != b.file.glyphCount) {
            return a.file.glyphCount > b.file.glyphCount;
        }
        if (a.length != b.length) {
            return a.length < b.length;
        }
        // Distinct paths never tie here, so the order is fully fixed although std::sort is not
        // stable.
        return plainLess(a.file.path, b.file.path);
    });
    files.clear();
    for (Keyed& entry : keyed) {
        files.push_back(std::move(entry.file));
    }
}

QString title(const QStringList& sortedPaths, const RowsByPath& rows) {
    if (sortedPaths.isEmpty()) {
        return {};
    }
    const auto namesOf = [&rows](const QString& path) {
        QSet<QString> names;
        for (const Row& row : rows.value(path)) {
            names.insert(row.postScriptName);
        }
        return names;
    };
    // Narrowed to the PostScript names present in every file. Exactly one left names the group by
    // that face, such as "Lato Bold"; none or several leave only the family of the first path's
    // first row.
    QSet<QString> common = namesOf(sortedPaths.front());
    for (qsizetype i = 1; i < sortedPaths.size(); ++i) {
        common.intersect(namesOf(sortedPaths[i]));
    }
    const auto firstRows = rows.find(sortedPaths.front());
    if (common.size() == 1 && firstRows != rows.end()) {
        const QString name = *common.begin();
        for (const Row& row : *firstRows) {
            if (row.postScriptName == name) {
                QStringList parts;
                if (!row.family.isEmpty()) {
                    parts.append(row.family);
                }
                if (!row.style.isEmpty()) {
                    parts.append(row.style);
                }
                return parts.join(QLatin1Char(' '));
            }
        }
    }
    // With no rows for the first path there is no family to show, so the file's name stands in.
    if (firstRows == rows.end() || firstRows->empty()) {
        return QFileInfo(sortedPaths.front()).fileName();
    }
    return firstRows->front().family;
}

namespace {

using PathSet = QSet<QString>;

bool isStrictSubset(const PathSet& small, const PathSet& large) {
    // Sets of equal size are refused, so two identical candidates do not rule each other out;
    // groups drops the repeat by its id instead.
    if (small.size() >= large.size()) {
        return false;
    }
    for (const QString& path : small) {
        if (!large.contains(path)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<Group> groups(const std::vector<Row>& rows, const QSet<QString>& activePaths,
                          const QSet<QString>& outside, const OutlinesOf& outlines) {
    RowsByPath byPath;
    // Ordered maps so that the candidates come in the same order every time.
    std::map<QString, PathSet, Text::CodePointLess> byName;
    std::map<QString, PathSet, Text::CodePointLess> byHash;
    for (const Row& row : rows) {
        // Files of the cloud font-sync folder belong to another application.
        if (AdobeFonts::isSyncedPath(row.path)) {
            continue;
        }
        byPath[row.path].push_back(row);
        if (isNamed(row.postScriptName)) {
            byName[row.postScriptName].insert(row.path);
        }
        if (!row.hash.isEmpty()) {
            byHash[row.hash].insert(row.path);
        }
    }

    std::vector<PathSet> candidates;
    for (const auto& [name, paths] : byName) {
        if (paths.size() >= 2) {
            candidates.push_back(paths);
        }
    }
    // Hashes also bring together identical files whose faces have only placeholder names, which
    // byName leaves out.
    for (const auto& [hash, paths] : byHash) {
        if (paths.size() >= 2) {
            candidates.push_back(paths);
        }
    }

    std::vector<Group> result;
    QSet<QString> made;
    // Each file's outlines are read once, however many groups it is in.
    QHash<QString, QByteArray> outlinesByPath;
    const auto outlinesOf = [&](const File& file) {
        const auto found = outlinesByPath.constFind(file.path);
        if (found != outlinesByPath.constEnd()) {
            return *found;
        }
        // An empty digest, from a missing callback or one that returned nothing, is stored as
        // well, so the file is not asked about again.
        const QByteArray digest = outlines ? outlines(file.path) : QByteArray();
        outlinesByPath.insert(file.path, digest);
        return digest;
    };
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // If one name occurs in files x and y and another in x, y and z, only the larger set
        // stays. Sets that merely overlap both stay, so a file can appear in several groups.
        const bool covered = std::any_of(candidates.begin(), candidates.end(), [&](const PathSet& other) {
            return isStrictSubset(candidates[i], other);
        });
        if (covered) {
            continue;
        }
        QStringList sorted(candidates[i].begin(), candidates[i].end());
        std::sort(sorted.begin(), sorted.end(), plainLess);
        // The sorted paths make the id depend only on the set, so a set found both by name and by
        // hash yields one group.
        const QString id = sorted.join(QLatin1Char('\n'));
        if (made.contains(id)) {
            continue;
        }
        made.insert(id);

        Group group;
        group.id = id;
        QSet<QString> hashes;
        for (const QString& path : sorted) {
            File file = makeFile(path, byPath.value(path), activePaths);
            // Digests are fetched only where a generic name makes sameDesign ask for matching
            // glyphs; other files keep an empty one.
            if (std::any_of(file.faces.begin(), file.faces.end(), isGenericName)) {
                file.outlines = outlinesOf(file);
            }
            hashes.insert(file.hash);
            group.files.push_back(std::move(file));
        }
        // If no file has a known hash, the set holds just the empty string; the second test keeps
        // that from passing as an exact copy.
        group.isExactCopy = hashes.size() == 1 && !hashes.begin()->isEmpty();
        sortInKeepOrder(group.files, outside);
        group.title = title(sorted, byPath);
        // A candidate has at least two paths, so a first file exists.
        group.suggestedKeep = group.files.front().path;
        result.push_back(std::move(group));
    }

    const Text::FinderLess finderLess;
    // Groups with equal titles keep the order of their candidates, those found by name before
    // those found by hash.
    std::stable_sort(result.begin(), result.end(), [&finderLess](const Group& a, const Group& b) {
        return finderLess(a.title, b.title);
    });
    return result;
}

} // namespace DuplicateFinder
