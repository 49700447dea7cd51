/*
 * Stateless helpers beneath the stores, for whole-file reads, atomic writes, JSON text, time
 * stamps and file names. Reading and writing report failure through their result and an optional
 * text; save is the step that turns such a text into a SaveFailure.
 */
#include "store/DataFile.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "records/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>

#include <cstring>

namespace DataFile {

// An empty clock means the system time; passing one lets the caller decide what time it is.
QDateTime now(const Clock& clock) {
    return clock ? clock() : QDateTime::currentDateTime();
}

// error is written only on failure, so on success the caller's text stays as it was.
std::optional<QByteArray> read(const QString& path, QString* error, std::int64_t limit) {
    RegularFile file = RegularFile::open(path);
    std::optional<QByteArray> bytes = file.readAll(limit);
    if (!bytes && error) {
        // The system's own words where it refused, as the stores always said.
        const bool systemError = file.outcome() == RegularFile::Outcome::cannotOpen ||
                                 file.outcome() == RegularFile::Outcome::readFailed;
        *error = systemError && file.error() != 0 ? QString::fromLocal8Bit(std::strerror(file.error()))
                                                  : file.reason();
    }
    return bytes;
}

bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    const std::optional<QString> failure = AtomicFile::save(path, bytes);
    if (failure && error) {
        *error = *failure;
    }
    return !failure;
}

void save(const QString& path, const QByteArray& bytes) {
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder already exists, so only a real failure throws.
    if (!QDir().mkpath(folder)) {
        throw SaveFailure(path, QStringLiteral("the folder ") + folder + QStringLiteral(" could not be created"));
    }
    QString error;
    if (!writeAtomically(path, bytes, &error)) {
        throw SaveFailure(path, error);
    }
}

bool isValidJSON(const QByteArray& bytes) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // The top level must be an object or an array. An empty file is a parse error, while "{}"
    // passes.
    return parseError.error == QJsonParseError::NoError && (document.isObject() || document.isArray());
}

QByteArray encode(const QJsonObject& object) {
    // QJsonObject keeps its keys sorted and QJsonDocument does not escape "/".
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QString stamp(const QDateTime& time, const QString& pattern) {
    // The C locale keeps day and month names independent of the user's language, so parseStamp can
    // read them back.
    return QLocale::c().toString(time.toLocalTime(), pattern);
}

// Parts the pattern leaves out are lost: a date-only pattern gives midnight.
std::optional<QDateTime> parseStamp(const QString& text, const QString& pattern) {
    const QDateTime time = QLocale::c().toDateTime(text, pattern);
    if (!time.isValid()) {
        return std::nullopt;
    }
    return time;
}

// keep sees the bare file name, while the result holds names joined to the folder. Hidden files
// are included, subfolders are not, and a missing folder gives an empty list.
QStringList sortedEntries(const QString& folder, const std::function<bool(const QString&)>& keep) {
    const QDir dir(folder);
    QStringList kept;
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (keep(entry)) {
            kept.append(entry);
        }
    }
    Text::sortByCodePoint(kept);
    QStringList result;
    for (const QString& entry : kept) {
        result.append(dir.filePath(entry));
    }
    return result;
}

// Cuts at the last dot: "a.tar.gz" gives "a.tar". A leading dot does not count, so ".hidden" stays
// whole.
QString baseName(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? fileName : fileName.left(dot);
}

// Counterpart of baseName: "a.tar.gz" gives "gz", while ".hidden" and "name." give an empty text.
QString extension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : fileName.mid(dot + 1);
}

} // namespace DataFile

// The message carries only the file's name; path_ keeps the full path.
SaveFailure::SaveFailure(const QString& path, const QString& reason)
    : Failure(QFileInfo(path).fileName() + QStringLiteral(" could not be saved (") + reason +
              QStringLiteral(")."))
    , path_(path)
    , reason_(reason) {}
