/*
 * Checks the functions that turn family, face and tag records into the texts and choices of the
 * detail pane. The builders below make small records with fixed names, and each test varies only
 * the fields its function depends on. No library or widget is involved: records go in, and
 * strings, optionals or small structs come out. Many cases fix an order or a precedence, such as
 * the user's own tag row counting before the automatic ones.
 */
#include "browser/DetailTexts.h"

#include <gtest/gtest.h>

using namespace DetailTexts;

namespace {

// The representative face is fixed at /fonts/b.ttf, index 0. Tests that look up faces must put
// that pair in their list or change these two fields.
FamilySummary family(std::int64_t id, std::int64_t faces, std::int64_t files) {
    FamilySummary summary;
    summary.id = id;
    summary.name = "Inter";
    summary.foundry = "Rasmus";
    summary.faceCount = faces;
    summary.fileCount = files;
    summary.repPath = "/fonts/b.ttf";
    summary.repFaceIndex = 0;
    return summary;
}

FaceDetail face(std::int64_t id, const QString& path, std::int64_t index, const QString& style, bool variable) {
    FaceDetail detail;
    detail.id = id;
    detail.path = path;
    detail.faceIndex = index;
    detail.style = style;
    // A face without a style still gets a PostScript name, "Inter-X", which a later test expects
    // as its display name.
    detail.postScriptName = "Inter-" + (style.isEmpty() ? QStringLiteral("X") : style);
    detail.isVariable = variable;
    return detail;
}

// The state defaults to automatic, so only the user's rows have to spell theirs out.
TagDetail row(const QString& tag, TagSource source, TagState state = TagState::automatic) {
    return TagDetail{tag, source, state};
}

} // namespace

TEST(DetailTextsTest, HeaderTexts) {
    EXPECT_EQ(styleText(family(1, 12, 3)), "12 styles in 3 files");
    EXPECT_EQ(styleText(family(1, 1, 1)), "1 styles in 1 files");
    // With no files to count, the text stops after the styles.
    EXPECT_EQ(styleText(family(-4, 5, 0)), "5 styles");
    EXPECT_EQ(subtitleLine(family(1, 2, 1)), "Rasmus \u00B7 2 styles in 1 files");

    using State = AppModel::ActiveState;
    EXPECT_EQ(stateLabel(State::off, false), "Off");
    // Off wins over the second argument, which only changes the text of a family that is at least
    // partly on.
    EXPECT_EQ(stateLabel(State::off, true), "Off");
    EXPECT_EQ(stateLabel(State::partial, false), "On");
    EXPECT_EQ(stateLabel(State::on, false), "On");
    EXPECT_EQ(stateLabel(State::partial, true), "On until quit");

    EXPECT_EQ(designersLine({}), std::nullopt);
    EXPECT_EQ(designersLine({"A", "B"}), "Designed by A, B");
    // The list is cut after three names, without a sign that more follow.
    EXPECT_EQ(designersLine({"A", "B", "C", "D", "E"}), "Designed by A, B, C");
}

TEST(DetailTextsTest, RepresentativeAndVariableFaces) {
    const FamilySummary summary = family(1, 3, 2);
    // Only the second face matches the summary's path and index, and it is static. The first and
    // third are variable.
    const std::vector<FaceDetail> faces{face(1, "/fonts/a.ttf", 0, "Regular", true),
                                        face(2, "/fonts/b.ttf", 0, "Bold", false),
                                        face(3, "/fonts/c.ttf", 1, "Black", true)};
    EXPECT_EQ(representativeFace(summary, faces)->id, 2);
    // The representative face is static: the first variable face stands in.
    EXPECT_EQ(variableFace(summary, faces)->id, 1);

    FamilySummary onVariable = summary;
    onVariable.repPath = "/fonts/c.ttf";
    onVariable.repFaceIndex = 1;
    // A representative face that is variable itself is preferred to face 1, which comes earlier in
    // the list.
    EXPECT_EQ(variableFace(onVariable, faces)->id, 3);

    // Same file, other face index: not the representative face.
    onVariable.repFaceIndex = 0;
    EXPECT_EQ(representativeFace(onVariable, faces), std::nullopt);
    EXPECT_EQ(representativeFace(summary, {}), std::nullopt);
    // The only face is static, so there is no variable one to fall back on.
    EXPECT_EQ(variableFace(summary, {faces[1]}), std::nullopt);
}

