/*
 * Computes the program's folder paths and reads and writes index settings through a UserDefaults
 * object the caller passes in. Each data path starts from supportFolder(), which picks its folder
 * name by the build's application id, so builds with different ids keep separate data. Folder
 * settings go through standardized(), so that two spellings of one folder compare equal as
 * strings. Extra folders are stored as given and filtered against the library folder on each read.
 */
#include "paths/AppPaths.h"

#include "kestova/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

namespace AppPaths {
namespace {

// These strings are the names the values are saved under; changing one makes an existing setting
// read as unset.
const QString extraFoldersKey = QStringLiteral("extraFolders");
const QString skipDuplicatesKey = QStringLiteral("skipDuplicatesByName");
const QString backgroundSpecimensKey = QStringLiteral("backgroundSpecimens");
const QString welcomeSeenKey = QStringLiteral("welcomeSeen");
const QString indexedFolderKey = QStringLiteral("indexedLibraryFolder");

// Absolute path with no empty, "." or ".." components and no trailing slash.
QString standardized(const QString& path) {
    QString clean = QDir::cleanPath(path);
    // The size check keeps the root folder "/" from being chopped to an empty string.
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/'))) {
        clean.chop(1);
    }
    return clean;
}

// True when a equals b or one lies inside the other, by whole path components.
bool overlaps(const QString& a, const QString& b) {
    const auto inside = [](const QString& inner, const QString& outer) {
        // The trailing slash makes the match stop at a component boundary: "/a/Fonts2" does not
        // start with "/a/Fonts/", while "/a/Fonts/x" does. For "/" no second slash is added, or
        // nothing would lie inside it.
        const QString prefix = outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/');
        return inner.startsWith(prefix);
    };
    return a == b || inside(a, b) || inside(b, a);
}

// The forms a folder is reached by: as written and, when it is there, with
// every link on the way resolved. A folder reached through a link is the
// folder the link leads to: listed under both paths, its fonts would show
// twice.
QStringList forms(const QString& path) {
    QStringList result{path};
    // canonicalFilePath() is empty for a path that does not exist, so a missing folder has only
    // its written form, and the outcome can change once it appears.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!real.isEmpty() && real != path) {
        result.append(real);
    }
    return result;
}

bool overlapsAny(const QStringList& a, const QStringList& b) {
    return std::any_of(a.cbegin(), a.cend(), [&b](const QString& one) {
        return std::any_of(b.cbegin(), b.cend(), [&one](const QString& other) { return overlaps(one, other); });
    });
}

} // namespace

QString bundleIdentifier() {
    return QStringLiteral(KESTOVA_APP_ID);
}

bool hasOtherBundleID() {
    // Worked out once, on the first call, since the id is fixed at build time.
    static const bool other = [] {
        const QString id = bundleIdentifier();
        return !id.isEmpty() && id.normalized(QString::NormalizationForm_C) !=
                                    QString::fromLatin1(releaseBundleID);
    }();
    return other;
}

QString supportFolderIn(const QString& userDataFolder, const QString& bundleID) {
    const bool other = !bundleID.isEmpty() && bundleID.normalized(QString::NormalizationForm_C) !=
                                                  QString::fromLatin1(releaseBundleID);
    // An empty id counts as the release id; supportFolder() relies on this when it passes an empty
    // string.
    return QDir(userDataFolder).filePath(other ? bundleID : namePrefix);
}

QString supportFolder() {
    // GenericDataLocation carries no application name of its own, so the program's folder name is
    // added here.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return supportFolderIn(data, hasOtherBundleID() ? bundleIdentifier() : QString());
}

QString databaseURL() {
    return QDir(supportFolder()).filePath(QStringLiteral("library.sqlite"));
}

QString applicationResourceFolder() {
    const QString exe = QCoreApplication::applicationDirPath();
    // Installed: <prefix>/bin/kestova beside <prefix>/share/kestova. In the build
    // tree the programs sit one folder deeper (src/app, tests/<folder>).
    const QStringList candidates{
        QDir::cleanPath(exe + QStringLiteral("/../share/kestova")),
        QDir::cleanPath(exe + QStringLiteral("/../../share/kestova")),
    };
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isDir()) {
            return candidate;
        }
    }
    // With neither folder present the installed location is returned, so a caller can get a path
    // that does not exist.
    return candidates.front();
}

QString dataFolder() {
    return QDir(supportFolder()).filePath(QStringLiteral("data"));
}

