// Recognising a chosen item and building its plan: Font Book collections,
// Suitcase vaults, backups and their unpacked folders, set exports, text
// exports and folders of sets.

#include "import/LibraryImport.h"

#include "import/KeyedArchive.h"

#include "duplicates/ByteCount.h"

#include "fonts/FontReader.h"
#include "library/Importer.h"
#include "links/Transport.h"
#include "platform/MacRoman.h"
#include "platform/RegularFile.h"
#include "records/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>

namespace LibraryImport {

namespace {

// Core Text's attribute names inside an archived font descriptor.
const QString familyAttribute = QStringLiteral("NSFontFamilyAttribute");
const QString nameAttribute = QStringLiteral("NSFontNameAttribute");
const QString urlAttribute = QStringLiteral("NSCTFontFileURLAttribute");

// Cleaning the path first drops a trailing slash: a folder URL ending in "Work.fontvault/" gives
// "Work.fontvault", where QFileInfo alone would give an empty name.
QString lastComponent(const QUrl& url) {
    return QFileInfo(QDir::cleanPath(url.toLocalFile())).fileName();
}

QList<QUrl> urls(const QStringList& paths) {
    QList<QUrl> result;
    for (const QString& path : paths)
        result << QUrl::fromLocalFile(path);
    return result;
}

// The file's bytes; throws the reason it could not be read.
QByteArray readAll(const QString& path, qint64 limit = listLimit) {
    if (QFileInfo(path).isDir())
        throw Failure(QStringLiteral("it is a folder"));
    RegularFile file = RegularFile::open(path);
    std::optional<QByteArray> bytes = file.readAll(limit);
    if (!bytes)
        throw Failure(file.reason());
    return *std::move(bytes);
}

// A listed name that opens nothing because its bytes were not UTF-8 text:
// they read as replacement characters.
bool isUndecodable(const QString& path) {
    // A real file name may hold U+FFFD, so the character alone proves nothing; the name must also
    // lead nowhere. exists() follows links and is false for a broken one, hence the separate
    // isSymLink() test.
    const QFileInfo info(path);
    return path.contains(QChar::ReplacementCharacter) && !info.exists() && !info.isSymLink();
}

// The result is dropped on purpose of the callers' flow: they go on to throw their own problem
// whether or not the folder could be deleted.
void removeFolder(const QString& path) {
    QDir(path).removeRecursively();
}

// Files below a folder, hidden entries left out, in name order; folders
// reached through links are not entered, so a loop cannot trap the walk.
void walk(const QString& folder, QStringList& files) {
    // Without QDir::Hidden and QDir::System, dot files stay out, and on Unix so do pipes, sockets,
    // devices and broken links.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // isDir() follows links, so a link to a folder lands here and is passed over, while a link
        // to a file is listed like a file.
        if (entry.isDir()) {
            if (!entry.isSymLink())
                walk(entry.filePath(), files);
        } else {
            files << entry.filePath();
        }
    }
}

} // namespace

// ----- Font Book -----

