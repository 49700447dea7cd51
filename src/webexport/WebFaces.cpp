// The faces of the web export and the check of each font's licence for use
// on the web.

#include "webexport/CSSExport.h"

#include "fonts/FontReader.h"
#include "platform/FontFace.h"
#include "platform/RegularFile.h"
#include "records/Text.h"
#include "store/DataFile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The extension of a path's last component, as written; empty without one.
QString extensionOf(const QString& path) { return DataFile::extension(path.section(QLatin1Char('/'), -1)); }

// A licence the check can recognise: the name shown to the user and the phrases that give it away.
// Phrases are compared with text already turned to lower case, so a phrase holding a capital
// letter could not match. The list only refers to its strings, which is fine here because the
// table below is static and its strings are literals.
struct OpenLicense {
    const char* name;
    std::initializer_list<const char*> phrases;
};

// Tested in this order; the first phrase found decides.
const std::array<OpenLicense, 5>& openLicenses() {
    // A text naming two licences gets the earlier entry: one that mentions both "mit license" and
    // "apache license" is reported as Apache License, wherever the phrases stand in the text.
    static const std::array<OpenLicense, 5> licenses{{
        {"SIL Open Font License", {"open font license", "openfontlicense.org", "scripts.sil.org/ofl", "sil ofl"}},
        {"Apache License", {"apache license", "apache.org/licenses"}},
        {"Ubuntu Font Licence", {"ubuntu font licence", "ubuntu font license"}},
        {"MIT License", {"mit license", "opensource.org/licenses/mit"}},
        {"public domain", {"public domain", "creative commons zero", "cc0 1.0"}},
    }};
    return licenses;
}

// These are looked for in lower-cased text too, and only after the open licences and the fsType
// bits have decided nothing. A phrase may sit inside a longer sentence: "Not for web use" matches
// through "not for web".
constexpr std::array<const char*, 9> desktopPhrases{
    "desktop use only",         "for desktop use",         "desktop license",
    "desktop licence",          "not for web",             "not be used on websites",
    "not be used on a website", "web font license is required", "webfont license is required",
};

// Judges by the name alone, ignoring letter case. "OFL.txt" and "License-fonts.md" pass by their
// start and "MIT-LICENSE" by its end, while "LICENSE.pdf" fails on its extension and "COPYING" on
// its base name.
bool isLicenseFileName(const QString& name) {
    const QString lower = name.toLower();
    const QString extension = extensionOf(lower);
    // The empty entry admits names without an extension, such as "LICENSE".
    static const QStringList extensions{QString(), QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("html"),
                                        QStringLiteral("htm")};
    if (!extensions.contains(extension)) {
        return false;
    }
    // The extra 1 drops the dot: "ofl.txt" has 7 characters, less 3 for the extension and 1 for
    // the dot, which leaves "ofl".
    const QString base = extension.isEmpty() ? lower : lower.left(lower.size() - extension.size() - 1);
    for (const char* start : {"ofl", "license", "licence"}) {
        if (base.startsWith(QLatin1String(start))) {
            return true;
        }
    }
    return base.endsWith(QStringLiteral("license")) || base.endsWith(QStringLiteral("licence"));
}

} // namespace

// The restricted line is a fixed sentence; the particular reason stays in text for a caller that
// wants to show it.
QString WebLicense::summary() const {
    switch (kind) {
    case Kind::open: return text + QStringLiteral(", web use allowed");
    case Kind::restricted: return QStringLiteral("License does not allow web use");
    case Kind::unknown: return QStringLiteral("No license found that allows web use");
    }
    // Reached only by a kind outside the three enumerators, since each of those returns above.
    return {};
}

