/*
 * Turns Google Fonts responses into families and lists of font files, and writes families to JSON
 * and reads them back. parseCatalog and parseFileList throw when the overall shape is wrong but
 * pass over single entries they cannot use. downloadFiles narrows a file list to what is worth
 * fetching, and previewFile picks one file from a list to stand for the family. encodeList and
 * decodeList handle the stored form, where one bad record voids the whole list. Family works out
 * its weight ranges, class and summary from its fields at each call.
 */
#include "catalog/CatalogRecord.h"

#include "catalog/Fnv1a.h"
#include "fonts/FontReader.h"
#include "library/Importer.h"
#include "records/Text.h"
#include "store/DataFile.h"
#include "store/JsonRead.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

// fontProviderFromString compares against these texts, so a change of wording also changes what it
// accepts.
QString toString(FontProvider provider) {
    switch (provider) {
    case FontProvider::google: return QStringLiteral("Google Fonts");
    }
    return {};
}

std::optional<FontProvider> fontProviderFromString(const QString& text) {
    for (FontProvider provider : allFontProviders()) {
        if (toString(provider) == text) {
            return provider;
        }
    }
    return std::nullopt;
}

// The count is part of the type. A new provider needs an entry here, a larger size and a case in
// toString, or fontProviderFromString cannot find it.
const std::array<FontProvider, 1>& allFontProviders() {
    static const std::array<FontProvider, 1> all{FontProvider::google};
    return all;
}

namespace GoogleFonts {

namespace {

// The number of a style key: its numeric characters read as a decimal
// integer; nothing when one of them is not an ASCII digit, when there are
// none, or when the value leaves the 64-bit range.
std::optional<std::int64_t> styleWeight(const QString& key) {
    QString digits;
    const QList<uint> codePoints = key.toUcs4();
    for (uint c : codePoints) {
        // Letters are passed over: "700i" gives 700, while "italic" leaves no digits and so no
        // weight.
        if (!QChar::isNumber(c)) {
            continue;
        }
        // A numeric character from another script fails the whole key; dropping it would leave a
        // different number.
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        digits.append(QChar(char16_t(c)));
    }
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

// Each bound belongs to the heavier range: 300 is Light, 350 to 549 Regular, 550 to 749 Bold, and
// 750 upwards Black.
QString weightRangeName(std::int64_t weight) {
    if (weight < 350) {
        return QStringLiteral("Light");
    }
    if (weight < 550) {
        return QStringLiteral("Regular");
    }
    if (weight < 750) {
        return QStringLiteral("Bold");
    }
    return QStringLiteral("Black");
}

// Every element a string, else nothing.
std::optional<QStringList> stringsOf(const QJsonValue& value) {
    // An absent member arrives here as an undefined value and gives nothing, whereas an empty
    // array gives an empty list. Callers rely on the difference.
    if (!value.isArray()) {
        return std::nullopt;
    }
    QStringList result;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString()) {
            return std::nullopt;
        }
        result.append(Text::nfc(element.toString()));
    }
    return result;
}

// Throws on a syntax error only; whether the document has the right shape is left to the caller.
QJsonDocument parseJson(const QByteArray& data) {
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(stripPrefix(data), &error);
    if (error.error != QJsonParseError::NoError) {
        throw JsonFailure(error.errorString());
    }
    return document;
}

// A member that is absent or null; any other value is present.
bool isMissing(const QJsonObject& object, const QString& key) {
    // Lets decodeList tell a field that was left out, which is allowed, from one of the wrong
    // type, which is not.
    const auto found = object.constFind(key);
    return found == object.constEnd() || found->isNull();
}

// The part of an absolute address's text between "//" and the path, without
// user information and port, in the letter case it was written in.
QString rawHost(const QString& text) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0 || text.mid(colon + 1, 2) != QStringLiteral("//")) {
        return {};
    }
    const qsizetype start = colon + 3;
    qsizetype end = start;
    while (end < text.size() && text[end] != QLatin1Char('/') && text[end] != QLatin1Char('?') &&
           text[end] != QLatin1Char('#')) {
        ++end;
    }
    QString authority = text.mid(start, end - start);
    // The last "@" ends the user information, so an earlier one inside it goes too: "a@b@Host:443"
    // becomes "Host:443", and the port is cut below.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        authority = authority.mid(at + 1);
    }
    // A bracketed IPv6 host has colons of its own, so it is cut at the bracket before the search
    // for a port. Without a closing bracket there is no host.
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        return close < 0 ? QString() : authority.left(close + 1);
    }
    const qsizetype port = authority.indexOf(QLatin1Char(':'));
    return port < 0 ? authority : authority.left(port);
}

