/*
 * Drives the model's collection operations, its filter by collection, and its row selection, and
 * checks the outcome in the model and on disk. The fixture writes a real collections file through
 * the store, lets the model copy the memberships into its family rows, and then each test calls
 * one or more operations. An operation reports through the status or the error message, and
 * afterwards the rows, the sidebar and the filter choice have to agree with what the store holds.
 * Some tests change the store or the file directly, so that the model's copy is out of date when
 * the operation runs.
 */
#include "ModelTest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

using namespace modelfixtures;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

using Collection = CollectionFile::Collection;

// A model over a real collections file that holds "Favorites" (Alpha) and
// "Serif picks" (Alpha, Beta), listing the families Alpha, Beta, Gamma and
// Omega.
class CollectionsTest : public ModelTest {
protected:
    // The order matters: the store has to hold both collections before reloadCollections runs,
    // since that call fills in each row's collections from it. The final refilter brings the
    // visible list in line with the new rows.
    void SetUp() override {
        ModelTest::SetUp();
        AppModel& m = makeModel();
        openStore();
        CollectionStore& store = *m.collectionStore;
        store.create(QStringLiteral("Favorites"), {QStringLiteral("Alpha")});
        store.create(QStringLiteral("Serif picks"), {QStringLiteral("Alpha"), QStringLiteral("Beta")});
        m.families.set(m.reloadCollections({family(1, QStringLiteral("Alpha")), family(2, QStringLiteral("Beta")),
                                            family(3, QStringLiteral("Gamma")), family(4, QStringLiteral("Omega"))}));
        m.refilter();
    }

    // Replaces the model's store with a new one on the same path. Called again after the file has
    // been removed, it gives a store with no collections.
    void openStore() {
        model().collectionStore = std::make_shared<CollectionStore>(storePath(), std::nullopt, std::nullopt);
    }

    QString storePath() { return home().path(QStringLiteral("data/collections.json")); }

    // Looks in the model's own list, not in the store, so it finds a collection as of the model's
    // last reload. The result is a copy that stays usable after the collection is deleted, which
    // the tests for stale collections rely on. A missing name fails the test but does not stop it:
    // the caller goes on with an empty Collection.
    Collection named(const QString& name) {
        for (const Collection& collection : model().collections()) {
            if (collection.name == name) {
                return collection;
            }
        }
        ADD_FAILURE() << "no collection " << name.toStdString();
        return {};
    }

    QSet<QString> chosenCollections() { return model().filter().groups.value(QStringLiteral("Collections")); }

    // Edits a copy of the current filter and sets it whole, so the model sees one change. The
    // choice is held by name, not by id, which is why renames and deletes have to look after it.
    void chooseCollection(const QString& name) {
        FamilyFilter next = model().filter();
        next.setPlace(FamilyFilter::Place::collection(name));
        model().filter.set(next);
    }

    // Each family row's collections, by family name.
    std::map<QString, TextSet> rowCollections() {
        std::map<QString, TextSet> result;
        for (const FamilySummary& row : model().families()) {
            result[row.name] = row.collections;
        }
        return result;
    }

    // The same read straight from the file.
    std::map<QString, TextSet> fileCollections() {
        std::map<QString, TextSet> result;
        // Each listed family starts with an empty set, because rowCollections has an entry for
        // each row too. Without this, Omega, which is in no collection at first, would be missing
        // here and the two maps would differ.
        for (const FamilySummary& row : model().families()) {
            result[row.name] = {};
        }
        // Parses the JSON directly instead of asking the store, so a store that remembers
        // something it never wrote would show up as a difference.
        const QJsonArray collections =
            QJsonDocument::fromJson(readFile(storePath())).object().value("collections").toArray();
        for (const auto& entry : collections) {
            const QJsonObject collection = entry.toObject();
            for (const auto& name : collection.value("families").toArray()) {
                // A collection may name families that are not listed. They have no row to compare
                // with, so they are left out.
                if (result.count(name.toString())) {
                    result[name.toString()].insert(collection.value("name").toString());
                }
            }
        }
        return result;
    }
};

} // namespace

