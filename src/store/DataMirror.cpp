/*
 * Keeps a current copy of a data file in a mirror folder, with earlier versions under stamped
 * names, and copies it back when the original is missing or empty. A write reads and checks the
 * data file, stops when the copy already matches, may move the old copy aside, and then writes the
 * new one. Moving aside also prunes, with the same name test that lists the stamped copies.
 * Nothing is held in memory between calls: the names and bytes on disk are the whole state.
 */
#include "store/DataMirror.h"

#include "platform/Failure.h"
#include "store/DataFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace DataMirror {

namespace {
const QString pattern = QStringLiteral("yyyy-MM-dd-HHmmss");
// The length of a stamp in the pattern above: 4 + 1 + 2 + 1 + 2 + 1 + 6 = 17. Change both
// together, or isStamp rejects the names archivePrevious makes and pruning stops.
constexpr int stampLength = 17;

// Tests length and characters only, not whether the digits form a date. The 0x80 bound is needed
// because isDigit also accepts digits of other scripts.
bool isStamp(QStringView text) {
    if (text.size() != stampLength) {
        return false;
    }
    for (QChar c : text) {
        if (!(c.isDigit() && c.unicode() < 0x80) && c != QLatin1Char('-')) {
            return false;
        }
    }
    return true;
}
} // namespace

QString directory(const QString& libraryFolder) {
    return QDir(libraryFolder).filePath(QStringLiteral(".kestova-data"));
}

QStringList stampedCopies(const QString& fileName, const QString& mirror) {
    const QString prefix = DataFile::baseName(fileName) + QLatin1Char('-');
    const QString ext = DataFile::extension(fileName);
    return DataFile::sortedEntries(mirror, [&](const QString& entry) {
        if (!entry.startsWith(prefix) || DataFile::extension(entry) != ext) {
            return false;
        }
        const QString base = DataFile::baseName(entry);
        // For "tags.json", the entry "tags-2026-01-05-143000.json" leaves 17 characters and
        // passes, while "tags-old-2026-01-05-143000.json" leaves 21 and is not counted as its
        // copy.
        return base.size() >= prefix.size() && isStamp(QStringView(base).mid(prefix.size()));
    });
}

void archivePrevious(const QString& mirrorCopy, const QDateTime& now) {
    const QFileInfo info(mirrorCopy);
    const QString name = info.fileName();
    const QString ext = DataFile::extension(name);
    const QString stamped = info.dir().filePath(DataFile::baseName(name) + QLatin1Char('-') +
                                                DataFile::stamp(now, pattern) +
                                                (ext.isEmpty() ? QString() : QLatin1Char('.') + ext));
    // QFile::rename does not overwrite, so a copy stamped with the same second has to go first.
    QFile existing(stamped);
    if (existing.exists() && !existing.remove()) {
        throw Failure(QStringLiteral("The mirror copy ") + QFileInfo(stamped).fileName() +
                      QStringLiteral(" could not be replaced (") + existing.errorString() + QStringLiteral(")."));
    }
    QFile copy(mirrorCopy);
    if (!copy.rename(stamped)) {
        throw Failure(QStringLiteral("The mirror copy ") + name + QStringLiteral(" could not be moved aside (") +
                      copy.errorString() + QStringLiteral(")."));
    }
    const QStringList copies = stampedCopies(name, info.absolutePath());
    // The oldest copies come first: with 7 of them, 7 - 5 = 2, so indexes 0 and 1 go. With fewer
    // than five the signed bound is negative and the loop does not run.
    for (qsizetype i = 0; i < copies.size() - keepStamped; ++i) {
        QFile::remove(copies[i]);
    }
}

bool write(const QString& file, const QString& mirror, bool keepPrevious, const QDateTime& now) {
    const std::optional<QByteArray> bytes = DataFile::read(file);
    // An empty or unparsable data file stops here, before the mirror copy is touched.
    if (!bytes || bytes->isEmpty() || !DataFile::isValidJSON(*bytes)) {
        return false;
    }
    const QString copy = QDir(mirror).filePath(QFileInfo(file).fileName());
    // The library folder may be shared: a link left at the mirror folder or
    // at the copy would carry the user's data over whatever it names,
    // outside the library. Such a mirror is not written.
    if (QFileInfo(mirror).isSymLink() || QFileInfo(copy).isSymLink()) {
        return false;
    }
    const std::optional<QByteArray> current = DataFile::read(copy);
    if (current && *current == *bytes) {
        return true;
    }
    // Only the mirror folder itself is made: creating its parent would bring
    // back a library folder that is gone (a deleted folder, an unplugged
    // drive's mount point), which must stay missing.
    if (!QFileInfo(QFileInfo(mirror).absolutePath()).isDir()) {
        return false;
    }
    if (!QFileInfo(mirror).isDir() && !QDir().mkdir(mirror)) {
        return false;
    }
    if (keepPrevious && current && !current->isEmpty()) {
        try {
            archivePrevious(copy, now);
        } catch (const Failure&) {
            return false;
        }
    }
    return DataFile::writeAtomically(copy, *bytes);
}

bool restore(const QString& file, const QString& mirror) {
    const QFileInfo info(file);
    // A file with even one byte is left alone, whether or not it parses.
    if (info.exists() && info.size() >= 1) {
        return false;
    }
    const std::optional<QByteArray> bytes = DataFile::read(QDir(mirror).filePath(info.fileName()));
    if (!bytes || bytes->isEmpty() || !DataFile::isValidJSON(*bytes)) {
        return false;
    }
    if (!QDir().mkpath(info.absolutePath())) {
        return false;
    }
    return DataFile::writeAtomically(file, *bytes);
}

} // namespace DataMirror
