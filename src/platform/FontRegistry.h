#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Makes font files available to other applications through fontconfig.
//
//   persistent  a link in the Kestova folder inside the user's fonts folder
//               ($XDG_DATA_HOME/fonts/Kestova), seen by every program and in
//               later login sessions;
//   session     a link in a Kestova folder under $XDG_RUNTIME_DIR, which the
//               system empties at logout, made visible by a conf.d file of
//               ours that names that folder;
//   process     an application font of this process's fontconfig
//               configuration.
//
// A file that fontconfig already finds by itself, because it lies in one of
// the font folders fontconfig scans (the user's fonts folder, say), is on as
// long as nothing hides it: turning it off adds a rule to our conf.d file
// that rejects that file, and turning it on (in either scope) removes the
// rule again. Whether it is registered is read back by the same rule.
//
// Link names come from a digest of the owner's path and the file's extension,
// never from text inside the font. fontconfig lists a linked font under the link's
// path; fileServing() maps our links back to the files they point to.
//
// fontconfig's in-process configuration is brought up to date before every
// query, so this process sees its own changes and those of other programs.
// Every function is safe to call from any thread.
namespace FontRegistry {

enum class Scope { persistent, session, process };

enum class Status {
    done,              // registered or unregistered as asked
    alreadyRegistered, // turning on a file that is already registered there
    notRegistered,     // turning off a file that is not registered there
    failed,
};

struct Result {
    Status status = Status::done;
    // One sentence saying why, when the status is failed.
    std::optional<QString> error;

    bool succeeded() const { return status != Status::failed; }
};

// Registers `file` (an absolute path) in the scope, as the registration of
// `owner`: the file a caller hands over may be a stand-in for another (a
// repaired copy), and the registration is found again by the owner even after
// the stand-in changed. The owner is the file itself unless given. A file
// that is missing, unreadable or not a font that fontconfig reads fails.
// Registering an owner again with another file replaces its registration.
Result registerFile(const QString& file, Scope scope, const QString& owner = {});
// Unregisters whatever is registered for the owner in the scope.
Result unregisterFile(const QString& owner, Scope scope);
// The file registered for the owner in the scope, if any.
std::optional<QString> registeredFile(const QString& owner, Scope scope);
// Every file registered now, in any scope and for any owner: what the links
// in our link folders point to and this process's fonts. Files fontconfig
// finds by itself are not among them.
QStringList registeredFiles();

// The PostScript names fontconfig reads from a file, in its order: what other
// programs see of it once it is registered. fontconfig names the named
// instances of a variable font after their coordinates.
QStringList postScriptNamesIn(const QString& file);

// The PostScript names of every font fontconfig offers now.
QSet<QString> availablePostScriptNames();

// The file that provides the PostScript name when a program asks fontconfig
// for it, with our links mapped back to their targets; nothing when fontconfig
// substitutes a font of another name.
std::optional<QString> fileServing(const QString& postScriptName);

// The folder that holds the links of a scope; nothing for the process scope,
// and for the session scope when there is no $XDG_RUNTIME_DIR.
std::optional<QString> linkFolder(Scope scope);
// Our conf.d file: it adds the session folder to fontconfig's folders and
// holds the rules that hide the files turned off in folders fontconfig scans.
QString sessionConfigFile();
// Whether fontconfig finds the file by itself, in a folder it scans (our own
// link folders aside).
bool isScanned(const QString& file);
// Whether the folder lies in a folder fontconfig scans, or holds one: some of
// the fonts in it are then switched by rules rather than by links.
bool overlapsScannedFolders(const QString& folder);
// The files our rules hide from fontconfig now, as the rules name them.
QStringList rejectedFiles();
// Whether our conf.d file changed since this process last wrote or looked
// at it (edited or deleted by hand); each change is reported once.
bool rulesChangedElsewhere();
struct RulesRemoved {
    int count = 0;
    // One sentence, when the rules file could not be read or written.
    std::optional<QString> error;
};
// Removes the rules that hide files inside the folder, except those for
// files inside one of the kept folders: for a library folder that is no
// longer Kestova's, whose fonts then return to what fontconfig shows by
// itself. Nothing else in the rules file changes.
RulesRemoved removeRulesUnder(const QString& folder, const QStringList& keptFolders);
// Makes the session folder and our conf.d file naming it, when missing. Run
// when the program starts: fontconfig reads the configuration folder when a
// program starts and watches only what it read, so a program started before
// the folder and file existed never sees a session font. Returns the sentence
// of what failed, if anything did.
std::optional<QString> prepareSession();
// The name of the link that registers `file` for its owner: a digest of the
// owner's path and the file's extension.
QString linkName(const QString& owner, const QString& file);

} // namespace FontRegistry
