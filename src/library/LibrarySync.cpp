#include "library/Library.h"

#include "fonts/FontReader.h"
#include "fonts/FoundryGuess.h"
#include "library/ConcurrentLoop.h"
#include "platform/FontFace.h"
#include "platform/Perf.h"
#include "records/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <system_error>

#include <malloc.h>

namespace {

using FontReader::DiskEntry;

// What the index knows of a file: its size and modification date.
struct KnownFile {
    std::int64_t size = 0;
    double modified = 0;
};

// Whether the folder's contents can be listed; the system's reason when not.
std::optional<std::error_code> listingError(const QString& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(std::filesystem::path(folder.toStdString()), error);
    if (error) {
        return error;
    }
    return std::nullopt;
}

// A link to nothing counts as nothing: a library folder linked to a drive
// that is not connected is missing, not unreadable.
bool existsAt(const QString& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::status(std::filesystem::path(path.toStdString()), error));
}

QString withSlash(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

bool isUnchanged(const QString& path, const DiskEntry& entry, const QHash<QString, KnownFile>& knownOK,
                 const QHash<QString, KnownFile>& knownCloud) {
    if (const auto cloud = knownCloud.constFind(path); cloud != knownCloud.cend()) {
        // A placeholder that has since been downloaded is read again.
        return entry.size == cloud->size && entry.online && entry.modified == cloud->modified;
    }
    const auto ok = knownOK.constFind(path);
    if (ok == knownOK.cend() || entry.size != ok->size) {
        return false;
    }
    // An evicted file's modification date says nothing about its contents.
    return entry.online || entry.modified == ok->modified;
}

} // namespace

TextSet Library::familyNames() {
    TextSet names;
    database_.query("SELECT name FROM families", {}, [&](const SQLRow& row) { names.insert(row.text(0)); });
    return names;
}

std::int64_t Library::reconcileTagEdits() {
    std::map<QString, std::int64_t> ids;
    std::map<QString, TextSet> stored;
    database_.query("SELECT families.name, families.id, family_tags.tag, family_tags.state\n"
                    "FROM families LEFT JOIN family_tags ON family_tags.family_id = families.id AND "
                    "family_tags.source = 'qem'",
                    {}, [&](const SQLRow& row) {
                        const QString name = row.text(0);
                        ids[name] = row.int64(1);
                        if (const std::optional<QString> tag = row.optionalText(2)) {
                            stored[name].insert(*tag + QLatin1Char('|') + row.text(3));
                        }
                    });
    std::int64_t rewritten = 0;
    for (const auto& [name, familyID] : ids) {
        TextSet expected;
        for (const TagRow& row : storedTagRows(name)) {
            expected.insert(row.tag + QLatin1Char('|') + toString(row.state));
        }
        const auto found = stored.find(name);
        if (expected != (found == stored.end() ? TextSet{} : found->second)) {
            // Copies for the lambda: clang cannot capture structured bindings.
            database_.transaction([&, familyID = familyID, name = name] { writeUserTags(familyID, name); });
            ++rewritten;
        }
    }
    return rewritten;
}

