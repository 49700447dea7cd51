#include "browser/FaceNames.h"

#include "browser/DetailTexts.h"
#include "fonts/FontReader.h"
#include "platform/FontFace.h"

#include <QHash>
#include <QLocale>

namespace FaceNames {

namespace {

// Primary language ids of the Windows platform's language codes (the low ten
// bits), by ISO 639-1 code.
const QHash<QString, int>& windowsLanguages() {
    static const QHash<QString, int> table{
        {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
        {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
        {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14},
        {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D},
        {"th", 0x1E}, {"tr", 0x1F}, {"uk", 0x22}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27},
        {"vi", 0x2A}, {"hi", 0x39},
    };
    return table;
}

constexpr int windowsPlatform = 3;

} // namespace

QString localized(const std::vector<Sfnt::NameRecord>& records, int nameID, const QString& language) {
    const auto found = windowsLanguages().constFind(language);
    // A language outside the table gives an empty text, which sends the caller to its fallback.
    if (found == windowsLanguages().cend()) {
        return {};
    }
    for (const Sfnt::NameRecord& record : records) {
        // The mask drops the regional part of the language id: Austrian German 0x0C07 becomes
        // 0x07, the entry for "de".
        if (record.platform == windowsPlatform && record.id == nameID && (record.language & 0x3FF) == *found) {
            const QString text = Sfnt::nameText(record);
            // An empty text does not end the search; a later record of the same language may hold
            // one.
            if (!text.isEmpty()) {
                return text;
            }
        }
    }
    return {};
}

LicenseAndCopyright licenseAndCopyright(const QString& path, int faceIndex) {
    const std::optional<FontFace::Face> face = FontReader::font(path, faceIndex, 12);
    if (!face) {
        return {};
    }
    std::vector<Sfnt::NameRecord> records;
    // Without a name table the records stay empty, and every read goes to face->name.
    if (const std::optional<QByteArray> table = face->table(FontFace::makeTag("name"))) {
        records = Sfnt::nameRecords(*table, 0, table->size());
    }
    // Keeps the part before the underscore: "de_AT" gives "de".
    const QString language = QLocale().name().section(QLatin1Char('_'), 0, 0);
    // The user's language first; the face's own choice (English first)
    // otherwise.
    const auto read = [&](int nameID) {
        const QString text = localized(records, nameID, language);
        return text.isEmpty() ? face->name(nameID) : text;
    };
    LicenseAndCopyright result;
    result.license = DetailTexts::joinLicense(read(13), read(14));
    result.copyright = read(0);
    return result;
}

} // namespace FaceNames
