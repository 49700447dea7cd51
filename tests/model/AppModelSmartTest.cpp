// Smart collections in the model: saving, renaming, updating, deleting and
// applying them, and their counts, over a real collections file and a real
// index of fixture fonts.
#include "LibraryModelTest.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace modelfixtures;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// These are the family names stored inside the fixture fonts, which differ from their file names.
const QString basic = QStringLiteral("Kestova Fix Basic");
const QString mono = QStringLiteral("Kestova Fix Mono");

// Catalog rows found by name prefix, as the catalog's own search would.
ModelNeighbours catalogByPrefix(int* loads = nullptr) {
    // The model reaches the catalog through these functions, so replacing them keeps the tests
    // away from the network and makes the hits predictable.
    ModelNeighbours neighbours;
    neighbours.searchCatalog = [](const QString& text, const FamilyList& rows) {
        FamilyIDSet found;
        for (const FamilySummary& row : rows) {
            // Case is ignored, so "kestova" finds "Kestova Cat" but not "Lato".
            if (row.name.startsWith(text, Qt::CaseInsensitive)) {
                found.insert(row.id);
            }
        }
        return found;
    };
    // The pointer is copied into the function, so the counter has to outlive the calls. Tests that
    // do not count leave it null.
    neighbours.loadGoogleCatalog = [loads](AppModel&, bool force) {
        EXPECT_FALSE(force) << "the catalog is asked for, never fetched by force";
        if (loads) {
            ++*loads;
        }
    };
    return neighbours;
}

// Callers pass negative ids, which keeps catalog rows apart from families of the index. The
// provider is what marks the row as part of the catalog.
FamilySummary catalogRow(std::int64_t id, const QString& name) {
    FamilySummary row = modelfixtures::family(id, name);
    row.provider = QStringLiteral("Google Fonts");
    return row;
}

// A model over an index of three fixture families, a real collections file
// holding the plain collection "Favorites", and the catalog rows "Kestova
// Cat" and "Lato".
class SmartTest : public LibraryModelTest {
public:
    // The order matters: the model comes first because everything else is attached to it, the
    // fonts are in place before they are indexed, and collections are reread once the families
    // exist. The last step waits for the counts, so no recount from the setup runs on into a test.
    void SetUp() override {
        LibraryModelTest::SetUp();
        AppModel& m = makeModel(catalogByPrefix(&loads));
        openIndex();
        m.root.set(folder);
        put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Acme/basic-regular.ttf"));
        put(QStringLiteral("monospaced.ttf"), QStringLiteral("Acme/monospaced.ttf"));
        // The three files give one family each, which is the three library families the counts
        // below rely on.
        put(QStringLiteral("collection.ttc"), QStringLiteral("Acme/collection.ttc"));
        m.collectionStore = std::make_shared<CollectionStore>(storePath(), std::nullopt, std::nullopt);
        m.collectionStore->create(QStringLiteral("Favorites"), {basic});
        indexFolder();
        m.providerFamilies.set({catalogRow(-1, QStringLiteral("Kestova Cat")), catalogRow(-2, QStringLiteral("Lato"))});
        m.families.set(m.reloadCollections(m.families()));
        settleCounts();
    }

    QString storePath() { return home().path(QStringLiteral("data/collections.json")); }

    // Lets the running recount reach its end.
    void settleCounts() { ASSERT_TRUE(spinUntil([&] { return !model().smartCountTask.isHeld() || model().smartCountTask.isFinished(); })); }

    // Adds to the classes already chosen and does not replace them.
    void chooseClass(const QString& name) { model().filter.modify([&](FamilyFilter& f) { f.classes.insert(name); }); }

    // Returns a copy, because each operation rereads the model's list and a reference into it
    // would not last. A missing name is recorded as a failure and an empty collection returned.
    SmartCollection smartNamed(const QString& name) {
        for (const SmartCollection& smart : model().smartCollections()) {
            if (smart.name == name) {
                return smart;
            }
        }
        ADD_FAILURE() << "no smart collection " << name.toStdString();
        return {};
    }

    // A smart collection stored straight through the store, then reread.
    SmartCollection store(const QString& name, const FamilyFilter& filter, const QString& search) {
        // Writing through the store sets no status and is not noticed by the model, hence the
        // reread that follows. The returned value carries the id under which the counts are kept.
        const SmartCollection saved = model().collectionStore->addSmartCollection(name, filter, search);
        model().families.set(model().reloadCollections(model().families()));
        settleCounts();
        return saved;
    }

