/*
 * Answers the library's read queries: each method runs SQL through the shared `database_`, and a
 * row callback folds the result into plain values, with nothing written back. The family summaries
 * are the involved part: tag rows, failed queue entries and face rows are first gathered into maps
 * keyed by family id, and a last statement over the families then looks them up row by row. Tag
 * rows become a family class only through TagResolver. Search splits the typed text into words and
 * turns them into one full-text expression. Callbacks read columns by position, so a SELECT list
 * and its callback have to change together.
 */
#include "library/Library.h"

#include "fonts/FontReader.h"
#include "fonts/FontTraits.h"
#include "platform/Perf.h"
#include "records/Text.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <unordered_map>
#include <map>
#include <string>

namespace {

// Reads tag, source and state from three neighbouring columns starting at `first`: 1 where
// family_id comes before them, 0 where the tag leads. The confidence stays empty because the
// statements here do not select it.
TagRow tagRowOf(const SQLRow& row, int first) {
    // Unknown stored words never fail a query.
    return TagRow{row.text(first), tagSourceFromString(row.text(first + 1)).value_or(TagSource::facts),
                  tagStateFromString(row.text(first + 2)).value_or(TagState::automatic), std::nullopt};
}

// The weight ranges in their fixed order; a face's range is kept as its
// position here while the faces are folded.
const std::array<QString, 4>& rangeNames() {
    // The position is the shared key: bit number in Coverage::ranges, slot in Coverage::best and
    // index in faceRanges. A reordering is harmless as long as all of them go through this list,
    // but a fifth name needs a fifth slot in `best`.
    static const std::array<QString, 4> names{QStringLiteral("Light"), QStringLiteral("Regular"),
                                              QStringLiteral("Bold"), QStringLiteral("Black")};
    return names;
}

// "Bold" gives 2. The name has to be one of the four, since any other yields 4, one past the last
// slot of Coverage::best.
std::size_t rangeIndex(const QString& name) {
    const auto& names = rangeNames();
    return std::size_t(std::find(names.begin(), names.end(), name) - names.begin());
}

// What the face rows of one family add up to. Ranges and width classes are
// kept as bits until the summary is made.
struct Coverage {
    std::int64_t faces = 0;
    bool italic = false;
    // The latest `added` value among the faces, not the first.
    double added = 0;
    // A set, because the faces of a collection share one path and the summary counts files, not
    // faces.
    QSet<QString> files;
    // Bit i stands for rangeNames()[i]: a family with Regular and Bold faces holds 2 + 4 = 6.
    unsigned ranges = 0;
    // Holds the class names themselves, united over all faces of the family.
    TextSet widths;
    // Each weight range's best face and its score (lower is better).
    std::array<std::optional<std::pair<PreviewFace, double>>, 4> best;
    // The range of every face, to find the representative's.
    std::vector<std::tuple<QString, std::int64_t, std::size_t>> faceRanges;
};

// The width classes of a face; faces of a family mostly share their widths,
// so the answers are kept per distinct input.
class WidthClasses {
public:
    // Missing bounds enter the key as 0, and the flag keeps them apart from a real range of 0 to
    // 0. The returned reference points into the map and stays valid when later inputs are added,
    // as std::map does not move its nodes.
    const QSet<QString>& of(std::optional<double> low, std::optional<double> high, double width) {
        const Key key{low.value_or(0), high.value_or(0), width, low.has_value() && high.has_value()};
        auto found = known_.find(key);
        if (found == known_.end()) {
            found = known_.emplace(key, FontTraits::widthClasses(low, high, width)).first;
        }
        return found->second;
    }

private:
    using Key = std::tuple<double, double, double, bool>;
    // Ordered rather than hashed, since the standard library has no hash for tuples.
    std::map<Key, QSet<QString>> known_;
};

// The filter that limits a statement to a list of family ids, bound as one
// parameter so every list shares one compiled statement.
std::string idFilter(const char* word, const char* column) {
    // `word` is WHERE or AND, depending on whether the statement already has a condition. Both
    // arguments become part of the SQL text, so they must be constants; the ids themselves travel
    // only in the bound JSON array.
    return std::string(" ") + word + " " + column + " IN (SELECT value FROM json_each(?))";
}

} // namespace

