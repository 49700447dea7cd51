#include "fonts/FontReader.h"

#include "fonts/FontRepair.h"
#include "fonts/FontTraits.h"
#include "platform/FontFile.h"
#include "platform/FontRegistry.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QtEndian>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <openssl/evp.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <set>

namespace FontReader {

// The name's UTF-8 text with each byte that is no part of UTF-8 written as
// `escape` and two hexadecimal digits.
QString shownName(const QByteArray& raw, const QString& escape);

namespace {

// The largest file the index reads into memory whole; larger ones (big
// collections of CJK faces) are read in pieces.
constexpr std::int64_t wholeFileLimit = std::int64_t{16} << 20;

// SHA-256 of the file's bytes: of its bytes in memory when it was read
// whole, else fed to OpenSSL through one reused buffer per thread. Mapping
// each file instead does not scale: unmapping stalls every core running the
// process to flush its address translations.
QString hashOf(const FontFile& file) {
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                           &EVP_MD_CTX_free);
    if (sha256 == nullptr || !context || EVP_DigestInit_ex(context.get(), sha256, nullptr) != 1) {
        return {};
    }
    if (const std::optional<QByteArray>& whole = file.bytes()) {
        if (EVP_DigestUpdate(context.get(), whole->constData(), static_cast<std::size_t>(whole->size())) != 1) {
            return {};
        }
    } else {
        constexpr std::int64_t chunk = std::int64_t{1} << 18;
        thread_local std::vector<unsigned char> buffer(static_cast<std::size_t>(chunk));
        // No further than the size it was opened at: a file that keeps
        // growing is not read for ever.
        for (std::int64_t offset = 0; offset < file.size();) {
            const std::int64_t count =
                file.readInto(offset, buffer.data(), std::min(chunk, file.size() - offset));
            if (count < 0) {
                return {};
            }
            if (count == 0) {
                break;
            }
            if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(count)) != 1) {
                return {};
            }
            offset += count;
        }
    }
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) {
        return {};
    }
    return hexDigest(digest);
}

bool hasLetter(const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetter(c) || QChar::isMark(c)) {
            return true;
        }
    }
    return false;
}

// Empty, or only white space and invisible format characters (such as
// byte order marks): a name that would show as a blank.
bool showsNothing(const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        if (!QChar::isSpace(c) && QChar::category(c) != QChar::Other_Format) {
            return false;
        }
    }
    return true;
}

