/*
 * Checks how a choice of files to keep turns into removals. Sketches become files and groups, plan
 * splits the files that are not kept into removals and files that stay for a stated reason, and
 * successors names the files that take over from one that leaves. Later tests get their groups
 * from DuplicateFinder::groups instead, so that family, style, hash and outlines take part. The
 * last fixture covers isCovered, which asks for the present names of files through callbacks and
 * does not rely on groups. The common aim is that no face loses its last copy.
 */
#include "duplicates/DuplicatePlan.h"

#include "Printing.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <ostream>

namespace {

using DuplicateFinder::File;
using DuplicateFinder::Group;
using DuplicateFinder::Keeps;
using DuplicateFinder::Plan;
using DuplicateFinder::Stay;

// Tests fill this by position, so the field order matters. realPath is given only where links are
// involved; left empty, the file is its own real path.
struct Sketch {
    QString path;
    QStringList faces;
    double modified = 1;
    bool active = false;
    bool unnamed = false;
    QString realPath = {};
};

// Family, style, designs and outlines keep their defaults, so files built here do not differ in
// design, and the plan turns on faces, place, date and the other sketched values.
File file(const Sketch& sketch) {
    File f;
    f.path = sketch.path;
    f.faces = QSet<QString>(sketch.faces.begin(), sketch.faces.end());
    f.modified = sketch.modified;
    f.isActive = sketch.active;
    f.hasUnnamedFace = sketch.unnamed;
    f.realPath = sketch.realPath.isEmpty() ? sketch.path : sketch.realPath;
    f.size = 100;
    return f;
}

// A group whose files are given in keep order, the first the suggested keep.
Group group(const std::vector<Sketch>& sketches) {
    Group g;
    QStringList paths;
    for (const Sketch& sketch : sketches) {
        g.files.push_back(file(sketch));
        paths.append(sketch.path);
    }
    // Keeps is keyed by this id, and joining the sorted paths makes it independent of the keep
    // order used for g.files.
    paths.sort();
    g.id = paths.join('\n');
    // front() is undefined on an empty vector, so a group needs at least one sketch.
    g.suggestedKeep = g.files.front().path;
    return g;
}

const QStringList regular{"Fam-Regular"};

// The whole Plan is compared, so a case also proves that no further file is removed and that a
// kept file gets no entry. Where a case gives no choice, the first sketch is the keep.
TEST(DuplicatePlan, PlansForTypicalGroups) {
    struct Case {
        const char* name;
        std::vector<Group> groups;
        Keeps keeps;
        QSet<QString> outside;
        Plan expected;
    };
    const Group three = group({{"/l/a.ttf", regular, 3}, {"/l/b.ttf", regular, 2}, {"/l/c.ttf", regular, 1}});
    // With out.ttf kept, the library still needs a Fam-Regular of its own. old.ttf, dated 1
    // against 5, can go while new.ttf remains; new.ttf is then the last copy and has to stay.
    const Group withOutside = group({{"/l/new.ttf", regular, 5}, {"/l/old.ttf", regular, 1}, {"/w/out.ttf", regular, 9}});
    // Keeping part.ttf covers Fam-Regular, so the reason for full.ttf to stay lists Fam-Bold
    // alone.
    const Group versions = group({{"/l/full.ttf", {"Fam-Regular", "Fam-Bold"}, 9},
                                  {"/l/part.ttf", {"Fam-Regular"}, 1}});
    // file.ttf and link.ttf share one real path. Removing file.ttf would leave the link pointing
    // at nothing, and counting the two as separate copies would promise a spare that does not
    // exist. Both stay, although keep.ttf covers their face.
    const Group linked = group({{"/l/keep.ttf", regular, 9},
                                {"/l/file.ttf", regular, 5, false, false, "/l/file.ttf"},
                                {"/l/link.ttf", regular, 5, false, false, "/l/file.ttf"}});
    // a.ttf holds the named face of b.ttf, but nothing shows that it also holds the unnamed one,
    // so b.ttf stays.
    const Group unnamedCopy = group({{"/l/a.ttf", regular, 2}, {"/l/b.ttf", regular, 1, false, true}});
    const Group outsideLinked = group({{"/l/keep.ttf", regular, 9},
                                       {"/w/file.ttf", regular, 5, false, false, "/w/file.ttf"},
                                       {"/w/link.ttf", regular, 5, false, false, "/w/file.ttf"}});
    const Group first = group({{"/l/a.ttf", regular, 5}, {"/l/shared.ttc", {"Fam-Regular", "Fam-Bold"}, 1}});
    const Group second = group({{"/l/shared.ttc", {"Fam-Regular", "Fam-Bold"}, 1}, {"/l/b.ttf", {"Fam-Bold"}, 5}});
    const Case cases[] = {
        {"three copies, none chosen", {three}, {}, {}, {{"/l/b.ttf", "/l/c.ttf"}, {}}},
        {"a kept copy outside holds nothing for the library", {withOutside}, {{withOutside.id, "/w/out.ttf"}},
         {"/w/out.ttf"}, {{"/l/old.ttf"}, {{"/l/new.ttf", Stay::onlyCopy(regular)}}}},
        {"the kept version lacks a face", {versions}, {{versions.id, "/l/part.ttf"}}, {},
         {{}, {{"/l/full.ttf", Stay::onlyCopy({"Fam-Bold"})}}}},
        {"a file and a link to it", {linked}, {}, {},
         {{}, {{"/l/file.ttf", Stay::linked()}, {"/l/link.ttf", Stay::linked()}}}},
        {"an unnamed face stays even in an exact copy", {unnamedCopy}, {}, {},
         {{}, {{"/l/b.ttf", Stay::unnamedFace()}}}},
        {"a choice naming a file of no group is ignored", {three}, {{three.id, "/l/elsewhere.ttf"}}, {},
         {{"/l/b.ttf", "/l/c.ttf"}, {}}},
        {"outside wins over linked", {outsideLinked}, {}, {"/w/file.ttf", "/w/link.ttf"},
         {{}, {{"/w/file.ttf", Stay::outsideLibrary()}, {"/w/link.ttf", Stay::outsideLibrary()}}}},
        {"no library folder: everything is outside", {three}, {},
         {"/l/a.ttf", "/l/b.ttf", "/l/c.ttf"},
         {{}, {{"/l/b.ttf", Stay::outsideLibrary()}, {"/l/c.ttf", Stay::outsideLibrary()}}}},
        // shared.ttc is the keep of the second group, so it stays in the
        // first one too, with no reason of its own there.
        {"a file kept in one group is never removed in another", {first, second},
         {{first.id, "/l/a.ttf"}, {second.id, "/l/shared.ttc"}}, {}, {{"/l/b.ttf"}, {}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DuplicateFinder::plan(c.groups, c.keeps, c.outside), c.expected) << c.name;
    }
}

TEST(DuplicatePlan, RemovalOrderDecidesWhichSpareCopyGoes) {
    // Two copies of a face and a kept file holding another face: only one
    // copy can go, and it is the one least worth keeping.
    struct Case {
        const char* rule;
        Sketch goes;
        Sketch stays;
    };
    // The first two cases give the file that goes the newer date, 9 against 1, so the number of
    // names and the active state must be weighed before age. b.ttc also holds Other-Regular, but
    // kept.ttf covers that, so its reason to stay is Fam-Regular only.
    const Case cases[] = {
        {"fewer named faces", {"/l/a.ttf", regular, 9}, {"/l/b.ttc", {"Fam-Regular", "Other-Regular"}, 1}},
        {"not active", {"/l/a.ttf", regular, 9}, {"/l/b.ttf", regular, 1, true}},
        {"older", {"/l/a.ttf", regular, 1}, {"/l/b.ttf", regular, 2}},
        {"longer path", {"/l/long.ttf", regular}, {"/l/b.ttf", regular}},
        {"later path", {"/l/b.ttf", regular}, {"/l/a.ttf", regular}},
    };
    for (const Case& c : cases) {
        // Swapping the two shows that their place in the group plays no part.
        for (const bool swapped : {false, true}) {
            // The keep lacks Fam-Regular, so the other two files are its only holders. Once the
            // first of them goes, the second becomes the only copy.
            const Sketch kept{"/l/kept.ttf", {"Other-Regular"}, 99};
            const Group g = swapped ? group({kept, c.stays, c.goes}) : group({kept, c.goes, c.stays});
            const Plan plan = DuplicateFinder::plan({g}, {}, {});
            EXPECT_EQ(plan.removals, QStringList{c.goes.path}) << c.rule;
            EXPECT_EQ(plan.stays.value(c.stays.path), Stay::onlyCopy(regular)) << c.rule;
        }
    }
}

// Sketch has no glyph count, so it is set afterwards by index: files[1] is more and files[2] is
// fewer. The kept file is outside, so one of the two must stay. Dates and path lengths tie, and by
// path order alone b.ttf would go, so the result comes from 10 glyphs against 20.
TEST(DuplicatePlan, FewerGlyphsGoFirst) {
    Sketch fewer{"/l/a.ttf", regular};
    Sketch more{"/l/b.ttf", regular};
    Group g = group({{"/w/kept.ttf", regular, 99}, more, fewer});
    g.files[1].glyphCount = 20;
    g.files[2].glyphCount = 10;
    EXPECT_EQ(DuplicateFinder::plan({g}, {}, {"/w/kept.ttf"}).removals, QStringList{"/l/a.ttf"});
}

// Fam-Regular is missing from the list because a.ttf covers it. The other names are sorted, since
// faces is a QSet and has no order of its own.
TEST(DuplicatePlan, OnlyCopyListsItsNamesInOrder) {
    const Group g = group({{"/l/a.ttf", {"Fam-Regular"}, 9},
                           {"/l/b.ttc", {"Fam-Regular", "Fam-Italic", "Fam-Bold"}, 1}});
    const Plan plan = DuplicateFinder::plan({g}, {{g.id, "/l/a.ttf"}}, {});
    EXPECT_EQ(plan.stays.value("/l/b.ttc"), Stay::onlyCopy({"Fam-Bold", "Fam-Italic"}));
}

// Candidates are files of the same group that are neither being removed nor outside the library.
// Those already active come first, then the kept one, then newer ones; each is taken while it adds
// a face that the leaving file held.
TEST(DuplicatePlan, Successors) {
    const Group copies = group({{"/l/kept.ttf", regular, 1}, {"/l/other.ttf", regular, 9}, {"/l/gone.ttf", regular, 5, true}});
    // The answer is all or nothing. When bold.ttf goes together with both.ttc, regular.ttf could
    // still supply Fam-Regular, but Fam-Bold has no holder left, so the expected list is empty.
    const Group spread = group({{"/l/regular.ttf", {"Fam-Regular"}, 9},
                                {"/l/bold.ttf", {"Fam-Bold"}, 9},
                                {"/l/both.ttc", {"Fam-Regular", "Fam-Bold"}, 1, true}});
    struct Case {
        const char* name;
        std::vector<Group> groups;
        QString leaving;
        Keeps keeps;
        QSet<QString> active;
        QSet<QString> removing;
        QSet<QString> outside;
        QStringList expected;
    };
    const Case cases[] = {
        {"the kept copy before a newer one", {copies}, "/l/gone.ttf", {}, {"/l/gone.ttf"}, {"/l/gone.ttf"}, {},
         {"/l/kept.ttf"}},
        {"a copy that is on now before the kept one", {copies}, "/l/gone.ttf", {}, {"/l/gone.ttf", "/l/other.ttf"},
         {"/l/gone.ttf"}, {}, {"/l/other.ttf"}},
        {"a copy going too is no successor", {copies}, "/l/gone.ttf", {}, {}, {"/l/gone.ttf", "/l/kept.ttf"}, {},
         {"/l/other.ttf"}},
        {"a copy outside is no successor", {copies}, "/l/gone.ttf", {}, {}, {"/l/gone.ttf"}, {"/l/kept.ttf", "/l/other.ttf"},
         {}},
        {"faces spread over two files", {spread}, "/l/both.ttc", {{spread.id, "/l/regular.ttf"}}, {"/l/both.ttc"},
         {"/l/both.ttc"}, {}, {"/l/regular.ttf", "/l/bold.ttf"}},
        {"a face nobody else holds", {spread}, "/l/both.ttc", {}, {}, {"/l/both.ttc", "/l/bold.ttf"}, {}, {}},
        {"a file of no group", {copies}, "/l/unknown.ttf", {}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DuplicateFinder::successors(c.leaving, c.groups, c.keeps, c.active, c.removing, c.outside),
                  c.expected)
            << c.name;
    }
}

TEST(DuplicatePlan, GreedySuccessorsTakeOnlyFilesThatAddAFace) {
    // keep.ttc supplies A and B, c.ttf adds C, and the search is then complete. ac.ttf holds C as
    // well but comes later, dated 2 against 5, and ab.ttf adds nothing new.
    const Group g = group({{"/l/keep.ttc", {"A", "B"}, 9},
                           {"/l/ab.ttf", {"A", "B"}, 1},
                           {"/l/leaving.ttc", {"A", "B", "C"}, 1},
                           {"/l/c.ttf", {"C"}, 5},
                           {"/l/ac.ttf", {"A", "C"}, 2}});
    // Successor order: keep.ttc (kept), then c.ttf (newer), ac.ttf, ab.ttf.
    EXPECT_EQ(DuplicateFinder::successors("/l/leaving.ttc", {g}, {}, {}, {"/l/leaving.ttc"}, {}),
              (QStringList{"/l/keep.ttc", "/l/c.ttf"}));
}

TEST(DuplicatePlan, AFileOfAnotherFamilyOrStyleThanTheKeepNeverGoes) {
    // Rows as the library gives them: "Untitled1" is the generic name an
    // editor gives an unnamed font, so unrelated families share it.
    // The copies of one design hold the same bytes.
    const auto row = [](const char* path, const char* family, const char* style, double modified,
                        const char* postScriptName = "Untitled1") {
        // Hashes are built from family and style, so Beta.ttf and Beta copy.ttf both get "Beta
        // Regular hash". Without equal hashes they would not count as one design under this
        // generic name, since groups gets no outline reader below.
        return DuplicateFinder::Row{path, QStringLiteral("%1 %2 hash").arg(family, style), postScriptName,
                                    family, style, 1000, modified, 10};
    };
    const std::vector<DuplicateFinder::Row> rows{
        row("/l/Alpha.ttf", "Alpha", "Regular", 5),
        row("/l/Beta.ttf", "Beta", "Regular", 9),
        row("/l/Beta copy.ttf", "Beta", "Regular", 1),
        row("/l/Beta Bold.ttf", "Beta", "Bold", 3),
    };
    const std::vector<Group> groups = DuplicateFinder::groups(rows, {}, {});
    // One shared name puts three designs into a single group; telling them apart is left to plan
    // and successors.
    ASSERT_EQ(groups.size(), 1u);
    const Group& g = groups[0];
    EXPECT_FALSE(g.isExactCopy);
    ASSERT_EQ(g.suggestedKeep, "/l/Beta.ttf") << "the newest";
    struct Case {
        const char* name;
        Keeps keeps;
        QStringList removals;
        QHash<QString, Stay> stays;
    };
    // A file is judged against the keep, not against the rest of the group. With Alpha.ttf kept,
    // both Beta files stay although they are copies of each other.
    const Case cases[] = {
        {"the suggested keep", {}, {"/l/Beta copy.ttf"},
         {{"/l/Alpha.ttf", Stay::otherDesign()}, {"/l/Beta Bold.ttf", Stay::otherDesign()}}},
        {"another family kept", {{g.id, "/l/Alpha.ttf"}}, {},
         {{"/l/Beta.ttf", Stay::otherDesign()}, {"/l/Beta copy.ttf", Stay::otherDesign()},
          {"/l/Beta Bold.ttf", Stay::otherDesign()}}},
        {"the copy kept", {{g.id, "/l/Beta copy.ttf"}}, {"/l/Beta.ttf"},
         {{"/l/Alpha.ttf", Stay::otherDesign()}, {"/l/Beta Bold.ttf", Stay::otherDesign()}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DuplicateFinder::plan(groups, c.keeps, {}), (Plan{c.removals, c.stays})) << c.name;
    }

    // A file the user lets go is on: only a file of its own design takes it over.
    const QSet<QString> removing{"/l/Beta copy.ttf"};
    EXPECT_EQ(DuplicateFinder::successors("/l/Beta copy.ttf", groups, {}, {"/l/Beta copy.ttf"}, removing, {}),
              QStringList{"/l/Beta.ttf"});
    // Alpha.ttf and Beta Bold.ttf still hold the name Untitled1, so matching by name alone would
    // pick one of them.
    EXPECT_EQ(DuplicateFinder::successors("/l/Beta copy.ttf", groups, {}, {"/l/Beta copy.ttf"},
                                          {"/l/Beta copy.ttf", "/l/Beta.ttf"}, {}),
              QStringList{})
        << "never Alpha or Beta Bold";

    // Shared names decide the design: a collection whose Untitled1 is Beta
    // Regular is Beta's design, whatever its first face.
    // Under a generic name the collection must also draw what Beta.ttf draws.
    std::vector<DuplicateFinder::Row> collection{row("/l/set.ttc", "Beta", "Regular", 1),
                                                 row("/l/set.ttc", "Aardvark", "Black", 1, "Aardvark-Black"),
                                                 row("/l/Beta.ttf", "Beta", "Regular", 9)};
    // row derives a hash from each face's family and style, but two faces of one file must share
    // one. It also has to differ from the hash of Beta.ttf, so that the outlines decide along with
    // the glyph counts, 10 on both sides.
    collection[0].hash = collection[1].hash = QStringLiteral("set hash");
    const std::vector<Group> one =
        DuplicateFinder::groups(collection, {}, {}, [](const QString&) { return QByteArray("same outlines"); });
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(DuplicateFinder::sameDesign(one[0].files[0], one[0].files[1]));
    // Beta.ttf can go because set.ttc holds its one name in the same design; the extra Aardvark
    // face does not matter.
    EXPECT_EQ(DuplicateFinder::plan(one, {{one[0].id, "/l/set.ttc"}}, {}), (Plan{{"/l/Beta.ttf"}, {}}));
}

TEST(DuplicatePlan, FilesUnderAGenericNameAreOneDesignOnlyWhenTheyDrawTheSame) {
    // Two unrelated fonts an editor left as "Untitled1" Regular: family,
    // style and PostScript name agree, the glyphs do not.
    const auto row = [](const char* path, const char* hash, std::int64_t glyphs, const char* name = "Untitled1") {
        // Family, style and date are fixed, so two rows here can differ only by path, hash, glyph
        // count and name.
        return DuplicateFinder::Row{path, hash, name, "Untitled1", "Regular", 1000, 1, glyphs};
    };
    struct Case {
        const char* what;
        std::vector<DuplicateFinder::Row> rows;
        // The outline digest of each path; none when not given.
        QHash<QString, QByteArray> outlines;
        bool sameDesign;
    };
    // Under a generic name equal bytes are enough. Otherwise the glyph count and a readable
    // outline digest must both agree: 731 against 212 glyphs fails even with digest "A" on both
    // sides. Two missing digests or two missing hashes are equal as values but prove nothing.
    const Case cases[] = {
        {"other glyph counts and outlines", {row("/l/a.ttf", "h1", 731), row("/l/b.ttf", "h2", 212)},
         {{"/l/a.ttf", "A"}, {"/l/b.ttf", "B"}}, false},
        {"the same outlines, other glyph counts", {row("/l/a.ttf", "h1", 731), row("/l/b.ttf", "h2", 212)},
         {{"/l/a.ttf", "A"}, {"/l/b.ttf", "A"}}, false},
        {"the same glyph counts, other outlines", {row("/l/a.ttf", "h1", 212), row("/l/b.ttf", "h2", 212)},
         {{"/l/a.ttf", "A"}, {"/l/b.ttf", "B"}}, false},
        {"outlines that cannot be read", {row("/l/a.ttf", "h1", 212), row("/l/b.ttf", "h2", 212)}, {}, false},
        {"the same glyph counts and outlines", {row("/l/a.ttf", "h1", 212), row("/l/b.ttf", "h2", 212)},
         {{"/l/a.ttf", "A"}, {"/l/b.ttf", "A"}}, true},
        {"the same bytes", {row("/l/a.ttf", "h1", 212), row("/l/b.ttf", "h1", 212)}, {}, true},
        {"bytes that could not be read", {row("/l/a.ttf", "", 212), row("/l/b.ttf", "", 212)}, {}, false},
        {"another generic name", {row("/l/a.ttf", "h1", 731, "NewFont-Regular"),
                                  row("/l/b.ttf", "h2", 212, "NewFont-Regular")}, {}, false},
        // A real name joins versions of one design as before.
        {"a real name", {row("/l/a.ttf", "h1", 731, "Acme-Regular"), row("/l/b.ttf", "h2", 212, "Acme-Regular")},
         {}, true},
    };
    for (const Case& c : cases) {
        // QHash::value returns an empty QByteArray for a path without an entry, which is how a
        // case says that the outlines could not be read.
        const std::vector<Group> groups = DuplicateFinder::groups(
            c.rows, {}, {}, [&](const QString& path) { return c.outlines.value(path); });
        ASSERT_EQ(groups.size(), 1u) << c.what;
        // In each case a.ttf has at least as many glyphs as b.ttf, the same date and the earlier
        // path, so the expected plans can name b.ttf outright.
        ASSERT_EQ(groups[0].suggestedKeep, "/l/a.ttf") << c.what;
        EXPECT_EQ(DuplicateFinder::sameDesign(groups[0].files[0], groups[0].files[1]), c.sameDesign) << c.what;
        const Plan plan = DuplicateFinder::plan(groups, {}, {});
        if (c.sameDesign) {
            EXPECT_EQ(plan, (Plan{{"/l/b.ttf"}, {}})) << c.what;
        } else {
            EXPECT_EQ(plan, (Plan{{}, {{"/l/b.ttf", Stay::otherGlyphs()}}})) << c.what;
            // Whichever is kept, the other stays.
            EXPECT_EQ(DuplicateFinder::plan(groups, {{groups[0].id, "/l/b.ttf"}}, {}),
                      (Plan{{}, {{"/l/a.ttf", Stay::otherGlyphs()}}}))
                << c.what;
        }
    }
}

// Real files are needed because a link to the leaving file must be recognised. Font names come
// from a callback, so one letter of content is enough.
class DuplicateRecheck : public testsupport::IsolatedTest {};

TEST_F(DuplicateRecheck, CoveredOnlyByOtherFilesHoldingEveryNameNow) {
    const QString lib = home().path("lib");
    QDir().mkpath(lib);
    for (const char* name : {"gone.ttf", "a.ttf", "b.ttf"}) {
        testsupport::writeFile(lib + "/" + name, "x");
    }
    // link.ttf is gone.ttf under a second path. If it counted as cover, the check below that
    // leaves out b.ttf would report Fam-Bold as held, and removing gone.ttf would lose it.
    ASSERT_TRUE(QFile::link(lib + "/gone.ttf", lib + "/link.ttf"));
    // The callback reads this table in place of the fonts, so changing an entry acts as a file
    // rewritten after the scan.
    QHash<QString, QStringList> onDisk{
        {lib + "/gone.ttf", {"Fam-Regular", "Fam-Bold"}},
        {lib + "/link.ttf", {"Fam-Regular", "Fam-Bold"}},
        {lib + "/a.ttf", {"Fam-Regular"}},
        {lib + "/b.ttf", {"Fam-Bold", "Other"}},
    };
    QStringList asked;
    const DuplicateFinder::FontsOf fonts = [&](const QString& path) {
        asked.append(path);
        return onDisk.value(path);
    };
    const QString gone = lib + "/gone.ttf";

    // Cover may be pooled: a.ttf has Fam-Regular and b.ttf has Fam-Bold. The extra name in b.ttf
    // does no harm.
    EXPECT_TRUE(DuplicateFinder::isCovered(gone, {lib + "/a.ttf", lib + "/b.ttf"}, fonts));
    // Once covered, later staying files are not read.
    asked.clear();
    EXPECT_TRUE(DuplicateFinder::isCovered(gone, {lib + "/b.ttf", lib + "/a.ttf", lib + "/later.ttf"}, fonts));
    // The result alone would not show this, because later.ttf has no entry and would just give an
    // empty list.
    EXPECT_FALSE(asked.contains(lib + "/later.ttf"));

    // The same file through a link, or itself, covers nothing.
    EXPECT_FALSE(DuplicateFinder::isCovered(gone, {gone, lib + "/link.ttf", lib + "/a.ttf"}, fonts));
    // Fam-Bold has no holder here, and one missing name is enough for a refusal.
    EXPECT_FALSE(DuplicateFinder::isCovered(gone, {lib + "/a.ttf"}, fonts));

    // A file deleted or rewritten without fonts since the scan.
    onDisk[gone] = {};
    // With no names to look for, a plain check that each name is held would be true at once, so an
    // empty list has to be refused explicitly.
    EXPECT_FALSE(DuplicateFinder::isCovered(gone, {lib + "/a.ttf", lib + "/b.ttf"}, fonts));
    // A face without a usable name cannot be shown to be held elsewhere.
    onDisk[gone] = {"Fam-Regular", "font1234567"};
    // Both files now list the same names, so comparing the lists alone would report gone.ttf as
    // covered.
    onDisk[lib + "/a.ttf"] = {"Fam-Regular", "font1234567"};
    EXPECT_FALSE(DuplicateFinder::isCovered(gone, {lib + "/a.ttf"}, fonts));
    // A name of digits only is refused in the same way as the placeholder.
    onDisk[gone] = {"Fam-Regular", "1234"};
    onDisk[lib + "/a.ttf"] = {"Fam-Regular", "1234"};
    EXPECT_FALSE(DuplicateFinder::isCovered(gone, {lib + "/a.ttf"}, fonts));
}

TEST_F(DuplicateRecheck, AGenericNameIsHeldOnlyByAFileThatDrawsTheSameNow) {
    const QString lib = home().path("lib");
    const QString gone = lib + "/gone.ttf";
    const QString other = lib + "/other.ttf";
    // Each path reports the same generic name, so the names always match and only the drawings can
    // decide. No files are created for this test.
    const DuplicateFinder::FontsOf fonts = [](const QString&) { return QStringList{"Untitled1"}; };
    QHash<QString, DuplicateFinder::Drawing> drawings;
    QStringList drawn;
    const DuplicateFinder::DrawingOf drawing = [&](const QString& path) {
        drawn.append(path);
        return drawings.value(path);
    };
    // The first value of a Drawing is compared as the bytes, the second as glyph counts and
    // outlines. Agreement in either is enough, "h1" twice or "A" twice, but two empty values are
    // no agreement.
    const struct {
        const char* what;
        DuplicateFinder::Drawing gone;
        DuplicateFinder::Drawing other;
        bool covered;
    } cases[] = {
        {"other bytes and outlines", {"h1", "A"}, {"h2", "B"}, false},
        {"the same bytes", {"h1", "A"}, {"h1", "B"}, true},
        {"the same glyph counts and outlines", {"h1", "A"}, {"h2", "A"}, true},
        {"nothing readable", {"", ""}, {"", ""}, false},
    };
    for (const auto& c : cases) {
        // The callback captures this table by reference, so it has to be refilled before each
        // call.
        drawings = {{gone, c.gone}, {other, c.other}};
        EXPECT_EQ(DuplicateFinder::isCovered(gone, {other}, fonts, drawing), c.covered) << c.what;
    }
    // Without a way to tell, a generic name is never held elsewhere; a real
    // one asks for no drawing.
    EXPECT_FALSE(DuplicateFinder::isCovered(gone, {other}, fonts));
    // Requests made by the cases above must not count in the check that follows.
    drawn.clear();
    EXPECT_TRUE(DuplicateFinder::isCovered(gone, {other}, [](const QString&) { return QStringList{"Acme-Regular"}; },
                                           drawing));
    EXPECT_TRUE(drawn.isEmpty());
}

} // namespace
