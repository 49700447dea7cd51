#include "library/LibraryDrop.h"

#include <QDir>
#include <QFileInfo>

namespace LibraryDrop {
namespace {

// Symbolic links resolved and "." and ".." removed; a path that does not
// exist is only cleaned.
QString resolved(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

const QStringList& systemFolders() {
    // System folders of both common layouts, compared as exact paths.
    static const QStringList folders{
        QStringLiteral("/"),     QStringLiteral("/Users"),  QStringLiteral("/Applications"),
        QStringLiteral("/System"), QStringLiteral("/Library"), QStringLiteral("/Volumes"),
        QStringLiteral("/private"),
        QStringLiteral("/home"),  QStringLiteral("/root"),
        QStringLiteral("/usr"),  QStringLiteral("/bin"),   QStringLiteral("/sbin"),
        QStringLiteral("/lib"),  QStringLiteral("/lib64"), QStringLiteral("/opt"),
        QStringLiteral("/etc"),  QStringLiteral("/var"),   QStringLiteral("/tmp"),
        QStringLiteral("/media"), QStringLiteral("/mnt"),  QStringLiteral("/run"),
        QStringLiteral("/boot"), QStringLiteral("/srv"),   QStringLiteral("/dev"),
        QStringLiteral("/proc"), QStringLiteral("/sys"),
    };
    return folders;
}

bool isTooBroad(const QString& folder, const QString& home) {
    const QString path = resolved(folder);
    if (path == resolved(home)) {
        return true;
    }
    // By the path as given too: /lib and /bin are links into /usr on most
    // systems, and what they lead to is no less broad.
    return systemFolders().contains(path) || systemFolders().contains(QDir::cleanPath(folder));
}

Decision decide(const QList<QUrl>& urls, const QString& home) {
    const QString homeFolder = home.isEmpty() ? QDir::homePath() : home;
    QStringList folders;
    QStringList given; // the folders as dropped, before links are resolved
    int others = 0;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
        if (path.isEmpty()) {
            continue; // nothing there (or a dangling link)
        }
        if (QFileInfo(path).isDir()) {
            folders.append(path);
            given.append(url.toLocalFile());
        } else {
            ++others;
        }
    }
    if (others > 0) {
        return Decision::needFolder(noFolderMessage);
    }
    if (folders.isEmpty()) {
        return Decision::ignore();
    }
    if (folders.size() > 1) {
        return Decision::needFolder(oneFolderMessage);
    }
    if (isTooBroad(given.front(), homeFolder) || isTooBroad(folders.front(), homeFolder)) {
        return Decision::needFolder(tooBroadMessage);
    }
    return Decision::useFolder(folders.front());
}

} // namespace LibraryDrop
