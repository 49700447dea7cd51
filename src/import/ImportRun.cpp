// Carrying the plans out: copying their fonts into the library folder,
// matching set members to families and making or extending collections.

#include "import/LibraryImport.h"

#include "fonts/FontReader.h"
#include "library/Importer.h"
#include "library/Library.h"
#include "library/SQLiteDatabase.h"
#include "records/Text.h"
#include "store/CollectionStore.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace LibraryImport {

// Collections that are not new count as extended. Three collections of which two are new, with one
// font missing, read "made 2 collections, added to 1 existing, 1 font was not found" after the
// importer's own summary. The "made" part is there even at zero; the other two are left out when
// empty.
QString Outcome::summary() const {
    QStringList parts{imported.summary()};
    const auto made = std::count_if(collections.begin(), collections.end(), [](const Made& m) { return m.isNew; });
    const auto extended = qsizetype(collections.size()) - made;
    parts << QStringLiteral("made ") + QString::number(made) + QStringLiteral(" collection") +
                 (made == 1 ? QString() : QStringLiteral("s"));
    if (extended > 0)
        parts << QStringLiteral("added to ") + QString::number(extended) + QStringLiteral(" existing");
    if (!missing.isEmpty())
        parts << QString::number(missing.size()) + QStringLiteral(" font") +
                     (missing.size() == 1 ? QStringLiteral(" was") : QStringLiteral("s were")) +
                     QStringLiteral(" not found");
    return parts.join(QStringLiteral(", "));
}

QStringList reportLines(const Outcome& outcome) {
    QStringList lines = outcome.notes;
    const QStringList& unreadable = outcome.imported.unreadable;
    // At most four unreadable files are named, and unlike the missing fonts below, the rest are
    // not counted.
    if (!unreadable.isEmpty())
        lines << QStringLiteral("Some fonts were not imported: ") + unreadable.mid(0, 4).join(QStringLiteral("; "));
    const QStringList& missing = outcome.missing;
    if (!missing.isEmpty()) {
        // With eight missing fonts the line names six and ends in ", and 2 more."; with six or
        // fewer it names them all and ends in a full stop.
        QString line = QStringLiteral("These fonts were not on this computer: ") + missing.mid(0, 6).join(QStringLiteral(", "));
        if (missing.size() <= 6)
            line += u'.';
        else
            line += QStringLiteral(", and ") + QString::number(missing.size() - 6) + QStringLiteral(" more.");
        lines << line;
    }
    return lines;
}

// The plans are const and keep their scratch URL, so files below it must not be used after this
// call. Plans without a scratch folder are passed over.
void removeScratch(const std::vector<Plan>& plans) {
    for (const Plan& plan : plans)
        if (plan.scratch)
            QDir(plan.scratch->toLocalFile()).removeRecursively();
}

// The index holds one family per PostScript name: when two faces share a name, the later row
// replaces the earlier. Faces without a name are left out by the query.
FontIndex libraryFontIndex(Library& library) {
    FontIndex index;
    library.database().query("SELECT faces.postscript_name, families.name FROM faces JOIN families ON families.id = "
                             "faces.family_id\nWHERE faces.postscript_name != ''",
                             {}, [&](const SQLRow& row) { index.insert(row.text(0), row.text(1)); });
    return index;
}

