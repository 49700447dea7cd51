/*
 * Builds the context menu of a family row and checks its tree of items without putting a window on
 * screen. Tests set the selection, build the menu for a clicked id, look items up by id and run
 * some of them. Effects are then read back from the model, from the lists that the two service
 * callbacks fill and from the recording shell. A built menu is a snapshot, so a test builds it
 * again after it changes the selection or the comparison.
 */
#include "results/FamilyMenu.h"

#include "ResultsTestSupport.h"

#include <gtest/gtest.h>

using namespace modelfixtures;
using FamilyMenu::Item;

namespace {

// Keeps the paths it is asked to show, so a test can check them without a file manager opening.
class RecordingShell final : public DesktopShell {
public:
    QStringList revealed;
    void revealInFileManager(const QString& path) override { revealed.append(path); }
};

// Six library families and one catalog row. Inter is on, Lora partly on, the
// rest off; Mona has a file that is online only. "Picks" holds Inter and
// Lora, "Other" holds Mona.
class FamilyMenuTest : public resultsfixtures::CollectionsModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        AppModel& m = makeModelWithCollections();
        m.collectionStore->create(QStringLiteral("Picks"), {QStringLiteral("Inter"), QStringLiteral("Lora")});
        m.collectionStore->create(QStringLiteral("Other"), {QStringLiteral("Mona")});
        FamilyList rows;
        int id = 1;
        // Ids follow the order of this list, Inter 1 to Pica 6, and the tests use the bare
        // numbers. The path comes from the same id, so Nova gets /f/4.ttf.
        for (const char* name : {"Inter", "Lora", "Mona", "Nova", "Oslo", "Pica"}) {
            FamilySummary row = family(id, QString::fromUtf8(name));
            row.repPath = QStringLiteral("/f/%1.ttf").arg(id);
            rows.push_back(row);
            ++id;
        }
        rows[0].tags = texts({"Serif", "Text"});
        rows[1].tags = texts({"Text"});
        // The collections must exist by now, because the rows pass through reloadCollections on
        // their way into the model.
        m.families.set(m.reloadCollections(rows));
        FamilySummary lobster = family(-9, QStringLiteral("Lobster"));
        lobster.provider = QStringLiteral("Google Fonts");
        m.providerFamilies.set({lobster});
        // The filter is copied, changed and set back whole. Without the library-only limit the
        // catalog row can appear beside the library rows.
        FamilyFilter all = m.filter();
        all.libraryOnly = false;
        m.filter.set(all);
        // Lora has two files and only 2a.ttf is activated below, which makes it partly on. Inter's
        // single file is activated, so it is fully on.
        m.familyPaths.set({{1, {"/f/1.ttf"}}, {2, {"/f/2a.ttf", "/f/2b.ttf"}}, {3, {"/f/3.ttf"}}});
        m.activations.set({{"/f/1.ttf", {}}, {"/f/2a.ttf", {}}});
        m.onlinePaths.set({"/f/3.ttf"});
        m.refilter();
        auto shell = std::make_unique<RecordingShell>();
        // The model takes ownership on the next line, so this plain pointer stays valid only while
        // the model keeps this shell.
        shell_ = shell.get();
        m.desktop = std::move(shell);

        services.openWindow = [this](const QString& id) { opened.append(id); };
        // Each call replaces the earlier names, while openWindow above appends, so the order and
        // number of opened windows can be checked.
        services.addGoogleFamilies = [this](const QStringList& names) { added = names; };
    }

    // The lookup result is dereferenced unchecked, so the id must be one the model knows.
    FamilySummary row(FamilyID id) { return *model().family(id); }
    std::vector<Item> menu(FamilyID clicked) { return FamilyMenu::build(model(), row(clicked), services); }

    // The labels of the top level, separators as "-".
    static QStringList labels(const std::vector<Item>& items) {
        // Submenus are not entered; a test passes an item's children to list them.
        QStringList out;
        for (const Item& item : items) {
            out.append(item.kind == Item::Kind::separator ? QStringLiteral("-") : item.label);
        }
        return out;
    }
    // A missing id fails the test but still gives back an empty item, so the remaining checks run.
    // The reference otherwise points into the given items and must not outlive them.
    static const Item& at(const std::vector<Item>& items, const char* id) {
        const Item* item = FamilyMenu::find(items, QString::fromUtf8(id));
        EXPECT_NE(item, nullptr) << id;
        static const Item none;
        return item ? *item : none;
    }
    static bool has(const std::vector<Item>& items, const char* id) {
        return FamilyMenu::find(items, QString::fromUtf8(id)) != nullptr;
    }

    FamilyMenu::Services services;
    QStringList added;
    QStringList opened;
    RecordingShell* shell_ = nullptr;
};