UserDefaults& defaults() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid between calls.
    static UserDefaults shared(UserDefaults::standardFilePath(bundleIdentifier()));
    return shared;
}

std::optional<QString> libraryRoot(const UserDefaults& defaults) {
    const std::optional<QString> stored = defaults.stringValue(libraryRootKey);
    if (!stored || stored->isEmpty()) {
        return std::nullopt;
    }
    // Standardised as a folder chosen in the program is: the index keys its
    // files by paths under this one, and a hand-edited "Fonts/" or
    // "x/../Fonts" must name them as the folder did before.
    return standardized(*stored);
}

std::optional<QString> indexedFolder(const UserDefaults& defaults) {
    const std::optional<QString> stored = defaults.stringValue(indexedFolderKey);
    if (!stored || stored->isEmpty()) {
        return std::nullopt;
    }
    return *stored;
}

void setIndexedFolder(const QString& folder, UserDefaults& defaults) {
    // Writes only on a real change; with nothing recorded the optional is empty, which differs
    // from every string, so the first folder is stored.
    if (indexedFolder(defaults) != standardized(folder)) {
        defaults.setValue(indexedFolderKey, standardized(folder));
    }
}

bool isNewLibrary(const QString& root, const UserDefaults& defaults) {
    const std::optional<QString> indexed = indexedFolder(defaults);
    // With no folder recorded the answer is false: a first run does not count as a change of
    // library.
    return indexed && *indexed != standardized(root);
}

QStringList extraFolders(const std::optional<QString>& root, const UserDefaults& defaults) {
    // Filtering on reading rather than on saving means a folder hidden by one library root shows
    // again under another.
    return normalizedExtraFolders(defaults.stringListValue(extraFoldersKey).value_or(QStringList{}), root);
}

// The earlier entry wins, even over a later folder that contains it. With root "/u/Fonts", the
// list "/u/More/Sub", "/u/More", "/u/Fonts/x", "/v/" gives "/u/More/Sub", "/v". An absent root
// excludes nothing.
QStringList normalizedExtraFolders(const QStringList& folders, const std::optional<QString>& root) {
    const QStringList rootForms = root ? forms(standardized(*root)) : QStringList{};
    QStringList result;
    std::vector<QStringList> keptForms;
    for (const QString& folder : folders) {
        const QString path = standardized(folder);
        const QStringList pathForms = forms(path);
        if (overlapsAny(pathForms, rootForms)) {
            continue;
        }
        const bool clashes = std::any_of(keptForms.cbegin(), keptForms.cend(),
                                         [&](const QStringList& kept) { return overlapsAny(pathForms, kept); });
        if (!clashes) {
            // The path as written is returned, not its resolved form; keptForms holds both forms
            // for comparing with later entries.
            result.append(path);
            keptForms.push_back(pathForms);
        }
    }
    return result;
}

void setExtraFolders(const QStringList& folders, UserDefaults& defaults) {
    defaults.setValue(extraFoldersKey, folders);
}

bool skipDuplicatesByName(const UserDefaults& defaults) {
    // On until the user has stored a choice; a stored false is kept.
    return defaults.boolValue(skipDuplicatesKey).value_or(true);
}

void setSkipDuplicatesByName(bool value, UserDefaults& defaults) {
    defaults.setValue(skipDuplicatesKey, value);
}

bool backgroundSpecimens(const UserDefaults& defaults) {
    return defaults.boolValue(backgroundSpecimensKey).value_or(true);
}

void setBackgroundSpecimens(bool value, UserDefaults& defaults) {
    defaults.setValue(backgroundSpecimensKey, value);
}

bool welcomeSeen(const UserDefaults& defaults) {
    return defaults.boolValue(welcomeSeenKey).value_or(false);
}

void markWelcomeSeen(UserDefaults& defaults) {
    defaults.setValue(welcomeSeenKey, true);
}

QString abbreviateHome(const QString& path, const QString& home) {
    const QString base = QDir::cleanPath(home);
    // With "/" or nothing as home, shortening would be meaningless, so the path is returned
    // unchanged.
    if (base.isEmpty() || base == QStringLiteral("/"))
        return path;
    if (path == base)
        return QStringLiteral("~");
    // The added slash keeps a sibling such as "/home/anna" whole when home is "/home/ann";
    // "/home/ann/x" becomes "~/x", its slash coming from the remainder.
    if (path.startsWith(base + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(base.size());
    return path;
}

} // namespace AppPaths
