#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Brings font files into the library folder: finds the font files among what
// the user dropped or picked, skips those the library already holds, and
// copies the rest into <library>/<foundry>/<family>/ under a name that does
// not clash. The dropped files are never moved or changed. Indexing the
// copies is left to the folder watcher and the sync.
namespace Importer {

struct Result {
    // The full path of each new copy, in the order they were made.
    QStringList copied;
    // The file name of each file skipped because the library holds it.
    QStringList duplicates;
    // For each file that failed, its name and the reason in parentheses.
    QStringList unreadable;

    bool operator==(const Result&) const = default;

    // One line: "Imported 3 fonts, skipped 1 already in the library, ...".
    QString summary() const;
};

// Folder names the importer makes are at most this many characters long.
inline constexpr int maxNameLength = 80;

// Copies the font files among `paths` into the library folder. `knownHashes`
// are the content hashes the index holds; `knownNames`, when given, the
// PostScript names it holds (a file whose every real name is among them is
// skipped too). Never fails as a whole: each problem is one `unreadable` entry.
Result importFiles(const QStringList& paths, const QString& libraryFolder, QSet<QString> knownHashes,
                   std::optional<QSet<QString>> knownNames);

// The font files among files and folders (searched recursively, hidden
// entries left out), in order. Missing paths and other files are left out.
// With `unusable`, the font files below the folders whose path there is not
// UTF-8 text, and so cannot be opened by name, are added to it as shown
// (each stray byte as "\xNN"). With `lockedFolders`, the folders below that
// cannot be listed are added to it, as their paths below the given folder.
QStringList fontFiles(const QStringList& paths, QStringList* unusable = nullptr,
                      QStringList* lockedFolders = nullptr);

// A family or foundry name made safe as a folder or file name: control
// characters go, "/" and ":" become "-", white space and dots are trimmed
// from both ends, and the rest is cut to 80 characters. Nothing when nothing
// is left.
std::optional<QString> cleanName(const QString& name);

// Removes `folder` and then its parents while they are empty and inside the
// library folder; the library folder itself stays. Reports nothing.
void removeEmptyFolders(const QString& folder, const QString& libraryFolder);

// The family folder a font file is copied into, or nothing when the file
// cannot be read as a font.
std::optional<QString> destinationFolder(const QString& file, const QString& libraryFolder);

// The target itself when nothing is there, else "<name> 2.<ext>", "<name> 3.<ext>", ...
QString uniqueURL(const QString& target);

} // namespace Importer
