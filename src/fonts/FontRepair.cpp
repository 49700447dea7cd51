#include "fonts/FontRepair.h"

#include "fonts/FontReader.h"
#include "fonts/Sfnt.h"
#include "paths/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "platform/FontFile.h"
#include "platform/FontRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <openssl/evp.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace FontRepair {
namespace {

// The shortest decimal that reads back as the same number, in plain notation
// for every ordinary time (exponent notation only far outside it); a whole
// number keeps one decimal zero.
QString decimalTime(double seconds) {
    std::array<char, 400> buffer{};
    const double magnitude = std::abs(seconds);
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    const auto result = plain ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                              std::chars_format::fixed)
                              : std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds);
    QString text = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
        !text.contains(QLatin1Char('n')) && !text.contains(QLatin1Char('i'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

// The copy's name: 24 hexadecimal digits from the path, size and
// modification time, then the file's own name.
QString copyName(const QString& file) {
    qint64 size = 0;
    double modified = 0;
    struct stat info {};
    if (::lstat(QFile::encodeName(file).constData(), &info) == 0) {
        size = info.st_size;
        modified = static_cast<double>(info.st_mtim.tv_sec) +
                   static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    }
    const QByteArray key = (file + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') +
                            decimalTime(modified) + QStringLiteral("|2"))
                               .toUtf8();
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    EVP_Digest(key.constData(), static_cast<std::size_t>(key.size()), digest.data(), &length,
               EVP_sha256(), nullptr);
    return FontReader::hexDigest(digest).left(24) + QLatin1Char('-') + QFileInfo(file).fileName();
}

// Broken: PostScript names are there, and none has a letter, mark or digit.
bool brokenNames(const std::vector<Sfnt::NameRecord>& records) {
    bool hasPostScriptName = false;
    for (const Sfnt::NameRecord& record : records) {
        if (record.id != 6) {
            continue;
        }
        hasPostScriptName = true;
        if (FontRepair::hasAlphanumeric(Sfnt::nameText(record))) {
            return false;
        }
    }
    return hasPostScriptName;
}

// hasBrokenNames for a file, reading only its name table (and strings that
// lie past it) instead of the whole file.
bool namesOfFileAreBroken(const FontFile& file, const QByteArray& directory) {
    const std::vector<Sfnt::Entry> entries = Sfnt::tableDirectory(directory);
    const auto name = std::find_if(entries.begin(), entries.end(), [](const Sfnt::Entry& e) {
        return e.tag == QLatin1String("name");
    });
    if (name == entries.end() || name->length < 6 || name->offset + name->length > file.size()) {
        return false;
    }
    std::optional<QByteArray> window = file.read(name->offset, name->length);
    if (!window) {
        return false;
    }
    const std::int64_t end = std::min<std::int64_t>(
        file.size(), Sfnt::nameStringsEnd(*window, name->offset, name->offset, name->length));
    if (end > name->offset + window->size()) {
        window = file.read(name->offset, end - name->offset);
        if (!window) {
            return false;
        }
    }
    return brokenNames(
        Sfnt::nameRecords(*window, name->offset, file.size(), name->offset, name->length));
}

bool tablesLieInside(QByteArrayView font) {
    const std::vector<Sfnt::Entry> entries = Sfnt::tableDirectory(font);
    return std::all_of(entries.begin(), entries.end(), [&](const Sfnt::Entry& entry) {
        return entry.offset + entry.length <= font.size();
    });
}

// The files whose copies were handed out since the last removal of copies:
// a caller may be about to open one. Held while a removal runs, so a copy is
// either recorded here before the removal looks at it or found missing
// afterwards and written again.
struct HandedOut {
    std::mutex lock;
    QSet<QString> sources;
};

HandedOut& handedOut() {
    static HandedOut shared;
    return shared;
}

void noteHandedOut(const QString& source) {
    HandedOut& handed = handedOut();
    const std::lock_guard guard(handed.lock);
    handed.sources.insert(source);
}

// 24 lowercase hexadecimal digits, "-" and a name, in text that reads back
// as the same bytes: what copyName gives. Anything else in the folder is not
// ours to remove.
bool isCopyName(const QByteArray& name) {
    if (name.size() < 26 || name[24] != '-') {
        return false;
    }
    for (int i = 0; i < 24; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

using FileID = std::pair<dev_t, ino_t>;


// The regular files this process has open or mapped.
std::set<FileID> filesInUse() {
    std::set<FileID> files;
    if (std::unique_ptr<DIR, DirCloser> descriptors(::opendir("/proc/self/fd")); descriptors) {
        while (const dirent* entry = ::readdir(descriptors.get())) {
            struct stat info {};
            if (::fstatat(::dirfd(descriptors.get()), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
                files.insert({info.st_dev, info.st_ino});
            }
        }
    }
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned int major = 0;
        unsigned int minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), "%*s %*s %*s %x:%x %lu", &major, &minor, &inode) == 3 && inode != 0) {
            files.insert({makedev(major, minor), ino_t(inode)});
        }
    }
    return files;
}

bool isUpper(char32_t c) { return QChar::isUpper(c); }
bool isLower(char32_t c) { return QChar::isLower(c); }

} // namespace

