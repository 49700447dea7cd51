/*
 * Works out the wording, choices and order that a font family's detail pane shows, from records
 * passed in by the caller. Nothing here keeps state between calls or changes its arguments.
 * Whether a family is in the library or only in a catalog decides several results, such as the
 * file count in styleText and the lookup in googleFamily. Missing data comes back as an empty
 * optional or an empty string, which callers such as TagChip::help use to leave a part out.
 */
#include "browser/DetailTexts.h"

#include "browser/SidebarRules.h"
#include "fonts/FontTraits.h"
#include "records/Text.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdio>

namespace DetailTexts {

bool isLocal(const FamilySummary& family) {
    return family.id >= 0;
}

std::optional<FontProvider> catalogProvider(const FamilySummary& family) {
    // A library family gives none even when its provider field is set.
    if (isLocal(family) || !family.provider) {
        return std::nullopt;
    }
    return fontProviderFromString(*family.provider);
}

namespace {

// Both parts are needed, since a font collection file holds several faces under one path.
bool isRepresentative(const FamilySummary& family, const FaceDetail& face) {
    return face.path == family.repPath && face.faceIndex == family.repFaceIndex;
}

} // namespace

std::optional<FaceDetail> representativeFace(const FamilySummary& family, const std::vector<FaceDetail>& faces) {
    for (const FaceDetail& face : faces) {
        if (isRepresentative(family, face)) {
            return face;
        }
    }
    return std::nullopt;
}

// Two passes let the representative face win wherever it stands: if the first and third faces are
// variable and the third is the representative, the third is returned. One pass would give the
// first.
std::optional<FaceDetail> variableFace(const FamilySummary& family, const std::vector<FaceDetail>& faces) {
    for (const FaceDetail& face : faces) {
        if (face.isVariable && isRepresentative(family, face)) {
            return face;
        }
    }
    for (const FaceDetail& face : faces) {
        if (face.isVariable) {
            return face;
        }
    }
    return std::nullopt;
}

QString styleText(const FamilySummary& family) {
    QString text = QString::number(family.faceCount) + QStringLiteral(" styles");
    if (isLocal(family)) {
        text += QStringLiteral(" in ") + QString::number(family.fileCount) + QStringLiteral(" files");
    }
    return text;
}

QString subtitleLine(const FamilySummary& family) {
    return family.foundry + QStringLiteral(" \u00B7 ") + styleText(family);
}

QString stateLabel(AppModel::ActiveState state, bool onUntilQuit) {
    // onUntilQuit has no effect on a family that is off; every other state counts as on.
    if (state == AppModel::ActiveState::off) {
        return QStringLiteral("Off");
    }
    return onUntilQuit ? QStringLiteral("On until quit") : QStringLiteral("On");
}

std::optional<QString> designersLine(const QStringList& designers) {
    if (designers.isEmpty()) {
        return std::nullopt;
    }
    // mid stops at the end of a shorter list, so two designers give both names.
    return QStringLiteral("Designed by ") + designers.mid(0, 3).join(QStringLiteral(", "));
}

std::optional<GoogleFonts::Family> googleFamily(const FamilySummary& family,
                                                const std::vector<GoogleFonts::Family>& catalog) {
    // An empty optional also differs from google, so library families and unknown providers leave
    // here, before the names are compared.
    if (catalogProvider(family) != FontProvider::google) {
        return std::nullopt;
    }
    for (const GoogleFonts::Family& entry : catalog) {
        if (entry.family.compare(family.name, Qt::CaseInsensitive) == 0) {
            return entry;
        }
    }
    return std::nullopt;
}

QString sourceName(TagSource source) {
    // Without a default case, a compiler that checks enum switches can point out a source added
    // later. The return below the switch covers values outside the enum.
    switch (source) {
    case TagSource::qem:
        return QStringLiteral("you");
    case TagSource::name:
        return QStringLiteral("family name");
    case TagSource::vision:
        return QStringLiteral("vision");
    case TagSource::model:
        return QStringLiteral("on-device model");
    case TagSource::shape:
        return QStringLiteral("glyph shape");
    case TagSource::metadata:
        return QStringLiteral("font metadata");
    case TagSource::facts:
        return QStringLiteral("font facts");
    }
    return {};
}

QString TagChip::help(const QString& meaning) const {
    if (sourceText.isEmpty()) {
        return meaning;
    }
    // The meaning has to bring its own full stop: "Has serifs." with the sources "vision, font
    // facts" gives "Has serifs. Source: vision, font facts."
    return meaning + QStringLiteral(" Source: ") + sourceText + QLatin1Char('.');
}

// Whether the chip is on comes from the family's tag set, and the explanation from the rows;
// neither is derived from the other. A tag without rows gets an empty source text, and help then
// shows the meaning alone.
TagChip tagChip(const QString& tag, const FamilySummary& family, const std::vector<TagDetail>& rows) {
    TagChip chip;
    chip.isOn = family.tags.count(tag) > 0;
    for (const TagDetail& row : rows) {
        if (row.tag == tag) {
            chip.rows.push_back(row);
        }
    }
    for (const TagDetail& row : chip.rows) {
        if (row.source == TagSource::qem) {
            chip.userRow = row;
            break;
        }
    }
    // The user's decision hides the other sources in the text: a vision row beside a removed user
    // row reads "removed by you". The vision row stays in chip.rows.
    if (chip.userRow) {
        chip.sourceText = chip.userRow->state == TagState::removed ? QStringLiteral("removed by you")
                                                                   : QStringLiteral("added by you");
    } else {
        QStringList names;
        for (const TagDetail& row : chip.rows) {
            if (row.source != TagSource::qem) {
                names.append(sourceName(row.source));
            }
        }
        chip.sourceText = names.join(QStringLiteral(", "));
    }
    return chip;
}

std::vector<TagGroup> tagGroups(const QString& filterOrderRaw) {
    std::vector<TagGroup> groups;
    for (const QString& id : SidebarRules::filterOrder(filterOrderRaw)) {
        const std::optional<TagGroup> group = tagGroupFromString(id);
        // Ids that name no tag group are dropped, so an unexpected entry in the order cannot
        // produce an empty section.
        if (group && *group != TagGroup::classGroup) {
            groups.push_back(*group);
        }
    }
    return groups;
}

ClassLine classLine(const FamilySummary& family) {
    ClassLine line;
    if (!family.classSource) {
        line.kind = ClassLine::Kind::noClass;
        line.text = QStringLiteral("No class yet");
        return line;
    }
    // A class from the glyph shape gets no line; the text stays empty.
    if (*family.classSource == TagSource::shape) {
        line.kind = ClassLine::Kind::hidden;
        return line;
    }
    line.kind = ClassLine::Kind::source;
    line.text = QStringLiteral("from ") + sourceName(*family.classSource);
    // The offer needs both a source of qem and a class that is set. With the source alone, the
    // line reads "from you" without the offer.
    line.useAutomatic = *family.classSource == TagSource::qem && family.familyClass.has_value();
    return line;
}

namespace {

// Walks the fixed order rather than the set, so {"Black", "Light"} gives "Light, Black". A name in
// the set that the order lacks is left out.
QString namesIn(const QStringList& order, const TextSet& present) {
    QStringList names;
    for (const QString& name : order) {
        if (present.count(name) > 0) {
            names.append(name);
        }
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

QString weightsText(const TextSet& weightRanges) {
    static const QStringList order{"Light", "Regular", "Bold", "Black"};
    return namesIn(order, weightRanges);
}

QString widthsText(const TextSet& widthRanges) {
    return namesIn(FontTraits::widthNames(), widthRanges);
}

QString stemRatioText(double ratio) {
    // The C library's rounding of the exact binary value (0.125 gives 0.12).
    char text[64];
    // snprintf never writes past the buffer and ends the text with a null, so an extremely large
    // ratio is cut at 63 characters.
    std::snprintf(text, sizeof text, "%.2f", ratio);
    return QString::fromLatin1(text);
}

QString os2ClassText(std::int64_t os2Class) {
    // The high byte is the class and the low byte the subclass: 0x080D gives 8 and 13, so "8.13".
    return QString::number(os2Class >> 8) + QLatin1Char('.') + QString::number(os2Class & 255);
}

QString panoseText(std::int64_t family, std::int64_t serif) {
    return QStringLiteral("family ") + QString::number(family) + QStringLiteral(", serif ") + QString::number(serif);
}

int visibleLength(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // Each call moves to the end of the next cluster and gives -1 after the last. An "e" followed
    // by a combining accent is two code units but counts once; empty text counts 0.
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

bool licenseIsLong(const QString& license) {
    // A text of exactly 200 visible characters is not long.
    return visibleLength(license) > licenseLimit;
}

QString joinLicense(const QString& description, const QString& url) {
    QStringList parts;
    // Filtering before the join avoids a stray line feed when only one part is present; two empty
    // parts give an empty string.
    for (const QString& part : {description, url}) {
        if (!part.isEmpty()) {
            parts.append(part);
        }
    }
    return parts.join(QLatin1Char('\n'));
}

QString displayName(const FaceDetail& face) {
    return face.style.isEmpty() ? face.postScriptName : face.style;
}

QString switchHelp(const FaceDetail& face) {
    return face.isVariable ? QStringLiteral("Turns the whole variable font file on or off")
                           : QStringLiteral("Turn this style on or off");
}

QString switchLabel(const FamilySummary& family, const FaceDetail& face) {
    return family.name + QLatin1Char(' ') + displayName(face) + QStringLiteral(" active");
}

QStringList listedPaths(const std::vector<FaceDetail>& faces) {
    QStringList paths;
    for (const FaceDetail& face : faces) {
        // Faces from one collection file share its path, which is listed once.
        if (!paths.contains(face.path)) {
            paths.append(face.path);
        }
    }
    // The order does not depend on the locale: capitals come before small letters, so "Z.ttf"
    // stands before "a.ttf".
    Text::sortByCodePoint(paths);
    return paths;
}

QString onlineMessage(qsizetype count) {
    const bool one = count == 1;
    return QString::number(count) + (one ? QStringLiteral(" file is") : QStringLiteral(" files are")) +
           QStringLiteral(" online only. Download ") + (one ? QStringLiteral("it") : QStringLiteral("them")) +
           QStringLiteral(" to preview and turn on.");
}

// Changes only the two fields that isRepresentative compares, in a copy, so representativeFace and
// variableFace then prefer the given face.
FamilySummary withFace(const FamilySummary& family, const FaceDetail& face) {
    FamilySummary result = family;
    result.repPath = face.path;
    result.repFaceIndex = face.faceIndex;
    return result;
}

} // namespace DetailTexts
