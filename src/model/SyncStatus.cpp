/*
 * Words the sync status line and thins a list of unreadable folders to one entry per real place.
 * The two text functions only format what they are given, while namedOnce asks the file system;
 * its result suits summary, which counts each entry as one folder.
 */
#include "model/SyncStatus.h"

#include "records/Text.h"

#include <QFileInfo>
#include <QSet>

namespace SyncStatus {

QString summary(std::size_t families, std::int64_t files, const std::vector<QString>& unreadableFolders) {
    const QLocale locale = Text::userLocale();
    QString text = locale.toString(qulonglong(families)) + QStringLiteral(" families, ") +
                   locale.toString(qlonglong(files)) + QStringLiteral(" files");
    if (unreadableFolders.empty()) {
        return text;
    }
    const auto name = [](const QString& path) { return QFileInfo(path).fileName(); };
    text += QStringLiteral(". Could not open ");
    text += unreadableFolders.size() == 1 ? QStringLiteral("folder") : QStringLiteral("folders");
    text += QLatin1Char(' ') + name(unreadableFolders[0]);
    if (unreadableFolders.size() >= 2) {
        text += QStringLiteral(", ") + name(unreadableFolders[1]);
    }
    if (unreadableFolders.size() >= 3) {
        // Two names are already in the text, so five folders read "A, B and 3 more".
        text += QStringLiteral(" and ") + QString::number(unreadableFolders.size() - 2) + QStringLiteral(" more");
    }
    return text + QStringLiteral("; its fonts stay on the list");
}

QString reading(std::int64_t read, std::int64_t total) {
    const QLocale locale = Text::userLocale();
    return QStringLiteral("Reading fonts\u2026 ") + locale.toString(qlonglong(read)) + QStringLiteral(" of ") +
           locale.toString(qlonglong(total));
}

std::vector<QString> namedOnce(const std::vector<QString>& folders) {
    std::vector<QString> named;
    QSet<QString> seen;
    for (const QString& folder : folders) {
        // The folder itself cannot be read, but its parent can be resolved.
        const QFileInfo info(folder);
        // Only links in the parent are resolved. With /a a link to /b, both /a/x and /b/x get the
        // key /b/x and the second is dropped. If the parent does not resolve, the path itself is
        // the key.
        const QString realParent = QFileInfo(info.path()).canonicalFilePath();
        const QString key = realParent.isEmpty() ? folder : realParent + QLatin1Char('/') + info.fileName();
        if (!seen.contains(key)) {
            seen.insert(key);
            named.push_back(folder);
        }
    }
    return named;
}

} // namespace SyncStatus