const QByteArray& openTypeTag() {
    static const QByteArray tag("OTTO");
    return tag;
}

const QStringList& standardStyles() {
    static const QStringList styles{QStringLiteral("Regular"), QStringLiteral("Bold"),
                                    QStringLiteral("Italic"), QStringLiteral("Bold Italic")};
    return styles;
}

QString repairedFolder() { return AppPaths::supportFolder() + QStringLiteral("/repaired"); }

QString usableURL(const QString& file) { return repairedCopy(file).value_or(file); }

QString usableURL(const QString& file, const FontFile& bytes) {
    return repairedCopy(file, bytes).value_or(file);
}

std::optional<QString> repairedCopy(const QString& file) {
    const auto opened = FontFile::open(file);
    if (!opened) {
        return std::nullopt;
    }
    return repairedCopy(file, *opened);
}

std::optional<QString> repairedCopy(const QString& file, const FontFile& bytes) {
    // Only the directory and the name table are read here: nearly every
    // file needs nothing, and this runs before every use of a font file.
    if (bytes.size() <= 12) {
        return std::nullopt;
    }
    const std::optional<QByteArray> header = bytes.read(0, 12);
    if (!header || header->size() < 12) {
        return std::nullopt;
    }
    const int tables = Sfnt::uint16(*header, 4);
    const std::optional<QByteArray> directory = bytes.read(0, 12 + 16 * static_cast<std::int64_t>(tables));
    if (!directory) {
        return std::nullopt;
    }
    const qsizetype headerSize =
        std::min<qsizetype>(12 + 16 * std::min(tables, 64), directory->size());
    const bool tagFix = needsOpenTypeTag(QByteArrayView(*directory).first(headerSize));
    const bool nameFix = namesOfFileAreBroken(bytes, *directory);
    if (!tagFix && !nameFix) {
        return std::nullopt;
    }

    const QString folder = repairedFolder();
    const QString copy = folder + QLatin1Char('/') + copyName(file);
    noteHandedOut(file);
    if (QFileInfo::exists(copy)) {
        return copy;
    }
    if (!QDir().mkpath(folder)) {
        return std::nullopt;
    }
    std::optional<QByteArray> whole = bytes.read(0, bytes.size());
    if (!whole || whole->size() != bytes.size()) {
        return std::nullopt;
    }
    QByteArray repaired = std::move(*whole);
    if (tagFix) {
        repaired.replace(0, 4, openTypeTag());
    }
    if (nameFix) {
        if (auto renamed = Sfnt::replacingNames(repaired, QFileInfo(file).completeBaseName())) {
            repaired = std::move(*renamed);
        } else if (!tagFix && tablesLieInside(repaired)) {
            // The new names would not fit the table's 16-bit fields: the
            // file is used as it is.
            return std::nullopt;
        }
    }
    // Whole or not at all: an empty or cut copy would be taken for the
    // repaired one from then on.
    if (AtomicFile::save(copy, repaired)) {
        return std::nullopt;
    }
    return copy;
}