// Patterns are compiled once per thread: the parallel readers never share one.
const QRegularExpression& copyrightPattern() {
    thread_local const QRegularExpression pattern(
        QStringLiteral(R"(^\(c\)|copyright|\.com\b|https?://|www\.|for use only)"),
        QRegularExpression::CaseInsensitiveOption |
            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QString folderName(const QString& path) { return QFileInfo(QFileInfo(path).path()).fileName(); }

QString baseName(const QString& path) { return QFileInfo(path).completeBaseName(); }

int os2U16(const std::optional<QByteArray>& os2, qsizetype offset) {
    if (!os2 || os2->size() <= offset + 1) {
        return 0;
    }
    return (static_cast<unsigned char>(os2->at(offset)) << 8) |
           static_cast<unsigned char>(os2->at(offset + 1));
}

int os2Byte(const std::optional<QByteArray>& os2, qsizetype offset) {
    if (!os2 || os2->size() <= offset) {
        return 0;
    }
    return static_cast<unsigned char>(os2->at(offset));
}

FaceRecord readFace(const FontFace::Face& face, const QString& path) {
    const FontFace::Entry& entry = face.entry();
    FaceRecord record;
    record.faceIndex = entry.faceIndex;

    // The family the face gives, else its legacy family name.
    bool fromFont = false;
    for (const QString& candidate : {entry.names.family, face.name(1).trimmed()}) {
        if (isUsableName(candidate)) {
            record.family = candidate;
            fromFont = true;
            break;
        }
    }
    if (fromFont) {
        record.style = entry.names.style;
    } else {
        record.family = folderName(path);
        const QString full = entry.names.fullName;
        record.style = showsNothing(full) || full == QLatin1String("LastResort") || full.size() <= 2
                           ? baseName(path)
                           : full;
    }
    record.family = record.family.normalized(QString::NormalizationForm_C);
    record.postScriptName = entry.names.postScriptName;

    const FontFace::Traits traits = face.traits();
    record.weight = traits.weight;
    record.width = traits.width;
    record.isItalic = traits.isItalic;
    record.isMonospaced = traits.isMonospaced;
    record.isVariable = entry.isVariable;
    record.glyphCount = face.glyphCount();

    const std::optional<QByteArray> os2 = face.table(FontFace::makeTag("OS/2"));
    record.os2Weight = os2U16(os2, 4);
    record.os2Class = os2U16(os2, 30);
    record.panoseFamily = os2Byte(os2, 32);
    record.panoseSerif = os2Byte(os2, 33);

    if (record.isVariable) {
        if (const auto range = FontTraits::axisWidthRange(face)) {
            record.axisWidthLow = range->first;
            record.axisWidthHigh = range->second;
        }
    }
    record.isCapsOnly = FontTraits::isCapsOnly(face);
    return record;
}

// ---- listing ----

// A folder by its device and inode, the same whatever path leads to it.
struct FolderID {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FolderID&) const = default;
};

struct Walk {
    QString root;
    // Folders never entered: the font registry's own folders of links, which
    // live in the user's fonts folder, often the library folder itself. Their
    // links are registrations, not fonts of the library.
    std::vector<FolderID> skipped;
    std::set<QString> visited;
    QHash<QString, DiskEntry> files;
    QStringList unreadable;
};

double seconds(const struct statx_timestamp& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The six facts of a file the listing needs, read in one call.
struct Facts {
    bool ok = false;
    bool isRegular = false;
    bool isDirectory = false;
    bool isLink = false;
    std::int64_t size = 0;
    double modified = 0;
    double added = 0;
    FolderID id;
};

Facts factsOf(const QString& path, bool followLinks) {
    Facts facts;
    struct statx info {};
    const int flags = AT_STATX_SYNC_AS_STAT | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), flags,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &info) != 0) {
        return facts;
    }
    facts.ok = true;
    facts.isRegular = S_ISREG(info.stx_mode);
    facts.isDirectory = S_ISDIR(info.stx_mode);
    facts.isLink = S_ISLNK(info.stx_mode);
    facts.size = static_cast<std::int64_t>(info.stx_size);
    facts.modified = (info.stx_mask & STATX_MTIME) ? seconds(info.stx_mtime) : 0;
    facts.added = (info.stx_mask & STATX_BTIME) ? seconds(info.stx_btime) : 0;
    facts.id = {::makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino};
    return facts;
}

std::optional<QString> resolved(const QString& path) {
    char buffer[PATH_MAX];
    if (::realpath(QFile::encodeName(path).constData(), buffer) == nullptr) {
        return std::nullopt;
    }
    return QFile::decodeName(buffer);
}

bool hasFontExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && fontExtensions().contains(name.mid(dot + 1).toLower());
}

// One name in a folder: as text, and its bytes when the text cannot stand
// for them.
struct FolderName {
    QString text;
    // Set when the name is not UTF-8 text: `text` then shows it and cannot
    // open it.
    std::optional<QByteArray> raw;
};

