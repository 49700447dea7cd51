#include "platform/FontRegistry.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QXmlStreamReader>

#include "platform/FontconfigHandles.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <filesystem>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace FontRegistry {
namespace {

using Fontconfig::FontSet;
using Fontconfig::ObjectSet;
using Fontconfig::Pattern;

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
    Fontconfig::Config appFontsIn;
    // The variables that locate fontconfig's configuration when it was read.
    QByteArray environment;
    // Our conf.d file as this process last wrote or saw it, by its path;
    // nothing when the file was never looked at.
    std::optional<std::pair<QString, QByteArray>> rulesSeen;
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
    // The configuration was read in another environment (a home of its
    // own): read it again.
    QByteArray environment;
    for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        environment += qgetenv(name) + '\0';
    }
    if (environment != s.environment) {
        s.environment = environment;
        s.stale = true;
    }
    if (s.stale) {
        FcInitReinitialize();
        s.stale = false;
    } else {
        FcConfigUptoDate(nullptr);
    }
    // Taken with its reference in one step: between fetching the current
    // configuration and referencing it, another thread could replace it and
    // free it.
    Fontconfig::Config current(FcConfigReference(nullptr));
    if (current != s.appFontsIn) {
        s.appFontsIn = std::move(current);
        addProcessFonts(s, s.appFontsIn.get());
    }
    return s.appFontsIn.get();
}

// Checks that the file is there, readable and a font fontconfig can read.
std::optional<QString> unusable(const QString& path) {
    if (!exists(path) || !QFileInfo(path).exists()) {
        return QStringLiteral("The file does not exist.");
    }
    if (QFileInfo(path).isDir()) {
        return QStringLiteral("The item is a folder, not a font file.");
    }
    const RegularFile file = RegularFile::open(path);
    if (file.outcome() == RegularFile::Outcome::notRegular) {
        return QStringLiteral("The item is not a regular file, so it is not a font file.");
    }
    if (!file.isOpen()) {
        return QStringLiteral("The file cannot be read.");
    }
    FontSet faces(FcFontSetCreate());
    int count = 0;
    if (!faces ||
        FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(encoded(path).constData()),
                           static_cast<unsigned int>(-1), nullptr, &count, faces.get()) == 0) {
        return QStringLiteral("The file is not a font the font engine can read.");
    }
    return std::nullopt;
}

QString withSlash(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// What our conf.d file says: the session folder it adds to fontconfig's
// folders, and the files it hides from fontconfig.
struct OwnConfig {
    std::optional<QString> sessionFolder;
    QStringList rejected;
};

// Far more than our conf.d file holds with every face of a library off.
constexpr std::int64_t configLimit = std::int64_t{64} << 20;

QByteArray configText(const OwnConfig& config) {
    QString text = QStringLiteral("<?xml version=\"1.0\"?>\n"
                                  "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                  "<!-- Written by Kestova: fonts it turns on until you log out"
                                  " and fonts it turned off. -->\n"
                                  "<fontconfig>\n");
    if (config.sessionFolder) {
        text += QStringLiteral("  <dir>%1</dir>\n").arg(config.sessionFolder->toHtmlEscaped());
    }
    if (!config.rejected.isEmpty()) {
        text += QStringLiteral("  <selectfont>\n    <rejectfont>\n");
        for (const QString& file : config.rejected) {
            text += QStringLiteral("      <glob>%1</glob>\n").arg(file.toHtmlEscaped());
        }
        text += QStringLiteral("    </rejectfont>\n  </selectfont>\n");
    }
    text += QStringLiteral("</fontconfig>\n");
    return text.toUtf8();
}

// Our conf.d file as it stands; an empty one when there is none, nothing
// when it cannot be read (it is then left alone rather than overwritten).
std::optional<OwnConfig> readOwnConfig() {
    if (!QFileInfo::exists(sessionConfigFile())) {
        return OwnConfig{};
    }
    const std::optional<QByteArray> bytes = RegularFile::read(sessionConfigFile(), configLimit);
    if (!bytes) {
        return std::nullopt;
    }
    OwnConfig config;
    QXmlStreamReader xml(*bytes);
    int inReject = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("rejectfont")) {
                ++inReject;
            } else if (xml.name() == QLatin1String("dir") && inReject == 0) {
                config.sessionFolder = xml.readElementText();
            } else if (xml.name() == QLatin1String("glob") && inReject > 0) {
                config.rejected.append(xml.readElementText());
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("rejectfont")) {
            --inReject;
        }
    }
    if (xml.hasError()) {
        return std::nullopt;
    }
    return config;
}

