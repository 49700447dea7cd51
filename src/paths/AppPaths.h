#pragma once

#include "platform/UserDefaults.h"

#include <QString>
#include <QStringList>

#include <optional>

// Where the program keeps its own files, and the settings that belong to the
// library index. Creates no folder and opens no file: each owner creates what
// it writes.
namespace AppPaths {

inline constexpr const char* releaseBundleID = "com.quorvantile.kestova";
inline const QString libraryRootKey = QStringLiteral("libraryRoot");
// The name the program's own data folder, keyring services and workers carry
// on this system.
inline const QString namePrefix = QStringLiteral("kestova");

// The application id of this build (a build setting).
QString bundleIdentifier();
// True when this build's id is set and differs from the release id.
bool hasOtherBundleID();

// The application support folder: "kestova" in the user's data folder
// ($XDG_DATA_HOME), or a folder named after the application id for a build
// with another id.
QString supportFolder();
// The same rule for a given data folder and application id.
QString supportFolderIn(const QString& userDataFolder, const QString& bundleID);
QString databaseURL();
// The program's installed data folder (share/kestova beside the executable's
// folder, or in the build tree the build's own share/kestova).
QString applicationResourceFolder();
QString dataFolder();

// The one settings object of the process.
UserDefaults& defaults();

std::optional<QString> libraryRoot(const UserDefaults& defaults);
// The library folder the index was last made from; none before the first
// sync that recorded it. Another library folder is a new library.
std::optional<QString> indexedFolder(const UserDefaults& defaults);
void setIndexedFolder(const QString& folder, UserDefaults& defaults);
bool isNewLibrary(const QString& root, const UserDefaults& defaults);
QStringList extraFolders(const std::optional<QString>& root, const UserDefaults& defaults);
// The folders standardised (no ".", ".." or trailing slash), without those
// that are, hold or lie inside the library folder or an earlier one, by the
// paths as written or by where their links lead.
QStringList normalizedExtraFolders(const QStringList& folders, const std::optional<QString>& root);
void setExtraFolders(const QStringList& folders, UserDefaults& defaults);

bool skipDuplicatesByName(const UserDefaults& defaults = AppPaths::defaults());
void setSkipDuplicatesByName(bool value, UserDefaults& defaults = AppPaths::defaults());
bool backgroundSpecimens(const UserDefaults& defaults = AppPaths::defaults());
void setBackgroundSpecimens(bool value, UserDefaults& defaults = AppPaths::defaults());

// A path with the home folder written as "~".
QString abbreviateHome(const QString& path, const QString& home);

bool welcomeSeen(const UserDefaults& defaults);
void markWelcomeSeen(UserDefaults& defaults);

} // namespace AppPaths
