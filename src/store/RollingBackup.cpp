/*
 * Copies a data file to a stamped name when enough time has passed and its bytes have changed,
 * then deletes the oldest copies beyond a limit. The folder listing is the only record: the newest
 * name gives the time of the last backup and its file gives the bytes to compare. Failures to
 * read, make the folder or write come back as an empty result, not as an exception.
 */
#include "store/RollingBackup.h"

#include "paths/AppPaths.h"
#include "store/DataFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace RollingBackup {

namespace {
const QString pattern = QStringLiteral("yyyyMMdd-HHmmss");
// The length of a stamp in the pattern above: 8 + 1 + 6 = 15. backupDate cuts this many characters
// off the name, so the two must change together.
constexpr int stampLength = 15;
} // namespace

QString directory() {
    return AppPaths::supportFolder() + QStringLiteral("/backups");
}

QStringList backups(const QString& file, const QString& directory) {
    const QString name = QFileInfo(file).fileName();
    const QString prefix = DataFile::baseName(name) + QLatin1Char('-');
    const QString suffix = QLatin1Char('.') + DataFile::extension(name);
    return DataFile::sortedEntries(directory, [&](const QString& entry) {
        return entry.startsWith(prefix) && entry.endsWith(suffix) && entry.size() >= prefix.size() + suffix.size();
    });
}

std::optional<QDateTime> backupDate(const QString& backup) {
    const QString base = DataFile::baseName(QFileInfo(backup).fileName());
    if (base.size() < stampLength) {
        return std::nullopt;
    }
    // Reading from the right lets the file's own name contain dashes: "tags-20260105-143000" gives
    // "20260105-143000".
    return DataFile::parseStamp(base.right(stampLength), pattern);
}

std::optional<QString> backup(const QString& file, const QString& directory, int keep, double minimumInterval,
                              const QDateTime& now) {
    const std::optional<QByteArray> bytes = DataFile::read(file);
    if (!bytes || bytes->isEmpty()) {
        return std::nullopt;
    }
    const QStringList existing = backups(file, directory);
    if (!existing.isEmpty()) {
        const QString& newest = existing.last();
        if (const auto time = backupDate(newest)) {
            // The gap is in seconds: with a minimum of 600, a backup 599 seconds old blocks a new
            // one and one 600 seconds old does not. A name whose stamp does not parse skips this
            // test, but its bytes are still compared below.
            if (double(time->msecsTo(now)) / 1000.0 < minimumInterval) {
                return std::nullopt;
            }
        }
        if (const auto newestBytes = DataFile::read(newest); newestBytes && *newestBytes == *bytes) {
            return std::nullopt;
        }
    }
    if (!QDir().mkpath(directory)) {
        return std::nullopt;
    }
    const QString name = QFileInfo(file).fileName();
    const QString target = QDir(directory).filePath(DataFile::baseName(name) + QLatin1Char('-') +
                                                    DataFile::stamp(now, pattern) + QLatin1Char('.') +
                                                    DataFile::extension(name));
    if (!DataFile::writeAtomically(target, *bytes)) {
        return std::nullopt;
    }
    // Listed again so that the new backup counts. With 22 files and keep at 20 the surplus is 2
    // and the first two go; a negative keep counts as 0, which holds the index inside the list.
    const QStringList all = backups(file, directory);
    const qsizetype surplus = all.size() - std::max(keep, 0);
    for (qsizetype i = 0; i < surplus; ++i) {
        QFile::remove(all[i]);
    }
    return target;
}

} // namespace RollingBackup
