/*
 * Follows a filter and a search text as they become a smart collection: cleaned into a normal
 * form, saved in collections.json, and turned back into a filter, a match test or a summary line.
 * Most of this goes through CollectionStore, while the summary and criteria checks call
 * SmartCollection directly. The order of checks counts too: a choice without criteria is refused
 * before the name or the id is looked at, and nothing is written. Stores opened by the fixture
 * share one path, so a second one shows what the first really saved.
 */
#include "store/CollectionStore.h"

#include "TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Leaving out libraryOnly gives true, the resting state in these tests: it adds nothing to a
// summary, while false adds "with provider fonts".
FamilyFilter makeFilter(QSet<QString> classes, QHash<QString, QSet<QString>> groups = {}, bool libraryOnly = true) {
    FamilyFilter filter;
    filter.classes = std::move(classes);
    filter.groups = std::move(groups);
    filter.libraryOnly = libraryOnly;
    return filter;
}

class SmartCollectionTest : public testsupport::IsolatedTest {
protected:
    QString url() { return home().root() + "/support/collections.json"; }
    // Builds a new store on the same path, so a later one knows just what reached the disk.
    std::unique_ptr<CollectionStore> open() { return std::make_unique<CollectionStore>(url(), std::nullopt, std::nullopt); }
};

const char* nothingToSave = "Choose a filter or type a search first. An empty smart collection would show every family.";

} // namespace

TEST_F(SmartCollectionTest, NothingToSave) {
    struct Case {
        const char* name;
        FamilyFilter filter;
        QString search;
        bool canSave;
    };
    // One match set holds ids and the other is present but empty; neither may count as something
    // the user chose.
    FamilyFilter withMatches = makeFilter({});
    withMatches.searchMatches = QSet<std::int64_t>{1, 2};
    withMatches.glyphMatches = QSet<std::int64_t>{};
    // A group without values, the provider switch and a search of blanks do not make a filter
    // worth saving. One class, one group value or a search with text left after trimming is
    // enough.
    const Case cases[] = {
        {"empty filter, no search", makeFilter({}), "", false},
        {"an empty group only", makeFilter({}, {{"Use", {}}}), "", false},
        {"an empty group and providers shown", makeFilter({}, {{"Use", {}}}, false), "", false},
        {"blanks for a search", makeFilter({}), " \t\n", false},
        {"match sets are results, not choices", withMatches, "", false},
        {"a class", makeFilter({"Serif"}), "", true},
        {"a group value", makeFilter({}, {{"Use", {"Text"}}}), "", true},
        {"a search", makeFilter({}), " grot ", true},
    };
    auto store = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SmartCollection::hasCriteria(c.filter, c.search), c.canSave);
        EXPECT_EQ(SmartCollection::canSave(c.filter, c.search), c.canSave);
        if (!c.canSave) {
            // Checked before the name and before the id.
            try {
                // The blank name would be refused as well, so getting a SmartProblem shows that
                // the criteria are checked first. The unknown id "NOPE" does the same for the
                // update below.
                store->addSmartCollection("", c.filter, c.search);
                ADD_FAILURE() << "saved";
            } catch (const CollectionStore::SmartProblem& problem) {
                EXPECT_EQ(problem.kind(), CollectionStore::SmartProblem::Kind::nothingToSave);
                EXPECT_TRUE(problem == CollectionStore::SmartProblem::nothingToSave());
                EXPECT_EQ(problem.description(), nothingToSave);
            }
            EXPECT_THROW(store->updateSmartCollection("NOPE", c.filter, c.search), CollectionStore::SmartProblem);
        }
    }
    // Rows that could be saved are only asked about, not stored, so after the whole loop there
    // must still be no file.
    EXPECT_FALSE(QFileInfo::exists(url()));
}