FontBookCollection FontBookCollection::read(const QByteArray& bytes) {
    using KeyedArchive::Kind;
    static const QSet<Kind> allowed{Kind::dictionary, Kind::array, Kind::string,        Kind::number,
                                    Kind::url,        Kind::data,  Kind::fontDescriptor};
    const QVariant top = KeyedArchive::decodeTop(bytes, QStringLiteral("NSFontCollectionDictionary"), allowed);
    if (top.typeId() != QMetaType::QVariantMap)
        throw Problem::unreadable(QStringLiteral("collection"), QStringLiteral("it is not a Font Book collection"));
    const QVariantMap dictionary = top.toMap();
    // Missing attributes, or ones of another type, count as an empty map: the collection then has
    // no stored name and is not smart, but its members are still read.
    const QVariant storedAttributes = dictionary.value(QStringLiteral("NSFontCollectionAttributes"));
    const QVariantMap attributes =
        storedAttributes.typeId() == QMetaType::QVariantMap ? storedAttributes.toMap() : QVariantMap();

    FontBookCollection collection;
    const QVariant name = attributes.value(QStringLiteral("NSFontCollectionName"));
    // fontBookPlan names its set after the file, not after this stored name.
    if (name.typeId() == QMetaType::QString)
        collection.name = name.toString();
    const QVariant smart = attributes.value(QStringLiteral("FBIsSmartCollectionKey"));
    // Either sign is enough. The flag must be a true boolean, while the predicate counts by the
    // mere presence of its key, whatever its value.
    collection.isSmart = (smart.typeId() == QMetaType::Bool && smart.toBool()) ||
                         attributes.contains(QStringLiteral("CTSmartCollectionPredicate"));

    // A missing or mistyped member list leaves the descriptors empty and is no error; only a top
    // object that is not a dictionary is refused here.
    const QVariant members = dictionary.value(QStringLiteral("NSFontCollectionFontDescriptors"));
    if (members.typeId() == QMetaType::QVariantList) {
        for (const QVariant& member : members.toList()) {
            if (member.typeId() != qMetaTypeId<KeyedArchive::ArchivedFontDescriptor>())
                continue;
            const QVariantMap values = member.value<KeyedArchive::ArchivedFontDescriptor>().attributes;
            Descriptor descriptor;
            // Each field is set only when its value has the expected type. A descriptor with no
            // field set is still kept, and fontBookPlan then adds nothing for it.
            if (const QVariant family = values.value(familyAttribute); family.typeId() == QMetaType::QString)
                descriptor.family = family.toString();
            if (const QVariant ps = values.value(nameAttribute); ps.typeId() == QMetaType::QString)
                descriptor.postScriptName = ps.toString();
            if (const QVariant url = values.value(urlAttribute); url.typeId() == QMetaType::QUrl)
                descriptor.url = url.toUrl();
            collection.descriptors.push_back(std::move(descriptor));
        }
    }
    return collection;
}

// Looks only at the folder's own entries, not below them. The extension is compared in lower case,
// and a subfolder with a matching name is listed too. The sorted order becomes the order of the
// sets and notes in the plan.
QList<QUrl> fontBookFiles(const QUrl& folder) {
    const QDir dir(folder.toLocalFile());
    QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeIf([](const QString& name) {
        const QString extension = QFileInfo(name).suffix().toLower();
        return extension != u"collection" && extension != u"library";
    });
    Text::sortFinderLike(names);
    QList<QUrl> result;
    for (const QString& name : names)
        result << QUrl::fromLocalFile(dir.filePath(name));
    return result;
}

// Turns each readable, non-smart collection into one set. What happens to an unreadable file
// depends on how many were passed: a single one throws, since there is nothing else to offer,
// while one among several becomes a note so the others still come through. A folder that holds
// exactly one collection counts as the single case.
Plan fontBookPlan(const QList<QUrl>& files) {
    Plan plan;
    plan.source = Source::fontBook;
    for (const QUrl& file : files) {
        // completeBaseName() cuts only the last extension, so "Brand 2.0.collection" becomes
        // "Brand 2.0".
        const QString setName = QFileInfo(QDir::cleanPath(file.toLocalFile())).completeBaseName();
        FontBookCollection collection;
        try {
            collection = FontBookCollection::read(readAll(file.toLocalFile()));
        } catch (const std::exception&) {
            if (files.size() == 1)
                throw Problem::unreadable(lastComponent(file), describeError(std::current_exception()));
            plan.notes << setName + QStringLiteral(" could not be read, so it was skipped.");
            continue;
        }
        if (collection.isSmart) {
            plan.notes << setName +
                              QStringLiteral(" is a smart collection, a saved search rather than a list, so it "
                                             "was skipped.");
            continue;
        }
        FontSet set;
        set.name = setName;
        for (const FontBookCollection::Descriptor& descriptor : collection.descriptors) {
            // Each descriptor goes into one list at most, by the most exact thing it has: a local
            // file, then a PostScript name, then a family. One with both a file URL and a family
            // adds just the file; one whose URL is not local falls through to its names. Whether
            // the file exists is not checked here.
            if (descriptor.url && descriptor.url->isLocalFile())
                set.files << *descriptor.url;
            else if (descriptor.postScriptName && !descriptor.postScriptName->isEmpty())
                set.postScriptNames << *descriptor.postScriptName;
            else if (descriptor.family && !descriptor.family->isEmpty())
                set.families << *descriptor.family;
        }
        // A set is added even when no descriptor gave it anything, so an empty collection still
        // counts as something found in plan().
        plan.sets.push_back(std::move(set));
    }
    return plan;
}

