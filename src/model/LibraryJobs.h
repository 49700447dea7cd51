#pragma once

#include "duplicates/DuplicateGroups.h"
#include "duplicates/DuplicatePlan.h"
#include "fonts/Activation.h"
#include "fonts/FontReader.h"
#include "library/Importer.h"
#include "library/Library.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// The model's jobs on the library worker's queue that change font files and
// activation records: turning files on and off, repairing moved fonts, the
// clean-up at quit, importing, undoing an add and removing duplicates. Each
// gets the library and values copied on the main thread, and never touches
// the model.
namespace LibraryJobs {

// ----- Turning files on and off -----

// The distinct files of a family as the index holds them now, in code-point
// order; empty for a family it does not know. Throws when it cannot be read.
QStringList familyFiles(Library& library, std::int64_t familyID);

// Turns each path on in the scope, or off in whatever scope it is recorded
// with, deciding by the records as they are when the job runs (so a turn-on
// still queued ahead of a turn-off is undone by it). Never throws: each file
// that fails gives one line.
QStringList setActive(Library& library, const QStringList& paths, bool on, Activation::Scope scope,
                      std::chrono::milliseconds cloudWait = CloudState::arrivalWait);

// Brings the records of files that fontconfig reads by itself in line with
// our rules file when it changed behind the program's back (edited or
// deleted by hand): a file a rule hides is off, a file under the prefix that
// fontconfig serves as itself is on. True when a record changed.
bool followRules(Library& library, const QString& prefix);

// ----- Moved fonts and quit -----

struct RepairOutcome {
    // Activations handed to a file found again by its content hash.
    int moved = 0;
    // Activations turned off because no copy was found.
    int turnedOff = 0;
    // One line per path that failed.
    QStringList failures;

    bool operator==(const RepairOutcome&) const = default;
};

// Hands the activation of each missing file to the indexed file with the same
// content, or turns it off when there is none. `before` is the model's copy of
// the records: a path it has no record for is left alone. Never throws.
RepairOutcome repairMoved(Library& library, const QStringList& missing,
                          const std::map<QString, Library::ActivationRecord>& before);

// Turns off every file recorded with the session scope and forgets its
// record; persistent ones stay. Ignores every error.
void turnOffSessionFonts(Library& library);

// Removes the repaired copies that neither a file of the index nor a font on
// for other programs needs any more: those of files that changed or went,
// once they are off. Ignores every error; a copy left behind goes next time.
void removeUnneededRepairs(Library& library);

// ----- Importing and undoing an add -----

// Copies the font files among `paths` into the library folder, skipping the
// files whose content the index holds and, with `skipByName`, those whose
// every PostScript name it holds. Throws when the index cannot be read.
Importer::Result importFiles(Library& library, const QStringList& paths, const QString& libraryFolder,
                             bool skipByName);

// Turns off and moves to the Trash each of a family's files; gives how many
// files failed. Files outside the library folder (watched or linked folders)
// are never touched and count as failed. Throws when the records cannot be
// read.
int undoAdd(Library& library, const QStringList& paths, const QString& libraryFolder);

// ----- Duplicates -----

// The duplicate groups of the whole index. Throws on a database error.
std::vector<DuplicateFinder::Group> duplicateGroups(Library& library, const std::optional<QString>& libraryFolder);

// What a removal run works from, all worked out on the main thread.
struct Removal {
    std::vector<DuplicateFinder::Group> groups;
    DuplicateFinder::Keeps keeps;
    // The planned removals, in the order they are handled.
    QStringList removals;
    // The group paths outside the library folder now.
    QSet<QString> outside;
    // Every group path that is neither removed nor outside, ascending.
    QStringList staying;
    // The size of every group path.
    QHash<QString, std::int64_t> sizes;
    QString libraryFolder;
};

struct RemovalOutcome {
    int moved = 0;
    std::int64_t bytes = 0;
    // "<file name>: <reason>" for every planned file that stays.
    QStringList failures;

    bool operator==(const RemovalOutcome&) const = default;
};

// The sentences of a planned file that stays.
QString changedSinceScan();
QString noFileHoldsTheFont();

// Checks every planned file again against the disk, hands the activation of
// an active one to the files that stay, and moves it to the Trash. Throws
// only when the activation records cannot be read at the start.
RemovalOutcome removeDuplicates(Library& library, const Removal& removal);

} // namespace LibraryJobs