// Runs each operation against a newly written file and checks the message it leaves. An operation
// that works sets the status and no alert; one that is refused sets the alert and leaves the
// status alone.
TEST_F(CollectionsTest, StatusAndAlertOfEveryOperation) {
    struct Case {
        const char* what;
        std::function<void(AppModel&, const Collection& favorites, const Collection& picks)> run;
        QString status; // empty: the status must stay as it was
        QString alert;  // empty: no alert
    };
    const QString alphaBetaGamma[] = {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};
    // The counts in the status are those of the families passed in, not of the memberships that
    // changed: adding Alpha and Beta to Serif picks, which holds both already, still reports 2,
    // and removing an empty list reports 0. Names are compared without regard to case, so
    // "favorites" collides with "Favorites", and the alert quotes the name as it was typed.
    const std::vector<Case> cases = {
        {"new, no families", [](AppModel& m, auto&, auto&) { m.newCollection("Display", {}); }, "Made Display", ""},
        {"new, one family", [](AppModel& m, auto&, auto&) { m.newCollection("Display", {"Gamma"}); },
         "Added 1 family to new collection Display", ""},
        {"new, three families",
         [&](AppModel& m, auto&, auto&) {
             m.newCollection("Display", QStringList(std::begin(alphaBetaGamma), std::end(alphaBetaGamma)));
         },
         "Added 3 families to new collection Display", ""},
        {"new, name taken ignoring case", [](AppModel& m, auto&, auto&) { m.newCollection("favorites", {}); }, "",
         "Could not make the collection: There is already a collection called favorites."},
        {"new, empty name", [](AppModel& m, auto&, auto&) { m.newCollection("", {"Gamma"}); }, "",
         "Could not make the collection: A collection needs a name."},
        {"add, both already in",
         [](AppModel& m, auto&, const Collection& picks) { m.addToCollection({"Alpha", "Beta"}, picks); },
         "Added 2 families to Serif picks", ""},
        {"add, one", [](AppModel& m, const Collection& fav, auto&) { m.addToCollection({"Omega"}, fav); },
         "Added 1 family to Favorites", ""},
        {"remove, empty list", [](AppModel& m, auto&, const Collection& picks) { m.removeFromCollection({}, picks); },
         "Removed 0 families from Serif picks", ""},
        {"remove, one", [](AppModel& m, auto&, const Collection& picks) { m.removeFromCollection({"Beta"}, picks); },
         "Removed 1 family from Serif picks", ""},
        {"rename, spaces trimmed",
         [](AppModel& m, auto&, const Collection& picks) { m.renameCollection(picks, "  Serifs\n"); },
         "Renamed Serif picks to Serifs", ""},
        {"rename, name of another",
         [](AppModel& m, auto&, const Collection& picks) { m.renameCollection(picks, "Favorites"); }, "",
         "Could not rename Serif picks: There is already a collection called Favorites."},
        {"restyle",
         [](AppModel& m, auto&, const Collection& picks) { m.restyleCollection(picks, "red", "star"); },
         "Updated the look of Serif picks", ""},
        {"delete", [](AppModel& m, const Collection& fav, auto&) { m.deleteCollection(fav); },
         "Deleted the collection Favorites. Its fonts are untouched.", ""},
        {"collection gone",
         [](AppModel& m, const Collection& fav, auto&) {
             // Deleting through the store leaves the model unaware, so the model is handed a
             // collection whose id no longer exists.
             m.collectionStore->deleteCollection(fav.id);
             m.addToCollection({"Gamma"}, fav);
         },
         "", "Could not add to Favorites: That collection no longer exists."},
        {"change through a function",
         [](AppModel& m, auto&, auto&) {
             // The string the function returns becomes the status as it is.
             m.updateCollections("save the smart collection", [](CollectionStore&) { return QString("Saved it"); });
         },
         "Saved it", ""},
        {"failing function",
         [](AppModel& m, auto&, auto&) {
             // The return type has to be spelled out, because a body that only throws would be
             // deduced as void. The model catches the problem and builds the alert from "Could not
             // ", the phrase passed in and the problem's description.
             m.updateCollections("save the smart collection", [](CollectionStore&) -> QString {
                 throw CollectionStore::SmartProblem::nothingToSave();
             });
         },
         "", "Could not save the smart collection: " + CollectionStore::SmartProblem::nothingToSave().description()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file goes before the store is opened again. Otherwise the collections of the case
        // before would still be there, and making Favorites would be refused as a name already
        // taken.
        QFile::remove(storePath());
        openStore();
        // Made through the model, not the store, so that the model reloads and named() can find
        // both below.
        model().newCollection("Favorites", {"Alpha"});
        model().newCollection("Serif picks", {"Alpha", "Beta"});
        // Set after the two collections are made, since making them writes a status of its own.
        // "Before" then marks a status that the operation did not touch.
        model().status.set("Before");
        model().errorMessage.set(std::nullopt);

        // Both collections are looked up before the operation starts, and the copies live until it
        // returns, so a case may delete one and still use it.
        c.run(model(), named("Favorites"), named("Serif picks"));

        EXPECT_EQ(model().status(), c.status.isEmpty() ? QString("Before") : c.status);
        EXPECT_EQ(model().errorMessage(), c.alert.isEmpty() ? std::nullopt : std::optional<QString>(c.alert));
        // Whatever happened, the rows and the sidebar show the file.
        EXPECT_EQ(rowCollections(), fileCollections());
        EXPECT_EQ(model().collections(), model().collectionStore->sortedCollections());
    }
}

// Follows one change through each place that shows it: the rows, the counts, the choices and the
// visible list.
TEST_F(CollectionsTest, RowsCountsAndChoicesFollowTheFile) {
    model().addToCollection({"Gamma", "Omega"}, named("Favorites"));
    EXPECT_EQ(rowCollections().at("Gamma"), texts({"Favorites"}));
    // Alpha from the set-up plus Gamma and Omega makes 3.
    EXPECT_EQ(model().groupCounts().value("Collections").value("Favorites"), 3);
    EXPECT_EQ(model().choices("Collections"), QStringList({"Favorites", "Serif picks"}));

    // Choosing the collection lists its families at once.
    chooseCollection("Favorites");
    QStringList shown;
    for (const FamilySummary& row : model().visible()) {
        shown.append(row.name);
    }
    // Sorted so that the check is about which families are listed, not about their order.
    shown.sort();
    EXPECT_EQ(shown, QStringList({"Alpha", "Gamma", "Omega"}));

    model().newCollection("Another", {"Omega"});
    EXPECT_EQ(model().choices("Collections"), QStringList({"Another", "Favorites", "Serif picks"}));
    EXPECT_EQ(model().groupCounts().value("Collections").value("Another"), 1);

    // A change made behind the model's back shows at the next operation.
    model().collectionStore->add({"Beta"}, named("Another").id);
    // Restyling Favorites has nothing to do with Beta or Another. It is here for the reload that
    // comes with it, which picks up Beta's new membership.
    model().restyleCollection(named("Favorites"), std::nullopt, std::nullopt);
    EXPECT_EQ(rowCollections().at("Beta"), texts({"Another", "Serif picks"}));
}

// A file that cannot be parsed must not be overwritten with a new one, as that would lose whatever
// the user could still rescue from it.
TEST_F(CollectionsTest, UnreadableFileRefusesEveryChangeAndStaysUntouched) {
    const QByteArray broken = "{ this is not json";
    writeFile(storePath(), broken);
    const std::vector<std::function<void()>> operations = {
        [&] { model().newCollection("Display", {}); },
        [&] { model().addToCollection({"Gamma"}, named("Favorites")); },
        [&] { model().renameCollection(named("Favorites"), "Loved"); },
        [&] { model().deleteCollection(named("Serif picks")); },
    };
    // named() keeps working here, because the model still holds the collections it loaded before
    // the file was broken.
    for (const auto& operation : operations) {
        // Cleared each time, so that an operation that says nothing cannot pass on the message of
        // the one before.
        model().errorMessage.set(std::nullopt);
        operation();
        // Has to be an ASSERT: the lines below dereference the optional.
        ASSERT_TRUE(model().errorMessage().has_value());
        EXPECT_TRUE(model().errorMessage()->startsWith("Could not "));
        EXPECT_TRUE(model().errorMessage()->contains("collections.json could not be read ("))
            << model().errorMessage()->toStdString();
        EXPECT_EQ(readFile(storePath()), broken);
    }
    // The sidebar keeps what the store last read.
    EXPECT_EQ(model().choices("Collections"), QStringList({"Favorites", "Serif picks"}));
}

// The filter holds the collection by name, so a rename has to put the new name into it. The name
// stored is the trimmed one, "Serifs"; with the spaces left in, the choice would match no
// collection.
TEST_F(CollectionsTest, RenameMovesTheChosenCollection) {
    chooseCollection("Serif picks");
    model().renameCollection(named("Serif picks"), "  Serifs  ");
    EXPECT_EQ(model().status(), "Renamed Serif picks to Serifs");
    EXPECT_EQ(chosenCollections(), QSet<QString>({"Serifs"}));
    EXPECT_EQ(model().visible().size(), 2u);
    // The saved copy of the filter has to follow as well, or it would go on naming a collection
    // that no longer exists.
    EXPECT_EQ(model().defaults().value("savedFilter").toMap().value("groups").toMap().value("Collections"),
              QVariant(QStringList({"Serifs"})));

    // Renaming another collection leaves the choice alone.
    model().renameCollection(named("Favorites"), "Loved");
    EXPECT_EQ(chosenCollections(), QSet<QString>({"Serifs"}));
}

// The choice may move only once the rename has gone through. A name of spaces only is trimmed to
// nothing and refused as empty.
TEST_F(CollectionsTest, RefusedRenameKeepsTheChoice) {
    struct Case {
        const char* what;
        QString newName;
        QString alert;
    };
    const std::vector<Case> cases = {
        // The other collection has exactly that name: the choice must not
        // jump over to it.
        {"name of another collection", "Favorites",
         "Could not rename Serif picks: There is already a collection called Favorites."},
        {"empty name", "   ", "Could not rename Serif picks: A collection needs a name."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chooseCollection("Serif picks");
        model().errorMessage.set(std::nullopt);
        model().renameCollection(named("Serif picks"), c.newName);
        EXPECT_EQ(model().errorMessage(), std::optional<QString>(c.alert));
        EXPECT_EQ(chosenCollections(), QSet<QString>({"Serif picks"}));
        // Serif picks lists Alpha and Beta. Had the choice jumped to Favorites, only Alpha would
        // be left.
        EXPECT_EQ(model().visible().size(), 2u);
    }
}

TEST_F(CollectionsTest, DeleteDropsTheChoiceEvenWhenItFails) {
    chooseCollection("Serif picks");
    model().deleteCollection(named("Serif picks"));
    EXPECT_EQ(model().status(), "Deleted the collection Serif picks. Its fonts are untouched.");
    EXPECT_EQ(chosenCollections(), QSet<QString>());
    // With the choice gone, nothing narrows the list and all four families are back.
    EXPECT_EQ(model().visible().size(), 4u);

    // Gone already: the delete fails, and the choice goes all the same.
    const Collection favorites = named("Favorites");
    chooseCollection("Favorites");
    // Deleted behind the model's back, so the filter still names Favorites when the model's own
    // delete fails.
    model().collectionStore->deleteCollection(favorites.id);
    model().deleteCollection(favorites);
    EXPECT_EQ(model().errorMessage(),
              std::optional<QString>("Could not delete Favorites: That collection no longer exists."));
    EXPECT_EQ(chosenCollections(), QSet<QString>());
}

// With no store the operations return quietly: no status, no alert and no change to the rows.
TEST_F(CollectionsTest, WithoutAStoreOnlyTheFilterFollows) {
    // Taken while the store is still there, as the calls below need a collection to pass.
    const Collection picks = named("Serif picks");
    chooseCollection("Serif picks");
    model().collectionStore.reset();
    const FamilyList rows = model().families();
    model().status.set("Before");

    model().newCollection("Display", {"Gamma"});
    model().addToCollection({"Gamma"}, picks);
    model().renameCollection(picks, "Serifs");
    EXPECT_EQ(model().status(), "Before");
    EXPECT_FALSE(model().errorMessage().has_value());
    EXPECT_EQ(model().families(), rows);
    // Without a store, reloadCollections hands back the rows it was given, memberships included.
    EXPECT_EQ(model().reloadCollections(rows), rows);
    // "Serifs" is not among the collections, so the choice stays...
    EXPECT_EQ(chosenCollections(), QSet<QString>({"Serif picks"}));
    // ...but a delete always drops it.
    model().deleteCollection(picks);
    EXPECT_EQ(chosenCollections(), QSet<QString>());
    EXPECT_EQ(model().status(), "Before");
}

// Each case plays its steps from an empty selection and checks the selection, the anchor that
// Shift ranges start from, and the focus that moves start from.
TEST_F(CollectionsTest, SelectionByClickAndKeys) {
    // Rows A, B, C, D are the families 1 to 4; 9 is not listed.
    enum Kind { click, move, all };
    struct Step {
        Kind kind;
        std::int64_t value; // the id clicked or the step moved
        Qt::KeyboardModifiers keys;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        FamilyIDSet selection;
        std::optional<FamilyID> anchor;
        std::optional<FamilyID> focus;
    };
    const auto none = Qt::NoModifier;
    const auto shift = Qt::KeyboardModifiers(Qt::ShiftModifier);
    const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
    // Shift replaces the range and keeps the anchor: a click on 2 and Shift on 4 select 2 to 4,
    // then Shift on 1 selects 1 and 2, with the anchor still 2. If either end of the range is not
    // listed, Shift acts as a plain click. Ctrl toggles a row and anchors there even when it
    // deselects. A move with no listed focus counts from just before the first row, so 1 lands on
    // row 1 and 4 on row 4; results beyond either end stop at the end row.
    const std::vector<Case> cases = {
        {"plain click", {{click, 2, none}}, {2}, 2, 2},
        {"plain click replaces", {{click, 2, none}, {click, 4, none}}, {4}, 4, 4},
        {"shift forward from the anchor", {{click, 2, none}, {click, 4, shift}}, {2, 3, 4}, 2, 4},
        {"shift back replaces the range", {{click, 2, none}, {click, 4, shift}, {click, 1, shift}}, {1, 2}, 2, 1},
        {"shift with no anchor", {{click, 3, shift}}, {3}, 3, 3},
        {"shift from an anchor not listed", {{click, 9, none}, {click, 3, shift}}, {3}, 3, 3},
        {"shift onto a row not listed", {{click, 2, none}, {click, 9, shift}}, {9}, 9, 9},
        {"ctrl adds", {{click, 2, none}, {click, 3, ctrl}}, {2, 3}, 3, 3},
        {"ctrl removes and anchors", {{click, 2, none}, {click, 3, ctrl}, {click, 2, ctrl}}, {3}, 2, 2},
        {"shift after ctrl-deselect ranges from it",
         {{click, 2, none}, {click, 3, ctrl}, {click, 2, ctrl}, {click, 4, shift}}, {2, 3, 4}, 2, 4},
        {"ctrl wins over shift", {{click, 1, none}, {click, 3, shift | ctrl}}, {1, 3}, 3, 3},
        {"move 1 with no focus", {{move, 1, none}}, {1}, 1, 1},
        {"move -1 with no focus", {{move, -1, none}}, {1}, 1, 1},
        {"move 4 with no focus", {{move, 4, none}}, {4}, 4, 4},
        {"move past the end stays", {{click, 4, none}, {move, 1, none}}, {4}, 4, 4},
        {"move past the start stays", {{click, 2, none}, {move, -3, none}}, {1}, 1, 1},
        {"move never extends", {{click, 1, none}, {click, 3, shift}, {move, 1, none}}, {4}, 4, 4},
        {"move from a focus not listed", {{click, 9, none}, {move, 2, none}}, {2}, 2, 2},
        {"select all keeps anchor and focus", {{click, 2, none}, {all, 0, none}}, {1, 2, 3, 4}, 2, 2},
        {"shift after select all", {{click, 2, none}, {all, 0, none}, {click, 3, shift}}, {2, 3}, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All three are cleared by hand, since the cases share one model and a leftover anchor or
        // focus would change what Shift and moves do.
        model().selection.set({});
        model().focusedID.set(std::nullopt);
        model().anchorID.reset();
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case click: model().select(step.value, step.keys); break;
            case move: model().moveSelection(int(step.value)); break;
            case all: model().selectAll(); break;
            }
        }
        EXPECT_EQ(model().selection(), c.selection);
        EXPECT_EQ(model().anchorID, c.anchor);
        EXPECT_EQ(model().focusedID(), c.focus);
        // The focus is also saved in the defaults, even for family 9, which is not listed. The
        // dereference needs a focus in the expected result, so a new case that expects none would
        // have to change this line.
        EXPECT_EQ(defaults().value("focusedFamily").toLongLong(), *c.focus);
    }
}

// An empty set of search matches lets no row through, which gives a list with nothing in it while
// the library still has its four families.
TEST_F(CollectionsTest, SelectionOfAnEmptyList) {
    FamilyFilter nothing = model().filter();
    nothing.searchMatches = FamilyIDSet{};
    model().filter.set(nothing);
    ASSERT_TRUE(model().visible().empty());
    // Family 2 is selected and focused although it is no longer visible. Selecting all then means
    // selecting nothing, and a move finds no row to go to and leaves the focus where it was.
    model().selection.set({2});
    model().focusedID.set(2);

    model().selectAll();
    EXPECT_TRUE(model().selection().isEmpty());
    model().moveSelection(1);
    EXPECT_TRUE(model().selection().isEmpty());
    EXPECT_EQ(model().focusedID(), std::optional<FamilyID>(2));
}

// An action on a row inside the selection covers the whole selection; on a row outside it, that
// row alone. rows[1] is family 2, which is selected, and rows[2] is family 3, which is not. The
// result comes in list order: a selection given as 4, 1, 2 comes back as 1, 2, 4.
TEST_F(CollectionsTest, TargetFamiliesAndGlyphs) {
    model().selection.set({4, 1, 2});
    auto ids = [](const FamilyList& rows) {
        std::vector<FamilyID> result;
        for (const FamilySummary& row : rows) {
            result.push_back(row.id);
        }
        return result;
    };
    const FamilyList& rows = model().families();
    EXPECT_EQ(ids(model().targetFamilies(rows[1])), std::vector<FamilyID>({1, 2, 4}));
    EXPECT_EQ(ids(model().targetFamilies(rows[2])), std::vector<FamilyID>({3}));
    // Selected ids that are no longer listed are skipped.
    model().selection.set({2, 40});
    EXPECT_EQ(ids(model().targetFamilies(rows[1])), std::vector<FamilyID>({2}));

    model().showGlyphs(rows[2]);
    EXPECT_EQ(model().glyphFamily(), std::optional<FamilySummary>(rows[2]));
}