TEST(DetailTextsTest, TagChips) {
    FamilySummary summary = family(1, 1, 1);
    summary.tags = {"Geometric", "Friendly"};
    // Rows with the source qem are the user's own. Geometric and Playful have one beside an
    // automatic row, Friendly has automatic rows only.
    const std::vector<TagDetail> rows{
        row("Friendly", TagSource::name),        row("Friendly", TagSource::vision),
        row("Geometric", TagSource::qem, TagState::added), row("Geometric", TagSource::vision),
        row("Playful", TagSource::qem, TagState::removed), row("Playful", TagSource::model),
    };
    struct Case {
        QString tag;
        // isOn follows the summary's tag list, while user tells whether a row by the user exists.
        // Playful shows that they are separate: the user has a row for it, yet it is off.
        bool isOn;
        bool user;
        bool struck;
        QString sourceText;
    };
    const std::vector<Case> cases{
        {"Friendly", true, false, false, "family name, vision"},
        {"Geometric", true, true, false, "added by you"},
        // Removed by the user while an automatic source still proposes it.
        {"Playful", false, true, true, "removed by you"},
        {"Elegant", false, false, false, ""},
    };
    for (const Case& c : cases) {
        // Friendly joins the names of its two automatic sources in row order. For Geometric the
        // vision row isn't mentioned, because the user's row replaces the automatic sources in the
        // text.
        const TagChip chip = tagChip(c.tag, summary, rows);
        EXPECT_EQ(chip.isOn, c.isOn) << c.tag.toStdString();
        EXPECT_EQ(chip.userRow.has_value(), c.user) << c.tag.toStdString();
        EXPECT_EQ(chip.struckThrough(), c.struck) << c.tag.toStdString();
        EXPECT_EQ(chip.sourceText, c.sourceText) << c.tag.toStdString();
    }
    EXPECT_EQ(tagChip("Friendly", summary, rows).help("Warm."), "Warm. Source: family name, vision.");
    // Without a source the help is the description alone, with no empty "Source:" behind it.
    EXPECT_EQ(tagChip("Elegant", summary, rows).help("Refined."), "Refined.");

    // The user's row counts whatever its place among the rows.
    const std::vector<TagDetail> later{row("Bold", TagSource::facts), row("Bold", TagSource::qem, TagState::added)};
    EXPECT_EQ(tagChip("Bold", summary, later).sourceText, "added by you");
}

TEST(DetailTextsTest, TagGroupsFollowTheSidebar) {
    using G = TagGroup;
    // The stored text is a comma-separated order of sections. Names that aren't tag groups are
    // skipped, repeats count once, and missing groups follow in the default order.
    // "Use,Class,Tone" thus gives use and tone, then format and style. Matching is case-sensitive,
    // so "class,use" gives the plain default.
    const std::vector<std::pair<QString, std::vector<TagGroup>>> cases{
        {"", {G::format, G::style, G::tone, G::use}},
        {"Use,Class,Tone", {G::use, G::tone, G::format, G::style}},
        {"Nonsense,Tone,Tone,Glyph,Style", {G::tone, G::style, G::format, G::use}},
        {"class,use", {G::format, G::style, G::tone, G::use}},
    };
    for (const auto& [stored, groups] : cases) {
        EXPECT_EQ(tagGroups(stored), groups) << stored.toStdString();
    }
}

TEST(DetailTextsTest, ClassLine) {
    FamilySummary summary = family(1, 1, 1);
    ClassLine line = classLine(summary);
    EXPECT_EQ(line.kind, ClassLine::Kind::noClass);
    EXPECT_EQ(line.text, "No class yet");

    summary.familyClass = "Serif";
    summary.classSource = TagSource::shape;
    // A class that comes from the glyph shapes gets no source line at all.
    EXPECT_EQ(classLine(summary).kind, ClassLine::Kind::hidden);

    summary.classSource = TagSource::vision;
    line = classLine(summary);
    EXPECT_EQ(line.kind, ClassLine::Kind::source);
    EXPECT_EQ(line.text, "from vision");
    EXPECT_FALSE(line.useAutomatic);

    summary.classSource = TagSource::qem;
    line = classLine(summary);
    EXPECT_EQ(line.text, "from you");
    // Only a class set by the user offers the way back to the automatic one. The vision case above
    // doesn't.
    EXPECT_TRUE(line.useAutomatic);

    const std::vector<std::pair<TagSource, QString>> names{
        {TagSource::qem, "you"},           {TagSource::name, "family name"},   {TagSource::vision, "vision"},
        {TagSource::model, "on-device model"}, {TagSource::shape, "glyph shape"}, {TagSource::metadata, "font metadata"},
        {TagSource::facts, "font facts"},
    };
    for (const auto& [source, name] : names) {
        EXPECT_EQ(sourceName(source), name);
    }
}

