#include "fonts/Activation.h"

#include "fonts/FontRepair.h"
#include "platform/FontFace.h"
#include "platform/FontRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace Activation {
FontRegistry::Scope registryScope(Scope scope) {
    switch (scope) {
    case Scope::persistent:
        return FontRegistry::Scope::persistent;
    case Scope::session:
        return FontRegistry::Scope::session;
    case Scope::process:
        return FontRegistry::Scope::process;
    }
    return FontRegistry::Scope::process;
}

namespace {

const QString turnOnAction = QStringLiteral("turn on");
const QString turnOffAction = QStringLiteral("turn off");

// The path with the links of its folder resolved; a link in the last
// component itself is kept, since that is the name the file was given.
QString canonicalPath(const QString& path) {
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) {
        return info.absoluteFilePath();
    }
    return QDir::cleanPath(folder + QLatin1Char('/') + info.fileName());
}

} // namespace

QString toString(Scope scope) {
    switch (scope) {
    case Scope::persistent:
        return QStringLiteral("persistent");
    case Scope::session:
        return QStringLiteral("session");
    case Scope::process:
        return QStringLiteral("process");
    }
    return {};
}

std::optional<Scope> scopeFromString(const QString& text) {
    for (Scope scope : {Scope::persistent, Scope::session, Scope::process}) {
        if (text == toString(scope)) {
            return scope;
        }
    }
    return std::nullopt;
}

QString failureText(const std::optional<QString>& error, const QString& action,
                    const QString& url) {
    return QStringLiteral("Could not %1 %2: %3")
        .arg(action, QFileInfo(url).fileName(),
             error ? *error : QStringLiteral("unknown error"));
}

void turnOn(const QString& file, Scope scope) {
    const QString url = FontRepair::usableURL(file);
    // Registered as the file's own registration, so that turning it off finds
    // it even when the repaired copy has been renamed since.
    const FontRegistry::Result result = FontRegistry::registerFile(url, registryScope(scope), file);
    if (!result.succeeded()) {
        throw Failure(failureText(result.error, turnOnAction, url));
    }
}

void turnOff(const QString& file, Scope scope) {
    // Whatever was registered for the file goes, even when its repaired copy
    // has a new name now because the file changed after it was turned on.
    const std::optional<QString> registered = FontRegistry::registeredFile(file, registryScope(scope));
    const FontRegistry::Result result = FontRegistry::unregisterFile(file, registryScope(scope));
    if (!result.succeeded()) {
        throw Failure(failureText(result.error, turnOffAction,
                                  registered ? *registered : FontRepair::usableURL(file)));
    }
}

void moveActivation(const QString& from, const QStringList& toFiles, Scope scope) {
    const FontRegistry::Scope where = registryScope(scope);
    QStringList registeredHere;
    for (const QString& file : toFiles) {
        const QString url = FontRepair::usableURL(file);
        const FontRegistry::Result result = FontRegistry::registerFile(url, where, file);
        if (result.status == FontRegistry::Status::done) {
            registeredHere.append(file);
        } else if (result.status == FontRegistry::Status::failed) {
            // Undo only what this hand-over did; a file that was on before
            // stays on, and so does the old file.
            Failure failure(failureText(result.error, turnOnAction, url));
            for (const QString& done : std::as_const(registeredHere)) {
                FontRegistry::unregisterFile(done, where);
            }
            throw failure;
        }
    }
    try {
        turnOff(from, scope);
    } catch (const Failure&) {
        // The new files serve the font; an old registration that lingers
        // does no harm.
    }
}

void moveActivation(const QString& from, const QString& to, Scope scope) {
    moveActivation(from, QStringList{to}, scope);
}

bool isActive(const QString& file, const QString& servedBy) {
    if (postScriptNames(file).isEmpty()) {
        return false;
    }
    // Asked by the names fontconfig gives the file's fonts, which are the
    // names it serves them under (named instances of a variable font are
    // named after their coordinates there).
    const QStringList names = FontRegistry::postScriptNamesIn(FontRepair::usableURL(file));
    if (names.isEmpty()) {
        return false;
    }
    const QSet<QString> accepted{canonicalPath(servedBy),
                                 canonicalPath(FontRepair::usableURL(servedBy))};
    for (const QString& name : names) {
        const std::optional<QString> serving = FontRegistry::fileServing(name);
        if (!serving || !accepted.contains(canonicalPath(*serving))) {
            return false;
        }
    }
    return true;
}

QStringList faceNames(const QString& file) {
    QStringList names;
    for (const FontFace::Entry& entry : FontFace::faceList(FontRepair::usableURL(file))) {
        // FreeType gives no name as the empty text.
        names.append(entry.names.postScriptName);
    }
    return names;
}

QStringList postScriptNames(const QString& file) {
    QStringList names = faceNames(file);
    names.removeAll(QString());
    return names;
}

} // namespace Activation