TEST_F(SmartCollectionTest, SavedInNormalFormAndMatchedWhateverTheOrder) {
    auto store = open();
    FamilyFilter chosen;
    chosen.toggleChoice("Use", "Text", false);
    chosen.toggleChoice("Use", "Book", false);
    chosen.toggleChoice("Use", "Screen", false);
    chosen.toggleChoice("Tone", "Legible", false);
    chosen.toggleChoice("Tone", "Legible", false); // ticked and unticked: an empty group
    chosen.classes = {"serif", "Sans Serif", "Script"};
    const SmartCollection smart = store->addSmartCollection("  Reading ", chosen, "  grot \n");

    EXPECT_EQ(smart.name, "Reading");
    // Sorted by character code, where capitals come before small letters; that puts "serif" after
    // "Script".
    EXPECT_EQ(smart.classes, QStringList({"Sans Serif", "Script", "serif"}));
    // "Tone" was left without values and is dropped. The values of "Use" were ticked as Text,
    // Book, Screen and are stored sorted.
    EXPECT_EQ(smart.groups, SmartCollection::Groups({{"Use", {"Book", "Screen", "Text"}}}));
    EXPECT_EQ(smart.search, "grot");
    EXPECT_TRUE(smart.libraryOnly);
    EXPECT_EQ(store->sortedSmartCollections(), std::vector<SmartCollection>{smart});

    // The same choices made in another order, with match sets and blanks.
    FamilyFilter again;
    again.classes = {"Script", "serif", "Sans Serif"};
    again.toggleChoice("Use", "Screen", false);
    again.toggleChoice("Use", "Text", false);
    again.toggleChoice("Use", "Book", false);
    again.searchMatches = QSet<std::int64_t>{7};
    again.glyphMatches = QSet<std::int64_t>{};
    EXPECT_TRUE(smart.matches(again, "grot"));
    EXPECT_TRUE(smart.matches(again, " grot  "));
    // The trimmed search has to be equal as a whole; a beginning of it such as "gro" is not a
    // match.
    EXPECT_FALSE(smart.matches(again, "gro"));
    again.libraryOnly = false;
    EXPECT_FALSE(smart.matches(again, "grot")) << "only the provider switch differs";
    // The switch goes back first, so that the next check differs from the saved choices by one
    // value alone.
    again.libraryOnly = true;
    // A second toggle takes "Book" out again and leaves two of the three saved values.
    again.toggleChoice("Use", "Book", false);
    EXPECT_FALSE(smart.matches(again, "grot"));

    // Turned back into a filter: the saved choices, no match sets.
    FamilyFilter expected = makeFilter({"Script", "serif", "Sans Serif"}, {{"Use", {"Book", "Screen", "Text"}}});
    EXPECT_EQ(smart.filter(), expected);

    // What is on disk reads back the same.
    auto reopened = open();
    EXPECT_EQ(reopened->sortedSmartCollections(), std::vector<SmartCollection>{smart});
    const QJsonObject object =
        QJsonDocument::fromJson(readFile(url())).object().value("smart").toArray().at(0).toObject();
    // QJsonObject hands out its keys sorted, so this checks which keys exist and not the order
    // they were written in.
    EXPECT_EQ(object.keys(), QStringList({"classes", "groups", "id", "libraryOnly", "name", "search"}));
}

TEST_F(SmartCollectionTest, HandEditedEntriesReadWithDefaults) {
    // The first entry leaves out four keys, and the second sets two to null and has a group
    // without values. Missing and null must both read as the default instead of making the file
    // unreadable.
    writeFile(url(), R"({"smart": [
        {"id": "A", "name": "Minimal"},
        {"id": "B", "name": "Empty group", "groups": {"Use": [], "Tone": ["Casual"]}, "libraryOnly": false,
         "classes": null, "search": null}]})");
    auto store = open();
    ASSERT_FALSE(store->unreadable());
    const auto smart = store->file().smart;
    // Stops the test here on a wrong size, since the indexes below would otherwise run past the
    // end.
    ASSERT_EQ(smart.size(), 2u);
    EXPECT_TRUE(smart[0].libraryOnly);
    EXPECT_EQ(smart[0].summary(), "");
    EXPECT_EQ(smart[0].filter(), FamilyFilter());
    // The "Use" group without values is gone and "Tone" stays, just as when a collection is saved
    // from a filter.
    EXPECT_EQ(smart[1].filter(), makeFilter({}, {{"Tone", {"Casual"}}}, false));
    EXPECT_EQ(smart[1].summary(), "Casual; with provider fonts");

    // The next save writes every key.
    store->renameSmartCollection("A", "minimal");
    const QJsonObject object =
        QJsonDocument::fromJson(readFile(url())).object().value("smart").toArray().at(0).toObject();
    EXPECT_EQ(object.keys(), QStringList({"classes", "groups", "id", "libraryOnly", "name", "search"}));
    EXPECT_EQ(object.value("name").toString(), "minimal");
}

