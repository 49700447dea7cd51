#include "library/Importer.h"

#include "duplicates/DuplicateGroups.h"
#include "fonts/Activation.h"
#include "fonts/FontReader.h"
#include "fonts/FontRepair.h"
#include "fonts/FoundryGuess.h"
#include "library/Library.h"
#include "platform/AtomicFile.h"
#include "platform/FontFace.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <optional>
#include <utility>

#include <sys/stat.h>

namespace Importer {
namespace {

const QString unknownFoundryFolder = QStringLiteral("Unknown Foundry");

bool makeFolder(const QString& folder, QString& reason) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()),
                                        error);
    if (error) {
        reason = QString::fromStdString(error.message());
        return false;
    }
    return true;
}

using FolderIdentity = std::pair<dev_t, ino_t>;

// The folder a copy goes to, when every level of it below the library folder
// is a folder and none is a link: the names come from the font, and a copy
// never lands outside the library through a link on the way.
std::optional<FolderIdentity> plainFolder(const QString& folder, const QString& libraryFolder) {
    QString path = libraryFolder;
    for (const QString& level : QDir(libraryFolder).relativeFilePath(folder).split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + level;
        struct stat info {};
        if (level == QStringLiteral("..") || ::lstat(QFile::encodeName(path).constData(), &info) != 0 ||
            !S_ISDIR(info.st_mode)) {
            return std::nullopt;
        }
    }
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0) {
        return std::nullopt;
    }
    return FolderIdentity(info.st_dev, info.st_ino);
}

// Copies the regular file at `source` to the new file `target`; a file
// swapped for a FIFO or a device since it was hashed is refused, never
// waited on or read without end. The copy takes its name in the library
// only once it is whole and on disk: the folder's watcher never meets it
// half written, and a failure or a crash leaves nothing. Its folder is
// checked as it is when the copy begins and again before the copy takes its
// name, so a folder moved or replaced by a link meanwhile takes nothing; an
// unnamed copy written there vanishes. The disk is
// synced once for the whole import (see importFiles).
bool copyFile(const QString& source, const QString& target, const QString& libraryFolder, QString& reason) {
    const QString folder = QFileInfo(target).path();
    const std::optional<FolderIdentity> identity = plainFolder(folder, libraryFolder);
    const auto folderChanged = [&] {
        if (identity && plainFolder(folder, libraryFolder) == identity) {
            return false;
        }
        reason = QStringLiteral("its folder ") + folder +
                 QStringLiteral(" in the library is a link or was replaced while the font was copied");
        return true;
    };
    RegularFile in = RegularFile::open(source);
    if (!in.isOpen()) {
        reason = in.reason();
        return false;
    }
    AtomicFile out(target, AtomicFile::Mode::create, AtomicFile::Sync::later);
    if (!out.open()) {
        reason = out.errorString();
        return false;
    }
    if (!in.copyTo(out)) {
        reason = !out.errorString().isEmpty() ? out.errorString() : in.reason();
        return false;
    }
    if (folderChanged()) {
        return false;
    }
    if (!out.commit()) {
        reason = out.errorString();
        return false;
    }
    return true;
}

} // namespace

std::optional<QString> destinationFolder(const QString& file, const QString& libraryFolder) {
    const std::vector<FontFace::Entry> faces = FontFace::faceList(FontRepair::usableURL(file));
    if (faces.empty()) {
        return std::nullopt;
    }
    const QString family = faces.front().names.family;
    std::optional<QString> familyFolder;
    if (FontReader::isUsableName(family)) {
        familyFolder = cleanName(family);
    }
    if (!familyFolder) {
        familyFolder = cleanName(QFileInfo(file).completeBaseName());
    }

    // The folder list is read for every file, so a foundry folder made for an
    // earlier file of the same import is offered to the next one.
    const QString guess =
        FoundryGuess::guess(FoundryGuess::facts(file, 0), Library::foundryFolders(libraryFolder));
    QString foundry = unknownFoundryFolder;
    if (guess != FoundryGuess::unknown) {
        foundry = cleanName(guess).value_or(unknownFoundryFolder);
    }
    return libraryFolder + QLatin1Char('/') + foundry + QLatin1Char('/') +
           familyFolder.value_or(QStringLiteral("Untitled"));
}

Result importFiles(const QStringList& paths, const QString& libraryFolder, QSet<QString> knownHashes,
                   std::optional<QSet<QString>> knownNames) {
    Result result;
    QStringList unusable;
    QStringList locked;
    for (const QString& file : fontFiles(paths, &unusable, &locked)) {
        const QString name = QFileInfo(file).fileName();
        const QString hash = FontReader::fileHash(file);
        if (hash.isEmpty()) {
            result.unreadable.append(name + QStringLiteral(" (the file could not be opened)"));
            continue;
        }
        const std::optional<QString> folder = destinationFolder(file, libraryFolder);
        if (!folder) {
            result.unreadable.append(name + QStringLiteral(" (the system could not read it as a font)"));
            continue;
        }
        if (knownHashes.contains(hash)) {
            result.duplicates.append(name);
            continue;
        }
        QSet<QString> names;
        if (knownNames) {
            for (const QString& postScriptName : Activation::postScriptNames(file)) {
                // An editor's default ("Untitled1") names no design: another
                // font may carry it too.
                if (DuplicateFinder::isNamed(postScriptName) && !DuplicateFinder::isGenericName(postScriptName)) {
                    names.insert(postScriptName);
                }
            }
            if (!names.isEmpty() && knownNames->contains(names)) {
                result.duplicates.append(name);
                continue;
            }
        }

        QString reason;
        bool copied = makeFolder(*folder, reason);
        QString target;
        if (copied) {
            // The copy never replaces a file; the name is free when chosen.
            target = uniqueURL(*folder + QLatin1Char('/') + name);
            copied = copyFile(file, target, libraryFolder, reason);
        }
        if (!copied) {
            result.unreadable.append(name + QStringLiteral(" (") + reason + QLatin1Char(')'));
            removeEmptyFolders(*folder, libraryFolder);
            continue;
        }
        knownHashes.insert(hash);
        if (knownNames) {
            knownNames->unite(names);
        }
        result.copied.append(target);
    }
    // Copies count as made only once the disk holds them. A disk that failed
    // a write since leaves copies that may be damaged: they go again.
    if (!result.copied.isEmpty()) {
        if (const std::optional<QString> error = AtomicFile::syncFileSystem(libraryFolder)) {
            for (const QString& target : std::as_const(result.copied)) {
                QFile::remove(target);
                result.unreadable.append(QFileInfo(target).fileName() + QStringLiteral(" (") + *error +
                                         QLatin1Char(')'));
                removeEmptyFolders(QFileInfo(target).absolutePath(), libraryFolder);
            }
            result.copied.clear();
        }
    }
    for (const QString& name : unusable) {
        result.unreadable.append(name +
                                 QStringLiteral(" (its name is not valid UTF-8 text; rename it in the file manager)"));
    }
    for (const QString& name : locked) {
        result.unreadable.append(name + QStringLiteral(" (the folder could not be read)"));
    }
    return result;
}

} // namespace Importer