// The names in a folder, sorted so that listings come out the same each time;
// nothing when the folder cannot be read.
std::optional<std::vector<FolderName>> folderNames(const QString& folder) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::vector<QByteArray> raw;
    while (const dirent* item = ::readdir(dir)) {
        const QByteArray name(item->d_name);
        if (name != "." && name != "..") {
            raw.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(raw.begin(), raw.end());
    std::vector<FolderName> names;
    names.reserve(raw.size());
    bool anyStray = false;
    for (const QByteArray& name : raw) {
        QString text = QFile::decodeName(name);
        if (QFile::encodeName(text) != name) {
            names.push_back(FolderName{QString(), name});
            anyStray = true;
        } else {
            names.push_back(FolderName{std::move(text), std::nullopt});
        }
    }
    if (!anyStray) {
        return names;
    }
    QSet<QString> taken;
    for (const FolderName& name : names) {
        if (!name.raw) {
            taken.insert(name.text);
        }
    }
    // A name shown as "\xNN" can be another file's real name (a name with a
    // backslash in it), or another stray name's showing: the later of two is
    // escaped once more ("\\xNN", and so on) until it is nobody's, so no
    // two files ever share a path in a listing.
    for (FolderName& name : names) {
        if (!name.raw) {
            continue;
        }
        QString escape = QStringLiteral("\\x");
        do {
            name.text = shownName(*name.raw, escape);
            escape.prepend(QLatin1Char('\\'));
        } while (taken.contains(name.text));
        taken.insert(name.text);
    }
    return names;
}

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

void walkFolder(const QString& folder, const QString& logical, Walk& walk);

// A file or folder whose name's bytes are not UTF-8 text, looked at through
// those bytes: a font file becomes a listed file that is never opened, a
// folder one of the folders whose fonts cannot be reached.
void noteUnusable(const QString& folderWithSlash, const QByteArray& raw, const QString& shown,
                  const QString& logical, Walk& walk) {
    const QByteArray path = QFile::encodeName(folderWithSlash) + raw;
    struct statx info {};
    if (::statx(AT_FDCWD, path.constData(), AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME,
                &info) != 0) {
        return;
    }
    const bool isFolder = S_ISDIR(info.stx_mode);
    if (!isFolder && (!S_ISREG(info.stx_mode) || !hasFontExtension(shown))) {
        return;
    }
    DiskEntry entry;
    entry.isFolder = isFolder;
    entry.size = static_cast<std::int64_t>(info.stx_size);
    entry.modified = (info.stx_mask & STATX_MTIME) ? seconds(info.stx_mtime) : 0;
    entry.added = (info.stx_mask & STATX_BTIME) ? seconds(info.stx_btime) : 0;
    entry.nameUnusable = true;
    walk.files.insert(logical, entry);
}

bool isSkipped(const Facts& folder, const Walk& walk) {
    return std::find(walk.skipped.begin(), walk.skipped.end(), folder.id) != walk.skipped.end();
}

// One folder of a walk and everything below it. `top` and `topLogical` are
// the walked folder and the path its contents are listed under.
void walkLevel(const QString& dir, const QString& top, const QString& topLogical, Walk& walk,
               QStringList& errors, bool isTop) {
    const auto logicalOf = [&](const QString& p) {
        return top == topLogical ? p : topLogical + p.mid(top.size());
    };
    const std::optional<std::vector<FolderName>> names = folderNames(dir);
    if (!names) {
        // The library folder itself that cannot be read gives an empty
        // listing; the library's judge reports it.
        if (!isTop || top != topLogical) {
            errors.append(dir);
        }
        return;
    }
    for (const FolderName& entry : *names) {
        const QString& name = entry.text;
        const QString item = joined(dir, name);
        if (entry.raw) {
            // Hidden or not, listed as a problem if it is a font file or a
            // folder: decoding the name would lose its bytes, and with them
            // the file, without a word.
            if (!name.startsWith(QLatin1Char('.'))) {
                noteUnusable(joined(dir, QString()), *entry.raw, name, logicalOf(item), walk);
            }
            continue;
        }
        if (name.startsWith(QLatin1Char('.'))) {
            if (const auto real = CloudState::realName(name)) {
                const Facts facts = factsOf(item, false);
                if (facts.ok && facts.isRegular) {
                    const QString key = logicalOf(joined(dir, *real));
                    if (!walk.files.contains(key)) {
                        walk.files.insert(key, DiskEntry{facts.size, 0, 0, true});
                    }
                }
            }
            // Hidden files and folders are never entered.
            continue;
        }
        const Facts own = factsOf(item, false);
        if (!own.ok) {
            continue;
        }
        Facts facts = own;
        QString target = item;
        if (own.isLink) {
            const std::optional<QString> real = resolved(item);
            const Facts targetFacts = real ? factsOf(*real, true) : Facts{};
            if (!real || !targetFacts.ok) {
                errors.append(item);
                continue;
            }
            target = *real;
            // Into the library, or at the library or one of its ancestors.
            if (target == walk.root || target.startsWith(walk.root + QLatin1Char('/')) ||
                target == QLatin1String("/") || walk.root.startsWith(target + QLatin1Char('/'))) {
                continue;
            }
            if (targetFacts.isDirectory) {
                if (isSkipped(targetFacts, walk)) {
                    continue;
                }
                if (walk.visited.insert(target).second) {
                    walkFolder(target, logicalOf(item), walk);
                }
                continue;
            }
            facts = targetFacts;
        } else if (own.isDirectory) {
            if (!isSkipped(own, walk)) {
                walkLevel(item, top, topLogical, walk, errors, false);
            }
            continue;
        }
        if (!hasFontExtension(name) && !hasFontExtension(QFileInfo(target).fileName())) {
            continue;
        }
        if (!facts.isRegular || AdobeFonts::isSyncedPath(item) || AdobeFonts::isSyncedPath(target)) {
            continue;
        }
        walk.files.insert(logicalOf(item), DiskEntry{facts.size, facts.modified, facts.added,
                                                     CloudState::isOnlineOnly(target)});
    }
}

void walkFolder(const QString& folder, const QString& logical, Walk& walk) {
    QStringList errors;
    walkLevel(folder, folder, logical, walk, errors, true);
    for (const QString& error : errors) {
        walk.unreadable.append(folder == logical ? error : logical + error.mid(folder.size()));
    }
}

} // namespace

