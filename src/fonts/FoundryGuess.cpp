#include "fonts/FoundryGuess.h"

#include "fonts/FontReader.h"
#include "fonts/FontRepair.h"
#include "platform/FontFace.h"

#include <QRegularExpression>

#include <algorithm>

namespace FoundryGuess {
namespace {

// With Unicode properties, \b and \W treat accented letters as letters, so a word does not end in
// front of one.
QRegularExpression pattern(const char* text) {
    return QRegularExpression(QString::fromUtf8(text),
                              QRegularExpression::UseUnicodePropertiesOption);
}

// Compiled once per thread; the rebuild guesses from a parallel loop.
struct Patterns {
    // "unknown" and "none" count only as the whole text; the other phrases spoil a name wherever
    // they occur.
    QRegularExpression junk = pattern(
        R"((?i)your company|\blicen[cs]e\b|\bSIL\b|^unknown$|^none$|all rights)");
    QRegularExpression rights = pattern(R"((?i)\ball rights? reserved.*$)");
    QRegularExpression noise = pattern(
        "(?i)\\b(font|typeface|copyrights?)\\b|\u00A9|\\(c\\)|\\b\\d{1,2}/\\d{1,2}/\\d{4}\\b|"
        "\\b\\d{4}(\\s*[-\u2013]\\s*\\d{4})?\\b|^\\W*by\\b");
    QRegularExpression leadingBy = pattern(R"((?i)^\W*by\b)");
    // A full stop ends the name only before white space or at the end of the text, so one inside a
    // word does not cut it.
    QRegularExpression holderEnd = pattern(R"(\.\s|\.$|,|\(|https?://|www\.|@)");
    QRegularExpression spaces = pattern(R"(\s+)");
};

const Patterns& patterns() {
    thread_local const Patterns compiled;
    return compiled;
}

bool isTrimmed(QChar c) {
    return c.isSpace() || QStringLiteral(".,-\u2013:;@").contains(c);
}

QString trimmedOf(const QString& text, bool (*trim)(QChar)) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && trim(text[start])) {
        ++start;
    }
    while (end > start && trim(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

std::optional<QString> knownFromParts(const QString& text, const KnownLookup& lookup) {
    // The whole text goes first, so a known name that itself contains a comma or slash is not lost
    // to one of its pieces.
    if (auto whole = knownFoundry(text, lookup)) {
        return whole;
    }
    thread_local const QRegularExpression separators(QStringLiteral("[/|,]"));
    for (const QString& piece : text.split(separators, Qt::SkipEmptyParts)) {
        if (auto known = knownFoundry(piece, lookup)) {
            return known;
        }
    }
    return std::nullopt;
}

} // namespace

const QString unknown = QStringLiteral("Unknown");

const QSet<QString>& unknownNames() {
    static const QSet<QString> names{QStringLiteral("Unknown Foundry"),
                                     QStringLiteral("Independent Designers")};
    return names;
}

const QHash<QString, QString>& vendors() {
    static const QHash<QString, QString> table{
        {QStringLiteral("MRSW"), QStringLiteral("Morisawa")},
        {QStringLiteral("ADBE"), QStringLiteral("Adobe")},
        {QStringLiteral("APPL"), QStringLiteral("Apple")},
        {QStringLiteral("MONO"), QStringLiteral("Monotype")},
        {QStringLiteral("LINO"), QStringLiteral("Linotype")},
        {QStringLiteral("BITS"), QStringLiteral("Bitstream")},
        {QStringLiteral("GOOG"), QStringLiteral("Google")},
    };
    return table;
}

KnownLookup knownLookup(const QStringList& knownNames) {
    KnownLookup lookup;
    for (const QString& name : knownNames) {
        const QString key = name.toLower();
        // Empty names are left out, so a text that cleans to nothing matches no foundry.
        if (!name.isEmpty() && !lookup.contains(key)) {
            lookup.insert(key, name);
        }
    }
    return lookup;
}

Facts facts(const QString& path, int faceIndex) {
    // Reads the repaired copy when there is one, so the names come from the same file the font
    // engine is given.
    const auto file = FontFile::open(FontRepair::usableURL(path));
    const std::vector<FontFace::Entry> list = FontFace::faceList(file);
    if (list.empty()) {
        return {};
    }
    // The clamp needs a non-empty list: with no faces its upper bound would be -1.
    const int index = std::clamp(faceIndex, 0, static_cast<int>(list.size()) - 1);
    const std::optional<FontFace::Face> face = FontFace::Face::open(file, index, 12);
    if (!face) {
        return {};
    }
    return facts(*face);
}

Facts facts(const FontFace::Face& face) {
    Facts result;
    // The vendor ID takes bytes 58 to 61, so a table shorter than 62 bytes cannot hold it.
    if (const auto os2 = face.table(FontFace::makeTag("OS/2")); os2 && os2->size() >= 62) {
        const QByteArray vendor = os2->mid(58, 4);
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // pass as ASCII.
        if (std::all_of(vendor.begin(), vendor.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            result.vendorID = QString::fromLatin1(vendor);
        }
    }
    result.manufacturer = face.name(8);
    result.designer = face.name(9);
    result.copyright = face.name(0);
    return result;
}

QString guess(const Facts& facts, const QStringList& knownNames) {
    const KnownLookup lookup = knownLookup(knownNames);
    // Vendor IDs shorter than four characters are padded, often with spaces, which would defeat
    // the table lookup below.
    const QString vendor =
        trimmedOf(facts.vendorID, [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
    if (auto known = knownFoundry(vendor, lookup)) {
        return *known;
    }
    for (const QString& text : {facts.manufacturer, facts.designer}) {
        if (auto known = knownFromParts(text, lookup)) {
            return *known;
        }
    }
    if (const auto found = vendors().constFind(vendor.toUpper()); found != vendors().constEnd()) {
        // If the library spells the table's name in another case, its spelling is the one
        // returned.
        return knownFoundry(*found, lookup).value_or(*found);
    }
    for (const QString& candidate :
         {facts.manufacturer, facts.designer, copyrightHolder(facts.copyright)}) {
        const QString cleaned = clean(candidate);
        // Counts code points, so a character stored as a surrogate pair counts once towards the
        // limits of 2 and 60.
        const qsizetype length = cleaned.toUcs4().size();
        if (length >= 2 && length <= 60 && FontReader::isUsableName(cleaned) &&
            !patterns().junk.match(cleaned).hasMatch()) {
            return knownFoundry(cleaned, lookup).value_or(cleaned);
        }
    }
    return unknown;
}

bool isUnknown(const QString& name) { return unknownNames().contains(name); }

QString clean(const QString& text) {
    QString spaced = text;
    // Runs are collapsed before trimming, and NFC comes last so that composed and decomposed
    // accents compare equal.
    spaced.replace(patterns().spaces, QStringLiteral(" "));
    return trimmedOf(spaced, isTrimmed).normalized(QString::NormalizationForm_C);
}

std::optional<QString> knownFoundry(const QString& text, const KnownLookup& lookup) {
    const auto found = lookup.constFind(clean(text).toLower());
    if (found == lookup.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

QString copyrightHolder(const QString& copyright) {
    const Patterns& p = patterns();
    QString text = copyright;
    text.remove(p.rights);
    text.replace(p.noise, QStringLiteral(" "));
    text.remove(p.leadingBy);
    if (const auto end = p.holderEnd.match(text); end.hasMatch()) {
        text.truncate(end.capturedStart());
    }
    return clean(text);
}

} // namespace FoundryGuess
