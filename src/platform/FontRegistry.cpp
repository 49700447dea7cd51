#include "platform/FontRegistry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace FontRegistry {
namespace {

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;
using ObjectSet = std::unique_ptr<FcObjectSet, ObjectSetDeleter>;
using FontSet = std::unique_ptr<FcFontSet, FontSetDeleter>;

// Everything fontconfig keeps per process, guarded by one lock.
struct State {
    std::mutex lock;
    // Our own links changed since fontconfig last read its folders.
    bool stale = false;
    // Files registered for this process, in the order they were added.
    QStringList processFiles;
    // The configuration that holds those files (referenced, so the pointer
    // stays unique until we let it go).
    FcConfig* appFontsIn = nullptr;
};

State& state() {
    static State s;
    return s;
}

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

QString fromFc(const FcChar8* text) {
    return QString::fromUtf8(reinterpret_cast<const char*>(text));
}

QString envFolder(const char* name, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
        return QDir::cleanPath(value);
    }
    if (fallbackUnderHome.isEmpty()) {
        return {};
    }
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackUnderHome);
}

QString dataHome() { return envFolder("XDG_DATA_HOME", QStringLiteral(".local/share")); }
QString configHome() { return envFolder("XDG_CONFIG_HOME", QStringLiteral(".config")); }
QString runtimeDir() { return envFolder("XDG_RUNTIME_DIR", QString()); }

QString absolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

Result failed(const QString& sentence) { return {Status::failed, sentence}; }

std::optional<QString> readLink(const QString& link) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(encoded(link).toStdString(), ec);
    if (ec) {
        return std::nullopt;
    }
    return QFile::decodeName(QByteArray::fromStdString(target.string()));
}

bool exists(const QString& path) {
    struct stat info {};
    return ::lstat(encoded(path).constData(), &info) == 0;
}

// Brings the in-process configuration up to date and returns it: rebuilt when
// our own links changed (fontconfig only notices changes a second apart),
// otherwise checked against the files on disk. A rebuilt configuration has
// lost this process's fonts, so they are added again.
FcConfig* currentConfig(State& s) {
    if (s.stale) {
        FcInitReinitialize();
        s.stale = false;
    } else {
        FcConfigUptoDate(nullptr);
    }
    FcConfig* config = FcConfigGetCurrent();
    if (config != s.appFontsIn) {
        if (s.appFontsIn) {
            FcConfigDestroy(s.appFontsIn);
        }
        s.appFontsIn = config ? FcConfigReference(config) : nullptr;
        for (const QString& file : std::as_const(s.processFiles)) {
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(encoded(file).constData()));
        }
    }
    return config;
}

// Checks that the file is there, readable and a font fontconfig can read.
std::optional<QString> unusable(const QString& path) {
    if (!exists(path) || !QFileInfo(path).exists()) {
        return QStringLiteral("The file does not exist.");
    }
    if (QFileInfo(path).isDir()) {
        return QStringLiteral("The item is a folder, not a font file.");
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("The file cannot be read.");
    }
    file.close();
    FontSet faces(FcFontSetCreate());
    int count = 0;
    if (!faces ||
        FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(encoded(path).constData()),
                           static_cast<unsigned int>(-1), nullptr, &count, faces.get()) == 0) {
        return QStringLiteral("The file is not a font the font engine can read.");
    }
    return std::nullopt;
}

QByteArray sessionConfigText(const QString& folder) {
    return QStringLiteral("<?xml version=\"1.0\"?>\n"
                          "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                          "<!-- Written by Kestova: fonts it turns on until you log out. -->\n"
                          "<fontconfig>\n"
                          "  <dir>%1</dir>\n"
                          "</fontconfig>\n")
        .arg(folder.toHtmlEscaped())
        .toUtf8();
}

// Writes our conf.d file when it is missing or names another folder.
std::optional<QString> ensureSessionConfig(const QString& folder) {
    const QString path = sessionConfigFile();
    const QByteArray text = sessionConfigText(folder);
    {
        QFile current(path);
        if (current.open(QIODevice::ReadOnly) && current.readAll() == text) {
            return std::nullopt;
        }
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        return QStringLiteral("The font configuration %1 could not be written.").arg(path);
    }
    return std::nullopt;
}

Result registerLink(State& s, const QString& path, Scope scope) {
    const std::optional<QString> folder = linkFolder(scope);
    if (!folder) {
        return failed(QStringLiteral("There is no login-session folder to register the font in."));
    }
    if (auto problem = unusable(path)) {
        return failed(*problem);
    }
    const QString link = *folder + QLatin1Char('/') + linkName(path);
    if (readLink(link) == path) {
        return {Status::alreadyRegistered, std::nullopt};
    }
    if (scope == Scope::session) {
        if (auto problem = ensureSessionConfig(*folder)) {
            return failed(*problem);
        }
    }
    if (!QDir().mkpath(*folder)) {
        return failed(QStringLiteral("The folder %1 could not be created.").arg(*folder));
    }
    // Made under a temporary name and moved into place, so a stale link of
    // the same name is replaced in one step.
    const QString temporary = link + QStringLiteral(".tmp-%1").arg(::getpid());
    ::unlink(encoded(temporary).constData());
    if (::symlink(encoded(path).constData(), encoded(temporary).constData()) != 0 ||
        ::rename(encoded(temporary).constData(), encoded(link).constData()) != 0) {
        const int code = errno;
        ::unlink(encoded(temporary).constData());
        return failed(QStringLiteral("The link in %1 could not be made: %2.")
                          .arg(*folder, systemError(code)));
    }
    s.stale = true;
    return {};
}