QString lastComponent(const QString& path) {
    QString trimmed = path;
    // Trailing slashes go first, so "a/b/" gives "b"; the size test keeps a lone "/" from becoming
    // empty.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) {
        trimmed.chop(1);
    }
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 || trimmed == QStringLiteral("/") ? trimmed : trimmed.mid(slash + 1);
}

// A listed name that can be written as it reads: no NUL or other control
// character (a file system would cut the name there, after the extension was
// checked on the whole), and a last part that names a file.
bool isUsableFileName(const QString& name) {
    const bool control = std::any_of(name.begin(), name.end(), [](QChar c) {
        return c.category() == QChar::Other_Control;
    });
    if (control) {
        return false;
    }
    // Only the last part is tested because diskName keeps nothing else of the name.
    const QString last = lastComponent(name);
    return !last.isEmpty() && last != QStringLiteral(".") && last != QStringLiteral("..") &&
           last != QStringLiteral("/");
}

} // namespace

// Turns a thrown read error into nothing, so each caller picks its own answer: parseCatalog falls
// back to noPopularity, decodeList rejects the list.
std::optional<std::int64_t> jsonInteger(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    try {
        return JsonRead::integer(value, QString());
    } catch (const JsonRead::Error&) {
        return std::nullopt;
    }
}

// --- Family ---------------------------------------------------------------

int Family::styleCount() const { return int(fonts.size()); }

bool Family::hasItalic() const {
    // An italic style is marked by its key's last letter, as in "400i".
    return std::any_of(fonts.begin(), fonts.end(), [](const QString& key) { return key.endsWith(QLatin1Char('i')); });
}

// Several keys can fall into one range: "400", "400i" and "500" together give just "Regular". Keys
// without a usable number add nothing.
QSet<QString> Family::weightRanges() const {
    QSet<QString> ranges;
    for (const QString& key : fonts) {
        if (const std::optional<std::int64_t> weight = styleWeight(key)) {
            ranges.insert(weightRangeName(*weight));
        }
    }
    return ranges;
}

bool Family::isMonospaced() const {
    const QString monospace = QStringLiteral("Monospace");
    return category == monospace || (classifications && classifications->contains(monospace));
}

// The order of the tests decides. Handwriting wins over everything, then the stroke, then the
// category. A family of category "Display" with stroke "Serif" is a Serif; without a stroke it has
// no class.
std::optional<QString> Family::familyClass() const {
    const auto inClassSet = [&](const QString& name) {
        return category == name || (classifications && classifications->contains(name));
    };
    if (inClassSet(QStringLiteral("Handwriting"))) {
        return QStringLiteral("Handwritten");
    }
    if (stroke == QStringLiteral("Serif") || stroke == QStringLiteral("Slab Serif")) {
        return QStringLiteral("Serif");
    }
    if (stroke == QStringLiteral("Sans Serif")) {
        return QStringLiteral("Sans Serif");
    }
    // Being listed as Display, even among the classifications, blocks the fallback to the
    // category.
    if (!inClassSet(QStringLiteral("Display"))) {
        if (category == QStringLiteral("Serif")) {
            return QStringLiteral("Serif");
        }
        if (category == QStringLiteral("Sans Serif")) {
            return QStringLiteral("Sans Serif");
        }
    }
    return std::nullopt;
}

// Empty parts are left out and at most two designers are named: category "Serif", one style and
// designers A, B and C give "Serif, 1 style, A and B".
QString Family::summary() const {
    QStringList parts;
    if (!category.isEmpty()) {
        parts.append(category);
    }
    const int count = styleCount();
    if (count > 0) {
        parts.append(QString::number(count) + QStringLiteral(" style") + (count == 1 ? QString() : QStringLiteral("s")));
    }
    if (!designers.isEmpty()) {
        parts.append(designers.mid(0, 2).join(QStringLiteral(" and ")));
    }
    return parts.join(QStringLiteral(", "));
}

// --- Failures ---------------------------------------------------------------

Failure::Failure(Kind kind, QString text, QString description)
    : ::Failure(std::move(description)), kind_(kind), text_(std::move(text)) {}

// The detail says which response failed, "catalog" or "file list" for the callers here, and is
// kept apart from the full message.
Failure Failure::badResponse(const QString& detail) {
    return Failure(Kind::badResponse, detail,
                   QStringLiteral("Google Fonts sent something Kestova could not read (") + detail + QStringLiteral(")."));
}