    // Ids are given out during indexing, so they are looked up by name and not written into the
    // tests.
    std::int64_t idOf(const QString& name) { return family(name).id; }

    // Counts how often the model asked for the catalog since the setup.
    int loads = 0;
};

} // namespace

// Each operation reports in one of two ways: a new status on success, or an alert with the status
// left alone on failure.
TEST_F(SmartTest, StatusAndAlertOfEveryOperation) {
    struct Case {
        const char* what;
        // The fixture is passed in because the functions in the table capture nothing.
        std::function<void(AppModel&, SmartTest&)> run;
        QString status; // empty: the status stays as it was
        QString alert;  // empty: no alert
    };
    // Names are trimmed before use, so "  Serifs " is saved as Serifs and " \n" counts as empty.
    // Plain and smart collections share one set of names compared without case, which is why
    // favorites is refused, but a collection does not clash with itself when only its case
    // changes.
    const std::vector<Case> cases = {
        {"save with a class chosen",
         [](AppModel& m, SmartTest& t) {
             // Without a chosen class the save would be refused as empty before the name came into
             // play.
             t.chooseClass("Serif");
             m.saveSmartCollection("  Serifs ");
         },
         "Saved the current filters as Serifs", ""},
        {"save with only blanks in the search",
         [](AppModel& m, SmartTest&) {
             // Blanks are no search, so with no filter either there is nothing to save.
             m.searchText.set("   ");
             m.saveSmartCollection("Nothing");
         },
         "",
         "Could not save the smart collection: Choose a filter or type a search first. An empty smart collection "
         "would show every family."},
        {"save under a plain collection's name in other case",
         [](AppModel& m, SmartTest& t) {
             t.chooseClass("Serif");
             m.saveSmartCollection("favorites");
         },
         "", "Could not save the smart collection: There is already a collection called favorites."},
        {"save with an empty name",
         [](AppModel& m, SmartTest& t) {
             t.chooseClass("Serif");
             m.saveSmartCollection(" \n");
         },
         "", "Could not save the smart collection: A collection needs a name."},
        {"rename to its own name in other case",
         [](AppModel& m, SmartTest& t) { m.renameSmartCollection(t.smartNamed("Monos"), "MONOS\n"); },
         "Renamed Monos to MONOS", ""},
        {"rename to a plain collection's name",
         [](AppModel& m, SmartTest& t) { m.renameSmartCollection(t.smartNamed("Monos"), "Favorites"); }, "",
         "Could not rename Monos: There is already a collection called Favorites."},
        {"update with the current filters",
         [](AppModel& m, SmartTest& t) {
             t.chooseClass("Script");
             m.updateSmartCollection(t.smartNamed("Monos"));
         },
         "Monos now uses the current filters", ""},
        {"update with nothing chosen",
         [](AppModel& m, SmartTest& t) { m.updateSmartCollection(t.smartNamed("Monos")); }, "",
         "Could not update Monos: Choose a filter or type a search first. An empty smart collection would show every "
         "family."},
        {"delete", [](AppModel& m, SmartTest& t) { m.deleteSmartCollection(t.smartNamed("Monos")); },
         "Deleted the smart collection Monos. Its fonts are untouched.", ""},
        {"delete one that is gone",
         [](AppModel& m, SmartTest& t) {
             const SmartCollection gone = t.smartNamed("Monos");
             // Removed through the store alone, so the model still holds a collection whose id the
             // file no longer knows.
             m.collectionStore->removeSmartCollection(gone.id);
             m.deleteSmartCollection(gone);
         },
         "", "Could not delete Monos: That collection no longer exists."},
        {"rename one that is gone",
         [](AppModel& m, SmartTest& t) {
             const SmartCollection gone = t.smartNamed("Monos");
             m.collectionStore->removeSmartCollection(gone.id);
             m.renameSmartCollection(gone, "Other");
         },
         "", "Could not rename Monos: That collection no longer exists."},
    };
    FamilyFilter monos;
    monos.groups["Format"] = {"Monospaced"};
    store("Monos", monos, "");
    // Kept after Monos was stored, so every case starts from a file with Favorites and Monos under
    // the same ids.
    const QByteArray start = readFile(storePath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the previous case on disk. The filter and search are cleared next, and the reread
        // then brings the model's lists back in line with the file.
        writeFile(storePath(), start);
        AppModel& m = model();
        m.filter.set(FamilyFilter());
        m.searchText.set("");
        m.families.set(m.reloadCollections(m.families()));
        // A marker no operation produces, so a status that was left alone can be told from one
        // that was written.
        m.status.set("before");
        m.errorMessage.set(std::nullopt);
        c.run(m, *this);
        EXPECT_EQ(m.status(), c.status.isEmpty() ? QStringLiteral("before") : c.status);
        EXPECT_EQ(m.errorMessage().value_or(QString()), c.alert);
    }
}

