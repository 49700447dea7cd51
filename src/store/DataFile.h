#pragma once

#include "platform/Failure.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

// File helpers shared by the stores, the backups and the mirror.
namespace DataFile {

// The time source of the stores; tests pass a fixed clock.
using Clock = std::function<QDateTime()>;
// The current time when the clock is empty.
QDateTime now(const Clock& clock);

// The most bytes read of one data file unless its reader says otherwise.
inline constexpr std::int64_t readLimit = std::int64_t{256} << 20;

// The whole regular file when it holds no more than `limit` bytes, or
// nothing (error says why): the user may have put anything at the path.
std::optional<QByteArray> read(const QString& path, QString* error = nullptr, std::int64_t limit = readLimit);

// Replaces the file in one step: a reader sees the old bytes or the new ones,
// never half of them. The folder must exist.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Makes the file's folder when it is missing, then writes the file
// atomically; throws SaveFailure saying why when either step fails.
void save(const QString& path, const QByteArray& bytes);

// True when the bytes parse as one JSON document whose top level is an
// object or an array.
bool isValidJSON(const QByteArray& bytes);

// Pretty-printed JSON with sorted keys and "/" left unescaped.
QByteArray encode(const QJsonObject& object);

// The time in local time with a fixed (C) locale, e.g. "yyyyMMdd-HHmmss".
QString stamp(const QDateTime& time, const QString& pattern);
// Reads such a stamp back as local time; nothing when it does not parse.
std::optional<QDateTime> parseStamp(const QString& text, const QString& pattern);

// The paths of the files in a folder (not recursive, hidden ones included)
// whose names pass the test, sorted by name in code-point order; empty when
// the folder cannot be listed.
QStringList sortedEntries(const QString& folder, const std::function<bool(const QString&)>& keep);

// A file name's base (without the last extension) and extension.
QString baseName(const QString& fileName);
QString extension(const QString& fileName);

} // namespace DataFile

// A data file that could not be written; the file on disk is unchanged.
class SaveFailure : public Failure {
public:
    SaveFailure(const QString& path, const QString& reason);
    const QString& path() const { return path_; }
    const QString& reason() const { return reason_; }

private:
    QString path_;
    QString reason_;
};