namespace CSSExport {

// Both bytes must lie inside: with 10 bytes, offset 8 reads the last two and offset 9 gives 0. A
// caller cannot tell that 0 from a stored zero, so face() treats both as "not given".
std::uint16_t readUInt16(qsizetype offset, const QByteArray& bytes) {
    if (offset < 0 || offset + 1 >= bytes.size()) {
        return 0;
    }
    // The bytes pass through unsigned char because a plain char may be signed, and then a byte
    // such as 0xBC would turn negative and spoil the upper half. 0x02 0xBC gives 2 * 256 + 188 =
    // 700.
    return std::uint16_t((std::uint16_t(static_cast<unsigned char>(bytes[offset])) << 8) |
                         static_cast<unsigned char>(bytes[offset + 1]));
}

// Classes 1 to 9 are read as hundreds, so 4 becomes 400, and 10 to 1000 are taken as they are.
// Whatever remains, including the 0 of an unread table, falls through to the trait.
int cssWeight(int weightClass, double weightTrait) {
    if (weightClass >= 1 && weightClass <= 9) {
        return weightClass * 100;
    }
    if (weightClass >= 10 && weightClass <= 1000) {
        return weightClass;
    }
    // The anchors rise in trait and weight together, which is what lets the search below settle
    // ties by position.
    static constexpr std::array<std::pair<double, int>, 9> anchors{{
        {-0.8, 100}, {-0.6, 200}, {-0.4, 300}, {0.0, 400}, {0.23, 500}, {0.3, 600}, {0.4, 700}, {0.56, 800}, {0.62, 900},
    }};
    int best = anchors[0].second;
    double distance = std::abs(weightTrait - anchors[0].first);
    for (const auto& [trait, weight] : anchors) {
        const double d = std::abs(weightTrait - trait);
        // Strictly less keeps the earlier of two equal anchors: a trait of -0.2 lies 0.2 from both
        // -0.4 and 0.0 and gives 300. A trait that is not a number compares false throughout and
        // leaves the starting 100.
        if (d < distance) {
            distance = d;
            best = weight;
        }
    }
    return best;
}

// Class 1 is the first keyword, so class 5 reads index 4, "normal". The range is tested before the
// subtraction is used as an index, so the 0 of a missing table cannot reach outside the array.
QString cssStretch(int widthClass) {
    static const std::array<const char*, 9> keywords{
        "ultra-condensed", "extra-condensed", "condensed", "semi-condensed", "normal",
        "semi-expanded",   "expanded",        "extra-expanded", "ultra-expanded",
    };
    return widthClass >= 1 && widthClass <= 9 ? QString::fromLatin1(keywords[std::size_t(widthClass - 1)])
                                              : QStringLiteral("normal");
}

// Only the extension is looked at, in either letter case; the file is not opened. "A.TTF" gives
// "truetype", and a ".ttc" collection gives none.
std::optional<QString> format(const QString& path) {
    const QString extension = extensionOf(path).toLower();
    if (extension == QStringLiteral("woff2") || extension == QStringLiteral("woff")) {
        return extension;
    }
    if (extension == QStringLiteral("otf")) {
        return QStringLiteral("opentype");
    }
    if (extension == QStringLiteral("ttf")) {
        return QStringLiteral("truetype");
    }
    return std::nullopt;
}

// Expects a path for which format() gave none; it does not check this itself. The collection
// message repeats the extension as written, so "Fonts.TTC" is named as ".TTC".
QString browserRefusal(const QString& path) {
    const QString extension = extensionOf(path);
    const QString lower = extension.toLower();
    if (lower == QStringLiteral("ttc") || lower == QStringLiteral("otc")) {
        return QStringLiteral("Browsers cannot load a font collection (.") + extension +
               QStringLiteral("). Convert it to WOFF2 first.");
    }
    if (lower == QStringLiteral("dfont")) {
        return QStringLiteral("Browsers cannot load a Mac resource font (.dfont). Convert it to WOFF2 first.");
    }
    return QStringLiteral("Browsers cannot load this kind of file. Convert it to WOFF2 first.");
}

QStringList licenseFiles(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // For a font directly under the root the slash is at 0, where left(0) would give an empty
    // folder name, so the root is named outright.
    const QString folder = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    const QDir dir(folder);
    if (!dir.exists() || !dir.isReadable()) {
        return {};
    }
    // Hidden entries and folders are listed as well. An entry that later yields no bytes is
    // skipped, but it has still used up one of the four places.
    QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString& name) { return !isLicenseFileName(name); }),
                names.end());
    // The listing comes unsorted, so without a fixed order the four files picked below could
    // differ from one file system to another.
    Text::sortByCodePoint(names);
    QStringList texts;
    for (const QString& name : names.mid(0, 4)) {
        RegularFile file = RegularFile::open(dir.filePath(name));
        // A failed read counts as an empty file and is passed over. The cut at 4096 bytes may
        // split a character, which fromUtf8 replaces instead of failing.
        const QByteArray bytes = file.readHead(4096).value_or(QByteArray());
        if (bytes.isEmpty()) {
            continue;
        }
        texts.append(QString::fromUtf8(bytes));
    }
    return texts;
}