TEST_F(SmartCollectionTest, Summary) {
    struct Case {
        const char* name;
        FamilyFilter filter;
        QString search;
        QString summary;
    };
    // Parts appear as classes, groups, search and provider switch, joined by "; ", and the values
    // within a part are sorted and joined by "or". Groups go by their names, which are not shown:
    // "Foundry" precedes "Style", so "Acme" comes before "Geometric" although it is listed second.
    const Case cases[] = {
        {"every part",
         makeFilter({"Serif", "Sans"}, {{"Style", {"Geometric"}}, {"Foundry", {"Acme"}}}, false), "grot",
         "Sans or Serif; Acme; Geometric; search: grot; with provider fonts"},
        {"search only", makeFilter({}), " grot ", "search: grot"},
        {"providers only", makeFilter({}, {}, false), "", "with provider fonts"},
        {"nothing", makeFilter({}), "", ""},
        {"several values of a group", makeFilter({}, {{"Weight", {"Light", "Bold"}}}), "", "Bold or Light"},
    };
    for (const auto& c : cases) {
        // Built without a store, so the row with no criteria can be summarised too;
        // addSmartCollection would refuse it.
        EXPECT_EQ(SmartCollection("S", c.filter, c.search).summary(), c.summary) << c.name;
    }
}

TEST_F(SmartCollectionTest, RenameUpdateRemove) {
    auto store = open();
    // An ordinary collection, here to show that both kinds share one set of names: renaming the
    // smart one to "work" fails below, whatever the case.
    store->create("Work", {});
    const SmartCollection smart = store->addSmartCollection("Scripts", makeFilter({"Script"}), "");
    // 36 characters is the length of a UUID written with hyphens and without braces.
    EXPECT_EQ(SmartCollection::defaultID().size(), 36);
    EXPECT_NE(SmartCollection::defaultID(), SmartCollection::defaultID());

    store->renameSmartCollection(smart.id, "SCRIPTS");
    EXPECT_THROW(store->renameSmartCollection(smart.id, "work"), CollectionStore::Problem);
    EXPECT_THROW(store->renameSmartCollection(smart.id, "  "), CollectionStore::Problem);

    // Replaces the choices as a whole, so the class "Script" disappears, while the id and the name
    // stay. The name is still "SCRIPTS" because the two refused renames changed nothing.
    store->updateSmartCollection(smart.id, makeFilter({}, {{"Use", {"Text"}}}, false), " body ");
    const auto updated = store->sortedSmartCollections().at(0);
    EXPECT_EQ(updated.id, smart.id);
    EXPECT_EQ(updated.name, "SCRIPTS");
    EXPECT_TRUE(updated.classes.isEmpty());
    EXPECT_EQ(updated.groups, SmartCollection::Groups({{"Use", {"Text"}}}));
    EXPECT_EQ(updated.search, "body");
    EXPECT_FALSE(updated.libraryOnly);

    store->removeSmartCollection(smart.id);
    EXPECT_TRUE(store->sortedSmartCollections().empty());
    // Caught by hand instead of with EXPECT_THROW, so that the kind and the message can be
    // checked.
    try {
        store->removeSmartCollection(smart.id);
        ADD_FAILURE() << "removed twice";
    } catch (const CollectionStore::Problem& problem) {
        EXPECT_EQ(problem.kind(), CollectionStore::Problem::Kind::missing);
        EXPECT_EQ(problem.description(), "That collection no longer exists.");
    }
}

TEST_F(SmartCollectionTest, SortedByNameFinderLike) {
    auto store = open();
    // Added in the reverse of the expected order. Plain character order would put "Set 10" before
    // "set 9", as 'S' precedes 's' and '1' precedes '9'; the expected order ignores case and
    // compares 9 and 10 as numbers.
    for (const char* name : {"Set 10", "set 9", "Alpha"}) {
        store->addSmartCollection(name, makeFilter({"Serif"}), "");
    }
    QStringList names;
    for (const auto& smart : store->sortedSmartCollections()) {
        names.append(smart.name);
    }
    EXPECT_EQ(names, QStringList({"Alpha", "set 9", "Set 10"}));
}