Result unregisterLink(State& s, const QString& path, Scope scope) {
    const std::optional<QString> folder = linkFolder(scope);
    if (!folder) {
        return {Status::notRegistered, std::nullopt};
    }
    const QString link = *folder + QLatin1Char('/') + linkName(path);
    if (readLink(link) != path) {
        return {Status::notRegistered, std::nullopt};
    }
    if (::unlink(encoded(link).constData()) != 0) {
        return failed(QStringLiteral("The link in %1 could not be removed: %2.")
                          .arg(*folder, systemError(errno)));
    }
    s.stale = true;
    return {};
}

Result registerInProcess(State& s, const QString& path) {
    if (auto problem = unusable(path)) {
        return failed(*problem);
    }
    if (s.processFiles.contains(path)) {
        return {Status::alreadyRegistered, std::nullopt};
    }
    FcConfig* config = currentConfig(s);
    if (!config ||
        !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(encoded(path).constData()))) {
        return failed(QStringLiteral("The font engine refused the file."));
    }
    s.processFiles.append(path);
    return {};
}

Result unregisterInProcess(State& s, const QString& path) {
    if (!s.processFiles.removeOne(path)) {
        return {Status::notRegistered, std::nullopt};
    }
    // fontconfig cannot drop one application font: drop them all and add the
    // others back.
    FcConfig* config = currentConfig(s);
    FcConfigAppFontClear(config);
    for (const QString& file : std::as_const(s.processFiles)) {
        FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(encoded(file).constData()));
    }
    return {};
}

} // namespace

std::optional<QString> linkFolder(Scope scope) {
    switch (scope) {
    case Scope::persistent:
        return dataHome() + QStringLiteral("/fonts/Kestova");
    case Scope::session: {
        const QString runtime = runtimeDir();
        if (runtime.isEmpty()) {
            return std::nullopt;
        }
        return runtime + QStringLiteral("/kestova/fonts");
    }
    case Scope::process:
        return std::nullopt;
    }
    return std::nullopt;
}

QString sessionConfigFile() {
    return configHome() + QStringLiteral("/fontconfig/conf.d/50-kestova-session.conf");
}

QString linkName(const QString& path) {
    const QByteArray digest =
        QCryptographicHash::hash(absolute(path).toUtf8(), QCryptographicHash::Sha256);
    QString name = QString::fromLatin1(digest.left(12).toHex());
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (!suffix.isEmpty()) {
        name += QLatin1Char('.') + suffix;
    }
    return name;
}

Result registerFile(const QString& path, Scope scope) {
    State& s = state();
    const std::lock_guard guard(s.lock);
    const QString file = absolute(path);
    return scope == Scope::process ? registerInProcess(s, file) : registerLink(s, file, scope);
}

Result unregisterFile(const QString& path, Scope scope) {
    State& s = state();
    const std::lock_guard guard(s.lock);
    const QString file = absolute(path);
    return scope == Scope::process ? unregisterInProcess(s, file) : unregisterLink(s, file, scope);
}

bool isRegistered(const QString& path, Scope scope) {
    State& s = state();
    const std::lock_guard guard(s.lock);
    const QString file = absolute(path);
    if (scope == Scope::process) {
        return s.processFiles.contains(file);
    }
    const std::optional<QString> folder = linkFolder(scope);
    return folder && readLink(*folder + QLatin1Char('/') + linkName(file)) == file;
}

QSet<QString> availablePostScriptNames() {
    State& s = state();
    const std::lock_guard guard(s.lock);
    FcConfig* config = currentConfig(s);
    QSet<QString> names;
    Pattern pattern(FcPatternCreate());
    ObjectSet objects(FcObjectSetBuild(FC_POSTSCRIPT_NAME, static_cast<char*>(nullptr)));
    if (!config || !pattern || !objects) {
        return names;
    }
    FontSet fonts(FcFontList(config, pattern.get(), objects.get()));
    if (!fonts) {
        return names;
    }
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_POSTSCRIPT_NAME, 0, &name) == FcResultMatch &&
            name) {
            names.insert(fromFc(name));
        }
    }
    return names;
}

std::optional<QString> fileServing(const QString& postScriptName) {
    State& s = state();
    const std::lock_guard guard(s.lock);
    FcConfig* config = currentConfig(s);
    if (!config) {
        return std::nullopt;
    }
    // fontconfig's matcher weighs family, style and language above the
    // PostScript name, so asking it for a name gives the default sans font.
    // Take the first font of that exact name in the order the matcher breaks
    // ties: the system's fonts, then this process's.
    const QByteArray wanted = postScriptName.toUtf8();
    for (FcSetName which : {FcSetSystem, FcSetApplication}) {
        const FcFontSet* fonts = FcConfigGetFonts(config, which);
        for (int i = 0; fonts && i < fonts->nfont; ++i) {
            FcChar8* name = nullptr;
            FcChar8* file = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_POSTSCRIPT_NAME, 0, &name) != FcResultMatch ||
                !name || wanted != reinterpret_cast<const char*>(name) ||
                FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) {
                continue;
            }
            const QString path = QFile::decodeName(reinterpret_cast<const char*>(file));
            const QString parent = QFileInfo(path).absolutePath();
            for (Scope scope : {Scope::persistent, Scope::session}) {
                if (linkFolder(scope) == parent) {
                    if (auto target = readLink(path)) {
                        return *target;
                    }
                }
            }
            return path;
        }
    }
    return std::nullopt;
}

} // namespace FontRegistry