// ----- Suitcase, backups, set exports -----

Plan suitcaseVaultPlan(const QUrl& folder) {
    Plan plan;
    plan.source = Source::suitcase;
    QStringList unusable;
    QStringList files = Importer::fontFiles({folder.toLocalFile()}, &unusable);
    std::sort(files.begin(), files.end());
    plan.looseFiles = urls(files);
    for (const QString& shown : unusable)
        plan.notes << unusableNameNote(shown);
    // This note is added for every vault, so plan() never reports a vault as having nothing in it,
    // even when no font was found.
    plan.notes << QStringLiteral("Suitcase keeps its sets in a private format. To bring them too, drag each set "
                                 "from Suitcase to a folder in the file manager, then import that folder.");
    return plan;
}

// Throws only when the file yields no tree at all. A readable tree without sets gives an empty
// plan, which plan() turns into its "nothing found" problem.
Plan setExportPlan(const QUrl& file) {
    const std::optional<QVariant> tree = readTree(file);
    if (!tree)
        throw Problem::unreadable(lastComponent(file), QStringLiteral("it is not a property list or XML"));
    Plan plan;
    plan.source = Source::fontExplorer;
    plan.sets = sets(*tree);
    return plan;
}

// Works in two passes: the first checks the member count and the declared sizes, the second
// writes. An archive over a limit is therefore refused before anything is written. A failure in
// the second pass leaves the files written so far, and backupPlan removes the folder.
void unpackZip(const QString& archive, const QString& folder, const UnpackLimits& limits) {
    RegularFile opened = RegularFile::open(archive);
    std::shared_ptr<QIODevice> file = opened.toDevice();
    if (!file)
        throw Failure(QStringLiteral("The archive could not be read: ") + opened.reason() + u'.');
    // Read a piece at a time, never mapped or held whole.
    const LibrarySource::ZipArchive zip{file};
    // Cleaning drops a trailing slash, so that root plus "/" below is an exact prefix of the paths
    // inside it.
    const QString root = QDir::cleanPath(folder);
    if (std::int64_t(zip.members.size()) > limits.maxFiles)
        throw UnpackLimit(QStringLiteral("it holds more than ") + Text::userLocale().toString(qlonglong(limits.maxFiles)) +
                          QStringLiteral(" files, the most Kestova unpacks from one backup"));
    std::int64_t total = 0;
    for (const LibrarySource::ZipArchive::Member& member : zip.members) {
        if (member.size > limits.maxFileBytes)
            throw UnpackLimit(QStringLiteral("one of its files unpacks to more than ") +
                              ByteCount::fileStyle(limits.maxFileBytes) +
                              QStringLiteral(", the most Kestova unpacks for one file"));
        // The sum is compared only after the loop. With limits of 10 bytes a file and 15 in total,
        // two members of 8 bytes pass one by one and fail together at 16.
        total += member.size;
    }
    if (total > limits.maxTotalBytes)
        throw UnpackLimit(QStringLiteral("it unpacks to more than ") + ByteCount::fileStyle(limits.maxTotalBytes) +
                          QStringLiteral(", the most Kestova unpacks from one backup"));
    for (const LibrarySource::ZipArchive::Member& member : zip.members) {
        const QString& name = member.name;
        // An empty name would resolve to the root folder itself. A leading slash would be folded
        // into a path below the root by cleanPath, but such a name is refused rather than
        // reinterpreted.
        if (name.isEmpty() || name.startsWith(u'/') || name.contains(QChar(0)))
            throw Failure(QStringLiteral("The archive names a file outside its folder."));
        const QString target = QDir::cleanPath(root + u'/' + name);
        // The two tests catch different names. "../b" cleans to a path beside the root and fails
        // the prefix test, whose slash also keeps "/tmp/ab" from passing for "/tmp/a". "x/../b"
        // stays inside the root but is refused for its ".." part. Only whole parts count, so
        // "a..b" is accepted.
        if (!target.startsWith(root + u'/') || name.split(u'/').contains(QStringLiteral("..")))
            throw Failure(QStringLiteral("The archive names a file outside its folder."));
        if (!QDir().mkpath(QFileInfo(target).path()))
            throw Failure(QStringLiteral("A folder of the archive could not be made."));
        // Two members may arrive at one name: an archive can repeat a name,
        // and names that are not UTF-8 text can read the same. Each keeps
        // its own file.
        QFile out(Importer::uniqueURL(target));
        // Not the archive's fault: said as what it is, not as a damaged archive.
        const auto writeFailure = [&out] {
            return UnpackWriteFailure(QStringLiteral("it could not be unpacked into the temporary folder: ") +
                                      out.errorString());
        };
        // NewOnly makes the open fail if the path has come into being since uniqueURL chose it, so
        // an existing file is not overwritten.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw writeFailure();
        // The member's declared size was counted above; inflating stops just
        // past it, so the total written stays within the limit too.
        zip.extract(member, limits.maxFileBytes, [&out, &writeFailure](const char* bytes, qsizetype length) {
            if (out.write(bytes, length) != length)
                throw writeFailure();
        });
        // QFile buffers its writes, so a full disk may show only here; left to the destructor, the
        // error would go unnoticed.
        if (!out.flush())
            throw writeFailure();
    }
}

