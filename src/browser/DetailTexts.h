#pragma once

#include "model/AppModel.h"
#include "records/LibraryRecords.h"
#include "records/TagModel.h"
#include "records/Vocabulary.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What the family detail pane shows, worked out from plain values: every
// text, choice and order of its sections. Pure; the widgets only draw it.
namespace DetailTexts {

// ----- The family and its faces -----

// A library family has an id of zero or more; a negative id is a family
// that exists only in the font catalog.
bool isLocal(const FamilySummary& family);
// The catalog a catalog row comes from; none for library families and for
// an unknown catalog name.
std::optional<FontProvider> catalogProvider(const FamilySummary& family);

// The face the family's samples are drawn from; none when the loaded faces
// don't hold it.
std::optional<FaceDetail> representativeFace(const FamilySummary& family, const std::vector<FaceDetail>& faces);
// The variable face whose axes the pane offers: the representative face
// when it is variable, else the first variable face; none without one.
std::optional<FaceDetail> variableFace(const FamilySummary& family, const std::vector<FaceDetail>& faces);

// ----- Header -----

// "12 styles in 3 files" for a library family, "12 styles" for a catalog
// family; never singular.
QString styleText(const FamilySummary& family);
// The foundry and the style text on one line.
QString subtitleLine(const FamilySummary& family);
// "Off", "On until quit" or "On" (partly on reads "On").
QString stateLabel(AppModel::ActiveState state, bool onUntilQuit);
// "Designed by " and the first three designers; none without designers.
std::optional<QString> designersLine(const QStringList& designers);
// The catalog entry of a catalog row, by name in any case.
std::optional<GoogleFonts::Family> googleFamily(const FamilySummary& family,
                                                const std::vector<GoogleFonts::Family>& catalog);

// ----- Class and tags -----

// "you", "family name", "vision", ...
QString sourceName(TagSource source);

// What one tag chip shows.
struct TagChip {
    bool isOn = false;
    // The rows of this tag, in the order of the family's rows.
    std::vector<TagDetail> rows;
    // The user's own row of this tag.
    std::optional<TagDetail> userRow;
    QString sourceText;

    bool struckThrough() const { return userRow && userRow->state == TagState::removed; }
    // The meaning, and " Source: ..." when a source is known.
    QString help(const QString& meaning) const;
};
TagChip tagChip(const QString& tag, const FamilySummary& family, const std::vector<TagDetail>& rows);

// The tag groups in the sidebar's section order, without Class.
std::vector<TagGroup> tagGroups(const QString& filterOrderRaw);

// The line under the class chips.
struct ClassLine {
    enum class Kind { noClass, hidden, source };
    Kind kind = Kind::noClass;
    // "No class yet", or "from " and the source name.
    QString text;
    // The user's class offers "Use automatic".
    bool useAutomatic = false;
};
ClassLine classLine(const FamilySummary& family);

// ----- Font info -----

// Light, Regular, Bold, Black, as far as the family has them.
QString weightsText(const TextSet& weightRanges);
// Condensed, Normal, Extended, as far as the family has them.
QString widthsText(const TextSet& widthRanges);
// Two decimals: 0.1234 gives "0.12".
QString stemRatioText(double ratio);
// Class, a full stop and subclass: 0x0805 gives "8.5".
QString os2ClassText(std::int64_t os2Class);
QString panoseText(std::int64_t family, std::int64_t serif);
// Characters as the user sees them (grapheme clusters).
int visibleLength(const QString& text);
// A licence longer than this many characters is cut to three lines.
inline constexpr int licenseLimit = 200;
bool licenseIsLong(const QString& license);

// The licence text of a face's names: description and URL, the empty ones
// left out, joined by a line feed.
QString joinLicense(const QString& description, const QString& url);

// ----- Styles and files -----

// The style name, or the PostScript name when the style has none.
QString displayName(const FaceDetail& face);
QString switchHelp(const FaceDetail& face);
// "Inter Bold active".
QString switchLabel(const FamilySummary& family, const FaceDetail& face);
// The distinct files of the faces in plain code-point order.
QStringList listedPaths(const std::vector<FaceDetail>& faces);
// "1 file is online only. Download it to preview and turn on."
QString onlineMessage(qsizetype count);

// The family with a face's file standing in for its representative face.
FamilySummary withFace(const FamilySummary& family, const FaceDetail& face);

} // namespace DetailTexts