TEST(DetailTextsTest, InfoFormats) {
    // The high byte is the class and the low byte the subclass, both written in decimal: 0x0805 is
    // 8 and 5, and 0x0A02 is 10 and 2.
    EXPECT_EQ(os2ClassText(0x0805), "8.5");
    EXPECT_EQ(os2ClassText(0), "0.0");
    EXPECT_EQ(os2ClassText(0x0A02), "10.2");
    EXPECT_EQ(stemRatioText(0.1234), "0.12");
    // 0.125 is exact in binary, so this is a true halfway case, and it ends at the even digit:
    // 0.12, not 0.13.
    EXPECT_EQ(stemRatioText(0.125), "0.12");
    EXPECT_EQ(stemRatioText(1), "1.00");
    EXPECT_EQ(panoseText(2, 11), "family 2, serif 11");
    // The input order doesn't matter: the lighter weight comes first, and below, the narrower
    // width.
    EXPECT_EQ(weightsText({"Bold", "Regular"}), "Regular, Bold");
    // A single weight leaves nothing to compare, so the text is empty.
    EXPECT_EQ(weightsText({"Heavy"}), "");
    EXPECT_EQ(widthsText({"Extended", "Condensed"}), "Condensed, Extended");

    EXPECT_EQ(joinLicense("", "https://openfontlicense.org"), "https://openfontlicense.org");
    // The line feed appears only when both parts have text.
    EXPECT_EQ(joinLicense("OFL", "https://x"), "OFL\nhttps://x");
    EXPECT_EQ(joinLicense("OFL", ""), "OFL");
}

TEST(DetailTextsTest, LicenceLengthCountsWhatTheUserSees) {
    // "e" and a combining acute: one character as seen, two code units.
    const QString accented = QStringLiteral("e\u0301");
    EXPECT_EQ(visibleLength(accented.repeated(200)), 200);
    // The limit is inclusive: 200 visible characters are still short and 201 are long. This string
    // has 400 code units, so counting those would call it long.
    EXPECT_FALSE(licenseIsLong(accented.repeated(200)));
    EXPECT_TRUE(licenseIsLong(accented.repeated(201)));
    EXPECT_FALSE(licenseIsLong(QString(200, QLatin1Char('x'))));
    EXPECT_TRUE(licenseIsLong(QString(201, QLatin1Char('x'))));
    // A character outside the basic plane is one character.
    EXPECT_EQ(visibleLength(QStringLiteral("\U0001F600").repeated(3)), 3);
}

TEST(DetailTextsTest, StylesAndFiles) {
    const FamilySummary summary = family(1, 3, 2);
    // Two faces of one collection file, listed after a file that sorts later.
    const std::vector<FaceDetail> faces{face(1, "/fonts/z.ttf", 0, "Regular", false),
                                        face(2, "/fonts/Pair.ttc", 0, "", true),
                                        face(3, "/fonts/Pair.ttc", 1, "Bold", false)};
    // The collection file holds two faces but is listed once, and the paths are sorted rather than
    // kept in face order.
    EXPECT_EQ(listedPaths(faces), (QStringList{"/fonts/Pair.ttc", "/fonts/z.ttf"}));
    // An empty style falls back to the PostScript name. The switch label below builds on the same
    // name.
    EXPECT_EQ(displayName(faces[1]), "Inter-X");
    EXPECT_EQ(switchLabel(summary, faces[1]), "Inter Inter-X active");
    EXPECT_EQ(switchLabel(summary, faces[2]), "Inter Bold active");
    // The help text depends on isVariable: a variable file is switched as a whole, a static face
    // as one style.
    EXPECT_EQ(switchHelp(faces[1]), "Turns the whole variable font file on or off");
    EXPECT_EQ(switchHelp(faces[2]), "Turn this style on or off");

    EXPECT_EQ(onlineMessage(1), "1 file is online only. Download it to preview and turn on.");
    EXPECT_EQ(onlineMessage(3), "3 files are online only. Download them to preview and turn on.");

    // Only the representative path and index change to the given face, so the result can stand in
    // for the family wherever a summary is expected.
    const FamilySummary shown = withFace(summary, faces[2]);
    EXPECT_EQ(shown.repPath, "/fonts/Pair.ttc");
    EXPECT_EQ(shown.repFaceIndex, 1);
    EXPECT_EQ(shown.name, summary.name);
}
