#include "library/Importer.h"

#include "fonts/FontReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <filesystem>

#include <dirent.h>

namespace Importer {
namespace {

bool isFontFile(const QString& path) {
    return FontReader::fontExtensions().contains(QFileInfo(path).suffix().toLower());
}

bool occupied(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink(); // a dangling link occupies its name too
}

// The first `count` user-perceived characters.
QString firstCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count && finder.toNextBoundary() != -1) {
        ++seen;
    }
    return seen < count ? text : text.left(finder.position());
}

bool canList(const std::filesystem::path& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return false;
    }
    ::closedir(listing);
    return true;
}

// The font files below `folder`, hidden entries and linked folders left
// out, and whatever else below it is named like a font file. The walk goes by the names' bytes: a path that is not UTF-8 text
// cannot be opened through Qt's text, so such a font goes to `unusable`, as
// shown, instead of being passed over.
void walkFolder(const QString& folder, QStringList& files, QStringList* unusable, QStringList* locked) {
    namespace fs = std::filesystem;
    const fs::path top(QFile::encodeName(folder).toStdString());
    std::error_code error;
    fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename().string().starts_with('.')) {
            if (it->is_directory(error)) {
                it.disable_recursion_pending();
            }
            continue;
        }
        // A folder that cannot be listed is not entered; it is named, so
        // its fonts are not left out without a word.
        if (std::error_code folderError;
            locked && !it->is_symlink(folderError) && it->is_directory(folderError) && !canList(it->path())) {
            const QByteArray raw = QByteArray::fromStdString(it->path().lexically_relative(top).string());
            locked->append(FontReader::unusableName(raw).value_or(QFile::decodeName(raw)));
            it.disable_recursion_pending();
            continue;
        }
        // Whatever else bears a font's name (a FIFO, a device, a link to
        // nothing or to itself) is kept: opening it fails, and the failure
        // names it instead of leaving it out without a word.
        std::error_code typeError;
        if (it->is_directory(typeError)) {
            continue;
        }
        const QByteArray raw = QByteArray::fromStdString(it->path().lexically_relative(top).string());
        if (const std::optional<QString> shown = FontReader::unusableName(raw)) {
            if (unusable && isFontFile(*shown)) {
                unusable->append(*shown);
            }
        } else if (const QString relative = QFile::decodeName(raw); isFontFile(relative)) {
            files.append(QDir(folder).filePath(relative));
        }
    }
}

} // namespace

QStringList fontFiles(const QStringList& paths, QStringList* unusable, QStringList* lockedFolders) {
    QStringList files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists()) {
            continue;
        }
        if (info.isDir()) {
            walkFolder(path, files, unusable, lockedFolders);
        } else if (isFontFile(path)) {
            files.append(path);
        }
    }
    return files;
}

std::optional<QString> cleanName(const QString& name) {
    QString text = name;
    // Names padded with NULs occur in old fonts; a NUL ends a path where the
    // system reads it, and no control character belongs in a folder's name.
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    text.replace(QLatin1Char('/'), QLatin1Char('-'));
    text.replace(QLatin1Char(':'), QLatin1Char('-'));
    const auto trimmable = [](QChar c) { return c.isSpace() || c == QLatin1Char('.'); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && trimmable(text[start])) {
        ++start;
    }
    while (end > start && trimmable(text[end - 1])) {
        --end;
    }
    if (start == end) {
        return std::nullopt;
    }
    return firstCharacters(text.mid(start, end - start), maxNameLength);
}

QString uniqueURL(const QString& target) {
    if (!occupied(target)) {
        return target;
    }
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    const QString extension = info.suffix();
    const QString base = extension.isEmpty() ? info.fileName() : info.completeBaseName();
    for (int number = 2;; ++number) {
        QString name = base + QLatin1Char(' ') + QString::number(number);
        if (!extension.isEmpty()) {
            name += QLatin1Char('.') + extension;
        }
        const QString candidate = folder + QLatin1Char('/') + name;
        if (!occupied(candidate)) {
            return candidate;
        }
    }
}

void removeEmptyFolders(const QString& folder, const QString& libraryFolder) {
    const QString prefix = QDir::cleanPath(libraryFolder) + QLatin1Char('/');
    QString current = QDir::cleanPath(folder);
    while (current.startsWith(prefix)) {
        std::error_code error;
        const std::filesystem::directory_iterator entries(
            std::filesystem::path(QFile::encodeName(current).toStdString()), error);
        if (error || entries != std::filesystem::directory_iterator()) {
            return; // not empty, or not listable (taken as not empty)
        }
        QDir().rmdir(current); // a failure leaves a folder that the next round finds not empty
        current = QFileInfo(current).absolutePath();
    }
}

QString Result::summary() const {
    QStringList parts;
    parts.append(QStringLiteral("Imported %1 font%2")
                     .arg(copied.size())
                     .arg(copied.size() == 1 ? QString() : QStringLiteral("s")));
    if (!duplicates.isEmpty()) {
        parts.append(QStringLiteral("skipped %1 already in the library").arg(duplicates.size()));
    }
    if (!unreadable.isEmpty()) {
        QString part = QStringLiteral("%1 failed: ").arg(unreadable.size()) +
                       unreadable.mid(0, 2).join(QStringLiteral("; "));
        if (unreadable.size() > 2) {
            part += QStringLiteral("; and %1 more").arg(unreadable.size() - 2);
        }
        parts.append(part);
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace Importer