std::vector<FamilySummary> Library::families() {
    return Perf::measure("Library.families", [&] { return familiesMatching(std::nullopt); });
}

// An empty list still filters, unlike the nullopt that families() passes. The result comes in name
// order, not in the order of `ids`, and a repeated id gives no second summary.
std::vector<FamilySummary> Library::familiesWithIDs(const std::vector<std::int64_t>& ids) {
    return Perf::measure("Library.families", [&] { return familiesMatching(ids); });
}

// The first three statements may run in any order among themselves, but all must be done before
// the last one, whose callback looks up what they collected.
std::vector<FamilySummary> Library::familiesMatching(const std::optional<std::vector<std::int64_t>>& ids) {
    // Stays empty without a filter, matching statements that then have no placeholder; with one,
    // each statement has exactly one.
    SQLBindings bindings;
    if (ids) {
        bindings.push_back(SQLValue::idList(*ids));
    }
    // The filter goes at the very end of `sql`, so an ORDER BY can only be appended to the result,
    // as the last statement does.
    const auto filtered = [&](std::string sql, const char* word, const char* column) {
        if (ids) {
            sql += idFilter(word, column);
        }
        return sql;
    };

    std::unordered_map<std::int64_t, std::vector<TagRow>> tagRows;
    database_.query(filtered("SELECT family_id, tag, source, state FROM family_tags", "WHERE", "family_id"),
                    bindings, [&](const SQLRow& row) { tagRows[row.int64(0)].push_back(tagRowOf(row, 1)); });

    std::set<std::int64_t> failed;
    database_.query(
        filtered("SELECT family_id FROM classify_queue WHERE state = 'failed'", "AND", "family_id"), bindings,
        [&](const SQLRow& row) { failed.insert(row.int64(0)); });

    std::unordered_map<std::int64_t, Coverage> coverage;
    WidthClasses widthClasses;
    database_.query(
        filtered("SELECT family_id, weight, italic, path, added, width, axis_width_min, axis_width_max, style, "
                 "os2_weight, face_index, postscript_name, hash FROM faces WHERE family_id IS NOT NULL",
                 "AND", "family_id"),
        bindings, [&](const SQLRow& row) {
            Coverage& family = coverage[row.int64(0)];
            const bool italic = row.int64(2) != 0;
            QString path = row.text(3);
            const QString style = row.text(8);
            family.faces += 1;
            family.italic = family.italic || italic;
            family.added = std::max(family.added, row.double_(4));
            family.files.insert(path);

            // The stored weight is only one input: style name and OS/2 weight count too, so the
            // range can differ from what the weight column alone suggests.
            const double weight = FontTraits::weight(style, int(row.int64(9)), row.double_(1));
            const QString range = weightRangeName(weight);
            const std::size_t index = rangeIndex(range);
            family.ranges |= 1U << index;
            const double width = row.double_(5);
            for (const QString& widthClass : widthClasses.of(row.optionalDouble(6), row.optionalDouble(7), width)) {
                family.widths.insert(widthClass);
            }

            // Wider than the italic flag above: a face styled "Oblique" with the flag unset is
            // ranked as slanted here, yet does not make the family count as having an italic.
            const bool slanted = italic || style.contains(QLatin1String("italic"), Qt::CaseInsensitive) ||
                                 style.contains(QLatin1String("oblique"), Qt::CaseInsensitive);
            // An upright face 0.1 from its range's target with width -0.2 scores 100 + 20 = 120;
            // the same face slanted scores 10120. A slanted face therefore wins a range only where
            // no upright one comes close.
            const double score = (slanted ? 10000.0 : 0.0) + std::abs(weight - weightRangeTarget(range)) * 1000 +
                                 std::abs(width) * 100;
            const std::int64_t faceIndex = row.int64(10);
            auto& best = family.best[index];
            // The comparison is strict, so on equal scores the face read first stays.
            if (!best || score < best->second) {
                best.emplace(PreviewFace{path, faceIndex, row.text(11), row.text(12)}, score);
            }
            // The path is moved away here, so this has to remain its last use in the callback.
            family.faceRanges.emplace_back(std::move(path), faceIndex, index);
        });

    std::vector<FamilySummary> summaries;
    // The inner join leaves out families whose rep_face_id is unset or names no existing face.
    // NOCASE folds only ASCII letters when sorting.
    database_.query(filtered("SELECT families.id, families.name, families.foundry, faces.path, faces.face_index, "
                             "faces.postscript_name,\n"
                             "       faces.hash, faces.glyph_count, faces.shape_ratio\n"
                             "FROM families JOIN faces ON faces.id = families.rep_face_id",
                             "WHERE", "families.id") +
                        "\nORDER BY families.name COLLATE NOCASE",
                    bindings, [&](const SQLRow& row) {
                        FamilySummary summary;
                        summary.id = row.int64(0);
                        summary.name = row.text(1);
                        summary.foundry = row.text(2);
                        summary.repPath = row.text(3);
                        summary.repFaceIndex = row.int64(4);
                        summary.repPostScriptName = row.text(5);
                        summary.repHash = row.text(6);
                        summary.glyphCount = row.int64(7);
                        summary.shapeRatio = row.optionalDouble(8);

                        const auto rows = tagRows.find(summary.id);
                        // A family without tag rows is resolved too, from an empty list, so that a
                        // failed classification still reaches the resolver.
                        const ResolvedTags resolved =
                            TagResolver::resolve(rows == tagRows.end() ? std::vector<TagRow>{} : rows->second,
                                                 failed.contains(summary.id));
                        summary.familyClass = resolved.familyClass;
                        summary.classSource = resolved.classSource;
                        summary.tags = TextSet(resolved.tags.begin(), resolved.tags.end());
                        summary.needsReview = resolved.needsReview;

                        // Without face rows under this family id, the coverage fields keep their
                        // defaults.
                        if (const auto found = coverage.find(summary.id); found != coverage.end()) {
                            const Coverage& family = found->second;
                            summary.faceCount = family.faces;
                            summary.hasItalic = family.italic;
                            summary.widthRanges = family.widths;
                            summary.fileCount = std::int64_t(family.files.size());
                            summary.added = family.added;
                            for (std::size_t index = 0; index < rangeNames().size(); ++index) {
                                // Undoes the bit set: 6 has bits 1 and 2, which gives Regular and
                                // Bold.
                                if (family.ranges & (1U << index)) {
                                    summary.weightRanges.insert(rangeNames()[index]);
                                }
                                if (family.best[index]) {
                                    summary.weightFaces[rangeNames()[index]] = family.best[index]->first;
                                }
                            }
                            // Coverage keeps no face ids, so the representative is recognised by
                            // path and index together; the path alone would match every face of a
                            // collection.
                            for (const auto& [path, faceIndex, index] : family.faceRanges) {
                                if (faceIndex == summary.repFaceIndex && path == summary.repPath) {
                                    summary.repWeightRange = rangeNames()[index];
                                }
                            }
                        }
                        summaries.push_back(std::move(summary));
                    });
    return summaries;
}