// The order of the tests is the rule: a recognised open licence in the texts wins over the
// embedding bits, so a font with fsType 2 whose text names the SIL Open Font License is still
// open.
WebLicense classifyLicense(std::uint16_t fsType, const QStringList& texts) {
    // The line break between texts keeps a phrase from forming out of the end of one and the start
    // of the next.
    const QString joined = texts.join(QLatin1Char('\n')).toLower();
    for (const OpenLicense& license : openLicenses()) {
        for (const char* phrase : license.phrases) {
            if (joined.contains(QLatin1String(phrase))) {
                return WebLicense::open(QString::fromLatin1(license.name));
            }
        }
    }
    // Only the low four bits are compared, and as a whole: 0x0102 counts as restricted, whereas
    // 0x0006, with a further low bit set, does not.
    if ((fsType & 0x000F) == 2) {
        return WebLicense::restricted(QStringLiteral(
            "The font is marked Restricted License embedding (OS/2 fsType 2), so it may not be embedded, including on the web."));
    }
    if ((fsType & 0x0200) != 0) {
        return WebLicense::restricted(QStringLiteral(
            "The font allows bitmap embedding only (OS/2 fsType), so its outlines may not be embedded on the web."));
    }
    for (const char* phrase : desktopPhrases) {
        if (joined.contains(QLatin1String(phrase))) {
            return WebLicense::restricted(
                QStringLiteral("The license text limits the font to desktop use, so the web needs a separate license."));
        }
    }
    return WebLicense::unknown();
}

WebFontFace face(const QString& family, const QString& path, int faceIndex, const QString& postScriptName,
                 const QString& style, double weightTrait, bool isItalic) {
    // These zeros stand when the font or its OS/2 table cannot be read: the weight then comes from
    // the trait, the stretch is "normal", and fsType restricts nothing.
    int weightClass = 0;
    int widthClass = 0;
    std::uint16_t fsType = 0;
    QStringList texts;
    std::optional<std::pair<double, double>> range;
    std::optional<std::pair<double, double>> widthRange;
    if (const std::optional<FontFace::Face> font = FontReader::font(path, faceIndex, 12)) {
        if (const std::optional<QByteArray> os2 = font->table(FontFace::makeTag("OS/2"))) {
            weightClass = readUInt16(4, *os2);
            widthClass = readUInt16(6, *os2);
            fsType = readUInt16(8, *os2);
        }
        // Licence, licence address, description, copyright.
        for (const int nameID : {13, 14, 10, 0}) {
            const QString text = font->name(nameID);
            if (!text.isEmpty()) {
                texts.append(text);
            }
        }
        for (const FontFace::Axis& axis : font->axes()) {
            // An axis whose ends coincide has no range to offer, so the face is described by its
            // single weight or width as if it had no axis.
            if (axis.tag == FontFace::makeTag("wght") && axis.minimum < axis.maximum) {
                range = std::pair{axis.minimum, axis.maximum};
            }
            if (axis.tag == FontFace::makeTag("wdth") && axis.minimum < axis.maximum) {
                widthRange = std::pair{axis.minimum, axis.maximum};
            }
        }
    }
    texts += licenseFiles(path);

    QString weight;
    if (range) {
        // The ends are rounded and then held within 1 to 1000, so an axis from 0 to 1200 is
        // written "1 1000".
        const auto clamp = [](double value) { return int(std::clamp(std::round(value), 1.0, 1000.0)); };
        weight = QString::number(clamp(range->first)) + QLatin1Char(' ') + QString::number(clamp(range->second));
    } else {
        weight = QString::number(cssWeight(weightClass, weightTrait));
    }
    // A width axis covers a range of percentages, as CSS writes them.
    QString stretch = cssStretch(widthClass);
    if (widthRange) {
        // Six significant digits without trailing zeros: 75.0 becomes "75%" and 62.5 becomes
        // "62.5%". A negative end is raised to 0.
        const auto percent = [](double value) { return QString::number(std::max(value, 0.0), 'g', 6) + QLatin1Char('%'); };
        stretch = percent(widthRange->first) + QLatin1Char(' ') + percent(widthRange->second);
    }
    return WebFontFace{family, path, faceIndex, postScriptName, style, weight, isItalic, format(path),
                       classifyLicense(fsType, texts), stretch};
}

} // namespace CSSExport