namespace {

// Works in four passes whose order matters: gather the files of all plans, import them, read their
// families, then build the collections. The index is extended on the way, so the caller's argument
// changes.
Outcome carryOut(const std::vector<Plan>& plans, const QString& libraryFolder, const QSet<QString>& hashes,
                 const std::optional<QSet<QString>>& postScriptNames, FontIndex& index, CollectionStore& store) {
    Outcome outcome;
    for (const Plan& plan : plans)
        outcome.notes << plan.notes;

    // Shared by all plans and filled before the checks, so a file listed twice is imported or
    // reported once.
    QSet<QString> taken;
    QStringList toImport;
    // Only a regular font file is imported: a member that names a folder
    // (a line "/" of an export) is reported, never walked.
    auto consider = [&](const QUrl& file) {
        const QString path = file.toLocalFile();
        if (taken.contains(path))
            return;
        taken.insert(path);
        const QFileInfo info(path);
        if (!info.exists()) {
            outcome.missing << info.fileName();
            return;
        }
        const QString clean = QDir::cleanPath(path);
        // A path ending in a slash has no file name of its own: "/Fonts/Sets/" is cleaned to
        // "/Fonts/Sets" and shown as "Sets". The root stays "/" and is shown whole.
        const QString shown = QFileInfo(clean).fileName().isEmpty() ? clean : QFileInfo(clean).fileName();
        // Folders are tested first because they would also fail the isFile() test and get the
        // vaguer note.
        if (info.isDir())
            outcome.missing << shown + QStringLiteral(" (a folder, not a font file)");
        else if (!info.isFile() || !FontReader::fontExtensions().contains(info.suffix().toLower()))
            outcome.missing << shown + QStringLiteral(" (not a font file)");
        else
            toImport << path;
    };
    for (const Plan& plan : plans) {
        for (const FontSet& set : plan.sets)
            for (const QUrl& file : set.files)
                consider(file);
        for (const QUrl& file : plan.looseFiles)
            consider(file);
    }

    // No collection has been touched yet, so an error thrown here leaves the collections as they
    // were.
    outcome.imported = Importer::importFiles(toImport, libraryFolder, hashes, postScriptNames);

    // Every file read again, copied or not: a duplicate of a library file
    // still brings its families to the sets that list it.
    QHash<QString, QStringList> familiesByPath;
    for (const QString& path : toImport) {
        const FileRecord record = FontReader::readFile(path, FontReader::DiskEntry{});
        // Keyed by the same toLocalFile() text the sets are looked up with below. A file that
        // consider() turned away has no entry and adds no family.
        QStringList& families = familiesByPath[path];
        for (const FaceRecord& face : record.faces) {
            families << face.family;
            // A name the library already knows keeps its library family. New names are added for
            // all files before any set is matched, so a set of the first plan can name a font that
            // came with the last.
            if (!face.postScriptName.isEmpty() && !index.contains(face.postScriptName))
                index.insert(face.postScriptName, face.family);
        }
    }

    for (const Plan& plan : plans) {
        for (const FontSet& set : plan.sets) {
            // Filled from three sources: the families the set lists, those found in its files, and
            // those its PostScript names lead to.
            TextSet wanted;
            // Composed form turns an "e" followed by a combining acute into the single character,
            // so both spellings give one name.
            for (const QString& family : set.families)
                wanted.insert(family.normalized(QString::NormalizationForm_C));
            for (const QUrl& file : set.files)
                for (const QString& family : familiesByPath.value(file.toLocalFile()))
                    wanted.insert(family);
            for (const QString& name : set.postScriptNames) {
                const auto found = index.constFind(name);
                if (found != index.constEnd())
                    wanted.insert(*found);
                else
                    outcome.missing << name;
            }
            // A set without a name makes no collection, but its files are already imported and its
            // unknown PostScript names already reported.
            const QString name = set.name.trimmed();
            if (name.isEmpty())
                continue;
            const QStringList families(wanted.begin(), wanted.end());
            // Repeated for each set, because an earlier set of this run may have made or extended
            // a collection since.
            store.load();
            std::optional<CollectionFile::Collection> existing;
            for (const CollectionFile::Collection& collection : store.sortedCollections()) {
                // The store's own test: a name spelled with a decomposed
                // accent is the same name.
                if (Text::equalsIgnoringCase(collection.name, name)) {
                    existing = collection;
                    break;
                }
            }
            // A smart collection of that name is a saved search the set
            // cannot join, and the store refuses a second collection of its
            // name: the set is left out and said so, the others still go in.
            if (!existing) {
                const std::vector<SmartCollection> smart = store.sortedSmartCollections();
                if (std::any_of(smart.begin(), smart.end(),
                                [&](const SmartCollection& s) { return Text::equalsIgnoringCase(s.name, name); })) {
                    outcome.notes << name + QStringLiteral(" was not made a collection: a smart collection has that "
                                                           "name. Rename the smart collection, then import again.");
                    continue;
                }
            }
            if (existing) {
                if (!families.isEmpty())
                    store.add(families, existing->id);
                // Recorded even when the set brought no family. The number is that of the set's
                // families, including any the collection may already hold.
                outcome.collections.push_back(Outcome::Made{existing->name, int(families.size()), false});
            } else {
                const CollectionFile::Collection made = store.create(name, families);
                outcome.collections.push_back(Outcome::Made{made.name, int(made.families.size()), true});
            }
        }
    }
    return outcome;
}

} // namespace

// The index is taken by value, so the names carryOut() adds stay within this run.
Outcome run(const std::vector<Plan>& plans, const QString& libraryFolder, const QSet<QString>& hashes,
            const std::optional<QSet<QString>>& postScriptNames, FontIndex index, CollectionStore& store) {
    Outcome outcome;
    try {
        outcome = carryOut(plans, libraryFolder, hashes, postScriptNames, index, store);
    } catch (...) {
        // The scratch folders go on failure too; the bare throw then passes the same exception on
        // to the caller.
        removeScratch(plans);
        throw;
    }
    // Not earlier: fonts from a backup lie in the scratch folder and are read there twice, for the
    // import and for their families.
    removeScratch(plans);
    return outcome;
}

} // namespace LibraryImport
