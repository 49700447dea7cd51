#include "fonts/FontRepair.h"

#include "fonts/FontReader.h"
#include "fonts/Sfnt.h"
#include "library/AppPaths.h"
#include "platform/MappedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <openssl/evp.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <set>

namespace FontRepair {
namespace {

// The shortest decimal that reads back as the same number; a whole number
// keeps one decimal zero.
QString decimalTime(double seconds) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds);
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

std::optional<QString> repairedCopy(const QString& file) {
    const auto mapped = MappedFile::open(file);
    if (!mapped || mapped->size() <= 12) {
        return std::nullopt;
    }
    const QByteArrayView font(reinterpret_cast<const char*>(mapped->data()),
                              static_cast<qsizetype>(mapped->size()));
    const int tables = Sfnt::uint16(font, 4);
    const qsizetype headerSize = std::min<qsizetype>(12 + 16 * std::min(tables, 64), font.size());
    const bool tagFix = needsOpenTypeTag(font.first(headerSize));
    const bool nameFix = hasBrokenNames(font);
    if (!tagFix && !nameFix) {
        return std::nullopt;
    }

    const QString folder = repairedFolder();
    const QString copy = folder + QLatin1Char('/') + copyName(file);
    if (QFileInfo::exists(copy)) {
        return copy;
    }
    if (!QDir().mkpath(folder)) {
        return std::nullopt;
    }
    QByteArray bytes = font.toByteArray();
    if (tagFix) {
        bytes.replace(0, 4, openTypeTag());
    }
    if (nameFix) {
        if (auto renamed = Sfnt::replacingNames(bytes, QFileInfo(file).completeBaseName())) {
            bytes = std::move(*renamed);
        }
    }
    QSaveFile out(copy);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        return std::nullopt;
    }
    return copy;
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
    bool hasPostScriptName = false;
    for (const Sfnt::NameRecord& record : Sfnt::nameRecords(font, name->offset, name->length)) {
        if (record.id != 6) {
            continue;
        }
        hasPostScriptName = true;
        if (hasAlphanumeric(Sfnt::nameText(record))) {
            return false;
        }
    }
    return hasPostScriptName;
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
