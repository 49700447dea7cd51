#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// A short history of the user's data files: before a store replaces its
// file, the old bytes are copied to the backups folder under a time-stamped
// name ("tags-20260105-143000.json"). Nothing here ever fails a save.
namespace RollingBackup {

inline constexpr int defaultKeep = 20;
inline constexpr double defaultMinimumInterval = 600;

// "backups" in the application support folder (not created here).
QString directory();

// Copies the data file into the folder unless it is missing or empty, the
// newest backup is younger than minimumInterval or holds the same bytes;
// then keeps only the newest `keep` backups of that file. The new backup's
// path, or nothing when none was written.
std::optional<QString> backup(const QString& file, const QString& directory, int keep = defaultKeep,
                              double minimumInterval = defaultMinimumInterval,
                              const QDateTime& now = QDateTime::currentDateTime());

// The backups of the data file in the folder, oldest first.
QStringList backups(const QString& file, const QString& directory);

// The time stamp in a backup's name, read as local time.
std::optional<QDateTime> backupDate(const QString& backup);

} // namespace RollingBackup