const QSet<QString>& fontExtensions() {
    static const QSet<QString> extensions{
        QStringLiteral("ttf"),   QStringLiteral("otf"),   QStringLiteral("ttc"),
        QStringLiteral("otc"),   QStringLiteral("dfont"), QStringLiteral("woff"),
        QStringLiteral("woff2")};
    return extensions;
}

QString fileHash(const QString& path) {
    const std::shared_ptr<const FontFile> file = FontFile::open(path);
    return file ? hashOf(*file) : QString();
}

QByteArray outlineDigest(const QString& path) {
    if (AdobeFonts::isSyncedPath(path) || CloudState::isOnlineOnly(path)) {
        return {};
    }
    const std::shared_ptr<const FontFile> file = FontFile::open(FontRepair::usableURL(path));
    if (!file) {
        return {};
    }
    static constexpr FontFace::Tag tables[] = {
        FontFace::makeTag("glyf"), FontFace::makeTag("loca"), FontFace::makeTag("CFF "),
        FontFace::makeTag("CFF2"), FontFace::makeTag("gvar"), FontFace::makeTag("EBDT"),
        FontFace::makeTag("CBDT"), FontFace::makeTag("sbix"), FontFace::makeTag("SVG "),
    };
    // Tables are read a piece at a time, so a large font is never held twice.
    constexpr FT_ULong piece = FT_ULong(1) << 20;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&hash](std::uint32_t value) {
        const std::uint32_t big = qToBigEndian(value);
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&big), sizeof big));
    };
    std::vector<FT_Byte> buffer;
    bool drawn = false;
    std::set<long> seen;
    for (const FontFace::Entry& entry : FontFace::faceList(file)) {
        // The instances of a variable face share its tables.
        if (!seen.insert(entry.freetypeIndex & 0xFFFF).second) {
            continue;
        }
        const std::optional<FontFace::Face> face = FontFace::Face::open(file, entry.faceIndex, 12);
        if (!face) {
            return {};
        }
        add(std::uint32_t(face->glyphCount()));
        for (const FontFace::Tag tag : tables) {
            FT_ULong length = 0;
            if (FT_Load_Sfnt_Table(face->handle(), tag, 0, nullptr, &length) != 0) {
                continue;
            }
            drawn = true;
            add(tag);
            add(std::uint32_t(length));
            buffer.resize(std::min(length, piece));
            for (FT_ULong offset = 0; offset < length; offset += piece) {
                FT_ULong size = std::min(piece, length - offset);
                if (FT_Load_Sfnt_Table(face->handle(), tag, FT_Long(offset), buffer.data(), &size) != 0) {
                    return {};
                }
                hash.addData(QByteArrayView(reinterpret_cast<const char*>(buffer.data()), qsizetype(size)));
            }
        }
    }
    return drawn ? hash.result() : QByteArray();
}

