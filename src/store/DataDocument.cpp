/*
 * Fixes the order of mirror, backup and write around a data file, while the caller supplies the
 * loading and the bytes.
 */
#include "store/DataDocument.h"

#include "store/DataFile.h"
#include "store/DataMirror.h"
#include "store/RollingBackup.h"


namespace DataDocument {

void open(const QString& url, const std::optional<QString>& mirror, const std::function<void()>& load,
          const QDateTime& now) {
    if (mirror) {
        DataMirror::restore(url, *mirror);
    }
    // An exception from load would skip the mirror refresh below.
    load();
    if (mirror) {
        DataMirror::write(url, *mirror, true, now);
    }
}

void replace(const QString& url, const QByteArray& bytes, const std::optional<QString>& backups,
             const std::optional<QString>& mirror, const QDateTime& now) {
    if (backups) {
        // Must come before the save, which replaces the content being backed up.
        RollingBackup::backup(url, *backups, RollingBackup::defaultKeep, RollingBackup::defaultMinimumInterval, now);
    }
    DataFile::save(url, bytes);
    if (mirror) {
        DataMirror::write(url, *mirror, false, now);
    }
}

} // namespace DataDocument