int removeUnneededCopies(const std::function<QStringList()>& sources) {
    // The folder itself, never what a link in its place points to; entries
    // are then named relative to it, so no link on the way is followed.
    const FileDescriptor folder(::open(QFile::encodeName(repairedFolder()).constData(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        return 0;
    }
    struct Copy {
        QByteArray name;
        FileID id;
    };
    std::vector<Copy> copies;
    {
        const int listing = ::dup(folder.get());
        std::unique_ptr<DIR, DirCloser> entries(listing >= 0 ? ::fdopendir(listing) : nullptr);
        if (!entries) {
            if (listing >= 0) {
                ::close(listing);
            }
            return 0;
        }
        while (const dirent* entry = ::readdir(entries.get())) {
            const QByteArray name(entry->d_name);
            struct stat info {};
            if (isCopyName(name) && ::fstatat(folder.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(info.st_mode)) {
                copies.push_back({name, {info.st_dev, info.st_ino}});
            }
        }
    }
    if (copies.empty()) {
        return 0;
    }

    // A copy's name ends in its source's file name: only sources that share
    // a name with some copy are looked at.
    QSet<QString> copiedNames;
    for (const Copy& copy : copies) {
        copiedNames.insert(QFile::decodeName(copy.name.mid(25)));
    }
    std::set<QByteArray> current;
    const auto keepCurrentCopy = [&](const QString& source) {
        if (copiedNames.contains(QFileInfo(source).fileName())) {
            current.insert(QFile::encodeName(copyName(source)));
        }
    };
    for (const QString& source : sources()) {
        keepCurrentCopy(source);
    }
    std::set<FileID> kept = filesInUse();
    for (const QString& registered : FontRegistry::registeredFiles()) {
        struct stat info {};
        if (::stat(QFile::encodeName(registered).constData(), &info) == 0) {
            kept.insert({info.st_dev, info.st_ino});
        }
    }

    int removed = 0;
    HandedOut& handed = handedOut();
    const std::lock_guard guard(handed.lock);
    // A copy handed out stays while it is its file's copy; one whose file
    // changed or went since is of no use to anyone.
    for (const QString& source : std::as_const(handed.sources)) {
        keepCurrentCopy(source);
    }
    for (const Copy& copy : copies) {
        if (current.count(copy.name) != 0 || kept.count(copy.id) != 0) {
            continue;
        }
        // Still the file that was looked at, not something put in its place.
        struct stat info {};
        if (::fstatat(folder.get(), copy.name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || FileID{info.st_dev, info.st_ino} != copy.id) {
            continue;
        }
        if (::unlinkat(folder.get(), copy.name.constData(), 0) == 0) {
            ++removed;
        }
    }
    handed.sources.clear();
    return removed;
}

bool needsOpenTypeTag(QByteArrayView header) {
    static constexpr std::array<char, 4> trueType{0, 1, 0, 0};
    if (header.size() < 12 || header.first(4) != QByteArrayView(trueType.data(), 4)) {
        return false;
    }
    const int count = Sfnt::uint16(header, 4);
    if (count == 0 || header.size() < 12 + 16 * static_cast<qsizetype>(count)) {
        return false;
    }
    std::set<QString> tags;
    for (int i = 0; i < count; ++i) {
        tags.insert(QString::fromUtf8(header.sliced(12 + 16 * static_cast<qsizetype>(i), 4)));
    }
    const bool cff = tags.count(QStringLiteral("CFF ")) != 0 || tags.count(QStringLiteral("CFF2")) != 0;
    return cff && tags.count(QStringLiteral("glyf")) == 0;
}

bool hasBrokenNames(QByteArrayView font) {
    const std::vector<Sfnt::Entry> entries = Sfnt::tableDirectory(font);
    const auto name = std::find_if(entries.begin(), entries.end(), [](const Sfnt::Entry& e) {
        return e.tag == QLatin1String("name");
    });
    if (name == entries.end()) {
        return false;
    }
    return brokenNames(Sfnt::nameRecords(font, name->offset, name->length));
}

bool hasAlphanumeric(const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c)) {
            return true;
        }
    }
    return false;
}

QString spacedWords(const QString& text) {
    const QList<uint> chars = text.toUcs4();
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (i > 0 && isUpper(c)) {
            const char32_t before = chars[i - 1];
            const bool nextIsLower = i + 1 < chars.size() && isLower(chars[i + 1]);
            if (isLower(before) || (isUpper(before) && nextIsLower)) {
                out.append(QLatin1Char(' '));
            }
        }
        out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

QString cleanPostScriptName(const QString& text) {
    static const QString removed = QStringLiteral("[](){}<>/%");
    QString out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 33 || u > 126 || removed.contains(c)) {
            continue;
        }
        out.append(c);
    }
    return out;
}

} // namespace FontRepair
