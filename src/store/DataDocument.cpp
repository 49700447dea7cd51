#include "store/DataDocument.h"

#include "store/DataFile.h"
#include "store/DataMirror.h"
#include "store/RollingBackup.h"

#include <QDir>
#include <QFileInfo>

namespace DataDocument {

void open(const QString& url, const std::optional<QString>& mirror, const std::function<void()>& load,
          const QDateTime& now) {
    if (mirror) {
        DataMirror::restore(url, *mirror);
    }
    load();
    if (mirror) {
        DataMirror::write(url, *mirror, true, now);
    }
}

void replace(const QString& url, const QByteArray& bytes, const std::optional<QString>& backups,
             const std::optional<QString>& mirror, const QDateTime& now) {
    const QString folder = QFileInfo(url).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw SaveFailure(url, QStringLiteral("the folder ") + folder + QStringLiteral(" could not be created"));
    }
    if (backups) {
        RollingBackup::backup(url, *backups, RollingBackup::defaultKeep, RollingBackup::defaultMinimumInterval, now);
    }
    QString error;
    if (!DataFile::writeAtomically(url, bytes, &error)) {
        throw SaveFailure(url, error);
    }
    if (mirror) {
        DataMirror::write(url, *mirror, false, now);
    }
}

} // namespace DataDocument