QString unreadableConfig() {
    return QStringLiteral("The font configuration %1 could not be read.").arg(sessionConfigFile());
}

// Writes our conf.d file when its text changes; the sentence of what failed.
// The session folder is named in every file written, also when the file was
// deleted or edited by hand since: without it, fonts on until quit vanish
// from programs started later.
std::optional<QString> writeOwnConfig(OwnConfig config) {
    if (const std::optional<QString> session = linkFolder(Scope::session)) {
        config.sessionFolder = *session;
    }
    const QString path = sessionConfigFile();
    const QByteArray text = configText(config);
    {
        if (RegularFile::read(path, configLimit) == text) {
            state().rulesSeen.emplace(path, text);
            return std::nullopt;
        }
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (AtomicFile::save(path, text)) {
        return QStringLiteral("The font configuration %1 could not be written.").arg(path);
    }
    state().rulesSeen.emplace(path, text);
    return std::nullopt;
}

// Writes our conf.d file when it is missing or names another folder; the
// rules it holds stay.
std::optional<QString> ensureSessionConfig(const QString& folder) {
    std::optional<OwnConfig> config = readOwnConfig();
    if (!config) {
        return unreadableConfig();
    }
    config->sessionFolder = folder;
    return writeOwnConfig(*config);
}

// The path with the links of its folder resolved; a link in the last
// component is kept, since fontconfig lists the file under that name.
QString folderResolved(const QString& path) {
    const QFileInfo info(absolute(path));
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : withSlash(folder) + info.fileName();
}

// The folders fontconfig reads fonts from, the folders inside them included.
QStringList configuredFolders(FcConfig* config) {
    QStringList folders;
    FcStrList* list = config ? FcConfigGetFontDirs(config) : nullptr;
    if (!list) {
        return folders;
    }
    while (const FcChar8* dir = FcStrListNext(list)) {
        folders.append(QDir::cleanPath(QFile::decodeName(reinterpret_cast<const char*>(dir))));
    }
    FcStrListDone(list);
    return folders;
}

// The paths under which fontconfig finds the file by itself: one for each of
// its font folders that the file lies in, written the way fontconfig writes
// it. Empty for a file in none of them, in one of our link folders, or behind
// a hidden folder or name (fontconfig skips those).
QStringList scannedPaths(FcConfig* config, const QString& file) {
    QStringList paths;
    const QString given = absolute(file);
    const QString real = folderResolved(file);
    QStringList ours;
    for (Scope scope : {Scope::persistent, Scope::session}) {
        if (const std::optional<QString> links = linkFolder(scope)) {
            ours.append(*links);
            const QString realLinks = QFileInfo(*links).canonicalFilePath();
            for (const QString& form : {*links, realLinks}) {
                if (!form.isEmpty() && (given.startsWith(withSlash(form)) || real.startsWith(withSlash(form)))) {
                    return {};
                }
            }
        }
    }
    for (const QString& folder : configuredFolders(config)) {
        if (ours.contains(folder)) {
            continue;
        }
        const QString realFolder = QFileInfo(folder).canonicalFilePath();
        QString relative;
        if (given.startsWith(withSlash(folder))) {
            relative = given.mid(withSlash(folder).size());
        } else if (!realFolder.isEmpty() && real.startsWith(withSlash(realFolder))) {
            relative = real.mid(withSlash(realFolder).size());
        } else {
            continue;
        }
        const QStringList steps = relative.split(QLatin1Char('/'));
        if (std::any_of(steps.begin(), steps.end(), [](const QString& step) {
                return step.isEmpty() || step.startsWith(QLatin1Char('.'));
            })) {
            continue;
        }
        const QString path = withSlash(folder) + relative;
        if (!paths.contains(path)) {
            paths.append(path);
        }
    }
    return paths;
}

// Whether a path can be written as a rule that matches that file alone:
// fontconfig's globs know no escape, so "*" and "?" would match other files,
// and control characters cannot be written in its configuration at all, nor
// can U+FFFE and U+FFFF (valid UTF-8 in a name, but no XML): one of them
// makes fontconfig, and this file's own reader, refuse the whole file.
bool exactInRule(const QString& path) {
    return std::none_of(path.begin(), path.end(), [](QChar c) {
        return c == QLatin1Char('*') || c == QLatin1Char('?') || c.unicode() < 0x20 || c.unicode() == 0x7F ||
               c.unicode() == 0xFFFE || c.unicode() == 0xFFFF;
    });
}

// Turns a file that fontconfig finds by itself on (no rule hides it) or off
// (rules hide it under every path fontconfig finds it by).
Result setRejected(State& s, const QStringList& paths, bool rejected) {
    std::optional<OwnConfig> config = readOwnConfig();
    if (!config) {
        return failed(unreadableConfig());
    }
    bool changed = false;
    for (const QString& path : paths) {
        const bool present = config->rejected.contains(path);
        if (rejected && !present) {
            if (!exactInRule(path)) {
                return failed(QStringLiteral("Its path holds a character that a font configuration rule cannot "
                                             "name exactly (* or ? or a control character). Rename the file, "
                                             "or move it out of %1.")
                                  .arg(QFileInfo(path).absolutePath()));
            }
            config->rejected.append(path);
            changed = true;
        } else if (!rejected && present) {
            config->rejected.removeAll(path);
            changed = true;
        }
    }
    if (!changed) {
        return {rejected ? Status::notRegistered : Status::alreadyRegistered, std::nullopt};
    }
    config->rejected.sort();
    if (auto problem = writeOwnConfig(*config)) {
        return failed(*problem);
    }
    s.stale = true;
    return {};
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
    // Fontconfig opens the path itself and would wait on a FIFO for good.
    if (!RegularFile::open(file).isOpen() ||
        !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(encoded(file).constData()))) {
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
    const std::optional<OwnConfig> before = readOwnConfig();
    const bool had = before && before->sessionFolder == *folder;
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
    if (scope == Scope::process) {
        return registerInProcess(s, path, key);
    }
    const QStringList scanned = scannedPaths(currentConfig(s), key);
    if (scanned.isEmpty()) {
        return registerLink(s, path, key, scope);
    }
    if (auto problem = unusable(path)) {
        return failed(*problem);
    }
    const Result shown = setRejected(s, scanned, false);
    if (!shown.succeeded() || path == key) {
        return shown;
    }
    // A stand-in (a repaired copy) is not where fontconfig looks: it is
    // linked as usual, beside the owner that is no longer hidden.
    const Result linked = registerLink(s, path, key, scope);
    if (!linked.succeeded()) {
        if (shown.status == Status::done) {
            setRejected(s, scanned, true); // back as it was
        }
        return linked;
    }
    return shown.status == Status::done || linked.status == Status::done ? Result{} : linked;
}

Result unregisterFile(const QString& owner, Scope scope) {
    State& s = state();
    const std::lock_guard guard(s.lock);
    const QString key = absolute(owner);
    if (scope == Scope::process) {
        return unregisterInProcess(s, key);
    }
    const QStringList scanned = scannedPaths(currentConfig(s), key);
    if (scanned.isEmpty()) {
        return unregisterLink(s, key, scope);
    }
    // The rule first: when it cannot be written, a stand-in's link stays
    // too, so the font is not half off.
    const Result hidden = setRejected(s, scanned, true);
    if (!hidden.succeeded()) {
        return hidden;
    }
    const Result unlinked = unregisterLink(s, key, scope);
    if (!unlinked.succeeded()) {
        return unlinked;
    }
    return hidden.status == Status::done || unlinked.status == Status::done ? Result{} : hidden;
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
    const std::optional<QString> linked = link ? readLink(*link) : std::nullopt;
    const QStringList scanned = scannedPaths(currentConfig(s), key);
    if (scanned.isEmpty()) {
        return linked;
    }
    const std::optional<OwnConfig> config = readOwnConfig();
    const bool hidden = !config || std::any_of(scanned.begin(), scanned.end(), [&](const QString& path) {
        return config->rejected.contains(path);
    });
    if (hidden) {
        return std::nullopt;
    }
    return linked ? linked : std::optional<QString>(key);
}

QStringList registeredFiles() {
    State& s = state();
    const std::lock_guard guard(s.lock);
    QStringList files;
    for (Scope scope : {Scope::persistent, Scope::session}) {
        const std::optional<QString> folder = linkFolder(scope);
        if (!folder) {
            continue;
        }
        // Hidden ones too: a link on its way into place.
        const QStringList entries =
            QDir(*folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            if (const std::optional<QString> target = readLink(*folder + QLatin1Char('/') + entry)) {
                files.append(QDir::isAbsolutePath(*target) ? *target : *folder + QLatin1Char('/') + *target);
            }
        }
    }
    for (const auto& [owner, file] : s.processFiles) {
        files.append(file);
    }
    return files;
}

bool isScanned(const QString& file) {
    State& s = state();
    const std::lock_guard guard(s.lock);
    return !scannedPaths(currentConfig(s), file).isEmpty();
}

bool overlapsScannedFolders(const QString& folder) {
    State& s = state();
    const std::lock_guard guard(s.lock);
    const QString given = withSlash(absolute(folder));
    const QString realForm = QFileInfo(folder).canonicalFilePath();
    const QString real = realForm.isEmpty() ? given : withSlash(realForm);
    QStringList ours;
    for (Scope scope : {Scope::persistent, Scope::session}) {
        if (const std::optional<QString> links = linkFolder(scope)) {
            ours.append(*links);
        }
    }
    for (const QString& scanned : configuredFolders(currentConfig(s))) {
        if (ours.contains(scanned)) {
            continue;
        }
        const QString realScanned = QFileInfo(scanned).canonicalFilePath();
        for (const QString& form : {withSlash(scanned), realScanned.isEmpty() ? QString() : withSlash(realScanned)}) {
            if (!form.isEmpty() && (given.startsWith(form) || form.startsWith(given) || real.startsWith(form) ||
                                    form.startsWith(real))) {
                return true;
            }
        }
    }
    return false;
}

RulesRemoved removeRulesUnder(const QString& folder, const QStringList& keptFolders) {
    State& s = state();
    const std::lock_guard guard(s.lock);
    std::optional<OwnConfig> config = readOwnConfig();
    if (!config) {
        return {0, unreadableConfig()};
    }
    // A rule names the file as fontconfig reaches it, which may be through
    // links the folder's own path does not take: both forms are compared.
    const auto forms = [](const QString& path) {
        QStringList result{withSlash(absolute(path))};
        const QString real = QFileInfo(path).canonicalFilePath();
        if (!real.isEmpty() && !result.contains(withSlash(real))) {
            result.append(withSlash(real));
        }
        return result;
    };
    const auto inside = [&](const QString& file, const QString& under) {
        const QStringList fileForms{absolute(file), folderResolved(file)};
        const QStringList folderForms = forms(under);
        return std::any_of(fileForms.begin(), fileForms.end(), [&](const QString& f) {
            return std::any_of(folderForms.begin(), folderForms.end(),
                               [&](const QString& prefix) { return f.startsWith(prefix); });
        });
    };
    QStringList kept;
    int removed = 0;
    for (const QString& file : config->rejected) {
        const bool stillOurs = std::any_of(keptFolders.begin(), keptFolders.end(),
                                           [&](const QString& keptFolder) { return inside(file, keptFolder); });
        if (inside(file, folder) && !stillOurs) {
            ++removed;
        } else {
            kept.append(file);
        }
    }
    if (removed == 0) {
        return {};
    }
    config->rejected = kept;
    if (std::optional<QString> problem = writeOwnConfig(*config)) {
        return {0, problem};
    }
    s.stale = true;
    return {removed, std::nullopt};
}

bool rulesChangedElsewhere() {
    State& s = state();
    const std::lock_guard guard(s.lock);
    const QString path = sessionConfigFile();
    // Written by us or by hand; whatever is not a regular file within the
    // limit reads as no rules.
    const QByteArray text = RegularFile::read(path, configLimit).value_or(QByteArray());
    // The first look (or one at another home's file) sets what later looks
    // compare with.
    const bool changed = s.rulesSeen && s.rulesSeen->first == path && s.rulesSeen->second != text;
    s.rulesSeen.emplace(path, text);
    if (changed) {
        s.stale = true; // this process reads the rules as they are now
    }
    return changed;
}

QStringList rejectedFiles() {
    State& s = state();
    const std::lock_guard guard(s.lock);
    const std::optional<OwnConfig> config = readOwnConfig();
    return config ? config->rejected : QStringList{};
}

QStringList postScriptNamesIn(const QString& file) {
    QStringList names;
    FontSet faces(FcFontSetCreate());
    int count = 0;
    // Fontconfig opens the path itself and would wait on a FIFO for good.
    if (!faces || !RegularFile::open(absolute(file)).isOpen()) {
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
