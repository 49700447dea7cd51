/*
 * Does the model's work on font files: turns them on and off, follows changes in the font
 * registry, imports, undoes an import and clears duplicates. Two states have to agree, the
 * registration made through Activation and the record kept in Library. A job that ends an
 * activation turns it off or moves it before forgetting the record, so a failure in between leaves
 * a record to work from and not a registration nobody knows of. setActive, repairMoved and
 * removeDuplicates pass each file through perFile, so one file's error does not stop the next.
 */
#include "model/LibraryJobs.h"

#include "fonts/FontReader.h"
#include "fonts/FontRepair.h"

#include <QFile>
#include <QFileInfo>

#include <exception>
#include <functional>

namespace LibraryJobs {

namespace {

// Runs one file's steps; an error becomes the file's line.
void perFile(QStringList& failures, const std::function<void()>& steps) {
    // Both outcomes return normally, so the calling loop goes on. The steps before the throw are
    // not undone here; steps that need that must do it themselves.
    try {
        steps();
    } catch (...) {
        failures.append(describeError(std::current_exception()));
    }
}

QString fileName(const QString& path) {
    return QFileInfo(path).fileName();
}

bool isInside(const QString& path, const QString& folder) {
    // Asks about a list of one: the path is inside exactly when it does not come back as outside.
    return !DuplicateFinder::outsidePaths({path}, folder).contains(path);
}

// Moves a file to the Trash; throws the system's reason when it cannot.
void moveToTrash(const QString& path) {
    QFile file(path);
    if (!file.moveToTrash()) {
        throw Failure(file.errorString());
    }
}

} // namespace

// Faces can share a file, so the paths go through a set: faces in a.ttc, a.ttc and b.otf give two
// paths. A family without faces gives an empty list.
QStringList familyFiles(Library& library, std::int64_t familyID) {
    TextSet distinct;
    for (const FaceDetail& face : library.faces(familyID)) {
        distinct.insert(face.path);
    }
    return QStringList(distinct.begin(), distinct.end());
}

// Returns one line for each file that failed, so an empty list means full success. When turning
// off, scope and cloudWait play no part.
QStringList setActive(Library& library, const QStringList& paths, bool on, Activation::Scope scope,
                      std::chrono::milliseconds cloudWait) {
    QStringList failures;
    // The records as they stand now, kept current as files are handled; read
    // again after a failed read.
    std::optional<std::map<QString, Library::ActivationRecord>> records;
    for (const QString& path : paths) {
        perFile(failures, [&] {
            if (!records) {
                records = library.activations();
            }
            const auto recorded = records->find(path);
            if (!on) {
                // A file without a record is not on as far as the library knows, so turning it off
                // succeeds without doing anything.
                if (recorded == records->end()) {
                    return;
                }
                // The recorded scope counts here, not the one passed in, because the registration
                // was made in that scope.
                Activation::turnOff(path, recorded->second.scope);
                library.forgetActivation(path);
                records->erase(path);
                return;
            }
            // The download comes before any change, so a file that cannot be fetched keeps the
            // activation it had.
            if (!CloudState::download(path, cloudWait)) {
                throw Failure(QStringLiteral("Could not download ") + fileName(path)
                              + QStringLiteral(" from the cloud. Check that you are online."));
            }
            // A change of scope ends the old activation first. With session recorded and
            // persistent asked for, the file is turned off for the session, its record is
            // forgotten, and it is then turned on as persistent below.
            if (recorded != records->end() && recorded->second.scope != scope) {
                const Activation::Scope old = recorded->second.scope;
                Activation::turnOff(path, old);
                try {
                    library.forgetActivation(path);
                } catch (...) {
                    // The record still names the old scope: register the
                    // file there again, so the record does not claim a font
                    // that is off.
                    try {
                        Activation::turnOn(path, old);
                    } catch (...) {
                    }
                    // Passes on the error from forgetting the record, which is the one the user
                    // should read; an error from turning the old scope back on is dropped.
                    throw;
                }
                // Erased before the new activation is tried, so the map does not claim the old
                // scope if that fails.
                records->erase(path);
            }
            // The map entry is set only once this has succeeded. A path listed twice then finds
            // its own scope recorded and skips the change of scope.
            library.withRecordedActivation(path, scope, [&] { Activation::turnOn(path, scope); });
            (*records)[path] = Library::ActivationRecord{scope, {}};
        });
    }
    if (!on) {
        // A font off may have been the last to need its repaired copy (its
        // file changed or went since it was turned on).
        removeUnneededRepairs(library);
    }
    return failures;
}

// Returns true only when a record was added or forgotten. It changes records alone and registers
// nothing itself.
bool followRules(Library& library, const QString& prefix) {
    if (!FontRegistry::rulesChangedElsewhere()) {
        return false;
    }
    bool changed = false;
    const std::map<QString, Library::ActivationRecord> recorded = library.activations();
    for (const auto& [path, record] : recorded) {
        // Process activations and files that are not scanned keep their records; the registry is
        // not asked about them.
        if (record.scope == Activation::Scope::process || !FontRegistry::isScanned(path)) {
            continue;
        }
        if (!FontRegistry::registeredFile(path, Activation::registryScope(record.scope))) {
            library.forgetActivation(path);
            changed = true;
        }
    }
    const QSet<QString> available = FontRegistry::availablePostScriptNames();
    QSet<QString> seen;
    for (const auto& [name, path] : library.pathsByPostScriptName()) {
        // The check uses the records as read at the start, so a file forgotten in the loop above
        // is not added again in the same run. A file with several names is recorded once, through
        // seen.
        if (!path.startsWith(prefix) || seen.contains(path) || recorded.count(path) != 0 ||
            !available.contains(name) || !FontRegistry::isScanned(path)) {
            continue;
        }
        // An available name does not tell which file provides it. Of two files holding the same
        // name, only the one the registry names as serving it is recorded.
        if (FontRegistry::fileServing(name) == path) {
            seen.insert(path);
            library.recordActivation(path, Activation::Scope::persistent);
            changed = true;
        }
    }
    return changed;
}

// Uses the records in before to find the hash and scope of each missing file; a missing file
// without a record was not on and is passed over.
RepairOutcome repairMoved(Library& library, const QStringList& missing,
                          const std::map<QString, Library::ActivationRecord>& before) {
    RepairOutcome outcome;
    for (const QString& path : missing) {
        const auto recorded = before.find(path);
        if (recorded == before.end()) {
            continue;
        }
        const Library::ActivationRecord record = recorded->second;
        perFile(outcome.failures, [&] {
            const std::optional<QString> copy = library.pathForHash(record.hash);
            // The index may still name the missing path itself, or a copy that is gone too, so
            // both are ruled out before the activation moves.
            if (copy && *copy != path && QFileInfo::exists(*copy)) {
                Activation::moveActivation(path, *copy, record.scope);
                library.recordActivation(*copy, record.scope);
                ++outcome.moved;
            } else {
                try {
                    Activation::turnOff(path, record.scope);
                } catch (...) {
                    // The file is gone; a registration that lingers does no harm.
                }
                ++outcome.turnedOff;
            }
            // Reached after a move or a turn-off. When the move or the new record fails, this is
            // skipped and the old record stays.
            library.forgetActivation(path);
        });
    }
    removeUnneededRepairs(library);
    return outcome;
}

// No error leaves this function. When the records cannot be read, nothing is turned off.
void turnOffSessionFonts(Library& library) {
    std::map<QString, Library::ActivationRecord> records;
    try {
        records = library.activations();
    } catch (...) {
        return;
    }
    for (const auto& [path, record] : records) {
        if (record.scope != Activation::Scope::session) {
            continue;
        }
        try {
            Activation::turnOff(path, Activation::Scope::session);
        } catch (...) {
        }
        // Tried separately, so the record goes even when turning the font off failed.
        try {
            library.forgetActivation(path);
        } catch (...) {
        }
    }
}

void removeUnneededRepairs(Library& library) {
    try {
        // The paths are handed over as a function that reads the index when called. An error ends
        // the cleanup quietly, so the job that asked for it keeps its own result.
        FontRepair::removeUnneededCopies([&library] {
            QStringList indexed;
            for (const auto& [family, paths] : library.familyPaths()) {
                indexed += paths;
            }
            return indexed;
        });
    } catch (...) {
    }
}

Importer::Result importFiles(Library& library, const QStringList& paths, const QString& libraryFolder,
                             bool skipByName) {
    const TextSet hashes = library.hashes();
    // No value means that names are not compared at all, which differs from an empty set, where
    // they are compared but none is known yet.
    std::optional<QSet<QString>> names;
    if (skipByName) {
        const TextSet known = library.postScriptNames();
        names = QSet<QString>(known.begin(), known.end());
    }
    return Importer::importFiles(paths, libraryFolder, QSet<QString>(hashes.begin(), hashes.end()), names);
}

// Returns how many files could not be undone, counting those outside the library folder. An error
// while reading the records is passed to the caller before any file is touched.
int undoAdd(Library& library, const QStringList& paths, const QString& libraryFolder) {
    const std::map<QString, Library::ActivationRecord> records = library.activations();
    int failed = 0;
    for (const QString& path : paths) {
        // Files of watched and linked folders are only read, never removed.
        if (!isInside(path, libraryFolder)) {
            ++failed;
            continue;
        }
        try {
            const auto recorded = records.find(path);
            if (recorded != records.end()) {
                // The font is turned off while its file is still in place. If the move to the
                // Trash then fails, the file stays but is off.
                Activation::turnOff(path, recorded->second.scope);
                library.forgetActivation(path);
            }
            moveToTrash(path);
        } catch (...) {
            ++failed;
            continue;
        }
        Importer::removeEmptyFolders(QFileInfo(path).absolutePath(), libraryFolder);
    }
    return failed;
}

std::vector<DuplicateFinder::Group> duplicateGroups(Library& library, const std::optional<QString>& libraryFolder) {
    QSet<QString> active;
    for (const auto& [path, record] : library.activations()) {
        active.insert(path);
    }
    const std::vector<DuplicateFinder::Row> rows = library.duplicateRows();
    QStringList paths;
    paths.reserve(qsizetype(rows.size()));
    for (const DuplicateFinder::Row& row : rows) {
        paths.append(row.path);
    }
    // Several rows can name one file, and each path needs to be judged only once.
    paths.removeDuplicates();
    const QSet<QString> outside = DuplicateFinder::outsidePaths(paths, libraryFolder);
    return DuplicateFinder::groups(rows, active, outside, FontReader::outlineDigest);
}

QString changedSinceScan() {
    return QStringLiteral("The files changed since the scan, so it stays. Scan again.");
}

QString noFileHoldsTheFont() {
    return QStringLiteral("No file that stays holds the same font.");
}

// Handles the planned files one by one and checks each again just before it goes, since files may
// have changed after the plan was made.
RemovalOutcome removeDuplicates(Library& library, const Removal& removal) {
    std::map<QString, Library::ActivationRecord> records = library.activations();
    const QSet<QString> removing(removal.removals.begin(), removal.removals.end());

    // Staying files are read once per run; a file planned for removal is
    // read afresh each time, as it is the one that may have changed. A face
    // without a name comes as the empty text, so the file it is in never
    // counts as covered: no other file can be shown to hold that face.
    QHash<QString, QStringList> namesCache;
    const DuplicateFinder::FontsOf fonts = [&](const QString& path) {
        if (removing.contains(path)) {
            return Activation::faceNames(path);
        }
        const auto cached = namesCache.constFind(path);
        if (cached != namesCache.constEnd()) {
            return *cached;
        }
        const QStringList names = Activation::faceNames(path);
        namesCache.insert(path, names);
        return names;
    };

    // What a file draws is read the same way: staying files once per run.
    QHash<QString, DuplicateFinder::Drawing> drawingCache;
    const DuplicateFinder::DrawingOf drawing = [&](const QString& path) {
        const auto cached = drawingCache.constFind(path);
        if (cached != drawingCache.constEnd()) {
            return *cached;
        }
        const DuplicateFinder::Drawing read{FontReader::fileHash(path), FontReader::outlineDigest(path)};
        if (!removing.contains(path)) {
            drawingCache.insert(path, read);
        }
        return read;
    };

    RemovalOutcome outcome;
    for (const QString& path : removal.removals) {
        QStringList reasons;
        perFile(reasons, [&] {
            if (removal.outside.contains(path) || !DuplicateFinder::isCovered(path, removal.staying, fonts, drawing)) {
                throw Failure(changedSinceScan());
            }
            const auto recorded = records.find(path);
            if (recorded != records.end()) {
                const Activation::Scope scope = recorded->second.scope;
                QSet<QString> active;
                for (const auto& [activePath, record] : records) {
                    active.insert(activePath);
                }
                const QStringList takers = DuplicateFinder::successors(path, removal.groups, removal.keeps, active,
                                                                       removing, removal.outside);
                // Thrown before anything is altered, so the file stays where it is and stays on.
                if (takers.isEmpty()) {
                    throw Failure(noFileHoldsTheFont());
                }
                QStringList newTakers;
                // Only takers that are not yet on receive the activation. With takers B and C and
                // B already on, C alone is registered and recorded, and B keeps its own scope.
                for (const QString& taker : takers) {
                    if (!records.contains(taker)) {
                        newTakers.append(taker);
                    }
                }
                if (!newTakers.isEmpty()) {
                    Activation::moveActivation(path, newTakers, scope);
                    for (const QString& taker : newTakers) {
                        library.recordActivation(taker, scope);
                    }
                    // Read again so that the next file in the list sees these takers as active; a
                    // second duplicate may have the same ones.
                    records = library.activations();
                } else {
                    Activation::turnOff(path, scope);
                }
                library.forgetActivation(path);
                records.erase(path);
            }
            // Comes after the activation has moved or ended, so an error there leaves the file in
            // place.
            moveToTrash(path);
            Importer::removeEmptyFolders(QFileInfo(path).absolutePath(), removal.libraryFolder);
            ++outcome.moved;
            // A file without a known size adds nothing to the total but still counts as moved.
            outcome.bytes += removal.sizes.value(path, 0);
        });
        // The list is new for each file and holds at most one line, which lets the file's name be
        // put in front of it.
        for (const QString& reason : reasons) {
            outcome.failures.append(fileName(path) + QStringLiteral(": ") + reason);
        }
    }
    return outcome;
}

} // namespace LibraryJobs