SyncReport Library::sync(const QString& root, const QStringList& extraFolders, bool allowEmpty,
                         const SyncProgress& progress) {
    return Perf::measure("Library.sync", [&] {
        const auto started = std::chrono::steady_clock::now();
        SyncReport report;

        if (const auto error = listingError(root)) {
            throw LibraryUnreadable(root, QString::fromStdString(error->message()), !existsAt(root));
        }
        FontReader::Listing rootListing = FontReader::listFolder(root);
        const bool rootHasFonts = !rootListing.files.isEmpty();
        QHash<QString, DiskEntry> onDisk = std::move(rootListing.files);
        QStringList unreadable = std::move(rootListing.unreadableFolders);

        for (const QString& folder : extraFolders) {
            if (!listingError(folder)) {
                const FontReader::Listing listing = FontReader::listFolder(folder);
                for (auto it = listing.files.cbegin(); it != listing.files.cend(); ++it) {
                    onDisk.insert(it.key(), it.value());
                }
                unreadable.append(listing.unreadableFolders);
                continue;
            }
            // A folder that cannot be read keeps its files on the list under
            // either form of its path, so one behind a link is covered too.
            unreadable.append(folder);
            const QFileInfo info(folder);
            const QString realParent = QFileInfo(info.path()).canonicalFilePath();
            if (!realParent.isEmpty()) {
                const QString realPath = withSlash(realParent) + info.fileName();
                if (realPath != folder) {
                    unreadable.append(realPath);
                }
            }
        }
        Text::sortByCodePoint(unreadable);
        report.filesOnDisk = onDisk.size();
        report.unreadableFolders = std::vector<QString>(unreadable.begin(), unreadable.end());

        // What the index knows, by path, from one pass over the face rows:
        // readable files, online-only files, and files that could not be read.
        QHash<QString, KnownFile> knownOK;
        QHash<QString, KnownFile> knownCloud;
        QSet<QString> knownBad;
        database_.query("SELECT path, size, modified, read_status FROM faces", {}, [&](const SQLRow& row) {
            const QString status = row.text(3);
            if (status == QLatin1String("ok")) {
                knownOK.insert(row.text(0), KnownFile{row.int64(1), row.double_(2)});
            } else if (status == QLatin1String("cloud")) {
                knownCloud.insert(row.text(0), KnownFile{row.int64(1), row.double_(2)});
            } else {
                knownBad.insert(row.text(0));
            }
        });

        QStringList prefixes;
        for (const QString& folder : unreadable) {
            prefixes.append(withSlash(folder));
        }
        const QSet<QString> unreadableSet(unreadable.begin(), unreadable.end());
        const auto isGone = [&](const QString& path) {
            if (onDisk.contains(path) || unreadableSet.contains(path)) {
                return false;
            }
            return std::none_of(prefixes.begin(), prefixes.end(),
                                [&](const QString& prefix) { return path.startsWith(prefix); });
        };
        TextSet gone;
        for (const auto* known : {&knownOK, &knownCloud}) {
            for (auto it = known->cbegin(); it != known->cend(); ++it) {
                if (isGone(it.key())) {
                    gone.insert(it.key());
                }
            }
        }
        for (const QString& path : knownBad) {
            if (isGone(path)) {
                gone.insert(path);
            }
        }

        // When no folder lists a single font while indexed files would go,
        // the drives most likely have not finished connecting: nothing is
        // dropped unless the user clears the list.
        if (onDisk.isEmpty() && !allowEmpty && !gone.empty()) {
            throw LibraryEmpty(root, std::int64_t(gone.size()));
        }
        // The same holds for the library folder alone: fonts in watched
        // folders elsewhere do not make its indexed files vanish.
        if (!rootHasFonts && !allowEmpty) {
            const QString rootForm = withSlash(QDir::cleanPath(root));
            const QString realRoot = QFileInfo(root).canonicalFilePath();
            const QString realRootForm = realRoot.isEmpty() ? rootForm : withSlash(realRoot);
            const auto underRoot = std::count_if(gone.begin(), gone.end(), [&](const QString& path) {
                return path.startsWith(rootForm) || path.startsWith(realRootForm);
            });
            if (underRoot > 0) {
                throw LibraryEmpty(root, std::int64_t(underRoot));
            }
        }

        // Rows an older reader wrote wrongly are read again: names kept with
        // the spaces around them, and italic instances of variable files
        // (placed by their slnt or ital axis) stored upright. Once read
        // again they no longer match.
        QSet<QString> readAgain;
        database_.query("SELECT DISTINCT faces.path FROM faces LEFT JOIN families ON families.id = faces.family_id\n"
                        "WHERE faces.read_status = 'ok' AND (\n"
                        "    faces.style <> trim(faces.style, ' ' || char(9, 10, 13))\n"
                        "    OR families.name <> trim(families.name, ' ' || char(9, 10, 13))\n"
                        "    OR (faces.variable = 1 AND faces.italic = 0\n"
                        "        AND (faces.style LIKE '%italic%' OR faces.style LIKE '%oblique%')))",
                        {}, [&](const SQLRow& row) { readAgain.insert(row.text(0)); });
        std::vector<QString> changed;
        for (auto it = onDisk.cbegin(); it != onDisk.cend(); ++it) {
            if (!isUnchanged(it.key(), it.value(), knownOK, knownCloud) || readAgain.contains(it.key())) {
                changed.push_back(it.key());
            }
        }
        const QSet<QString> changedSet(changed.begin(), changed.end());

        // Dates added of rows that already exist; new rows bring their own.
        std::vector<std::pair<QString, double>> dates;
        database_.query("SELECT path FROM faces WHERE added = 0 GROUP BY path", {}, [&](const SQLRow& row) {
            const QString path = row.text(0);
            if (const auto entry = onDisk.constFind(path); entry != onDisk.cend() && entry->added > 0) {
                dates.emplace_back(path, entry->added);
            }
        });
        if (!dates.empty()) {
            database_.transaction([&] {
                for (const auto& [path, added] : dates) {
                    database_.run("UPDATE faces SET added = ? WHERE path = ?", {added, path});
                }
            });
        }
        report.datesFilled = std::int64_t(dates.size());

        // Faces never measured; the changed files' faces are measured when
        // they are written again below.
        struct Unmeasured {
            std::int64_t id;
            QString path;
            int faceIndex;
            QString family;
        };
        std::vector<Unmeasured> unmeasured;
        database_.query("SELECT faces.id, faces.path, faces.face_index, families.name FROM faces\n"
                        "JOIN families ON families.id = faces.family_id\n"
                        "WHERE faces.traits_read = 0 AND faces.read_status = 'ok' AND faces.face_index >= 0",
                        {}, [&](const SQLRow& row) {
                            const QString path = row.text(1);
                            if (onDisk.contains(path) && !changedSet.contains(path)) {
                                unmeasured.push_back(
                                    Unmeasured{row.int64(0), path, int(row.int64(2)), row.text(3)});
                            }
                        });
        TextSet remeasured;
        if (!unmeasured.empty()) {
            std::vector<std::optional<FontReader::ShapeTraits>> traits(unmeasured.size());
            concurrentLoop(unmeasured.size(), [&](std::size_t i) {
                traits[i] = FontReader::shapeTraits(unmeasured[i].path, unmeasured[i].faceIndex);
            });
            database_.transaction([&] {
                for (std::size_t i = 0; i < unmeasured.size(); ++i) {
                    // A face that cannot be opened counts as measured until
                    // its file changes.
                    const FontReader::ShapeTraits measured = traits[i].value_or(FontReader::ShapeTraits{});
                    database_.run("UPDATE faces SET caps_only = ?, axis_width_min = ?, axis_width_max = ?, "
                                  "traits_read = 1 WHERE id = ?",
                                  {measured.isCapsOnly, measured.axisWidthLow, measured.axisWidthHigh,
                                   unmeasured[i].id});
                    remeasured.insert(unmeasured[i].family);
                }
                markForRebuild(remeasured);
            });
        }

        report.added = std::count_if(changed.begin(), changed.end(), [&](const QString& path) {
            return !knownOK.contains(path) && !knownCloud.contains(path) && !knownBad.contains(path);
        });
        report.removed = std::int64_t(gone.size());

        // The user may have edited the tags file while the program was away.
        try {
            tagStore_->load();
        } catch (const TagStore::Unreadable&) {
            // Kept as the store's problem; the rebuild uses what it holds.
        }
        if (!tagStore_->problem()) {
            report.reconciledEdits = reconcileTagEdits();
        }

        TextSet touched;
        {
            const QSet<QString>& noFoundry = FoundryGuess::unknownNames();
            std::string sql = "SELECT name FROM families\n"
                              "WHERE rep_face_id IS NULL\n"
                              "   OR rep_face_id NOT IN (SELECT id FROM faces)\n"
                              "   OR id NOT IN (SELECT rowid FROM family_search)\n"
                              "   OR id NOT IN (SELECT family_id FROM faces WHERE family_id IS NOT NULL)\n"
                              "   OR foundry IN (";
            SQLBindings names;
            for (const QString& name : noFoundry) {
                sql += names.empty() ? "?" : ",?";
                names.push_back(name);
            }
            sql += ")\n"
                   "UNION SELECT name FROM families_to_rebuild";
            database_.query(sql, names, [&](const SQLRow& row) { touched.insert(row.text(0)); });
        }

        const std::optional<std::int64_t> version = database_.scalarInt("PRAGMA user_version");
        const bool fullRebuild = (!version || *version < 2) && classModel() != nullptr;
        if (fullRebuild) {
            const TextSet all = familyNames();
            touched.insert(all.begin(), all.end());
        }
        touched.insert(remeasured.begin(), remeasured.end());

        // Set when the files are read in a sweep, for the rebuild too.
        std::shared_ptr<FontFile::Sweep> sweep;
        const auto rebuild = [&] {
            rebuildFamilies(touched, root, sweep.get());
            if (fullRebuild) {
                database_.exec("PRAGMA user_version = 2");
            }
            report.changedFamilies = std::int64_t(touched.size());
        };

        if (gone.empty() && changed.empty()) {
            if (!touched.empty()) {
                rebuild();
            }
        } else {
            // Largest files first, so no thread is left reading a big file
            // alone at the end.
            std::vector<std::size_t> bySize(changed.size());
            std::iota(bySize.begin(), bySize.end(), std::size_t{0});
            std::stable_sort(bySize.begin(), bySize.end(), [&](std::size_t a, std::size_t b) {
                return onDisk.value(changed[a]).size > onDisk.value(changed[b]).size;
            });
            if (changed.size() >= sweepFrom) {
                sweep = FontFile::Sweep::make();
            }
            std::vector<std::optional<FileRecord>> records(changed.size());
            const auto total = std::int64_t(changed.size());
            const std::int64_t step = std::max<std::int64_t>(1, total / 200);
            std::atomic<std::int64_t> read{0};
            std::mutex reporting;
            std::int64_t reported = -1;
            const auto tell = [&](std::int64_t done) {
                const std::lock_guard guard(reporting);
                if (done > reported) {
                    reported = done;
                    progress(done, total);
                }
            };
            if (progress) {
                tell(0);
            }
            const TextSet before = familyNames();
            // One transaction, written on this thread while the files are
            // read on the others: each file's rows go in as soon as it has
            // been read, so the writing is done when the reading is.
            database_.transaction([&] {
                const auto dropRows = [&](const QString& path) {
                    database_.query("SELECT families.name FROM faces JOIN families ON families.id = faces.family_id "
                                    "WHERE faces.path = ?",
                                    {path}, [&](const SQLRow& row) { touched.insert(row.text(0)); });
                    database_.run("DELETE FROM faces WHERE path = ?", {path});
                };
                for (const QString& path : gone) {
                    dropRows(path);
                }
                concurrentPipeline(
                    changed.size(),
                    [&](std::size_t n) {
                        const std::size_t i = bySize[n];
                        records[i] = FontReader::readFile(changed[i], onDisk.value(changed[i]), sweep.get());
                        const std::int64_t done = ++read;
                        if (progress && (done % step == 0 || done == total)) {
                            tell(done);
                        }
                    },
                    [&](std::size_t n) {
                        const std::size_t i = bySize[n];
                        dropRows(changed[i]);
                        if (std::optional<FileRecord>& record = records[i]) {
                            writeFileRows(*record);
                            for (const FaceRecord& face : record->faces) {
                                touched.insert(face.family);
                            }
                            record.reset();
                        }
                    });
                // Committed with the rows: should the rebuild below fail
                // (a full disk at its commit), the next sync still knows
                // which families it owes.
                markForRebuild(touched);
            });
            rebuild();
            for (const QString& name : touched) {
                if (!before.contains(name)) {
                    report.newFamilies.push_back(name);
                }
            }
        }

        report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!changed.empty() || !gone.empty()) {
            releaseMemory();
        }
        return report;
    });
}