TEST_F(FamilyMenuTest, AnUnselectedFamilyActsAlone) {
    // Family 1 is outside this selection, so the menu acts on it alone and its labels carry no
    // count.
    model().selection.set({4, 5, 6});
    const auto items = menu(1);
    EXPECT_EQ(labels(items), (QStringList{"Turn Off", "-", "Show Details", "Show in Files", "Add to Compare",
                                          "Show Glyphs", "Export CSS\u2026", "-", "Tag", "Add to Collection",
                                          "Remove from Collection"}));
    EXPECT_FALSE(has(items, "compare"));
}

TEST_F(FamilyMenuTest, CountsFollowTheSelection) {
    // Mona is one of the five selected, so all five are targets. The download count is still 1,
    // because only Mona has a file that is online only.
    model().selection.set({1, 2, 3, 4, 5});
    auto items = menu(3);
    EXPECT_EQ(at(items, "tags").label, "Tag 5 Families");
    EXPECT_FALSE(has(items, "compare")) << "five is too many to compare";
    EXPECT_FALSE(has(items, "addToCompare"));
    EXPECT_EQ(at(items, "export").label, "Export CSS for 5 Families\u2026");
    EXPECT_EQ(at(items, "download").label, "Download from Cloud (1)");

    model().selection.set({4, 5});
    items = menu(4);
    EXPECT_EQ(at(items, "compare").label, "Compare 2 Families");
    at(items, "compare").run();
    EXPECT_EQ(model().compareIDs(), (std::vector<FamilyID>{4, 5})) << "the comparison is replaced by the two";
    EXPECT_EQ(opened, QStringList{"compare"});

    // The comparison still holds 4 and 5 from the run above. With nothing selected Mona is the
    // only target, and adding it appends: 4, 5, 3.
    model().selection.set({});
    items = menu(3);
    EXPECT_EQ(at(items, "addToCompare").label, "Add to Compare");
    at(items, "addToCompare").run();
    EXPECT_EQ(model().compareIDs(), (std::vector<FamilyID>{4, 5, 3}));
    items = menu(3);
    EXPECT_FALSE(has(items, "compare"));
    EXPECT_FALSE(has(items, "addToCompare")) << "already in the comparison";
    EXPECT_EQ(at(items, "download").label, "Download from Cloud") << "one target: no count";
}

TEST_F(FamilyMenuTest, TurnItemsFollowTheTargetsStates) {
    struct Case {
        FamilyIDSet selection;
        FamilyID clicked;
        bool on, off;
    };
    // Inter on with Lora partly on offers both directions, as does Lora alone. Inter alone can
    // only be turned off, and Nova, which is off, can only be turned on.
    for (const Case& c : {Case{{1, 2}, 1, true, true}, Case{{}, 1, false, true}, Case{{}, 4, true, false},
                          Case{{}, 2, true, true}}) {
        model().selection.set(c.selection);
        const auto items = menu(c.clicked);
        SCOPED_TRACE(c.clicked);
        EXPECT_EQ(has(items, "turnOn"), c.on);
        EXPECT_EQ(has(items, "turnOnUntilQuit"), c.on);
        EXPECT_EQ(has(items, "turnOff"), c.off);
    }
}

TEST_F(FamilyMenuTest, CatalogRows) {
    auto items = menu(-9);
    EXPECT_EQ(labels(items), (QStringList{"Turn On", "Turn On Until Quit", "Add to Library", "-", "Show Details",
                                          "Add to Compare", "-", "Tag", "Add to Collection"}));
    at(items, "addToLibrary").run();
    // The service receives the family's name, not its id -9.
    EXPECT_EQ(added, QStringList{"Lobster"});

    // One catalog family and two library families are selected. Adding to the library concerns
    // only Lobster, while the export counts only 4 and 5, hence 2 rather than 3.
    model().selection.set({-9, 4, 5});
    items = menu(4);
    EXPECT_EQ(at(items, "addToLibrary").label, "Add to Library") << "one catalog family among them";
    EXPECT_EQ(at(items, "export").label, "Export CSS for 2 Families\u2026");
    at(items, "export").run();
    ASSERT_TRUE(model().cssExport());
    EXPECT_EQ(model().cssExport()->families.size(), 2u) << "the model is set before the window opens";
    EXPECT_EQ(opened.back(), "css-export");
}

