#include "platform/FontRegistry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <cerrno>
#include <system_error>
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
    // Files registered for this process, in the order they were added, each
    // with its owner.
    QList<std::pair<QString, QString>> processFiles;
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

QString systemError(int code) {
    return QString::fromStdString(std::generic_category().message(code));
}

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

void addProcessFonts(const State& s, FcConfig* config) {
    for (const auto& [owner, file] : s.processFiles) {
        FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(encoded(file).constData()));
    }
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
        addProcessFonts(s, config);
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

std::optional<QString> linkOf(const QString& owner, Scope scope) {
    const std::optional<QString> folder = linkFolder(scope);
    if (!folder) {
        return std::nullopt;
    }
    // A stand-in keeps its owner's extension, so the link is almost always
    // found by name; otherwise look for the owner's digest with any extension.
    const QString likely = *folder + QLatin1Char('/') + linkName(owner, owner);
    if (exists(likely)) {
        return likely;
    }
    const QString digest = linkName(owner, QString());
    const QStringList entries = QDir(*folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                                        QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry == digest || entry.startsWith(digest + QLatin1Char('.'))) {
            return *folder + QLatin1Char('/') + entry;
        }
    }
    return std::nullopt;
}

Result registerLink(State& s, const QString& file, const QString& owner, Scope scope) {
    const std::optional<QString> folder = linkFolder(scope);
    if (!folder) {
        return failed(QStringLiteral("There is no login-session folder to register the font in."));
    }
    if (auto problem = unusable(file)) {
        return failed(*problem);
    }
    const QString link = *folder + QLatin1Char('/') + linkName(owner, file);
    const std::optional<QString> old = linkOf(owner, scope);
    if (old == link && readLink(link) == file) {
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
    // Made under a temporary name and moved into place, so the link that
    // registered an older stand-in is replaced in one step. The temporary
    // name is hidden: fontconfig skips hidden entries, should one be left.
    const QString temporary = *folder + QStringLiteral("/.%1.tmp-%2").arg(linkName(owner, file)).arg(::getpid());
    ::unlink(encoded(temporary).constData());
    if (::symlink(encoded(file).constData(), encoded(temporary).constData()) != 0 ||
        ::rename(encoded(temporary).constData(), encoded(link).constData()) != 0) {
        const int code = errno;
        ::unlink(encoded(temporary).constData());
        return failed(QStringLiteral("The link in %1 could not be made: %2.")
                          .arg(*folder, systemError(code)));
    }
    if (old && *old != link) {
        ::unlink(encoded(*old).constData());
    }
    s.stale = true;
    return {};
}

Result unregisterLink(State& s, const QString& owner, Scope scope) {
    const std::optional<QString> link = linkOf(owner, scope);
    if (!link) {
        return {Status::notRegistered, std::nullopt};
    }
    if (::unlink(encoded(*link).constData()) != 0) {
        return failed(QStringLiteral("The link in %1 could not be removed: %2.")
                          .arg(QFileInfo(*link).absolutePath(), systemError(errno)));
    }
    s.stale = true;
    return {};
}

qsizetype processIndex(const State& s, const QString& owner) {
    for (qsizetype i = 0; i < s.processFiles.size(); ++i) {
        if (s.processFiles[i].first == owner) {
            return i;
        }
    }
    return -1;
}

Result registerInProcess(State& s, const QString& file, const QString& owner) {
    if (auto problem = unusable(file)) {
        return failed(*problem);
    }
    const qsizetype index = processIndex(s, owner);
    if (index >= 0 && s.processFiles[index].second == file) {
        return {Status::alreadyRegistered, std::nullopt};
    }
    FcConfig* config = currentConfig(s);
    if (!config) {
        return failed(QStringLiteral("The font engine refused the file."));
    }
    if (index >= 0) {
        // Another stand-in of the same owner: replace it.
        s.processFiles.removeAt(index);
        FcConfigAppFontClear(config);
        addProcessFonts(s, config);
    }
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(encoded(file).constData()))) {
        return failed(QStringLiteral("The font engine refused the file."));
    }
    s.processFiles.append({owner, file});
    return {};
}

Result unregisterInProcess(State& s, const QString& owner) {
    const qsizetype index = processIndex(s, owner);
    if (index < 0) {
        return {Status::notRegistered, std::nullopt};
    }
    s.processFiles.removeAt(index);
    // fontconfig cannot drop one application font: drop them all and add the
    // others back.
    FcConfig* config = currentConfig(s);
    FcConfigAppFontClear(config);
    addProcessFonts(s, config);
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

std::optional<QString> prepareSession() {
    const std::optional<QString> folder = linkFolder(Scope::session);
    if (!folder) {
        return std::nullopt; // no login-session folder: no session scope either
    }
    State& s = state();
    const std::lock_guard guard(s.lock);
    if (!QDir().mkpath(*folder)) {
        return QStringLiteral("The folder %1 could not be created.").arg(*folder);
    }
    const bool had = QFileInfo::exists(sessionConfigFile());
    std::optional<QString> problem = ensureSessionConfig(*folder);
    if (!had && !problem) {
        s.stale = true; // this process reads the new file too
    }
    return problem;
}

QString linkName(const QString& owner, const QString& file) {
    const QByteArray digest =
        QCryptographicHash::hash(absolute(owner).toUtf8(), QCryptographicHash::Sha256);
    QString name = QString::fromLatin1(digest.left(12).toHex());
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (!suffix.isEmpty()) {
        name += QLatin1Char('.') + suffix;
    }
    return name;
}

Result registerFile(const QString& file, Scope scope, const QString& owner) {
    State& s = state();
    const std::lock_guard guard(s.lock);
    const QString path = absolute(file);
    const QString key = owner.isEmpty() ? path : absolute(owner);
    return scope == Scope::process ? registerInProcess(s, path, key) : registerLink(s, path, key, scope);
}

Result unregisterFile(const QString& owner, Scope scope) {
    State& s = state();
    const std::lock_guard guard(s.lock);
    const QString key = absolute(owner);
    return scope == Scope::process ? unregisterInProcess(s, key) : unregisterLink(s, key, scope);
}

std::optional<QString> registeredFile(const QString& owner, Scope scope) {
    State& s = state();
    const std::lock_guard guard(s.lock);
    const QString key = absolute(owner);
    if (scope == Scope::process) {
        const qsizetype index = processIndex(s, key);
        return index >= 0 ? std::optional<QString>(s.processFiles[index].second) : std::nullopt;
    }
    const std::optional<QString> link = linkOf(key, scope);
    return link ? readLink(*link) : std::nullopt;
}

QStringList postScriptNamesIn(const QString& file) {
    QStringList names;
    FontSet faces(FcFontSetCreate());
    int count = 0;
    if (!faces) {
        return names;
    }
    FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(encoded(absolute(file)).constData()),
                       static_cast<unsigned int>(-1), nullptr, &count, faces.get());
    for (int i = 0; i < faces->nfont; ++i) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(faces->fonts[i], FC_POSTSCRIPT_NAME, 0, &name) == FcResultMatch &&
            name) {
            names.append(fromFc(name));
        }
    }
    return names;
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
