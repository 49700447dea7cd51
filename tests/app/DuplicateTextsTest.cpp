/*
 * Checks the wording and the small decisions behind the duplicates window as plain function calls,
 * without opening a window. Most tests build their groups by hand with file() and group() and run
 * a table of cases, comparing whole sentences so that spacing and plurals count too. The row state
 * test instead lets DuplicateFinder make the groups and the plan, because a row's state follows
 * from the group, the keeps and the plan together. The paths are plain strings and no test creates
 * the files they name.
 */
#include "app/DuplicateTexts.h"
#include "QtPrinters.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

#include <ostream>

namespace {

using DuplicateFinder::File;
using DuplicateFinder::Group;
using DuplicateFinder::Keeps;
using DuplicateFinder::Plan;
using DuplicateFinder::Stay;
using DuplicateTexts::RowState;

// realPath equals path, so none of these files is a link to another. Other fields keep their
// defaults, and a test that needs a glyph count or a date sets it on the result.
File file(const QString& path, std::int64_t size = 1000) {
    File f;
    f.path = path;
    f.realPath = path;
    f.size = size;
    return f;
}

// The first file becomes the suggested keep, so the order of the argument matters and the list
// must not be empty.
Group group(std::vector<File> files) {
    Group g;
    QStringList paths;
    for (const File& f : files) {
        paths << f.path;
    }
    paths.sort();
    // Sorting first makes the id independent of the order of the files, while one path more or
    // less gives a different id. For a.ttf and b.ttf in /L it is "/L/a.ttf", a line break,
    // "/L/b.ttf".
    g.id = paths.join(QLatin1Char('\n'));
    // This has to read the front before the next line moves the vector away.
    g.suggestedKeep = files.front().path;
    g.files = std::move(files);
    return g;
}

TEST(DuplicateTexts, StatusLine) {
    // The sizes make the total show which files were counted: removing b.ttf frees 2500 bytes,
    // expected as 3 KB, and removing b, d and e in the second list frees 2500 + 1500 + 1500 =
    // 5500, expected as 6 KB.
    const std::vector<Group> one{group({file("/L/a.ttf"), file("/L/b.ttf", 2500)})};
    const std::vector<Group> two{group({file("/L/a.ttf"), file("/L/b.ttf", 2500)}),
                                 group({file("/L/c.ttf"), file("/L/d.ttf", 1500), file("/L/e.ttf", 1500)})};
    struct Case {
        const char* name;
        std::optional<QString> message;
        bool scanning;
        // A pointer lets the cases share one vector, so each vector must outlive the table. That
        // is why the empty list below has a name too.
        const std::vector<Group>* groups;
        Plan plan;
        DuplicateTexts::StatusLine expected;
    };
    const std::vector<Group> none;
    const QString intro = QStringLiteral("Files with the same bytes or the same PostScript name.");
    // The cases go down the order of precedence. A message wins even while scanning with groups
    // present, a scan hides the groups already found, and only then do the groups and the plan
    // shape the line. The flag in the expected value is true for a message alone.
    const Case cases[] = {
        {"the message wins, in ink", QStringLiteral("Moved 1 duplicate to the Trash"), true, &two, {},
         {QStringLiteral("Moved 1 duplicate to the Trash"), true}},
        {"scanning", std::nullopt, true, &two, {}, {intro, false}},
        {"no groups", std::nullopt, false, &none, {}, {intro, false}},
        {"singular group and file", std::nullopt, false, &one, Plan{{"/L/b.ttf"}, {}},
         {QStringLiteral("1 group. 1 file to remove, 3 KB once the Trash is emptied."), false}},
        {"plural", std::nullopt, false, &two, Plan{{"/L/b.ttf", "/L/d.ttf", "/L/e.ttf"}, {}},
         {QStringLiteral("2 groups. 3 files to remove, 6 KB once the Trash is emptied."), false}},
        {"nothing to remove", std::nullopt, false, &two, Plan{{}, {{"/L/b.ttf", Stay::unnamedFace()}}},
         {QStringLiteral("2 groups. There are no files to remove."), false}},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(DuplicateTexts::statusLine(t.message, t.scanning, *t.groups, t.plan), t.expected) << t.name;
    }
}

// The total goes by path, not by group: 4000 for b.ttc once plus 500 for d.ttf is 4500. Adding it
// up group by group would give 8500.
TEST(DuplicateTexts, FreedSpaceCountsAPathInTwoGroupsOnce) {
    // b.ttf is a collection listed in both groups.
    const std::vector<Group> groups{group({file("/L/a.ttf"), file("/L/b.ttc", 4000)}),
                                    group({file("/L/c.ttf"), file("/L/b.ttc", 4000), file("/L/d.ttf", 500)})};
    const Plan plan{{"/L/b.ttc", "/L/d.ttf"}, {}};
    EXPECT_EQ(DuplicateTexts::freedBytes(groups, plan), 4500);
    // Groups alone free nothing; a file counts only when the plan removes it.
    EXPECT_EQ(DuplicateTexts::freedBytes(groups, Plan{}), 0);
}

TEST(DuplicateTexts, StaySentences) {
    struct Case {
        // No value stands for a file that stays because another group keeps it, a case for which
        // the plan records no reason.
        std::optional<Stay> stay;
        const char* expected;
    };
    // Only the first name is spelled out and the rest are counted, so three names read as
    // Inter-Bold and 2 more. An empty list falls back to "a font".
    const Case cases[] = {
        {Stay::onlyCopy({}), "It holds your library's only copy of a font."},
        {Stay::onlyCopy({"Inter-Bold"}), "It holds your library's only copy of Inter-Bold."},
        {Stay::onlyCopy({"Inter-Bold", "Inter-Italic", "Inter-Regular"}),
         "It holds your library's only copy of Inter-Bold and 2 more."},
        {Stay::unnamedFace(), "It holds a font with no PostScript name."},
        {Stay::linked(), "A link makes this the same file as another one."},
        {Stay::outsideLibrary(), "It is outside your library folder, so Kestova leaves it."},
        {Stay::otherDesign(), "Its family or style differs from the copy you keep, so Kestova keeps it too."},
        {Stay::otherGlyphs(),
         "It shares only a placeholder name with the copy you keep and draws other glyphs, so Kestova keeps it too."},
        {std::nullopt, "It is marked Keep in another group."},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(DuplicateTexts::staySentence(t.stay), QString::fromUtf8(t.expected));
    }
}

TEST(DuplicateTexts, DisplayPaths) {
    struct Case {
        const char* path;
        // Without a library folder only the home folder can shorten a path.
        std::optional<QString> root;
        const char* expected;
    };
    // Home is passed in, so the results do not depend on the account that runs the test.
    const QString home = QStringLiteral("/home/ana");
    // The library folder is tried before home: a path inside it loses the whole prefix, one
    // elsewhere under home starts with ~, and others stay whole. Fonts2 begins with the same
    // letters as Fonts but is a different folder, so the prefix must end at a slash.
    const Case cases[] = {
        {"/home/ana/Fonts/Inter.ttf", QStringLiteral("/home/ana/Fonts"), "Inter.ttf"},
        {"/home/ana/Fonts/Rsms/Inter/Inter.ttf", QStringLiteral("/home/ana/Fonts"), "Rsms/Inter/Inter.ttf"},
        {"/home/ana/Watched/Inter.ttf", QStringLiteral("/home/ana/Fonts"), "~/Watched/Inter.ttf"},
        {"/home/ana/Fonts2/Inter.ttf", QStringLiteral("/home/ana/Fonts"), "~/Fonts2/Inter.ttf"},
        {"/srv/fonts/Inter.ttf", QStringLiteral("/home/ana/Fonts"), "/srv/fonts/Inter.ttf"},
        {"/home/ana/Fonts/Inter.ttf", std::nullopt, "~/Fonts/Inter.ttf"},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(DuplicateTexts::displayPath(QString::fromUtf8(t.path), t.root, home), QString::fromUtf8(t.expected))
            << t.path;
    }
}

TEST(DuplicateTexts, ButtonAndConfirmation) {
    // The button shows a bare number and needs no plural, while the title does, so 1 and 3 cover
    // both its forms.
    EXPECT_EQ(DuplicateTexts::moveLabel(0), QStringLiteral("Move 0 to Trash\u2026"));
    EXPECT_EQ(DuplicateTexts::moveLabel(12), QStringLiteral("Move 12 to Trash\u2026"));
    EXPECT_EQ(DuplicateTexts::confirmTitle(1), QStringLiteral("Move 1 duplicate to the Trash?"));
    EXPECT_EQ(DuplicateTexts::confirmTitle(3), QStringLiteral("Move 3 duplicates to the Trash?"));

    // The middle and last parts bring their own leading space, so with no extra stays the first
    // and last sentences are still one space apart.
    const QString first = QStringLiteral("Only the files marked Trash move. The copy marked Keep stays in each group.");
    const QString last = QStringLiteral(" Files go to the Trash, so you can put them back. A font that is on stays on "
                                        "through a file that stays, and every style in that file turns on.");
    struct Case {
        // One stay changes the verb, the noun and the pronoun of the sentence, not just the
        // number; zero leaves the sentence out.
        qsizetype stays;
        const char* middle;
    };
    const Case cases[] = {
        {0, ""},
        {1, " 1 more file also stays, for the reason shown in its row."},
        {4, " 4 more files also stay, for the reasons shown in their rows."},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(DuplicateTexts::confirmMessage(t.stays), first + QString::fromUtf8(t.middle) + last) << t.stays;
    }
}

TEST(DuplicateTexts, KeepChoicesSurviveOnlyOnTheSameGroupAndPath) {
    const Group ab = group({file("/L/a.ttf"), file("/L/b.ttf")});
    const Group abc = group({file("/L/a.ttf"), file("/L/b.ttf"), file("/L/c.ttf")});
    const Group cd = group({file("/L/c.ttf"), file("/L/d.ttf")});
    // The third choice belongs to an id that no later scan returns, as when a group has
    // disappeared.
    const Keeps before{{ab.id, "/L/b.ttf"}, {cd.id, "/L/d.ttf"}, {"gone", "/L/x.ttf"}};

    EXPECT_EQ(DuplicateTexts::keepsAfterScan(before, {ab, cd}), (Keeps{{ab.id, "/L/b.ttf"}, {cd.id, "/L/d.ttf"}}));
    // A third copy joined the first group: its id changed, so its choice goes.
    EXPECT_EQ(DuplicateTexts::keepsAfterScan(before, {abc, cd}), (Keeps{{cd.id, "/L/d.ttf"}}));
    // A choice naming a path the group does not hold is dropped too.
    EXPECT_EQ(DuplicateTexts::keepsAfterScan(Keeps{{ab.id, "/L/z.ttf"}}, {ab}), Keeps{});
    // With no groups left there is nothing for a choice to belong to.
    EXPECT_EQ(DuplicateTexts::keepsAfterScan(before, {}), Keeps{});
}

TEST(DuplicateTexts, KeepingAFileInOneGroupTurnsItsTrashRowInAnotherIntoStays) {
    // x.ttc holds P and Q; y.ttf holds P; z.ttf holds Q: two groups share x.
    std::vector<DuplicateFinder::Row> rows;
    const auto row = [&rows](const char* path, const char* name, double modified) {
        DuplicateFinder::Row r;
        r.path = QString::fromUtf8(path);
        // The hash is the path, so different files never look byte for byte equal and groups can
        // form through the PostScript name only. Rows with the same name also share family and
        // style, so those give no reason to hold a file back.
        r.hash = r.path;
        r.postScriptName = QString::fromUtf8(name);
        r.family = QStringLiteral("Fam");
        r.style = r.postScriptName;
        r.size = 100;
        r.modified = modified;
        rows.push_back(r);
    };
    row("/L/x.ttc", "Fam-P", 1);
    row("/L/x.ttc", "Fam-Q", 1);
    row("/L/y.ttf", "Fam-P", 2);
    row("/L/z.ttf", "Fam-Q", 2);
    const std::vector<Group> groups = DuplicateFinder::groups(rows, {}, {});
    ASSERT_EQ(groups.size(), 2u);
    // The order of the groups is not assumed: the one whose id names y.ttf is the Fam-P group, and
    // the other is Fam-Q.
    const Group& first = groups[0].id.contains(QStringLiteral("y.ttf")) ? groups[0] : groups[1];
    const Group& second = groups[0].id.contains(QStringLiteral("y.ttf")) ? groups[1] : groups[0];

    // x.ttc is kept in neither group here, so nothing holds it back and it may go.
    Keeps keeps{{first.id, "/L/y.ttf"}, {second.id, "/L/z.ttf"}};
    Plan plan = DuplicateFinder::plan(groups, keeps, {});
    EXPECT_EQ(DuplicateTexts::rowState(second, "/L/x.ttc", keeps, plan), RowState::trash);

    // This replaces the first group's choice of y.ttf. The plan must be made again afterwards,
    // because rowState() reads the keeps and the plan together.
    keeps.insert(first.id, "/L/x.ttc");
    plan = DuplicateFinder::plan(groups, keeps, {});
    EXPECT_EQ(DuplicateTexts::rowState(first, "/L/x.ttc", keeps, plan), RowState::keep);
    // The second group still keeps z.ttf, but removing x.ttc would take away the copy the first
    // group keeps.
    EXPECT_EQ(DuplicateTexts::rowState(second, "/L/x.ttc", keeps, plan), RowState::stays);
    EXPECT_FALSE(plan.stays.contains("/L/x.ttc"));
    EXPECT_EQ(DuplicateTexts::staySentence(std::nullopt), QStringLiteral("It is marked Keep in another group."));
    EXPECT_EQ(DuplicateTexts::stateWord(RowState::trash), QStringLiteral("Trash"));
}

TEST(DuplicateTexts, DetailsInTheUsersLocale) {
    // Separators, units and the date order come from the default locale, so it is fixed before the
    // text is made.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    File f = file("/L/a.ttf", 1'520'000);
    f.glyphCount = 2345;
    // Noon local time is well away from midnight, so the day still reads as Mar 9 when the seconds
    // are turned back into a local date.
    f.modified = QDateTime(QDate(2024, 3, 9), QTime(12, 0)).toSecsSinceEpoch();
    EXPECT_EQ(DuplicateTexts::details(f), QStringLiteral("1.5 MB, modified Mar 9, 2024, 2,345 glyphs"));
}

} // namespace