// Here the change goes through the model, and the test rereads nothing itself: the new list and
// the new counts have to follow from the operation.
TEST_F(SmartTest, AChangeRereadsTheSmartCollectionsAndRecounts) {
    AppModel& m = model();
    m.filter.modify([](FamilyFilter& f) { f.groups["Format"] = {"Monospaced"}; });
    m.saveSmartCollection("Monos");
    settleCounts();
    ASSERT_EQ(m.smartCollections().size(), 1u);
    // Copied, since deleting replaces the list it comes from.
    const SmartCollection saved = m.smartCollections().front();
    EXPECT_EQ(saved.groups.at("Format"), QStringList{"Monospaced"});
    EXPECT_EQ(m.smartCounts().value(saved.id), 1) << "the monospaced fixture";

    m.deleteSmartCollection(saved);
    settleCounts();
    EXPECT_TRUE(m.smartCollections().empty());
    // The deleted collection's entry has to disappear, not stay behind with its last count.
    EXPECT_TRUE(m.smartCounts().isEmpty());
}

TEST_F(SmartTest, AnUnreadableFileIsLeftAsItIs) {
    AppModel& m = model();
    // Broken after the model has read it, so the save has to read the file again before writing.
    // Saving from memory would overwrite what the user has in it.
    writeFile(storePath(), "{ not json");
    chooseClass("Serif");
    m.saveSmartCollection("Serifs");
    // The middle of the message is the parser's own reason, so only the start and the end are
    // checked.
    EXPECT_TRUE(m.errorMessage().value_or(QString()).startsWith(
        "Could not save the smart collection: collections.json could not be read ("));
    EXPECT_TRUE(m.errorMessage()->endsWith("Nothing was saved, so the file is untouched. Fix it, then try again."));
    EXPECT_EQ(readFile(storePath()), QByteArray("{ not json"));
}

// Before a library is open there is no store to write to, and the four operations have to return
// without a status or an alert.
TEST_F(SmartTest, WithNoLibraryOpenTheChangesAreSilent) {
    // Replaces the model of the setup with a new one that was given neither a store nor an index.
    AppModel& m = makeModel(catalogByPrefix());
    m.filter.modify([](FamilyFilter& f) { f.classes.insert("Serif"); });
    SmartCollection smart("Serifs", m.filter(), "");
    for (const auto& run : std::vector<std::function<void()>>{
             [&] { m.saveSmartCollection("Serifs"); }, [&] { m.renameSmartCollection(smart, "Other"); },
             [&] { m.updateSmartCollection(smart); }, [&] { m.deleteSmartCollection(smart); }}) {
        run();
        // This is the status a new model starts with, so finding it means that nothing was
        // written.
        EXPECT_EQ(m.status(), "Opening library");
        EXPECT_FALSE(m.errorMessage().has_value());
    }
}