// FaceDetail is filled by position, so its field order must follow the SELECT list. Upright faces
// come before italic ones of the same weight, and an unknown id gives an empty list.
std::vector<FaceDetail> Library::faces(std::int64_t familyID) {
    std::vector<FaceDetail> details;
    database_.query(
        "SELECT id, path, face_index, postscript_name, style, weight, italic, variable, monospaced, glyph_count,\n"
        "       os2_class, panose_family, panose_serif, hash\n"
        "FROM faces WHERE family_id = ? ORDER BY weight, italic, style",
        {familyID}, [&](const SQLRow& row) {
            details.push_back(FaceDetail{row.int64(0), row.text(1), row.int64(2), row.text(3), row.text(4),
                                         row.double_(5), row.int64(6) != 0, row.int64(7) != 0, row.int64(8) != 0,
                                         row.int64(9), row.int64(10), row.int64(11), row.int64(12), row.text(13)});
        });
    return details;
}

// Gives the stored rows unresolved, so one tag can appear several times under different sources.
std::vector<TagDetail> Library::tags(std::int64_t familyID) {
    std::vector<TagDetail> details;
    database_.query("SELECT tag, source, state FROM family_tags WHERE family_id = ? ORDER BY tag, source",
                    {familyID}, [&](const SQLRow& row) {
                        const TagRow tag = tagRowOf(row, 0);
                        details.push_back(TagDetail{tag.tag, tag.source, tag.state});
                    });
    return details;
}