// Serves both a folder the user chose and the scratch folder of an unpacked backup. Set files are
// read first, then fonts that no set names become loose files, and last the sets' paths are
// pointed at the copies found here.
Plan fontExplorerFolderPlan(const QUrl& folder) {
    Plan plan;
    plan.source = Source::fontExplorer;
    QStringList walked;
    walk(folder.toLocalFile(), walked);
    QStringList setFiles;
    QStringList fontFiles;
    for (const QString& path : walked) {
        const QString extension = QFileInfo(path).suffix().toLower();
        if (extension == u"plist" || extension == u"xml")
            setFiles << path;
        else if (FontReader::fontExtensions().contains(extension) && !isUndecodable(path))
            fontFiles << path;
    }
    // The walk by bytes names each font that has no name to open it by.
    QStringList unusable;
    Importer::fontFiles({folder.toLocalFile()}, &unusable);
    for (const QString& shown : unusable)
        plan.notes << unusableNameNote(shown);
    std::sort(setFiles.begin(), setFiles.end());
    for (const QString& path : setFiles) {
        // Unlike in setExportPlan, a file that cannot be read as a tree is passed over silently,
        // since one such file should not stop the rest of the folder.
        const std::optional<QVariant> tree = readTree(QUrl::fromLocalFile(path));
        if (!tree)
            continue;
        std::vector<FontSet> found = sets(*tree);
        plan.sets.insert(plan.sets.end(), std::make_move_iterator(found.begin()),
                         std::make_move_iterator(found.end()));
    }
    // Fonts are matched by file name alone, since the folders in an export may belong to another
    // machine. A set that lists "/Volumes/Old/A.otf" claims every A.otf found here, so none of
    // them is also offered as a loose file.
    QSet<QString> claimed;
    for (const FontSet& set : plan.sets)
        for (const QUrl& file : set.files)
            claimed.insert(lastComponent(file));
    QHash<QString, QString> byName;
    for (const QString& path : fontFiles) {
        const QString name = QFileInfo(path).fileName();
        if (!claimed.contains(name))
            plan.looseFiles << QUrl::fromLocalFile(path);
        // The first path in walk order wins when a name occurs twice: with "a/A.otf" and
        // "b/A.otf", sets are pointed at the one in "a".
        if (!byName.contains(name))
            byName.insert(name, path);
    }
    // Exports name files by paths of the machine that wrote them; point
    // those that are not here at the copies inside the backup.
    for (FontSet& set : plan.sets) {
        for (QUrl& file : set.files) {
            // A path that exists on this machine is kept, even when the folder has a copy of its
            // own. One that is neither here nor among the copies keeps its old URL.
            if (QFileInfo::exists(file.toLocalFile()))
                continue;
            const auto found = byName.constFind(lastComponent(file));
            if (found != byName.constEnd())
                file = QUrl::fromLocalFile(*found);
        }
    }
    return plan;
}