TEST_F(FamilyMenuTest, DetailsAndFileActOnTheClickedFamilyOnly) {
    model().selection.set({2, 3, 4});
    // The item reads "Hide Details" only for the focused family while details are shown. That is
    // Lora here, so Mona's item moves the focus, and once rebuilt it closes the details.
    model().focusedID.set(2);
    model().showDetail.set(true);
    EXPECT_EQ(at(menu(2), "details").label, "Hide Details");
    auto items = menu(3);
    EXPECT_EQ(at(items, "details").label, "Show Details");
    at(items, "details").run();
    EXPECT_EQ(model().focusedID(), 3);
    EXPECT_EQ(model().selection(), (FamilyIDSet{2, 3, 4})) << "the selection is not touched";
    at(menu(3), "details").run();
    EXPECT_FALSE(model().showDetail());

    // Nova has no entry in familyPaths; the path shown is its repPath.
    at(menu(4), "reveal").run();
    EXPECT_EQ(shell_->revealed, QStringList{"/f/4.ttf"}) << "the clicked row's file, not another selected one";
    at(menu(2), "glyphs").run();
    EXPECT_EQ(model().glyphFamily()->id, 2);
    EXPECT_EQ(opened, QStringList{"glyphs"});
}

TEST_F(FamilyMenuTest, TagSubmenus) {
    model().selection.set({1, 2});
    const auto items = menu(1);
    // The submenu lists four groups and the tags lie below them. The lookup by id descends through
    // the levels, so "tag:Text" is found from the top.
    const Item& tags = at(items, "tags");
    EXPECT_EQ(labels(tags.children), (QStringList{"Class", "Style", "Use", "Tone"}));
    EXPECT_TRUE(at(items, "tag:Text").checked) << "both carry Text";
    EXPECT_FALSE(at(items, "tag:Serif").checked) << "a check needs every target";
    model().selection.set({});
    EXPECT_TRUE(at(menu(1), "tag:Serif").checked) << "alone it carries Serif";
}

TEST_F(FamilyMenuTest, CollectionSubmenus) {
    model().selection.set({1, 2});
    auto items = menu(1);
    // This reference points into items and must not be used after items is assigned again below.
    const Item& add = at(items, "addToCollection");
    EXPECT_EQ(labels(add.children), (QStringList{"Other", "Picks", "-", "New Collection\u2026"}));
    EXPECT_TRUE(add.children[0].enabled);
    EXPECT_FALSE(add.children[1].enabled) << "Picks holds every target";
    // A collection is listed for removal when it holds at least one target. For Inter and Mona
    // that is both collections, since each holds one of them.
    EXPECT_EQ(labels(at(items, "removeFromCollection").children), QStringList{"Picks"});

    model().selection.set({1, 3});
    items = menu(3);
    EXPECT_TRUE(at(items, "addToCollection").children[1].enabled) << "Picks holds only some";
    EXPECT_EQ(labels(at(items, "removeFromCollection").children), (QStringList{"Other", "Picks"}));

    at(items, "newCollection").run();
    ASSERT_TRUE(model().collectionPrompt());
    // The prompt carries the names of the targets, so the new collection can be filled with them.
    EXPECT_EQ(model().collectionPrompt()->families, (QStringList{"Inter", "Mona"}));
}

TEST_F(ModelTest, WithoutCollectionsOnlyNewCollectionIsOffered) {
    AppModel& m = makeModel();
    m.families.set({family(1, QStringLiteral("Inter"))});
    m.refilter();
    // No services are needed, because no item is run. With no collections the submenu also has no
    // separator, which leaves a single child.
    const auto items = FamilyMenu::build(m, m.visible()[0], {});
    const Item* add = FamilyMenu::find(items, QStringLiteral("addToCollection"));
    ASSERT_NE(add, nullptr);
    ASSERT_EQ(add->children.size(), 1u);
    EXPECT_EQ(add->children[0].label, "New Collection\u2026");
    EXPECT_EQ(FamilyMenu::find(items, QStringLiteral("removeFromCollection")), nullptr);
}

} // namespace
