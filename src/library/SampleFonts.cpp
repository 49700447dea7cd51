/*
 * Finds the sample fonts among the program's resources and copies them into a folder the user
 * owns. folder yields the source or nothing, shouldOffer uses that answer, and install walks the
 * source and copies the files that have no counterpart yet, making folders as it goes.
 */
#include "library/SampleFonts.h"

#include "paths/AppPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace SampleFonts {
namespace {

// Makes the folder and its missing parents; the system's reason when that fails.
void makeFolder(const QString& folder) {
    std::error_code error;
    // A folder that already exists is no error here, so install can call this again for each file.
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (error) {
        throw Failure(QStringLiteral("The folder “%1” could not be created: %2.")
                          .arg(folder, QString::fromStdString(std::generic_category().message(error.value()))));
    }
}

} // namespace

std::optional<QString> folder(const QString& resourceFolder) {
    if (resourceFolder.isEmpty()) {
        return std::nullopt;
    }
    const QString samples = QDir(resourceFolder).filePath(resourceFolderName);
    if (!QFileInfo(samples).isDir()) {
        return std::nullopt;
    }
    return samples;
}

bool shouldOffer(bool noLibraryFolder, const std::optional<QString>& sampleFolder) {
    return noLibraryFolder && sampleFolder.has_value();
}

QString install(const QString& source, const QString& parent) {
    const QString base = parent.isEmpty() ? AppPaths::supportFolder() : parent;
    const QString destination = QDir(base).filePath(folderName);
    makeFolder(destination);
    const QString sourceBase = QDir::cleanPath(source);
    QDirIterator it(sourceBase, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString item = QDir::cleanPath(it.next());
        const QFileInfo info = it.fileInfo();
        if (info.isDir()) {
            continue; // folders arise from the files inside them
        }
        // The cleaned base has no trailing slash, so one more character is cut: "/a/Samples" has
        // 10, and "/a/Samples/x/y.ttf" from 11 on is "x/y.ttf".
        const QString relative = item.mid(sourceBase.size() + 1);
        const QString target = QDir(destination).filePath(relative);
        const QFileInfo existing(target);
        // exists() follows a symbolic link and is false when its target is gone, so the link
        // itself is tested as well.
        if (existing.exists() || existing.isSymLink()) {
            continue; // never replace: the copy belongs to the user now
        }
        const QString targetFolder = existing.absolutePath();
        makeFolder(targetFolder);
        QFile file(item);
        // QFile::copy does not overwrite, so a file that appears after the check above makes this
        // fail rather than being replaced.
        if (!file.copy(target)) {
            throw Failure(QStringLiteral("“%1” could not be copied: %2.")
                              .arg(relative, file.errorString()));
        }
    }
    return destination;
}

} // namespace SampleFonts
