#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// Decides whether what the user dropped on the main window can become the
// library folder: exactly one real folder that is neither a system folder nor
// the home folder itself.
namespace LibraryDrop {

inline const QString noFolderMessage = QStringLiteral(
    "Kestova needs one folder to keep your fonts in. Drop a folder here, or choose one.");
inline const QString oneFolderMessage = QStringLiteral(
    "Drop just one folder. Kestova keeps your whole library in a single folder.");
inline const QString tooBroadMessage = QStringLiteral(
    "That folder is too broad to be a font library. Drop a folder that holds only your "
    "fonts, or choose one.");

// The same refusal when the folder was chosen in the folder panel.
inline const QString tooBroadChoiceMessage = QStringLiteral(
    "That folder is too broad to be a font library. Choose a folder that holds only your fonts.");

struct Decision {
    enum class Kind { useFolder, needFolder, ignore };

    Kind kind = Kind::ignore;
    // useFolder: the folder's absolute path, symbolic links resolved.
    QString folder;
    // needFolder: the sentence to show.
    QString message;

    static Decision useFolder(const QString& folder) { return {Kind::useFolder, folder, {}}; }
    static Decision needFolder(const QString& message) { return {Kind::needFolder, {}, message}; }
    static Decision ignore() { return {}; }

    bool operator==(const Decision&) const = default;
};

// The folders that are too broad to hold a library, besides the home folder.
const QStringList& systemFolders();

// `home` defaults to the current user's home folder.
Decision decide(const QList<QUrl>& urls, const QString& home = {});
bool isTooBroad(const QString& folder, const QString& home);

} // namespace LibraryDrop