QString hexDigest(const std::array<std::uint8_t, 32>& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    QString text(64, Qt::Uninitialized);
    for (std::size_t i = 0; i < digest.size(); ++i) {
        text[static_cast<qsizetype>(2 * i)] = QLatin1Char(digits[digest[i] >> 4]);
        text[static_cast<qsizetype>(2 * i + 1)] = QLatin1Char(digits[digest[i] & 0xF]);
    }
    return text;
}

Listing listFolder(const QString& folder) {
    Walk walk;
    for (const FontRegistry::Scope scope : {FontRegistry::Scope::persistent, FontRegistry::Scope::session}) {
        if (const std::optional<QString> links = FontRegistry::linkFolder(scope)) {
            const Facts facts = factsOf(*links, true);
            if (facts.ok && facts.isDirectory) {
                walk.skipped.push_back(facts.id);
            }
        }
    }
    walk.root = resolved(folder).value_or(QDir::cleanPath(folder));
    walk.visited.insert(walk.root);
    walkFolder(folder, folder, walk);
    Listing listing;
    listing.files = std::move(walk.files);
    listing.unreadableFolders = std::move(walk.unreadable);
    std::sort(listing.unreadableFolders.begin(), listing.unreadableFolders.end());
    return listing;
}

std::optional<QString> unusableName(const QByteArray& raw) {
    if (QFile::encodeName(QFile::decodeName(raw)) == raw) {
        return std::nullopt;
    }
    return shownName(raw, QStringLiteral("\\x"));
}

QString shownName(const QByteArray& raw, const QString& escape) {
    QString shown;
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.constData());
    const qsizetype size = raw.size();
    for (qsizetype i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        qsizetype length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        bool valid = length > 0 && i + length <= size;
        for (qsizetype k = 1; valid && k < length; ++k) {
            const unsigned char next = bytes[i + k];
            valid = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        }
        if (valid) {
            shown += QString::fromUtf8(raw.constData() + i, length);
            i += length;
        } else {
            shown += escape + QString::number(lead, 16).toUpper().rightJustified(2, QLatin1Char('0'));
            ++i;
        }
    }
    return shown;
}

FileRecord readFile(const QString& path, const DiskEntry& entry, FontFile::Sweep* sweep) {
    if (entry.online) {
        return placeholderRecord(path, entry);
    }
    FileRecord record;
    record.path = path;
    record.size = entry.size;
    record.modified = entry.modified;
    record.added = entry.added;
    if (entry.nameUnusable) {
        record.nameUnusable = true;
        record.isFolder = entry.isFolder;
        return record;
    }
    // Every face is read and every byte hashed: read the file once, whole,
    // unless it is so large that holding it on every core would weigh.
    const std::shared_ptr<const FontFile> file =
        sweep != nullptr ? FontFile::load(path, wholeFileLimit, *sweep) : FontFile::load(path, wholeFileLimit);
    if (!file) {
        return record;
    }
    const QString usable = FontRepair::usableURL(path, *file);
    const std::shared_ptr<const FontFile> fontBytes = usable == path ? file : FontFile::open(usable);
    FontFace::forEachFace(fontBytes, 100, [&](FontFace::Face& face) {
        record.faces.push_back(readFace(face, path));
    });
    record.hash = hashOf(*file);
    return record;
}

FileRecord placeholderRecord(const QString& path, const DiskEntry& entry) {
    QString family = folderName(path).normalized(QString::NormalizationForm_C);
    if (!hasLetter(family) || family == QLatin1String("LastResort") ||
        copyrightPattern().match(family).hasMatch()) {
        family = baseName(path);
    }
    FaceRecord face;
    face.family = family;
    face.style = baseName(path);
    FileRecord record;
    record.path = path;
    record.size = entry.size;
    record.modified = entry.modified;
    record.added = entry.added;
    record.faces.push_back(std::move(face));
    record.online = true;
    return record;
}

std::optional<FontFace::Face> font(const QString& path, int faceIndex, double size) {
    if (AdobeFonts::isSyncedPath(path) || CloudState::isOnlineOnly(path)) {
        return std::nullopt;
    }
    return FontFace::Face::open(FontRepair::usableURL(path), faceIndex, size);
}

