#pragma once

#include "platform/Failure.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include "library/Importer.h"

#include <functional>
#include <optional>
#include <vector>

class CollectionStore;
class Library;

// Reading what other font managers left behind (collections, backups, set
// exports, folders of sets) into plans, and carrying the plans out into
// library files and collections.
namespace LibraryImport {

// Which manager an item came from.
enum class Source { fontBook, fontExplorer, suitcase, setFolders };

QString toString(Source source);
// Exactly the four stored words; anything else gives nothing.
std::optional<Source> sourceFromString(const QString& text);

// One set of an item; it becomes one collection.
struct FontSet {
    // Nested sets carry their parents' names joined by " / ".
    QString name;
    QList<QUrl> files;
    QStringList families;
    QStringList postScriptNames;

    bool operator==(const FontSet&) const = default;
};

// What one chosen item yields.
struct Plan {
    Source source = Source::fontExplorer;
    std::vector<FontSet> sets;
    // Font files no set claims; copied without joining a collection.
    QList<QUrl> looseFiles;
    // One line per thing skipped.
    QStringList notes;
    // The temporary folder a backup archive was unpacked into; the plan owns
    // it until removeScratch.
    std::optional<QUrl> scratch;

    bool operator==(const Plan&) const = default;
};

// The import's error; its description is the sentence the user sees.
class Problem : public Failure {
public:
    enum class Kind { unknownFormat, unreadable, nothingFound, fontExplorerDatabase };

    static Problem unknownFormat(const QString& name);
    static Problem unreadable(const QString& name, const QString& reason);
    static Problem nothingFound(const QString& name);
    static Problem fontExplorerDatabase();

    Kind kind() const { return kind_; }
    const QString& name() const { return name_; }
    const QString& reason() const { return reason_; }

    bool operator==(const Problem& other) const {
        return kind_ == other.kind_ && name_ == other.name_ && reason_ == other.reason_;
    }

private:
    Problem(Kind kind, QString name, QString reason);
    Kind kind_;
    QString name_;
    QString reason_;
};

// ----- File locations written inside exports -----

// The name of the volume mounted at "/", read once; "Macintosh HD" when the
// system gives none.
QString startupVolumeName();
// True when something exists at "/Volumes/<name>".
bool volumeExists(const QString& name);
// A classic colon-separated path ("Volume:Folder:File") as a POSIX path, or
// nothing when it is not one or its volume is not here.
std::optional<QString> posixPath(const QString& hfs, const QString& startupVolume,
                                 const std::function<bool(const QString&)>& volumeExists = LibraryImport::volumeExists);
// A location text (file URL, absolute or "~/" path, colon-separated path) as
// a file URL; nothing when it is not a location of a known form.
std::optional<QUrl> fileLocation(const QString& text);

// ----- Set export readers -----

// The key vocabulary of the set walker, in search order.
const QStringList& nameKeys();
const QStringList& memberKeys();
const QStringList& pathKeys();
const QStringList& postScriptKeys();
const QStringList& familyKeys();

// The element names whose text-only XML elements always become lists.
const QSet<QString>& listElementNames();

// A file's bytes as a tree of QVariantMap, QVariantList, QString and other
// plain values: a property list of either format, else XML. Nothing when
// they are neither.
std::optional<QVariant> readTree(const QByteArray& bytes);
std::optional<QVariant> readTree(const QUrl& file);
// The XML document as a tree: attributes and child elements in a
// dictionary, character data under "text". Nothing when it does not parse,
// declares entities or nests too deep.
std::optional<QVariantMap> readXMLTree(const QByteArray& bytes);

// The sets a tree holds.
std::vector<FontSet> sets(const QVariant& tree, const std::optional<QString>& parent = std::nullopt);
// Adds one member value to the set; true when it was a font reference.
bool recordEntry(const QVariant& value, FontSet& set);
// Adds a text as a file, PostScript name or family; true when it was one.
bool recordText(const QString& text, FontSet& set);

// The note for a font file below a chosen folder whose name, as shown, is
// not UTF-8 text: nothing can open it by that name.
QString unusableNameNote(const QString& shown);

// A Suitcase text export: set lines followed by path lines.
Plan suitcaseTextPlan(const QString& text);
// A folder whose subfolders are sets.
Plan setFoldersPlan(const QUrl& folder, Source source);

// ----- Font Book collection files -----

struct FontBookCollection {
    struct Descriptor {
        std::optional<QString> family;
        std::optional<QString> postScriptName;
        std::optional<QUrl> url;
        bool operator==(const Descriptor&) const = default;
    };

