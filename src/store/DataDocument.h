#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// The steps the two stores share around their data files.
namespace DataDocument {

// Opening: bring a missing or empty file back from the mirror, load it
// (a failure stays the store's business), then refresh the mirror, keeping
// a mirror copy that differs under a time-stamped name.
void open(const QString& url, const std::optional<QString>& mirror, const std::function<void()>& load,
          const QDateTime& now);

// Replacing: create the folder, back up the old file, write the new bytes
// atomically, refresh the mirror copy. Only the folder and the write can
// fail (SaveFailure, the file unchanged); the backup and the mirror never
// fail a save.
void replace(const QString& url, const QByteArray& bytes, const std::optional<QString>& backups,
             const std::optional<QString>& mirror, const QDateTime& now);

} // namespace DataDocument