// "Foo-Bar 2" becomes Foo, Bar and 2. Symbols such as "+" are not punctuation to QChar, so "A+B"
// stays one word.
QStringList Library::searchWords(const QString& text) {
    QStringList words;
    QString word;
    // Stepping by grapheme keeps combining marks with their base letter; only the first code point
    // of a cluster decides whether it separates words.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        const QString cluster = text.mid(start, end - start);
        start = end;
        const char32_t first = cluster.toUcs4().value(0);
        // A control character is no part of an indexed word, and a NUL
        // would end the full-text query inside its quotes.
        if (QChar::isSpace(first) || QChar::isPunct(first) || QChar::category(first) == QChar::Other_Control) {
            // The check keeps a run of separators, as in "Foo - Bar", from producing empty words.
            if (!word.isEmpty()) {
                words.append(word);
                word.clear();
            }
        } else {
            word += cluster;
        }
    }
    // The last word has no separator after it to push it out.
    if (!word.isEmpty()) {
        words.append(word);
    }
    return words;
}

// Returns family ids, which are the rowids of family_search. Text with no words in it finds
// nothing rather than everything.
std::set<std::int64_t> Library::search(const QString& text) {
    // The index holds names in composed form; a query typed or pasted
    // decomposed would otherwise miss every name whose marks the index
    // does not fold away (Vietnamese, polytonic Greek, Hangul).
    const QStringList words = searchWords(Text::nfc(text));
    if (words.isEmpty()) {
        return {};
    }
    // Each word becomes a quoted prefix phrase, so no word can act as an FTS5
    // operator or column filter.
    QStringList phrases;
    for (QString word : words) {
        // A quote left inside a word would end the phrase early.
        word.remove(QLatin1Char('"'));
        // The star stands outside the quotes, where FTS5 reads it as the prefix mark. "foo bar"
        // becomes "foo"* "bar"*, and phrases side by side must all match.
        phrases.append(QLatin1Char('"') + word + QStringLiteral("\"*"));
    }
    std::set<std::int64_t> ids;
    database_.query("SELECT rowid FROM family_search WHERE family_search MATCH ?", {phrases.join(QLatin1Char(' '))},
                    [&](const SQLRow& row) { ids.insert(row.int64(0)); });
    return ids;
}

// Gives one entry per face row, so a path can repeat. Any status other than the two named ones
// falls to the engine reason.
std::vector<LibraryProblem> Library::unreadablePaths() {
    std::vector<LibraryProblem> problems;
    database_.query("SELECT path, read_status FROM faces WHERE read_status NOT IN ('ok', 'cloud') ORDER BY path", {},
                    [&](const SQLRow& row) {
                        const QString status = row.text(1);
                        problems.push_back(LibraryProblem{row.text(0), status == QLatin1String("file-name")
                                                                           ? LibraryProblem::fileNameReason()
                                                                       : status == QLatin1String("folder-name")
                                                                           ? LibraryProblem::folderNameReason()
                                                                           : LibraryProblem::engineReason()});
                    });
    return problems;
}

