#pragma once

#include "platform/Failure.h"
#include "platform/FontRegistry.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <optional>

// Turning font files on and off for other applications. Holds no state: the
// font registry keeps the registrations, the library index records which files
// the user turned on. Every file goes through FontRepair::usableURL first, so
// a file with a repaired copy is registered, unregistered and recognised
// through that copy.
namespace Activation {

// How long a registration lasts; stored in the activations table as its word.
enum class Scope {
    persistent, // stays on, also in later login sessions
    session,    // until the user logs out (the program turns these off at quit)
    process,    // only for this process
};

// The stored word of a scope: "persistent", "session" or "process".
QString toString(Scope scope);
// The scope whose stored word equals the text exactly (case matters, no
// trimming); nothing for any other text.
std::optional<Scope> scopeFromString(const QString& text);

// The registry scope that serves an activation scope.
FontRegistry::Scope registryScope(Scope scope);

inline size_t qHash(Scope scope, size_t seed = 0) noexcept {
    return ::qHash(toString(scope), seed);
}

// A registration or unregistration that failed; the description is the whole
// sentence shown to the user.
class Failure final : public ::Failure {
public:
    using ::Failure::Failure;
};

// "Could not <action> <file name of url>: <reason>", the reason being the
// registry's error text or "unknown error" when it gave none.
QString failureText(const std::optional<QString>& error, const QString& action,
                    const QString& url);

// Registers the file in the scope; a file already registered counts as done.
// Throws Activation::Failure.
void turnOn(const QString& file, Scope scope);
// Unregisters the file in the scope; a file not registered counts as done.
// Throws Activation::Failure.
void turnOff(const QString& file, Scope scope);

// Hands the activation of `from` over to every new file: all new files are on
// before the old one goes off. When a new file fails, the registrations this
// call made are undone, the old file stays on and the failure is thrown.
void moveActivation(const QString& from, const QStringList& toFiles, Scope scope);
void moveActivation(const QString& from, const QString& to, Scope scope);

// Whether every PostScript name of `file` is currently served by `servedBy`
// (or by its repaired copy). Never fails: a file without names is not active.
bool isActive(const QString& file, const QString& servedBy);

// The PostScript names of the file's faces, in face order; empty when the file
// cannot be read. A face without a name has no entry.
QStringList postScriptNames(const QString& file);

// One entry per face of the file, in face order: its PostScript name, or the
// empty text for a face that has none. For checks that must see such a face.
QStringList faceNames(const QString& file);

} // namespace Activation
