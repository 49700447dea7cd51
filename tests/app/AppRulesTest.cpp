/*
 * Checks the application's small decision rules without opening a window: when the updater may
 * start, how the split view's frames are seeded and read back, how a path is shortened, and which
 * commands are enabled. The tests mostly fill a table or an Inputs record, call the rule once and
 * compare the result, so they share no state. The split frame test alone keeps a settings file,
 * under the home of its isolated fixture, and its steps build on each other: what one stores, the
 * next finds.
 */
#include "app/AppRules.h"
#include "platform/UserDefaults.h"

#include "TestHome.h"

#include <gtest/gtest.h>

// Starts from one pair of key and feed that works and spoils one entry at a time, so a failing row
// points at a single condition.
TEST(UpdaterRule, StartsOnlyWithARealKeyAndFeed) {
    using UpdaterRule::feedEntry;
    using UpdaterRule::publicKeyEntry;
    const QString feed = QStringLiteral("https://updates.kestova.app/appcast.xml");
    struct Case {
        const char* what;
        QVariantMap info;
        bool configured;
    };
    // Two rows are easily misread. The key placeholder is matched with its letter case, so the
    // lower-case spelling passes as a key. The reserved domain is matched at the end of the host's
    // text and not at a dot, so a longer name that merely ends in it is refused too.
    const Case cases[] = {
        {"nothing", {}, false},
        {"a real key and feed", {{publicKeyEntry, "abc123"}, {feedEntry, feed}}, true},
        {"placeholder key", {{publicKeyEntry, "REPLACE_ME"}, {feedEntry, feed}}, false},
        {"lower-case prefix is a key", {{publicKeyEntry, "replace_me"}, {feedEntry, feed}}, true},
        {"empty key", {{publicKeyEntry, ""}, {feedEntry, feed}}, false},
        {"key that is a number", {{publicKeyEntry, 42}, {feedEntry, feed}}, false},
        {"no feed", {{publicKeyEntry, "abc"}}, false},
        {"feed not a URL", {{publicKeyEntry, "abc"}, {feedEntry, "http://[::1"}}, false},
        {"feed without a host", {{publicKeyEntry, "abc"}, {feedEntry, "file:///feed.xml"}}, false},
        {"reserved domain", {{publicKeyEntry, "abc"}, {feedEntry, "https://example.com/feed"}}, false},
        {"subdomain of it", {{publicKeyEntry, "abc"}, {feedEntry, "https://updates.example.com/feed"}}, false},
        {"merely ending in it", {{publicKeyEntry, "abc"}, {feedEntry, "https://myexample.com/feed"}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdaterRule::configured(c.info), c.configured) << c.what;
}

// Adds nothing to the isolated fixture; the tests below use its home for their settings file.
class SplitFramesTest : public testsupport::IsolatedTest {};

// Follows one settings file through three states: without frames, seeded, and holding text that is
// no frame list.
TEST_F(SplitFramesTest, SeededOnceAndAnythingStoredLeftAlone) {
    UserDefaults defaults(home().path("config/settings.json"));
    EXPECT_TRUE(SplitFrames::seedIfAbsent(defaults));
    EXPECT_EQ(defaults.value(SplitFrames::key).toStringList(),
              (QStringList{"0.000000, 0.000000, 260.0, 860.0, NO, NO", "260.0, 0.000000, 1060.0, 860.0, NO, NO"}));
    // The key now exists, so the second call must report that it wrote nothing.
    EXPECT_FALSE(SplitFrames::seedIfAbsent(defaults));

    // Presence alone decides, not whether the value can be read: even this text must survive the
    // next call unchanged.
    defaults.setValue(SplitFrames::key, QStringLiteral("not frames at all"));
    EXPECT_FALSE(SplitFrames::seedIfAbsent(defaults));
    EXPECT_EQ(defaults.value(SplitFrames::key).toString(), "not frames at all");
    // Unreadable frames give no width at all, which leaves the caller to choose one, where a
    // made-up number would look stored.
    EXPECT_EQ(SplitFrames::sidebarWidth(defaults.value(SplitFrames::key)), std::nullopt);
    // The width is the third number of the first entry. The second entry is deliberately
    // unreadable, to show that it has no say.
    EXPECT_EQ(SplitFrames::sidebarWidth(QStringList{"0.000000, 0.000000, 312.5, 860.0, NO, NO", "x"}), 312.5);
    // Widths and heights carry one decimal and the zero origin six, as in the seeded text: 860
    // becomes "860.0".
    EXPECT_EQ(SplitFrames::frames(300.5, 1019.5, 860).front(), "0.000000, 0.000000, 300.5, 860.0, NO, NO");
}

TEST(AbbreviateHome, TildeForTheHomeFolderOnly) {
    EXPECT_EQ(abbreviateHome("/home/ana/Fonts", "/home/ana"), "~/Fonts");
    EXPECT_EQ(abbreviateHome("/home/ana", "/home/ana"), "~");
    // This path begins with the same letters as the home folder but belongs to another one, so a
    // plain prefix test would wrongly give "~bel/Fonts".
    EXPECT_EQ(abbreviateHome("/home/anabel/Fonts", "/home/ana"), "/home/anabel/Fonts");
    EXPECT_EQ(abbreviateHome("/srv/fonts", "/home/ana"), "/srv/fonts");
}

// Begins with untouched Inputs, then sets only the fields each rule needs, so the defaults are
// part of what is tested.
TEST(CommandRules, EnableTableByModelState) {
    using CommandRules::Inputs;
    Inputs none;
    const auto noFolder = CommandRules::state(none);
    EXPECT_FALSE(noFolder.showLibraryFolder);
    EXPECT_FALSE(noFolder.watchAnotherFolder);
    EXPECT_FALSE(noFolder.addCloudLibrary);
    EXPECT_FALSE(noFolder.importFromOtherManager);
    EXPECT_FALSE(noFolder.refreshLinkedLibraries);
    EXPECT_FALSE(noFolder.exportCSS);
    EXPECT_FALSE(noFolder.showGlyphs);
    EXPECT_TRUE(noFolder.stopWatching.isEmpty());
    EXPECT_FALSE(noFolder.visionTagsShown);

    // The state of a program at rest with a library; later cases copy it and change one field.
    Inputs open;
    open.hasLibraryFolder = true;
    open.isReady = true;
    open.visibleEmpty = false;
    open.hasLinkedLibraries = true;
    const auto ready = CommandRules::state(open);
    EXPECT_TRUE(ready.showLibraryFolder && ready.watchAnotherFolder && ready.addCloudLibrary);
    EXPECT_TRUE(ready.refreshLinkedLibraries);
    EXPECT_TRUE(ready.importFromOtherManager);
    EXPECT_TRUE(ready.exportCSS) << "every visible family when nothing is selected";

    Inputs refreshing = open;
    refreshing.linkRefreshRunning = true;
    EXPECT_FALSE(CommandRules::state(refreshing).addCloudLibrary);
    EXPECT_FALSE(CommandRules::state(refreshing).refreshLinkedLibraries);
    // The unary plus turns each lambda into a plain function pointer. Lambdas have distinct types,
    // and the braced list needs one common type to loop over.
    for (const auto& change : {+[](Inputs& in) { in.isReady = false; }, +[](Inputs& in) { in.openFailed = true; },
                               +[](Inputs& in) { in.needsLibraryFolder = true; }}) {
        // A fresh copy each round keeps the earlier change from hiding whether the present one is
        // enough to disable the import.
        Inputs in = open;
        change(in);
        EXPECT_FALSE(CommandRules::state(in).importFromOtherManager);
    }

    Inputs glyphs;
    glyphs.hasFocusedFamily = true;
    EXPECT_TRUE(CommandRules::state(glyphs).showGlyphs);
    // The focus is taken away again so that the selection alone must enable the command.
    glyphs.hasFocusedFamily = false;
    glyphs.selectionEmpty = false;
    EXPECT_TRUE(CommandRules::state(glyphs).showGlyphs);

    // Only the folder under the home is shortened, and the given order is kept.
    Inputs watched;
    watched.home = "/home/ana";
    watched.watchedFolders = {"/home/ana/More Fonts", "/srv/fonts"};
    EXPECT_EQ(CommandRules::state(watched).stopWatching, (QStringList{"~/More Fonts", "/srv/fonts"}));

    Inputs details;
    EXPECT_EQ(CommandRules::state(details).detailsTitle, "Show Details");
    details.showDetail = true;
    EXPECT_EQ(CommandRules::state(details).detailsTitle, "Hide Details");

    Inputs vision;
    vision.visionTags = true;
    EXPECT_TRUE(CommandRules::state(vision).visionTagsShown);
}

TEST(CommandRules, SelectionCountsTitlesAndCompare) {
    struct Case {
        int selected, catalog;
        const char* title;
        bool add, compare;
    };
    // The two counts act apart: adding depends on the catalog rows and comparing on the whole
    // selection. With 4 selected and 3 from the catalog the title says 3. Comparing is on from 2
    // to 4 families, so the rows with 1 and 5 mark its limits.
    const Case cases[] = {
        {0, 0, "Add Selected to Library", false, false}, {1, 1, "Add Selected to Library", true, false},
        {2, 2, "Add 2 Selected to Library", true, true},  {3, 0, "Add Selected to Library", false, true},
        {4, 3, "Add 3 Selected to Library", true, true},  {5, 0, "Add Selected to Library", false, false},
    };
    for (const Case& c : cases) {
        CommandRules::Inputs in;
        in.selectedCount = c.selected;
        // The inputs hold the count and the emptiness separately, so both are set to agree.
        in.selectionEmpty = c.selected == 0;
        in.catalogSelectedCount = c.catalog;
        const auto s = CommandRules::state(in);
        EXPECT_EQ(s.addSelectedTitle, c.title) << c.selected << " " << c.catalog;
        EXPECT_EQ(s.addSelectedToLibrary, c.add) << c.selected << " " << c.catalog;
        EXPECT_EQ(s.compareSelected, c.compare) << c.selected;
    }
}