// Applying replaces the filter and the search text, and applying the collection that is already
// shown goes back to the unfiltered list. Glyph matches belong to neither state and survive both.
TEST_F(SmartTest, ApplyingShowsTheSavedFiltersAndAGlyphSearchStays) {
    AppModel& m = model();
    FamilyFilter monos;
    monos.groups["Format"] = {"Monospaced"};
    // Differs from the default, so the check below can tell that the saved value was taken over.
    monos.libraryOnly = false;
    const SmartCollection smart = store("Monos", monos, "");
    m.filter.modify([](FamilyFilter& f) {
        f.classes.insert("Serif");
        // Any id will do: it is compared and not looked up.
        f.glyphMatches = FamilyIDSet{7};
    });

    m.applySmartCollection(smart);
    EXPECT_TRUE(m.isSmartCollectionShown(smart));
    EXPECT_TRUE(m.filter().classes.isEmpty());
    EXPECT_FALSE(m.filter().libraryOnly);
    EXPECT_EQ(m.filter().glyphMatches, FamilyIDSet{7});

    // Shown already: a second click goes back to every family.
    m.searchText.set("  ");
    m.applySmartCollection(smart);
    FamilyFilter expected;
    expected.glyphMatches = FamilyIDSet{7};
    // Comparing the whole filter also shows that libraryOnly has returned to its default, not just
    // that the format is gone.
    EXPECT_EQ(m.filter(), expected);
    EXPECT_EQ(m.searchText(), "");
    EXPECT_EQ(loads, 0) << "no catalog place, no catalog";
}

// Search results may be carried over only if they answer the search being applied. Old results
// under a new text would hide families that match it.
TEST_F(SmartTest, ApplyingKeepsTheSearchResultsOnlyForTheSameSearch) {
    AppModel& m = model();
    FamilyFilter withCatalog;
    withCatalog.libraryOnly = false;
    const SmartCollection sameSearch = store("Kestova", withCatalog, "Kestova");
    const SmartCollection otherSearch = store("Lato", withCatalog, "Lato");

    // The blanks around the text are deliberate: comparing it untrimmed with the stored "Kestova"
    // would throw the results away.
    m.searchText.set(" Kestova ");
    ASSERT_TRUE(spinUntil([&] { return m.searchTask.isFinished(); }));
    // A copy of the results, to be compared after the filter has been replaced.
    const std::optional<FamilyIDSet> found = m.filter().searchMatches;
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->size(), 4) << "three library families and one catalog row";

    m.applySmartCollection(sameSearch);
    EXPECT_EQ(m.filter().searchMatches, found) << "kept while the stored search is the trimmed text";
    EXPECT_EQ(m.searchText(), "Kestova");

    m.applySmartCollection(otherSearch);
    // Checked before the event loop turns again, so this is the state between dropping the old
    // results and receiving the new ones.
    EXPECT_FALSE(m.filter().searchMatches.has_value()) << "no restriction until the new search ends";
    ASSERT_TRUE(spinUntil([&] { return m.searchTask.isFinished(); }));
    // Only the catalog row Lato has a name starting with the text, and no fixture family matches.
    EXPECT_EQ(m.filter().searchMatches, FamilyIDSet{-2});
}

// A collection saved on the catalog is of no use until the catalog's rows are there, so applying
// it has to ask for them. The test above expects zero requests for a collection without such a
// place.
TEST_F(SmartTest, ApplyingOneSavedOnTheCatalogAsksForTheCatalog) {
    AppModel& m = model();
    FamilyFilter onCatalog;
    onCatalog.setPlace(FamilyFilter::Place::provider("Google Fonts"));
    onCatalog.libraryOnly = false;
    const SmartCollection smart = store("Catalog", onCatalog, "");

    m.applySmartCollection(smart);
    EXPECT_EQ(m.shownProvider(), FontProvider::google);
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(m.isSmartCollectionShown(smart));
}

// Each smart collection is counted with its own filter and its own search, so what the user is
// looking at must not change the numbers.
TEST_F(SmartTest, CountsFollowTheFamiliesNotTheFilterOrSearch) {
    AppModel& m = model();
    FamilyFilter monos;
    monos.groups["Format"] = {"Monospaced"};
    const SmartCollection monosSmart = store("Monos", monos, "");
    FamilyFilter withCatalog;
    withCatalog.libraryOnly = false;
    const SmartCollection kestova = store("Kestova", withCatalog, "kestova");
    // The default filter is limited to the library, so the same search gives 3 here and 4 above,
    // where the catalog row is included.
    const SmartCollection libraryOnly = store("Kestova here", FamilyFilter(), "kestova");
    EXPECT_EQ(m.smartCounts().value(monosSmart.id), 1);
    EXPECT_EQ(m.smartCounts().value(kestova.id), 4) << "three families and the catalog row";
    EXPECT_EQ(m.smartCounts().value(libraryOnly.id), 3);

    // Starts listening after the counts have settled, so only changes from here on are seen.
    Announcements announced(m);
    m.filter.modify([](FamilyFilter& f) { f.classes.insert("Serif"); });
    m.searchText.set("Lato");
    // Each search is waited for, because its results change the filter once more when they arrive,
    // and that must not start a recount either.
    ASSERT_TRUE(spinUntil([&] { return m.searchTask.isFinished(); }));
    m.glyphText.set("A");
    ASSERT_TRUE(spinUntil([&] { return m.glyphTask.isFinished(); }));
    EXPECT_EQ(announced.of(ModelProperty::smartCounts), 0) << "filter and search changes do not recount";

    // An equal family list recounts, but an unchanged count is not written.
    m.families.set(m.families());
    settleCounts();
    EXPECT_EQ(announced.of(ModelProperty::smartCounts), 0);
}