TextSet Library::cloudPaths() {
    TextSet paths;
    database_.query("SELECT DISTINCT path FROM faces WHERE read_status = 'cloud'", {},
                    [&](const SQLRow& row) { paths.insert(row.text(0)); });
    return paths;
}

TextSet Library::hashes() {
    TextSet result;
    database_.query("SELECT DISTINCT hash FROM faces", {}, [&](const SQLRow& row) { result.insert(row.text(0)); });
    return result;
}

// The left join keeps faces that belong to no family; their family name arrives as an empty
// string.
std::vector<DuplicateFinder::Row> Library::duplicateRows() {
    std::vector<DuplicateFinder::Row> rows;
    database_.query(
        "SELECT faces.path, faces.hash, faces.postscript_name, COALESCE(families.name, ''), faces.style,\n"
        "       faces.size, faces.modified, faces.glyph_count\n"
        "FROM faces LEFT JOIN families ON families.id = faces.family_id\n"
        "WHERE faces.read_status = 'ok'",
        {}, [&](const SQLRow& row) {
            rows.push_back(DuplicateFinder::Row{row.text(0), row.text(1), row.text(2), row.text(3), row.text(4),
                                                row.int64(5), row.double_(6), row.int64(7)});
        });
    return rows;
}

TextSet Library::postScriptNames() {
    TextSet names;
    database_.query("SELECT DISTINCT postscript_name FROM faces WHERE postscript_name != ''", {},
                    [&](const SQLRow& row) {
                        QString name = row.text(0);
                        if (FontReader::isRealFamilyName(name)) {
                            names.insert(std::move(name));
                        }
                    });
    return names;
}

std::optional<QString> Library::pathForHash(const QString& hash) {
    // An empty hash identifies no file, yet would match any face stored with one.
    if (hash.isEmpty()) {
        return std::nullopt;
    }
    return database_.scalarText("SELECT path FROM faces WHERE hash = ? LIMIT 1", {hash});
}

// Pairs instead of a map, because several files can carry the same PostScript name and each has to
// be kept.
std::vector<std::pair<QString, QString>> Library::pathsByPostScriptName() {
    std::vector<std::pair<QString, QString>> pairs;
    database_.query("SELECT postscript_name, path FROM faces WHERE read_status = 'ok' AND postscript_name != ''", {},
                    [&](const SQLRow& row) { pairs.emplace_back(row.text(0), row.text(1)); });
    return pairs;
}

std::map<std::int64_t, QStringList> Library::familyPaths() {
    // The sets drop the repeated paths of collections before the lists are made from them.
    std::map<std::int64_t, TextSet> distinct;
    database_.query("SELECT family_id, path FROM faces WHERE family_id IS NOT NULL", {},
                    [&](const SQLRow& row) { distinct[row.int64(0)].insert(row.text(1)); });
    std::map<std::int64_t, QStringList> paths;
    for (const auto& [id, set] : distinct) {
        paths[id] = QStringList(set.begin(), set.end());
    }
    return paths;
}

// Resolves each family from its name, shape and metadata tags alone, leaving out rows from other
// sources. Every family gets an entry under its name, empty where no class results, and queue
// failures are deliberately passed as false.
std::map<QString, std::optional<QString>> Library::localClasses() {
    std::map<std::int64_t, std::vector<TagRow>> rows;
    database_.query("SELECT family_id, tag, source, state FROM family_tags WHERE source IN ('name','shape','metadata')",
                    {}, [&](const SQLRow& row) { rows[row.int64(0)].push_back(tagRowOf(row, 1)); });
    std::map<QString, std::optional<QString>> classes;
    database_.query("SELECT id, name FROM families", {}, [&](const SQLRow& row) {
        const auto found = rows.find(row.int64(0));
        classes[row.text(1)] =
            TagResolver::resolve(found == rows.end() ? std::vector<TagRow>{} : found->second, false).familyClass;
    });
    return classes;
}