// Decides by the first bytes and not the extension: a ZIP archive is unpacked and read as a
// folder, and anything else is tried as a set export.
Plan backupPlan(const QUrl& file) {
    const QString name = lastComponent(file);
    QByteArray head;
    {
        RegularFile in = RegularFile::open(file.toLocalFile());
        if (in.outcome() == RegularFile::Outcome::notRegular)
            throw Problem::unknownFormat(name);
        // A failed read and an empty file both give an empty head, and so the same problem.
        head = in.readHead(4).value_or(QByteArray());
        if (head.isEmpty())
            throw Problem::unreadable(name, QStringLiteral("the file could not be opened"));
    }
    // These four bytes open the first member's header in a ZIP archive. An archive with no members
    // starts differently and goes to setExportPlan.
    if (head != QByteArrayLiteral("PK\x03\x04"))
        return setExportPlan(file);

    // The fresh UUID gives each import a folder of its own, so two imports do not mix their files.
    const QString scratch = QDir(QDir::tempPath())
                                .filePath(QStringLiteral("kestova-import-") +
                                          QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!QDir().mkpath(scratch))
        throw Failure(QStringLiteral("The temporary folder for unpacking ") + name +
                      QStringLiteral(" could not be made."));
    try {
        unpackZip(file.toLocalFile(), scratch);
    } catch (const UnpackLimit& limit) {
        // Handlers are tried in order, so the two kinds that carry a message for the user must
        // stand before the general one, which replaces the message. Each removes the scratch
        // folder, because no plan will be returned to carry its path.
        removeFolder(scratch);
        throw Problem::unreadable(name, limit.description());
    } catch (const UnpackWriteFailure& failure) {
        removeFolder(scratch);
        throw Problem::unreadable(name, failure.description());
    } catch (const std::exception&) {
        removeFolder(scratch);
        throw Problem::unreadable(name, QStringLiteral("the archive could not be opened"));
    }
    Plan plan = fontExplorerFolderPlan(QUrl::fromLocalFile(scratch));
    // The plan's URLs may point into this folder, so it has to stay until the fonts have been
    // taken from it. plan() removes it only when it rejects the plan.
    plan.scratch = QUrl::fromLocalFile(scratch);
    return plan;
}

// ----- Recognition -----

namespace {

// True when the start of the bytes is no text: a NUL, or control characters
// other than tabs and line and page breaks in more than a tenth of the first
// 8 KB. Read as Mac OS Roman any bytes would pass, so a font or an image
// would become sets named after its lines.
bool isBinary(const QByteArray& bytes) {
    const qsizetype length = std::min<qsizetype>(bytes.size(), 8192);
    qsizetype controls = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // One NUL in the part looked at is enough, so UTF-16 text with Latin letters counts as
        // binary as well.
        if (c == 0)
            return true;
        // Bytes from 0x80 up are not counted: they are ordinary in UTF-8 and Mac OS Roman text.
        // 0x7F is the delete character.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') || c == 0x7F)
            ++controls;
    }
    // The same as controls / length > 1/10, without division. In 10 bytes, one control character
    // gives 10 > 10 and passes as text; two give 20 > 10 and are binary. Empty input gives 0 > 0
    // and is not binary.
    return controls * 10 > length;
}