std::shared_ptr<const FontFile> usableFile(const QString& path, std::int64_t wholeUpTo) {
    if (AdobeFonts::isSyncedPath(path) || CloudState::isOnlineOnly(path)) {
        return nullptr;
    }
    return FontFile::load(FontRepair::usableURL(path), wholeUpTo);
}

std::shared_ptr<FontFile::Loading> startUsableFile(const QString& path, std::int64_t wholeUpTo,
                                                   FontFile::Sweep* sweep) {
    if (AdobeFonts::isSyncedPath(path) || CloudState::isOnlineOnly(path)) {
        return nullptr;
    }
    const QString usable = FontRepair::usableURL(path);
    return sweep != nullptr ? FontFile::Loading::start(usable, wholeUpTo, *sweep)
                            : FontFile::Loading::start(usable, wholeUpTo);
}

std::optional<FontFace::Face> font(const std::shared_ptr<const FontFile>& usable, int faceIndex, double size) {
    if (!usable) {
        return std::nullopt;
    }
    return FontFace::Face::open(usable, faceIndex, size);
}

std::optional<ShapeTraits> shapeTraits(const QString& path, int faceIndex) {
    const std::optional<FontFace::Face> face = font(path, faceIndex, 100);
    if (!face) {
        return std::nullopt;
    }
    ShapeTraits traits;
    traits.isCapsOnly = FontTraits::isCapsOnly(*face);
    if (const auto range = FontTraits::axisWidthRange(*face)) {
        traits.axisWidthLow = range->first;
        traits.axisWidthHigh = range->second;
    }
    return traits;
}

bool isUsableName(const QString& name) {
    return hasLetter(name) && name != QLatin1String("LastResort") &&
           !copyrightPattern().match(name).hasMatch();
}

bool isRealFamilyName(const QString& name) {
    // Any Unicode decimal digit counts, not only ASCII ones.
    thread_local const QRegularExpression generated(QStringLiteral(R"(^font\d{6,}$)"),
                                                    QRegularExpression::UseUnicodePropertiesOption);
    return hasLetter(name) && !generated.match(name).hasMatch();
}

} // namespace FontReader

namespace CloudState {

std::optional<QString> realName(const QString& name) {
    static const QString suffix = QStringLiteral(".icloud");
    if (name.size() < 9 || !name.startsWith(QLatin1Char('.')) || !name.endsWith(suffix)) {
        return std::nullopt;
    }
    const QString real = name.mid(1, name.size() - 1 - suffix.size());
    const qsizetype dot = real.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || !FontReader::fontExtensions().contains(real.mid(dot + 1).toLower())) {
        return std::nullopt;
    }
    return real;
}

QString placeholderPath(const QString& path) {
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".icloud");
}

bool isOnlineOnly(const QString& path) {
    // Linux has no dataless files: a file that exists is local.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        return false;
    }
    return QFileInfo::exists(placeholderPath(path));
}

bool download(const QString& path, std::chrono::milliseconds wait) {
    if (!isOnlineOnly(path)) {
        return true;
    }
    // No service here fetches the file; another program may still bring it.
    const QDeadlineTimer deadline(wait);
    while (!QFileInfo::exists(path) && !deadline.hasExpired()) {
        QThread::msleep(std::min<qint64>(500, std::max<qint64>(1, deadline.remainingTime())));
    }
    const std::shared_ptr<const FontFile> file = FontFile::open(path);
    if (!file) {
        return false;
    }
    // Reading every byte is what brings a file of a sync service down.
    constexpr std::int64_t chunk = std::int64_t{1} << 20;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(chunk));
    for (std::int64_t offset = 0; offset < file->size();) {
        const std::int64_t count = file->readInto(offset, buffer.data(), std::min(chunk, file->size() - offset));
        if (count <= 0) {
            break;
        }
        offset += count;
    }
    return !isOnlineOnly(path);
}

QStringList download(const QStringList& paths, std::chrono::milliseconds wait) {
    QStringList local;
    for (const QString& path : paths) {
        if (download(path, wait)) {
            local.append(path);
        }
    }
    return local;
}

} // namespace CloudState

namespace AdobeFonts {

bool isSyncedPath(const QString& path) {
    return path.contains(QLatin1String("/Adobe/CoreSync/plugins/livetype/"));
}

} // namespace AdobeFonts