Failure Failure::noFiles(const QString& familyName) {
    return Failure(Kind::noFiles, familyName,
                   QStringLiteral("Google Fonts has no downloadable files for ") + familyName + QStringLiteral("."));
}

JsonFailure::JsonFailure(const QString& reason)
    : ::Failure(QStringLiteral("The data could not be read because it is not valid JSON (") + reason + QStringLiteral(").")) {}

// --- Reading responses ---------------------------------------------------------

QByteArray stripPrefix(const QByteArray& data) {
    // The response may open with this guard, which is not JSON and would make the parser fail.
    static const QByteArray prefix = QByteArrayLiteral(")]}'");
    if (!data.startsWith(prefix)) {
        return data;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(data);
    // The error flag is read after the text has been converted, since the conversion is what runs
    // the decoder. Data that is not UTF-8 goes back uncut, and the JSON parser then reports it.
    if (decoder.hasError() || text.isEmpty()) {
        return data;
    }
    const qsizetype lineFeed = data.indexOf('\n');
    if (lineFeed < 0) {
        return data;
    }
    // Drops the whole first line, not just the four guard characters.
    return data.mid(lineFeed + 1);
}

std::vector<Family> parseCatalog(const QByteArray& data) {
    const QJsonDocument document = parseJson(data);
    const QJsonValue list = document.object().value(QStringLiteral("familyMetadataList"));
    // An array document gives an empty object above, so the lookup finds nothing and this test can
    // come after it.
    if (!document.isObject() || !list.isArray()) {
        throw Failure::badResponse(QStringLiteral("catalog"));
    }
    const QJsonArray elements = list.toArray();
    // An element that is not an object fails the whole response; an object without a text name is
    // merely skipped below.
    if (!std::all_of(elements.begin(), elements.end(), [](const QJsonValue& v) { return v.isObject(); })) {
        throw Failure::badResponse(QStringLiteral("catalog"));
    }

    std::vector<Family> families;
    families.reserve(std::size_t(elements.size()));
    QSet<QString> seen;
    for (const QJsonValue& element : elements) {
        const QJsonObject object = element.toObject();
        const QJsonValue name = object.value(QStringLiteral("family"));
        if (!name.isString()) {
            continue;
        }
        Family family;
        family.family = Text::nfc(name.toString());
        // Rows, previews and adds find a family by its name in any letter
        // case: a name listed again is a second answer for the same family,
        // and the first one listed stands.
        const QString key = family.family.toLower();
        if (seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        const QJsonValue category = object.value(QStringLiteral("category"));
        family.category = category.isString() ? Text::nfc(category.toString()) : QString();
        const QJsonValue modified = object.value(QStringLiteral("lastModified"));
        family.lastModified = modified.isString() ? modified.toString() : QString();
        // A missing or unreadable popularity does not drop the family, it only affects where the
        // sort puts it.
        family.popularity = jsonInteger(object.value(QStringLiteral("popularity"))).value_or(noPopularity);
        const QJsonValue fonts = object.value(QStringLiteral("fonts"));
        if (fonts.isObject()) {
            // The style keys are the member names; their values are not read. Sorting comes after
            // normalising, which can change how keys compare.
            family.fonts = Text::nfc(fonts.toObject().keys());
            Text::sortByCodePoint(family.fonts);
        }
        family.designers = stringsOf(object.value(QStringLiteral("designers"))).value_or(QStringList());
        const QJsonValue stroke = object.value(QStringLiteral("stroke"));
        if (stroke.isString()) {
            family.stroke = Text::nfc(stroke.toString());
        }
        // After a parse this is set even when the response had no such list, so toJson writes an
        // empty array. Unset arises only in families that did not come from here, such as those
        // from decodeList.
        family.classifications = stringsOf(object.value(QStringLiteral("classifications"))).value_or(QStringList());
        QStringList axes;
        const QJsonValue axisList = object.value(QStringLiteral("axes"));
        if (axisList.isArray()) {
            const QJsonArray axisArray = axisList.toArray();
            // One axis that is not an object discards all the tags, while an object without a text
            // tag loses only itself.
            if (std::all_of(axisArray.begin(), axisArray.end(), [](const QJsonValue& v) { return v.isObject(); })) {
                for (const QJsonValue& axis : axisArray) {
                    const QJsonValue tag = axis.toObject().value(QStringLiteral("tag"));
                    if (tag.isString()) {
                        axes.append(tag.toString());
                    }
                }
            }
        }
        family.axes = axes;
        families.push_back(std::move(family));
    }
    // The lowest popularity number comes first, and families with equal numbers keep the order of
    // the response.
    std::stable_sort(families.begin(), families.end(),
                     [](const Family& a, const Family& b) { return a.popularity < b.popularity; });
    return families;
}

std::vector<FontFile> parseFileList(const QByteArray& data, const QString& fileHost) {
    const QJsonDocument document = parseJson(data);
    const QJsonValue manifest = document.object().value(QStringLiteral("manifest"));
    const QJsonValue refs = manifest.toObject().value(QStringLiteral("fileRefs"));
    // Lookups on a value of the wrong type give empty results, so all three levels can be tested
    // together here.
    if (!document.isObject() || !manifest.isObject() || !refs.isArray()) {
        throw Failure::badResponse(QStringLiteral("file list"));
    }
    const QJsonArray elements = refs.toArray();
    if (!std::all_of(elements.begin(), elements.end(), [](const QJsonValue& v) { return v.isObject(); })) {
        throw Failure::badResponse(QStringLiteral("file list"));
    }

    std::vector<FontFile> files;
    for (const QJsonValue& element : elements) {
        const QJsonObject object = element.toObject();
        const QJsonValue filename = object.value(QStringLiteral("filename"));
        const QJsonValue address = object.value(QStringLiteral("url"));
        if (!filename.isString() || !address.isString() || !isUsableFileName(filename.toString())) {
            continue;
        }
        const QString text = address.toString();
        // Strict mode refuses an address with characters that do not belong in it, where the
        // default mode would try to repair them.
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.isRelative()) {
            continue;
        }
        // Scheme and host are compared as written: the parsed address has
        // both lowercased already.
        if (!text.startsWith(QStringLiteral("https:")) || rawHost(text) != fileHost) {
            continue;
        }
        FontFile file{Text::nfc(filename.toString()), url};
        // Tests the name as it will be on disk, in lower case, so "A.TTF" and "A.ttf" are treated
        // alike.
        if (!FontReader::fontExtensions().contains(DataFile::extension(diskName(file)).toLower())) {
            continue;
        }
        files.push_back(std::move(file));
    }
    return files;
}

// A "[" in the listed name marks a variable font, as in "A[wght].ttf". When there is at least one,
// the static files are left out: that file beside "A-Bold.ttf" gives only the first. Without one,
// the full list comes back.
std::vector<FontFile> downloadFiles(const QByteArray& data, const QString& fileHost) {
    std::vector<FontFile> files = parseFileList(data, fileHost);
    std::vector<FontFile> variable;
    std::copy_if(files.begin(), files.end(), std::back_inserter(variable),
                 [](const FontFile& file) { return file.filename.contains(QLatin1Char('[')); });
    return variable.empty() ? files : variable;
}

// Drops the folders of the listed name: "static/A-Bold.ttf" becomes "A-Bold.ttf".
QString diskName(const FontFile& file) { return lastComponent(file.filename); }

std::optional<FontFile> previewFile(const std::vector<FontFile>& files, const QString& family) {
    // Holds pointers into files, which is not changed while they are in use.
    std::vector<const FontFile*> upright;
    for (const FontFile& file : files) {
        if (!DataFile::baseName(diskName(file)).contains(QStringLiteral("italic"), Qt::CaseInsensitive)) {
            upright.push_back(&file);
        }
    }
    // With only italics the first of them stands in; an empty list gives nothing.
    if (upright.empty()) {
        return files.empty() ? std::nullopt : std::optional<FontFile>(files.front());
    }
    // "Open Sans" gives "OpenSans-Regular".
    const QString exact = QString(family).remove(QLatin1Char(' ')) + QStringLiteral("-Regular");
    using Rule = bool (*)(const FontFile&, const QString& stem, const QString& exact);
    // From strongest to weakest: the family's own regular, a regular without an underscore, a
    // variable file, then any regular. With "A_Condensed-Regular.ttf" and "A[wght].ttf" the third
    // rule picks the variable file, because the underscore rules the other out until the fourth.
    static const std::array<Rule, 4> rules{
        [](const FontFile&, const QString& stem, const QString& exact) {
            return stem.compare(exact, Qt::CaseInsensitive) == 0;
        },
        [](const FontFile&, const QString& stem, const QString&) {
            return stem.endsWith(QStringLiteral("-Regular")) && !stem.contains(QLatin1Char('_'));
        },
        [](const FontFile& file, const QString&, const QString&) { return file.filename.contains(QLatin1Char('[')); },
        [](const FontFile&, const QString& stem, const QString&) { return stem.endsWith(QStringLiteral("-Regular")); },
    };
    // Each rule goes through every upright file before the next is tried. With the loops the other
    // way round, an early file that meets a weak rule would beat a later exact match.
    for (const Rule rule : rules) {
        for (const FontFile* file : upright) {
            if (rule(*file, DataFile::baseName(diskName(*file)), exact)) {
                return *file;
            }
        }
    }
    return *upright.front();
}

QString safeName(const QString& name) {
    // Nothing comes back for a name that cannot be used; it counts as changed, and its folder is
    // "Family" with the hash, cut to 32 bits and padded to eight hex digits.
    const std::optional<QString> clean = Importer::cleanName(name);
    if (clean == name) {
        return name;
    }
    // The clean-up can give two names one folder ("A/B", "A:B" and "A-B"),
    // and one family's files would then stand for another's. A name it
    // changed carries its own hash; a name it keeps keeps its folder.
    return clean.value_or(QStringLiteral("Family")) + QLatin1Char(' ') +
           QString::number(quint32(fnv1a(name.toUtf8())), 16).rightJustified(8, QLatin1Char('0'));
}

// --- JSON form -------------------------------------------------------------------

QJsonObject toJson(const Family& family) {
    QJsonObject object;
    object.insert(QStringLiteral("family"), family.family);
    object.insert(QStringLiteral("category"), family.category);
    object.insert(QStringLiteral("lastModified"), family.lastModified);
    // std::int64_t can be a plain long, which fits several QJsonValue constructors equally well;
    // qint64 selects the integer one.
    object.insert(QStringLiteral("popularity"), qint64(family.popularity));
    object.insert(QStringLiteral("fonts"), QJsonArray::fromStringList(family.fonts));
    object.insert(QStringLiteral("designers"), QJsonArray::fromStringList(family.designers));
    // Unset optional fields are left out, so decodeList brings them back as unset and not as
    // empty.
    if (family.stroke) {
        object.insert(QStringLiteral("stroke"), *family.stroke);
    }
    if (family.classifications) {
        object.insert(QStringLiteral("classifications"), QJsonArray::fromStringList(*family.classifications));
    }
    if (family.axes) {
        object.insert(QStringLiteral("axes"), QJsonArray::fromStringList(*family.axes));
    }
    return object;
}

// The array keeps the order of the families, and decodeList does not sort, so the order given here
// is the order read back.
QByteArray encodeList(const std::vector<Family>& families) {
    QJsonArray array;
    for (const Family& family : families) {
        array.append(toJson(family));
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// All or nothing: one faulty record gives no list at all, so the caller does not get a shortened
// catalogue that looks complete.
std::optional<std::vector<Family>> decodeList(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    std::vector<Family> families;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) {
            return std::nullopt;
        }
        const QJsonObject object = element.toObject();
        const QJsonValue name = object.value(QStringLiteral("family"));
        const QJsonValue category = object.value(QStringLiteral("category"));
        const QJsonValue modified = object.value(QStringLiteral("lastModified"));
        const std::optional<std::int64_t> popularity = jsonInteger(object.value(QStringLiteral("popularity")));
        const std::optional<QStringList> fonts = stringsOf(object.value(QStringLiteral("fonts")));
        const std::optional<QStringList> designers = stringsOf(object.value(QStringLiteral("designers")));
        // Stricter than parseCatalog, which fills gaps with defaults: toJson writes these six
        // fields for each family, so a missing one means the data is not in its form. Empty lists
        // pass.
        if (!name.isString() || !category.isString() || !modified.isString() || !popularity || !fonts || !designers) {
            return std::nullopt;
        }
        Family family{Text::nfc(name.toString()), Text::nfc(category.toString()), modified.toString(), *popularity,
                      *fonts, *designers, std::nullopt, std::nullopt, std::nullopt};
        // Absent or null leaves the field unset; a value of another type voids the list.
        if (!isMissing(object, QStringLiteral("stroke"))) {
            const QJsonValue stroke = object.value(QStringLiteral("stroke"));
            if (!stroke.isString()) {
                return std::nullopt;
            }
            family.stroke = Text::nfc(stroke.toString());
        }
        // Each key is paired with a pointer to the family's own field, so one set of checks fills
        // both.
        for (const auto& [key, field] : {std::pair{QStringLiteral("classifications"), &family.classifications},
                                         std::pair{QStringLiteral("axes"), &family.axes}}) {
            if (isMissing(object, key)) {
                continue;
            }
            std::optional<QStringList> list = stringsOf(object.value(key));
            if (!list) {
                return std::nullopt;
            }
            *field = std::move(*list);
        }
        families.push_back(std::move(family));
    }
    return families;
}

} // namespace GoogleFonts
