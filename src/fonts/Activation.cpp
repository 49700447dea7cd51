#include "fonts/Activation.h"

#include <QFileInfo>

namespace Activation {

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

} // namespace Activation
