#pragma once

#include "platform/Failure.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

// The font providers whose catalogs are shown beside the library; stored and
// shown as "Google Fonts".
enum class FontProvider { google };

QString toString(FontProvider provider);
// Only the exact raw value makes a provider.
std::optional<FontProvider> fontProviderFromString(const QString& text);
const std::array<FontProvider, 1>& allFontProviders();

// The free font catalog: its records and the rules for reading what the
// service sends. Everything here is pure; the client that fetches, caches and
// downloads is in catalog/GoogleFonts.h.
namespace GoogleFonts {

inline constexpr std::int64_t noPopularity = std::numeric_limits<std::int64_t>::max();

// One family of the catalog.
struct Family {
    QString family;
    QString category;
    // Kept as the catalog sent it, never parsed here.
    QString lastModified;
    // Lower is more popular; noPopularity when the catalog gave none.
    std::int64_t popularity = noPopularity;
    // Style keys such as 400, 400i, 700, in code-point order.
    QStringList fonts;
    QStringList designers;
    std::optional<QString> stroke;
    std::optional<QStringList> classifications;
    // Variation axis tags, in catalog order.
    std::optional<QStringList> axes;

    bool operator==(const Family&) const = default;

    int styleCount() const;
    bool hasItalic() const;
    // "Light", "Regular", "Bold", "Black" for the style keys' weights.
    QSet<QString> weightRanges() const;
    bool isMonospaced() const;
    std::optional<QString> familyClass() const;
    // The subtitle of a suggestion card: category, style count, designers.
    QString summary() const;
};

// One downloadable file of a family.
struct FontFile {
    // May carry folder parts; only its last component is used on disk.
    QString filename;
    QUrl url;

    bool operator==(const FontFile&) const = default;
};

// The catalog's own errors.
class Failure final : public ::Failure {
public:
    enum class Kind { badResponse, noFiles };

    static Failure badResponse(const QString& detail);
    static Failure noFiles(const QString& familyName);

    Kind kind() const { return kind_; }
    // The detail of badResponse, or the family name of noFiles.
    const QString& text() const { return text_; }

private:
    Failure(Kind kind, QString text, QString description);
    Kind kind_;
    QString text_;
};

// A body that is not JSON: the JSON reader's own error.
class JsonFailure final : public ::Failure {
public:
    explicit JsonFailure(const QString& reason);
};

// Drops a leading ")]}'" line; any other body is returned unchanged.
QByteArray stripPrefix(const QByteArray& data);

// The metadata response as records, sorted by popularity (stable). Throws
// Failure (badResponse "catalog") or JsonFailure.
std::vector<Family> parseCatalog(const QByteArray& data);

// The download list's accepted files, in list order: an https address on
// fileHost with a font file extension. Throws Failure (badResponse
// "file list") or JsonFailure.
std::vector<FontFile> parseFileList(const QByteArray& data, const QString& fileHost);
// parseFileList, keeping only the variable files when there are any.
std::vector<FontFile> downloadFiles(const QByteArray& data, const QString& fileHost);
// The one file that shows a family in its own face, or none.
std::optional<FontFile> previewFile(const std::vector<FontFile>& files, const QString& family);
// The last path component of a listed file name.
QString diskName(const FontFile& file);

// An exact whole JSON number, or nothing for any other value.
std::optional<std::int64_t> jsonInteger(const QJsonValue& value);

// A family's folder name: the name itself when the importer's name clean-up
// keeps it; otherwise the cleaned name (or "Family") and a hash of the name,
// so that no two names share a folder.
QString safeName(const QString& name);

// The JSON form of records (the cache files): written in full, read
// strictly. decodeList gives nothing when any record breaks the form.
QJsonObject toJson(const Family& family);
QByteArray encodeList(const std::vector<Family>& families);
std::optional<std::vector<Family>> decodeList(const QByteArray& bytes);

} // namespace GoogleFonts
