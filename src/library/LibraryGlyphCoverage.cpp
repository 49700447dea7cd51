/*
 * Records which characters each distinct font face covers, in a table keyed by content hash and
 * face index, and finds the families that can show a given set of characters. Filling picks the
 * faces without a stored row, reads them in parallel and writes the results in one transaction.
 * Searching pairs families with stored faces, then decodes only the coverage that the process-wide
 * cache lacks. A search sees only what a fill has stored, so newly indexed faces stay out of its
 * results until then. The table is created here on demand, as the main schema does not include it.
 */
#include "library/Library.h"

#include "fonts/FontReader.h"
#include "library/ConcurrentLoop.h"
#include "library/GlyphCatalog.h"
#include "platform/FontFace.h"
#include "records/Text.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <mutex>

namespace {

constexpr std::string_view createCoverage = R"(CREATE TABLE IF NOT EXISTS glyph_coverage(
    hash TEXT NOT NULL,
    face_index INTEGER NOT NULL,
    ranges TEXT NOT NULL,
    PRIMARY KEY(hash, face_index)
))";

// The LEFT JOIN with IS NULL keeps the faces that have no coverage row. Grouping counts copies
// once: two identical files of three faces each give 3, not 6. The conditions must stay the same
// as in selectMissing, or the count would disagree with what a fill reads.
constexpr std::string_view countMissing = R"(SELECT COUNT(*) FROM (SELECT 1 FROM faces
LEFT JOIN glyph_coverage ON glyph_coverage.hash = faces.hash AND glyph_coverage.face_index = faces.face_index
WHERE faces.read_status = 'ok' AND faces.face_index >= 0 AND faces.hash != '' AND glyph_coverage.hash IS NULL
GROUP BY faces.hash, faces.face_index))";

// No foreign key ties coverage to faces, so rows whose content has left the index are removed by
// this statement.
constexpr std::string_view deleteOrphans = R"(DELETE FROM glyph_coverage WHERE NOT EXISTS (
    SELECT 1 FROM faces WHERE faces.hash = glyph_coverage.hash AND faces.face_index = glyph_coverage.face_index))";

// Copies share one coverage row, so MIN(path) names a single file to read for all of them.
constexpr std::string_view selectMissing = R"(SELECT faces.hash, faces.face_index, MIN(faces.path) FROM faces
LEFT JOIN glyph_coverage ON glyph_coverage.hash = faces.hash AND glyph_coverage.face_index = faces.face_index
WHERE faces.read_status = 'ok' AND faces.face_index >= 0 AND faces.hash != '' AND glyph_coverage.hash IS NULL
GROUP BY faces.hash, faces.face_index)";

constexpr std::string_view insertCoverage =
    "INSERT OR REPLACE INTO glyph_coverage(hash, face_index, ranges) VALUES(?,?,?)";

constexpr std::string_view selectFamilyFaces =
    R"(SELECT DISTINCT faces.family_id, glyph_coverage.hash, glyph_coverage.face_index FROM faces
JOIN glyph_coverage ON glyph_coverage.hash = faces.hash AND glyph_coverage.face_index = faces.face_index
WHERE faces.family_id IS NOT NULL AND faces.read_status = 'ok')";

constexpr std::string_view selectAllCoverage = "SELECT hash, face_index, ranges FROM glyph_coverage";

// Decoded coverage by face key ("hash#index"), shared by every library of
// the process. A key names the file's bytes, so its coverage never changes
// and entries are never removed.
std::mutex coverageLock;
// Callers hold coverageLock for as long as they use the returned reference.
QHash<QString, CharacterRanges>& coverageCache() {
    static QHash<QString, CharacterRanges> cache;
    return cache;
}

// The separator keeps keys apart: without it, hash "ab" with index 12 and hash "ab1" with index 2
// would both give "ab12".
QString faceKey(const QString& hash, std::int64_t faceIndex) {
    return hash + QLatin1Char('#') + QString::number(faceIndex);
}

struct MissingFace {
    QString hash;
    std::int64_t faceIndex = 0;
    QString path;
};

} // namespace

