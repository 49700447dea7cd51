#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// A second copy of each of the user's data files inside the library folder
// (".kestova-data"), so that a lost or emptied data file can come back.
// Only bytes that parse as JSON are ever mirrored or restored. Nothing here
// ever fails a save.
namespace DataMirror {

inline constexpr int keepStamped = 5;

// ".kestova-data" directly inside the library folder (not created here).
QString directory(const QString& libraryFolder);

// Makes the mirror copy hold the data file's bytes. With keepPrevious, a
// mirror copy that differs is first moved to a time-stamped name. True when
// the mirror copy holds the data file's bytes afterwards.
bool write(const QString& file, const QString& mirror, bool keepPrevious,
           const QDateTime& now = QDateTime::currentDateTime());

// Puts the mirror copy in place of a missing or empty data file when the
// copy is valid JSON. True when the data file was written.
bool restore(const QString& file, const QString& mirror);

// Moves a mirror copy to its stamped name and prunes the stamped copies to
// the newest five. Throws Failure when the move fails.
void archivePrevious(const QString& mirrorCopy, const QDateTime& now);

// The stamped copies of a data file name in the mirror folder, oldest first.
QStringList stampedCopies(const QString& fileName, const QString& mirror);

} // namespace DataMirror
