/*
 * Gives a test a throwaway home and the file helpers it needs there. IsolatedTest::SetUp builds a
 * TestHome, which creates the folders, writes a fonts.conf and redirects the environment through
 * set; TearDown destroys it, which puts the environment back and deletes the folder. The
 * environment belongs to the whole process, so two TestHome objects alive at once would have to go
 * in reverse order of creation. fixture, writeFile and fcList report trouble as a non-fatal
 * failure, so the calling test goes on.
 */
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fontconfig/fontconfig.h>

#include <cstdlib>

namespace testsupport {
namespace {

// Reads only the temporary user folders, plus the conf.d files the program
// writes into the temporary configuration folder.
constexpr const char* fontsConf = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir prefix="xdg">fonts</dir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <include ignore_missing="yes" prefix="xdg">fontconfig/conf.d</include>
</fontconfig>
)";

} // namespace

TestHome::TestHome() : dir_(QDir::tempPath() + QStringLiteral("/kestova-test-XXXXXX")) {
    if (!dir_.isValid()) {
        ADD_FAILURE() << "cannot create a temporary home";
        return;
    }
    for (const QString& sub : {home(), dataHome(), configHome(), cacheHome(), runtimeDir(),
                               userFontsDir(), path(QStringLiteral("xdg-data-dirs"))}) {
        // None of the calls in the list creates the folder it names; path makes only the parents.
        QDir().mkpath(sub);
    }
    // The XDG base directory specification asks for mode 0700 on the runtime folder.
    QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner);
    writeFile(path(QStringLiteral("fonts.conf")), QByteArray(fontsConf));

    set("HOME", home());
    set("XDG_DATA_HOME", dataHome());
    set("XDG_CONFIG_HOME", configHome());
    set("XDG_CACHE_HOME", cacheHome());
    set("XDG_RUNTIME_DIR", runtimeDir());
    set("XDG_DATA_DIRS", path(QStringLiteral("xdg-data-dirs")));
    set("XDG_CONFIG_DIRS", path(QStringLiteral("xdg-config-dirs")));
    set("FONTCONFIG_FILE", path(QStringLiteral("fonts.conf")));
    set("FONTCONFIG_PATH", root());
}

// dir_ deletes the tree in its own destructor, which runs after this body, so the permissions are
// mended before the removal starts.
TestHome::~TestHome() {
    for (const auto& [name, value] : saved_) {
        // No value means the variable did not exist before. It is removed, since an empty variable
        // is not the same as an unset one.
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    // Make everything removable again, whatever a test did to permissions.
    const QString top = dir_.path();
    QStringList pending{top};
    while (!pending.isEmpty()) {
        const QString folder = pending.takeLast();
        // Permissions come before the listing, as a folder without read and execute rights cannot
        // be walked. Files need no change: deleting one takes write access to its folder, not to
        // the file.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        // NoSymLinks keeps the walk inside the temporary tree; following a link would change the
        // permissions of a folder elsewhere.
        const auto entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot |
                                                        QDir::Hidden | QDir::NoSymLinks);
        for (const QFileInfo& entry : entries) {
            pending.append(entry.absoluteFilePath());
        }
    }
}

void TestHome::set(const char* name, const QString& value) {
    // Only the first call for a name saves the old value. A second one would otherwise record the
    // temporary value, and the destructor would restore that.
    if (!saved_.count(name)) {
        const char* old = std::getenv(name);
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}

QString TestHome::root() const { return dir_.path(); }
QString TestHome::home() const { return dir_.filePath(QStringLiteral("home")); }
QString TestHome::dataHome() const { return dir_.filePath(QStringLiteral("home/.local/share")); }
QString TestHome::configHome() const { return dir_.filePath(QStringLiteral("home/.config")); }
QString TestHome::cacheHome() const { return dir_.filePath(QStringLiteral("home/.cache")); }
QString TestHome::runtimeDir() const { return dir_.filePath(QStringLiteral("run")); }
QString TestHome::userFontsDir() const { return dataHome() + QStringLiteral("/fonts"); }

// Creates the parents but not the last part: for "a/b.ttf" it makes the folder a and returns the
// full path of b.ttf.
QString TestHome::path(const QString& relative) const {
    const QString full = dir_.filePath(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    return full;
}

// home() dereferences home_, so a derived fixture with its own SetUp has to call this one first.
void IsolatedTest::SetUp() {
    home_.emplace();
    // fontconfig reads its configuration once per process. Drop the current
    // one, so this case's own is read where it is first used (after the case
    // has put its fonts in place), as in a process of its own.
    FcConfigSetCurrent(nullptr);
}
void IsolatedTest::TearDown() { home_.reset(); }

QString fixturesDir() { return QStringLiteral(KESTOVA_FIXTURES_DIR); }

QString fixture(const QString& name) {
    const QString full = QDir(fixturesDir()).filePath(name);
    if (!QFileInfo::exists(full)) {
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    }
    return full;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Comparing the count catches a short write as well as an error, which gives -1.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
    }
}

// A file that cannot be opened gives the same empty array as an empty file, and records no
// failure.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

QStringList fcList() {
    QProcess process;
    // The child inherits this process's environment, including what TestHome has set. The doubled
    // backslash hands fc-list a backslash and an n, which it turns into a line break itself.
    process.start(QStringLiteral("fc-list"), {QStringLiteral("--format=%{postscriptname}\\n")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << "fc-list did not run";
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace testsupport