    std::optional<QString> name;
    bool isSmart = false;
    std::vector<Descriptor> descriptors;

    bool operator==(const FontBookCollection&) const = default;

    // Decodes one collection or library file. Throws KeyedArchive::Error for
    // bytes that are not a keyed archive or hold a class that is not
    // allowed, and Problem when the archive holds no collection.
    static FontBookCollection read(const QByteArray& bytes);
};

// The "collection" and "library" files directly inside a folder, in the
// file manager's order.
QList<QUrl> fontBookFiles(const QUrl& folder);

// ----- Plans -----

// Recognises one chosen item and reads its plan. Throws Problem, or Failure
// when the scratch folder cannot be made.
Plan plan(const QUrl& item);
Plan fontBookPlan(const QList<QUrl>& files);
Plan suitcaseVaultPlan(const QUrl& folder);
// A backup: a zip archive unpacked into a scratch folder, else read as a
// set export.
Plan backupPlan(const QUrl& file);
Plan fontExplorerFolderPlan(const QUrl& folder);
Plan setExportPlan(const QUrl& file);

// How much one backup may unpack to. An archive of a few megabytes can
// claim gigabytes, so these are checked against what the archive declares
// before anything is written, and again while each member is written.
struct UnpackLimits {
    std::int64_t maxFiles = 50'000;
    std::int64_t maxTotalBytes = 4'000'000'000;
    std::int64_t maxFileBytes = 1'000'000'000;
};

// A limit of UnpackLimits passed; its description is the reason the user
// reads.
class UnpackLimit final : public Failure {
public:
    using Failure::Failure;
};

// An unpacked file could not be written (a full disk); its description is
// the reason the user reads.
class UnpackWriteFailure final : public Failure {
public:
    using Failure::Failure;
};

// Unpacks a zip archive into a folder, streaming each member to disk; every
// member must stay inside the folder. Throws UnpackLimit, UnpackWriteFailure
// when the disk takes no more, or Failure for an
// archive that is damaged or names a place outside the folder. What was
// written before a failure stays for the caller to remove.
void unpackZip(const QString& archive, const QString& folder, const UnpackLimits& limits = {});

// Text files of this size or more are refused.
inline constexpr qint64 textLimit = 20'000'000;
// The most bytes read of one collection, library or set export file.
inline constexpr qint64 listLimit = 64'000'000;

// ----- The run -----

// PostScript name to family name.
using FontIndex = QHash<QString, QString>;

struct Outcome {
    struct Made {
        QString name;
        int families = 0;
        bool isNew = false;
        bool operator==(const Made&) const = default;
    };

    Importer::Result imported;
    std::vector<Made> collections;
    QStringList missing;
    QStringList notes;

    bool operator==(const Outcome&) const = default;

    QString summary() const;
};

// Copies the plans' fonts into the library folder and makes or extends one
// collection per set; removes the scratch folders. Throws the importer's and
// the collection store's errors.
Outcome run(const std::vector<Plan>& plans, const QString& libraryFolder, const QSet<QString>& hashes,
            const std::optional<QSet<QString>>& postScriptNames, FontIndex index, CollectionStore& store);

// Every PostScript name of the library with its family. Throws SQLError.
FontIndex libraryFontIndex(Library& library);

// Removes every plan's scratch folder; failures are ignored.
void removeScratch(const std::vector<Plan>& plans);

// The lines of the report after a run: notes, files not imported, fonts not
// found.
QStringList reportLines(const Outcome& outcome);

} // namespace LibraryImport