// Font files that are text (PostScript Type 1 in its ASCII form) would read
// as a text export too.
bool isTextFont(const QByteArray& bytes) {
    return bytes.startsWith("%!PS-AdobeFont") || bytes.startsWith("%!FontType1");
}

Plan textPlan(const QUrl& item, const QString& name) {
    const std::optional<QByteArray> read = RegularFile::read(item.toLocalFile(), textLimit - 1);
    if (!read)
        throw Problem::unknownFormat(name);
    const QByteArray& bytes = *read;
    if (isBinary(bytes) || isTextFont(bytes))
        throw Problem::unknownFormat(name);
    // Stateless makes a sequence cut off at the end an error, where a stateful decoder would hold
    // it back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a proxy that converts only when turned into a QString, so the type must be
    // spelled out here; with auto, hasError() would be asked before any byte was decoded. A single
    // error sends the whole text to Mac OS Roman: "Caf" followed by 0x8E is invalid UTF-8 and
    // reads as "Café".
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = MacRoman::decode(bytes);
    return suitcaseTextPlan(text);
}

// Chooses a reader by kind and extension, and the order matters: the named formats come first, and
// plain folders and text are the last resort because they accept almost anything.
Plan recognise(const QUrl& item, const QFileInfo& info, const QString& name) {
    const QString extension = info.suffix().toLower();
    if (info.isDir()) {
        if (extension == u"fontvault")
            return suitcaseVaultPlan(item);
        if (extension == u"fex")
            return fontExplorerFolderPlan(item);
        // A folder with this extension still goes to fontBookPlan, where readAll refuses it and,
        // as the only file, it ends as a problem with that reason.
        if (extension == u"collection" || extension == u"library")
            return fontBookPlan({item});
        // One collection file at the top of a plain folder is enough for the whole folder to be
        // read as Font Book collections; its subfolders are then not taken as sets.
        const QList<QUrl> collections = fontBookFiles(item);
        if (!collections.isEmpty())
            return fontBookPlan(collections);
        return setFoldersPlan(item, Source::setFolders);
    }
    if (extension == u"collection" || extension == u"library")
        return fontBookPlan({item});
    if (extension == u"fexdb")
        throw Problem::fontExplorerDatabase();
    if (extension == u"fexconfig" || extension == u"fexbackup" || extension == u"backup" || extension == u"zip")
        return backupPlan(item);
    if (extension == u"plist" || extension == u"xml")
        return setExportPlan(item);
    // A font file is never a list of sets, whatever its bytes.
    if (FontReader::fontExtensions().contains(extension))
        throw Problem::unknownFormat(name);
    return textPlan(item, name);
}

} // namespace

Plan plan(const QUrl& item) {
    // Without the trailing slash removed, a folder would have an empty name and extension, and
    // recognise() would miss its format.
    const QString path = QDir::cleanPath(item.toLocalFile());
    const QFileInfo info(path);
    const QString name = info.fileName();
    // exists() follows links, so a link whose target is gone is reported the same way.
    if (!info.exists())
        throw Problem::unreadable(name, QStringLiteral("it is no longer there"));
    // A FIFO, device or socket is no list of fonts: opening one to look
    // would wait for a writer or read without end.
    if (!info.isDir() && RegularFile::open(path).outcome() == RegularFile::Outcome::notRegular)
        throw Problem::unknownFormat(name);
    Plan result = recognise(QUrl::fromLocalFile(path), info, name);
    // Notes alone are enough to keep a plan: a folder with nothing but smart collections has no
    // sets, yet the reasons they were skipped must reach the user.
    if (result.sets.empty() && result.looseFiles.isEmpty() && result.notes.isEmpty()) {
        // A rejected backup has already been unpacked, and its plan, the holder of the folder's
        // path, is lost with the throw.
        if (result.scratch)
            removeFolder(result.scratch->toLocalFile());
        throw Problem::nothingFound(name);
    }
    return result;
}

} // namespace LibraryImport
