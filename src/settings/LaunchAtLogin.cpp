/*
 * Switches starting at login on and off by writing or deleting one desktop entry, and tells the
 * current state by reading that entry back. state parses the file through readEntry, and set asks
 * state first, so a request that would change nothing writes and removes nothing. When the entry
 * is written, the path of the running executable goes through quoteExecArgument into entryText,
 * and the bytes go to AtomicFile::save.
 */
#include "settings/LaunchAtLogin.h"

#include "kestova/config.h"
#include "platform/AtomicFile.h"
#include "platform/Failure.h"
#include "platform/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace LaunchAtLogin {

namespace {

QString autostartFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

// The value of a key in the [Desktop Entry] group; none when the file is not
// a desktop entry or lacks the key. Nothing else of the format matters here.
struct Entry {
    bool isDesktopEntry = false;
    QString hidden;
    QString autostartEnabled;
};

// Goes line by line and takes keys only while inside the [Desktop Entry] group. An unreadable file
// gives the default Entry, which counts as no desktop entry. When a key comes twice, the later
// value wins. Key and value part at the first equals sign and are trimmed, so "Hidden = true"
// gives "true".
Entry readEntry(const QString& path) {
    Entry entry;
    // The user's autostart folder may hold anything under our name.
    const std::optional<QByteArray> bytes = RegularFile::read(path, std::int64_t{1} << 20);
    if (!bytes) {
        return entry;
    }
    bool inGroup = false;
    for (const QByteArray& raw : bytes->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Another header ends the group, so a Hidden key under it has no effect, while
            // isDesktopEntry stays true once it is set.
            inGroup = line == QStringLiteral("[Desktop Entry]");
            entry.isDesktopEntry = entry.isDesktopEntry || inGroup;
            continue;
        }
        if (!inGroup) {
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QStringLiteral("Hidden")) {
            entry.hidden = value;
        } else if (key == QStringLiteral("X-GNOME-Autostart-enabled")) {
            entry.autostartEnabled = value;
        }
    }
    return entry;
}

} // namespace

QString entryPath() {
    return autostartFolder() + QStringLiteral("/" KESTOVA_APP_ID ".desktop");
}

// An absent key leaves its field empty, which equals neither "true" nor "false", so it does not
// switch the entry off. The comparison is case sensitive.
State state() {
    const Entry entry = readEntry(entryPath());
    if (!entry.isDesktopEntry || entry.hidden == QStringLiteral("true") ||
        entry.autostartEnabled == QStringLiteral("false")) {
        return State::off;
    }
    return State::on;
}

bool isOn() {
    const State current = state();
    return current == State::on || current == State::needsApproval;
}

QString executable() {
    return QCoreApplication::applicationFilePath();
}

// The order of the two passes matters, as the second must also double the backslashes the first
// put in: a$b becomes a\$b and then a\\$b, and a single backslash ends as four.
QString quoteExecArgument(const QString& argument) {
    // Inside double quotes, ", `, $ and \ take a backslash; % is doubled so
    // it is no field code. The string escapes of the file come on top: every
    // backslash is doubled again, and line breaks and tabs are written as
    // escapes.
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        } else if (c == QLatin1Char('%')) {
            quoted += QLatin1Char('%');
        }
        quoted += c;
    }
    QString escaped;
    for (const QChar c : quoted) {
        if (c == QLatin1Char('\\')) {
            escaped += QStringLiteral("\\\\");
        } else if (c == QLatin1Char('\n')) {
            escaped += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\t')) {
            escaped += QStringLiteral("\\t");
        } else if (c == QLatin1Char('\r')) {
            escaped += QStringLiteral("\\r");
        } else {
            escaped += c;
        }
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// arg does not look again at the text it inserts, so percent signs in the path stay as
// quoteExecArgument doubled them.
QByteArray entryText(const QString& program) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=" KESTOVA_PRODUCT_NAME "\n"
                          "Exec=%1\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quoteExecArgument(program))
        .toUtf8();
}

void set(bool on) {
    const QString path = entryPath();
    if (on) {
        if (state() == State::on) {
            return;
        }
        const QString folder = autostartFolder();
        if (!QDir().mkpath(folder)) {
            throw Failure(QStringLiteral("The folder %1 could not be made.").arg(QDir::toNativeSeparators(folder)));
        }
        if (const std::optional<QString> error = AtomicFile::save(path, entryText(executable()))) {
            // Passing both values to one arg call fills both places in a single pass, so a "%2" in
            // the folder's name is not taken for a place.
            throw Failure(QStringLiteral("The autostart entry could not be saved in %1 (%2).")
                              .arg(QDir::toNativeSeparators(folder), *error));
        }
        return;
    }
    // A file that reads as off, such as a hidden entry, is left on disk.
    if (state() == State::off) {
        return;
    }
    QFile file(path);
    if (!file.remove()) {
        throw Failure(QStringLiteral("The autostart entry %1 could not be removed (%2).")
                          .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

QString failureText(const QString& description) {
    return QStringLiteral("The system would not change the login item: ") + description;
}

} // namespace LaunchAtLogin