std::int64_t Library::missingCoverageCount() {
    database_.exec(createCoverage);
    return database_.scalarInt(countMissing).value_or(0);
}

std::int64_t Library::fillGlyphCoverage(const std::function<void(const QString&)>& progress) {
    database_.exec(createCoverage);
    database_.run(deleteOrphans);

    std::vector<MissingFace> faces;
    database_.query(selectMissing, {}, [&](const SQLRow& row) {
        faces.push_back({row.text(0), row.int64(1), row.text(2)});
    });
    if (faces.empty()) {
        return 0;
    }
    if (progress) {
        progress(QStringLiteral("Reading the characters of ") +
                 Text::userLocale().toString(qlonglong(faces.size())) + QStringLiteral(" fonts"));
    }

    // One slot per face, written only by the iteration that owns it. A face
    // that cannot be opened (its folder briefly unreadable, say) keeps an
    // empty slot and is not stored: empty coverage stored for it would hide
    // the face from every glyph search for as long as its bytes stay the same.
    std::vector<std::optional<QString>> texts(faces.size());
    // The iterations touch only faces and texts; the database is used before and after the loop,
    // never inside it.
    concurrentLoop(faces.size(), [&](std::size_t i) {
        const MissingFace& face = faces[i];
        const std::optional<FontFace::Face> font = FontReader::font(face.path, int(face.faceIndex), 12);
        if (font) {
            texts[i] = CharacterRanges::ofFace(*font).text();
        }
    });

    database_.transaction([&] {
        for (std::size_t i = 0; i < faces.size(); ++i) {
            if (texts[i]) {
                database_.run(insertCoverage, {faces[i].hash, faces[i].faceIndex, *texts[i]});
            }
        }
    });
    // The faces were read on every core, as in a sync.
    releaseMemory();
    return std::int64_t(faces.size());
}

std::set<std::int64_t> Library::glyphCoverage(const std::vector<std::uint32_t>& points) {
    std::set<std::int64_t> families;
    if (points.empty()) {
        return families;
    }
    database_.exec(createCoverage);

    QHash<QString, CharacterRanges> cached;
    {
        const std::lock_guard lock(coverageLock);
        // QHash shares its data on copy, so the lock is held only briefly. A later insert into the
        // cache detaches it and leaves this snapshot unchanged.
        cached = coverageCache();
    }

    std::vector<std::pair<std::int64_t, QString>> pairs;
    QSet<QString> missing;
    database_.query(selectFamilyFaces, {}, [&](const SQLRow& row) {
        QString key = faceKey(row.text(1), row.int64(2));
        if (!cached.contains(key)) {
            missing.insert(key);
        }
        pairs.emplace_back(row.int64(0), std::move(key));
    });

    QHash<QString, CharacterRanges> loaded;
    if (!missing.isEmpty()) {
        database_.query(selectAllCoverage, {}, [&](const SQLRow& row) {
            const QString key = faceKey(row.text(0), row.int64(1));
            if (missing.contains(key)) {
                // Text that cannot be decoded is kept as empty coverage, so it is not parsed again
                // on the next search.
                loaded.insert(key, CharacterRanges::fromText(row.text(2)).value_or(CharacterRanges()));
            }
        });
        const std::lock_guard lock(coverageLock);
        QHash<QString, CharacterRanges>& cache = coverageCache();
        for (auto it = loaded.cbegin(); it != loaded.cend(); ++it) {
            // Another thread may have added the same key meanwhile; both values come from the same
            // bytes, so replacing one is harmless.
            cache.insert(it.key(), it.value());
        }
    }

    for (const auto& [family, key] : pairs) {
        if (families.count(family)) {
            continue;
        }
        const auto inCache = cached.constFind(key);
        const CharacterRanges* coverage = nullptr;
        if (inCache != cached.cend()) {
            coverage = &inCache.value();
        } else if (const auto inLoaded = loaded.constFind(key); inLoaded != loaded.cend()) {
            coverage = &inLoaded.value();
        }
        // One face must cover all the points alone: a family with Latin in one face and Cyrillic
        // in another does not match a request for both.
        if (coverage && coverage->containsAll(points)) {
            families.insert(family);
        }
    }
    return families;
}