void Library::releaseMemory() {
    // Reading thousands of files on every core leaves the freed memory of
    // faces (large for collections of CJK fonts) in each thread's malloc
    // arena, where it stays resident long after the sync: give it back.
    FontFace::forgetFaceLists();
    database_.releaseMemory();
    ::malloc_trim(0);
}

void Library::forgetFiles(const QString& root) {
    const TextSet names = familyNames();
    database_.transaction([&] {
        database_.run("DELETE FROM faces");
        markForRebuild(names);
    });
    rebuildFamilies(names, root);
}

void Library::markForRebuild(const TextSet& names) {
    for (const QString& name : names) {
        database_.run("INSERT OR IGNORE INTO families_to_rebuild(name) VALUES(?)", {name});
    }
}

void Library::writeFileRows(const FileRecord& record) {
    if (record.faces.empty()) {
        const QString status = !record.nameUnusable ? QStringLiteral("unreadable")
                               : record.isFolder    ? QStringLiteral("folder-name")
                                                    : QStringLiteral("file-name");
        database_.run("INSERT INTO faces(path, face_index, hash, size, modified, added, read_status) "
                      "VALUES(?,-1,?,?,?,?,?)",
                      {record.path, record.hash, record.size, record.modified, record.added, status});
        return;
    }
    if (record.online) {
        const FaceRecord& face = record.faces.front();
        database_.run("INSERT OR IGNORE INTO families(name) VALUES(?)", {face.family});
        database_.run("INSERT INTO faces(family_id, path, face_index, hash, size, modified, added, style, "
                      "read_status, traits_read)\n"
                      "VALUES((SELECT id FROM families WHERE name = ?),?,0,'',?,?,?,?,'cloud',1)",
                      {face.family, record.path, record.size, record.modified, record.added, face.style});
        return;
    }
    for (const FaceRecord& face : record.faces) {
        database_.run("INSERT OR IGNORE INTO families(name) VALUES(?)", {face.family});
        database_.run(
            "INSERT INTO faces(family_id, path, face_index, hash, size, modified, added, postscript_name, style, "
            "weight, width,\n"
            "    italic, variable, monospaced, glyph_count, os2_weight, os2_class, panose_family, panose_serif,\n"
            "    caps_only, axis_width_min, axis_width_max, traits_read)\n"
            "VALUES((SELECT id FROM families WHERE name = ?),?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,1)",
            {face.family, record.path, face.faceIndex, record.hash, record.size, record.modified, record.added,
             face.postScriptName, face.style, face.weight, face.width, face.isItalic, face.isVariable,
             face.isMonospaced, face.glyphCount, face.os2Weight, face.os2Class, face.panoseFamily, face.panoseSerif,
             face.isCapsOnly, face.axisWidthLow, face.axisWidthHigh});
    }
}