// Two changes in quick succession start two recounts. The first must not write once the second has
// replaced it, or an outdated count could appear.
TEST_F(SmartTest, OnlyTheLatestOfTwoRecountsWrites) {
    AppModel& m = model();
    FamilyFilter activeOnly;
    activeOnly.groups["Library"] = {"Active"};
    // The stored search makes the recount depend on the worker, which is what allows the test to
    // hold it back. No family is active yet, so the count starts at 0.
    const SmartCollection smart = store("On", activeOnly, "Kestova");
    ASSERT_EQ(m.smartCounts().value(smart.id), 0);

    // Atomic, because this thread sets it while the worker thread reads it.
    std::atomic<bool> release{false};
    // Keeps the worker busy, so the searches of both recounts have to queue behind it. It ends
    // only when release becomes true.
    auto hold = m.worker->run([&release](Library&) {
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<QHash<QString, int>> written;
    QObject::connect(&m, &AppModel::changed, [&](ModelProperty p) {
        if (p == ModelProperty::smartCounts) {
            written.push_back(m.smartCounts());
        }
    });
    m.activeFamilies.set({idOf(basic)});             // the first recount waits for its search
    // The first recount would have given 1, this one gives 2, so the number written tells which of
    // them wrote it.
    m.activeFamilies.set({idOf(basic), idOf(mono)}); // the second replaces it
    // Released only after both changes; earlier, the first recount might have finished
    // legitimately.
    release = true;
    settleCounts();
    // Lets remaining events run, so that a late write by the replaced recount would be caught.
    settle();

    // An assertion, because the next line reads the first entry.
    ASSERT_EQ(written.size(), 1u) << "the first recount wrote nothing";
    EXPECT_EQ(written[0].value(smart.id), 2);
}

// A search has two sources, the index and the catalog. If the index fails, its hits are missing
// but the recount still ends with the others.
TEST_F(SmartTest, AFailingSearchCountsTheCatalogHitsAlone) {
    AppModel& m = model();
    // Dropped synchronously, so the table is gone before the collection is stored and counted.
    // With it the count would be 4.
    m.worker->runSync([](Library& library) { library.database().exec("DROP TABLE family_search"); });
    FamilyFilter withCatalog;
    withCatalog.libraryOnly = false;
    const SmartCollection smart = store("Kestova", withCatalog, "Kestova");
    EXPECT_EQ(m.smartCounts().value(smart.id), 1) << "the catalog row alone";
}

// The same result by another route: here there is no worker to ask, where above it answered with
// an error.
TEST_F(SmartTest, WithNoLibraryTheSearchFindsCatalogRowsAlone) {
    AppModel& m = model();
    FamilyFilter withCatalog;
    withCatalog.libraryOnly = false;
    const SmartCollection smart = store("Kestova", withCatalog, "Kestova");
    m.worker.reset();
    // Setting an equal list is enough to start a recount. The count of the stored collection, made
    // while the index was still there, has to give way to 1, the catalog row.
    m.families.set(m.families());
    settleCounts();
    EXPECT_EQ(m.smartCounts().value(smart.id), 1);
}

// A prompt for a new collection has a fixed id, while a rename carries the collection's id, so
// prompts for two different collections are told apart.
TEST_F(SmartTest, PromptIDs) {
    SmartCollection smart;
    smart.id = "ABC";
    EXPECT_EQ(AppModel::SmartPrompt{}.id(), "new-smart");
    EXPECT_EQ((AppModel::SmartPrompt{AppModel::SmartPrompt::Kind::rename, smart}.id()), "rename-smart-ABC");
}
