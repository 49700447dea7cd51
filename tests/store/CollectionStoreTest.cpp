/*
 * Checks CollectionStore through the JSON file it writes, the lists it answers with and the text
 * of the errors it throws. The fixture supplies a data file path, a backup folder and a mirror
 * inside a library folder, and the store reads the time from a clock the test can move. A typical
 * test plants raw JSON, makes an edit and compares the store's memory or the bytes on disk. Some
 * plant new JSON under a store that is already open, since an edit takes in the file as it stands
 * at that moment. Opening a second store on the same paths stands for the next run.
 */
#include "store/CollectionStore.h"
#include "store/DataMirror.h"
#include "store/RollingBackup.h"

#include "TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <thread>

using testsupport::readFile;
using testsupport::writeFile;
using Kind = CollectionStore::Problem::Kind;

namespace {

// A fixed start makes the store see the same times in each run; BackupsAndMirror counts forward
// from it in seconds.
const QDateTime t0(QDate(2026, 1, 5), QTime(14, 30, 0));

class CollectionStoreTest : public testsupport::IsolatedTest {
protected:
    // The library folder the mirror lives in.
    void SetUp() override {
        // The base goes first because the next line already asks for home().
        IsolatedTest::SetUp();
        // A mirror write fails when the library folder is missing, so it is made here. The mirror
        // folder inside it is left for the write to create.
        QDir().mkpath(home().root() + "/Fonts");
    }
    QString url() { return home().root() + "/support/collections.json"; }
    QString backups() { return home().root() + "/support/backups"; }
    QString mirror() { return DataMirror::directory(home().root() + "/Fonts"); }

    // Can be called more than once in a test. The paths stay the same, so a new store knows only
    // what reached the disk.
    std::unique_ptr<CollectionStore> open() {
        // The lambda holds this and reads clock at each call, so setting clock later also moves
        // the time for a store that is already open. The store must therefore not outlive the
        // fixture.
        return std::make_unique<CollectionStore>(url(), backups(), mirror(), [this] { return clock; });
    }

    // Reads the disk, not the store's memory. Broken JSON or a top-level array gives an empty
    // object here, so a check that a key is absent says little unless another check finds a key
    // present.
    QJsonObject json() { return QJsonDocument::fromJson(readFile(url())).object(); }

    QDateTime clock = t0;
};

// Keeps the order it is given, so comparing the result checks the sorting as well as the names.
QStringList names(const std::vector<CollectionFile::Collection>& collections) {
    QStringList result;
    for (const auto& collection : collections) {
        result.append(collection.name);
    }
    return result;
}

// Runs the call and returns the description of the Failure it throws, or
// "(no error)".
template <typename Call>
std::string failureOf(Call&& call) {
    // Only Failure and types derived from it are turned into text. Any other exception leaves this
    // function and fails the calling test.
    try {
        call();
    } catch (const Failure& failure) {
        return failure.description().toStdString();
    }
    return "(no error)";
}

// Capitals and no braces: the default output of QUuid::toString(), lower case in braces, would not
// match.
const QRegularExpression uuidText(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

} // namespace

TEST_F(CollectionStoreTest, FavoritesOnlyWhenThereIsNoFile) {
    auto store = open();
    EXPECT_TRUE(store->sortedCollections().empty());
    EXPECT_TRUE(store->sortedSmartCollections().empty());
    // Opening must not create the file, because a file that is already there keeps ensureFavorites
    // from adding anything.
    EXPECT_FALSE(QFileInfo::exists(url()));

    store->ensureFavorites();
    const QJsonObject root = json();
    // QJsonObject::keys() is sorted, so this compares the whole set of keys. An unexpected extra
    // key fails as surely as a missing one.
    EXPECT_EQ(root.keys(), QStringList({"collections", "smart", "version"}));
    EXPECT_EQ(root.value("version").toInt(), 1);
    EXPECT_EQ(root.value("smart").toArray(), QJsonArray());
    ASSERT_EQ(root.value("collections").toArray().size(), 1);
    const QJsonObject favorites = root.value("collections").toArray().first().toObject();
    // No color or icon key: values that are not set are left out instead of being written as null.
    EXPECT_EQ(favorites.keys(), QStringList({"families", "id", "name"}));
    EXPECT_EQ(favorites.value("name").toString(), "Favorites");
    EXPECT_EQ(favorites.value("families").toArray(), QJsonArray());
    EXPECT_TRUE(uuidText.match(favorites.value("id").toString()).hasMatch());

    // Deleted by the user: never made again, in this run or the next.
    store->deleteCollection(favorites.value("id").toString());
    store->ensureFavorites();
    EXPECT_TRUE(store->sortedCollections().empty());
    // The new store finds a file whose list is empty. That the file exists is enough to stop
    // Favorites from being made, whatever it contains.
    store = open();
    store->ensureFavorites();
    EXPECT_TRUE(store->sortedCollections().empty());
    EXPECT_TRUE(json().value("collections").toArray().isEmpty());
}

TEST_F(CollectionStoreTest, FavoritesNotMadeWhenTheMirrorBringsTheFileBack) {
    // There is a mirror copy but no data file. The copy is brought back before ensureFavorites
    // decides, so Work stays the only collection.
    writeFile(mirror() + "/collections.json",
              R"({"version": 1, "collections": [{"id": "X", "name": "Work", "families": ["Inter"]}]})");
    auto store = open();
    store->ensureFavorites();
    EXPECT_EQ(names(store->sortedCollections()), QStringList{"Work"});
}

TEST_F(CollectionStoreTest, AbsentKeysTakeDefaultsAndTheVersionIsKept) {
    writeFile(url(), R"({"collections": []})");
    auto store = open();
    // With smart and version absent, the result must equal a CollectionFile nobody has touched;
    // the version it then writes is 1.
    EXPECT_EQ(store->file(), CollectionFile{});
    store->create("Work", {});
    const QJsonObject root = json();
    EXPECT_EQ(root.keys(), QStringList({"collections", "smart", "version"}));
    EXPECT_EQ(root.value("version").toInt(), 1);

    // Replaced under the open store. The next create reads it first, so version 7 is carried over
    // and the null lists count as empty. The key "other" disappears because the file is written
    // anew from the parsed document, which has no place for it.
    writeFile(url(), R"({"version": 7, "collections": null, "smart": null, "other": 1})");
    store->create("Play", {});
    EXPECT_EQ(json().value("version").toInt(), 7);
    EXPECT_FALSE(json().contains("other"));

    // Beyond 2^53 a double would change it.
    writeFile(url(), R"({"version": 9007199254740993, "collections": []})");
    store->create("Rest", {});
    EXPECT_FALSE(store->unreadable());
    // The number is 2^53 + 1, and a double would round it to 9007199254740992. toInteger() reads
    // 64 bits, while toInt() would give its default for a number this large.
    EXPECT_EQ(json().value("version").toInteger(), 9007199254740993LL);
}

TEST_F(CollectionStoreTest, UnreadableFileIsNeverWritten) {
    // The rows cover a required key left out, a value of the wrong type, a wrong top level and
    // broken syntax. Null is accepted for a whole list, as the test above shows, but not for a
    // family inside one.
    const std::pair<const char*, QByteArray> cases[] = {
        {"collection without families", R"({"version": 1, "collections": [{"id": "A", "name": "Work"}]})"},
        {"version as text", R"({"version": "1", "collections": []})"},
        {"name as a number", R"({"collections": [{"id": "A", "name": 3, "families": []}]})"},
        {"family that is not text", R"({"collections": [{"id": "A", "name": "W", "families": [null]}]})"},
        {"colour as a number", R"({"collections": [{"id": "A", "name": "W", "families": [], "color": 1}]})"},
        {"smart collection without id", R"({"smart": [{"name": "S"}]})"},
        {"libraryOnly as text", R"({"smart": [{"id": "S", "name": "S", "libraryOnly": "yes"}]})"},
        {"a group that is not an array", R"({"smart": [{"id": "S", "name": "S", "groups": {"Use": "Text"}}]})"},
        {"top level an array", R"([])"},
        {"broken JSON", R"({"collections": [)"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Both folders are emptied so that nothing from the row before can affect this one. The
        // check below that no backup folder exists depends on it.
        QDir(home().root() + "/support").removeRecursively();
        QDir(mirror()).removeRecursively();
        writeFile(url(), bytes);
        auto store = open();
        // Opening does not throw; it keeps the problem for later. ASSERT is needed because the
        // next lines dereference it.
        ASSERT_TRUE(store->unreadable());
        EXPECT_EQ(store->unreadable()->kind(), Kind::unreadable);
        const std::string text = store->unreadable()->description().toStdString();
        // rfind with position 0 can match only at the start, so this tests for a prefix. The
        // reason in the brackets differs from row to row and is not compared.
        EXPECT_EQ(text.rfind("collections.json could not be read (", 0), 0u) << text;
        EXPECT_TRUE(store->unreadable()->description().endsWith(
            "). Nothing was saved, so the file is untouched. Fix it, then try again."));

        // Each call must give the very text kept at opening. In the row with a top-level array
        // there is no collection A, yet rename still reports the unreadable file, so that check
        // comes before the one for the id.
        EXPECT_EQ(failureOf([&] { store->create("Work", {"Inter"}); }), text);
        EXPECT_EQ(failureOf([&] { store->rename("A", "B"); }), text);
        EXPECT_EQ(failureOf([&] { store->add({"Inter"}, "A"); }), text);
        EXPECT_EQ(failureOf([&] { store->deleteCollection("A"); }), text);
        EXPECT_EQ(failureOf([&] { store->save([](CollectionFile&) {}); }), text);
        EXPECT_EQ(failureOf([&] { store->checkName("New"); }), text);
        FamilyFilter filter;
        filter.classes = {"Serif"};
        EXPECT_EQ(failureOf([&] { store->addSmartCollection("S2", filter, ""); }), text);
        // Called without failureOf because it must return quietly here: it neither throws nor
        // writes Favorites over the damaged file.
        store->ensureFavorites();
        EXPECT_EQ(readFile(url()), bytes);
        EXPECT_FALSE(QFileInfo::exists(backups()));
    }
}

TEST_F(CollectionStoreTest, RecoversWithoutReopeningOnceFixed) {
    writeFile(url(), R"({"collections": [{"id": "A", "name": "Work", "families": ["Inter"]}]})");
    auto store = open();
    ASSERT_FALSE(store->unreadable());

    // The same collection without its families key, which makes the file unreadable while the
    // store is open.
    writeFile(url(), R"({"collections": [{"id": "A", "name": "Work"}]})");
    EXPECT_THROW(store->add({"Lora"}, "A"), CollectionStore::Problem);
    // The lists keep answering from the last good document.
    EXPECT_EQ(names(store->sortedCollections()), QStringList{"Work"});
    EXPECT_EQ(store->collectionNamesByFamily().value("Inter"), TextSet{"Work"});

    writeFile(url(), R"({"collections": [{"id": "A", "name": "Work", "families": ["Zilla"]}]})");
    // The edit reads the repaired file first, which clears the problem. Lora joins Zilla, and the
    // Inter still held in memory is gone, so the disk wins over the last good document.
    store->add({"Lora"}, "A");
    EXPECT_FALSE(store->unreadable());
    EXPECT_EQ(store->file().collections.at(0).families, QStringList({"Lora", "Zilla"}));
}

TEST_F(CollectionStoreTest, NameRules) {
    auto store = open();
    store->ensureFavorites();
    FamilyFilter filter;
    filter.classes = {"Serif"};
    const SmartCollection smart = store->addSmartCollection("Old Style", filter, "");
    // Smart collections are listed separately, so Favorites is the only entry here although Old
    // Style exists too.
    const QString favorites = store->sortedCollections().at(0).id;

    struct Case {
        const char* name;
        QString proposed;
        // The id of the collection being renamed. Its own name is skipped in the search for
        // duplicates, so a change of capitals alone is allowed.
        std::optional<QString> excluding;
        std::string expected; // a trimmed name, or the error text
    };
    // Trimming comes before both checks. " FAVORITES " becomes "FAVORITES", which matches
    // Favorites when case is ignored, and the message quotes the trimmed proposal, not the stored
    // name. Accents are not ignored, so "Favorítes" is free.
    const Case cases[] = {
        {"blanks and a line break around", "  Work \n", std::nullopt, "Work"},
        {"Unicode spaces and a line separator", QString::fromUtf8("\u2003Display\u2028"), std::nullopt, "Display"},
        {"blanks only", " \t\n ", std::nullopt, "A collection needs a name."},
        {"empty", "", std::nullopt, "A collection needs a name."},
        {"another collection's name in other case", "favorites", std::nullopt,
         "There is already a collection called favorites."},
        {"the duplicate text names the trimmed proposal", " FAVORITES ", std::nullopt,
         "There is already a collection called FAVORITES."},
        {"a smart collection's name", "old style", std::nullopt, "There is already a collection called old style."},
        {"its own name in capitals", "FAVORITES", favorites, "FAVORITES"},
        {"a smart collection's own name", "OLD STYLE", smart.id, "OLD STYLE"},
        {"an accent counts", QString::fromUtf8("Favor\u00edtes"), std::nullopt, "Favor\u00edtes"},
    };
    for (const auto& c : cases) {
        // Holds either the accepted name or the error text, so one comparison serves both
        // outcomes.
        std::string actual;
        try {
            actual = store->checkName(c.proposed, c.excluding).toStdString();
        } catch (const CollectionStore::Problem& problem) {
            actual = problem.description().toStdString();
        }
        EXPECT_EQ(actual, c.expected) << c.name;
    }

    // The same rules through the operations that change names.
    EXPECT_EQ(store->create("  Work \n", {}).name, "Work");
    // Plain and smart collections share one set of names, and this call and the next test the
    // clash in both directions.
    EXPECT_EQ(failureOf([&] { store->create("old STYLE", {}); }), "There is already a collection called old STYLE.");
    EXPECT_EQ(failureOf([&] { store->addSmartCollection("work", filter, ""); }),
              "There is already a collection called work.");
    // Works only because rename leaves out the collection's own id when it looks for duplicates.
    store->rename(favorites, "FAVORITES");
    EXPECT_EQ(failureOf([&] { store->rename(favorites, "wORK"); }), "There is already a collection called wORK.");
    EXPECT_EQ(names(store->sortedCollections()), QStringList({"FAVORITES", "Work"}));
}

TEST_F(CollectionStoreTest, CanonicallyEqualNamesClash) {
    auto store = open();
    store->create(QString::fromUtf8("Caf\u00e9"), {});
    // The stored é is one code point, while the proposal spells it as E and a combining accent.
    // They clash once composed and compared without case. The message holds the composed É, so the
    // proposal is normalized before it is quoted.
    EXPECT_EQ(failureOf([&] { store->create(QString::fromUtf8("CAFE\u0301"), {}); }),
              QString::fromUtf8("There is already a collection called CAF\u00c9.").toStdString());
}

TEST_F(CollectionStoreTest, FamiliesInFinderOrder) {
    auto store = open();
    // The second b is dropped, case is ignored and digits compare as numbers, so A2 comes before
    // A10. Sorting by code units would give A10, A2, a, b.
    const auto work = store->create("Work", {"b", "a", "b", "A2", "A10"});
    EXPECT_EQ(work.families, QStringList({"a", "A2", "A10", "b"}));
    EXPECT_EQ(store->file().collections.at(0).families, work.families);

    // A stored list that is not sorted is sorted by the next add; a name
    // already there stays once.
    writeFile(url(), R"({"collections": [{"id": "W", "name": "Work", "families": ["Zeta", "alpha", "Beta"]}]})");
    // Three stored and three added names make five, since Beta is in both lists. The whole list is
    // sorted again, not just the new names, and item 9 comes before Item 10 by value.
    store->add({"Beta", "Item 10", "item 9"}, "W");
    EXPECT_EQ(store->file().collections.at(0).families, QStringList({"alpha", "Beta", "item 9", "Item 10", "Zeta"}));

    // Canonically equal names are one.
    store->add({QString::fromUtf8("Cafe\u0301"), QString::fromUtf8("Caf\u00e9")}, "W");
    // QStringList::count compares code units, so a count of 1 shows that the composed spelling is
    // the one stored.
    EXPECT_EQ(store->file().collections.at(0).families.count(QString::fromUtf8("Caf\u00e9")), 1);

    // Removing keeps the order of the rest, even an unsorted one.
    writeFile(url(), R"({"collections": [{"id": "W", "name": "Work", "families": ["Zeta", "alpha", "Beta"]}]})");
    // Unlike add, remove does not sort. A name that is not in the list is passed over without an
    // error.
    store->remove({"alpha", "Nothing"}, "W");
    EXPECT_EQ(store->file().collections.at(0).families, QStringList({"Zeta", "Beta"}));
}

TEST_F(CollectionStoreTest, RemovingAbsentNamesStillWritesTheFile) {
    writeFile(url(), R"({"collections": [{"id": "W", "name": "Work", "families": ["Zeta"]}], "extra": 1})");
    auto store = open();
    // No family changes here, so the lost "extra" key is the proof of a write: it goes only when
    // the file is written again from the parsed document.
    store->remove({"Nothing"}, "W");
    EXPECT_FALSE(json().contains("extra"));
    EXPECT_EQ(json().value("collections").toArray().at(0).toObject().value("families").toArray(),
              QJsonArray({"Zeta"}));
}

TEST_F(CollectionStoreTest, SortedCollectionsAndNamesByFamily) {
    auto store = open();
    store->create("item 10", {"Inter", "Lora"});
    store->create("Item 9", {"Inter"});
    store->create("alpha", {});
    EXPECT_EQ(names(store->sortedCollections()), QStringList({"alpha", "Item 9", "item 10"}));
    const auto byFamily = store->collectionNamesByFamily();
    // Inter and Lora. The collection alpha has no families and so adds no entry.
    EXPECT_EQ(byFamily.size(), 2);
    EXPECT_EQ(byFamily.value("Inter"), TextSet({"Item 9", "item 10"}));
    EXPECT_EQ(byFamily.value("Lora"), TextSet({"item 10"}));
}

TEST_F(CollectionStoreTest, RestyleWritesOnlySetKeys) {
    auto store = open();
    const auto work = store->create("Work", {});
    EXPECT_EQ(json().value("collections").toArray().at(0).toObject().keys(), QStringList({"families", "id", "name"}));

    store->restyle(work.id, QString("blue"), QString("star"));
    QJsonObject object = json().value("collections").toArray().at(0).toObject();
    EXPECT_EQ(object.value("color").toString(), "blue");
    EXPECT_EQ(object.value("icon").toString(), "star");

    // Both values are replaced together: std::nullopt clears the star and removes its key, it does
    // not mean "leave as it is".
    store->restyle(work.id, QString("red"), std::nullopt);
    object = json().value("collections").toArray().at(0).toObject();
    EXPECT_EQ(object.keys(), QStringList({"color", "families", "id", "name"}));
    EXPECT_EQ(store->file().collections.at(0).color, QString("red"));
    EXPECT_EQ(store->file().collections.at(0).icon, std::nullopt);
}

TEST_F(CollectionStoreTest, GoneIdsWriteNothing) {
    auto store = open();
    store->create("Work", {"Inter"});
    // Taken after the valid create, so the comparison at the end shows that none of the failed
    // edits changed the file.
    const QByteArray before = readFile(url());
    const std::string gone = "That collection no longer exists.";
    // The new name is free, so only the missing id can be the cause of the error.
    EXPECT_EQ(failureOf([&] { store->rename("NOPE", "Other"); }), gone);
    EXPECT_EQ(failureOf([&] { store->restyle("NOPE", QString("red"), std::nullopt); }), gone);
    EXPECT_EQ(failureOf([&] { store->deleteCollection("NOPE"); }), gone);
    EXPECT_EQ(failureOf([&] { store->add({"Lora"}, "NOPE"); }), gone);
    EXPECT_EQ(failureOf([&] { store->remove({"Inter"}, "NOPE"); }), gone);
    EXPECT_EQ(failureOf([&] { store->renameSmartCollection("NOPE", "Other"); }), gone);
    EXPECT_EQ(failureOf([&] { store->removeSmartCollection("NOPE"); }), gone);
    FamilyFilter filter;
    filter.classes = {"Serif"};
    EXPECT_EQ(failureOf([&] { store->updateSmartCollection("NOPE", filter, ""); }), gone);
    EXPECT_EQ(readFile(url()), before);
}

TEST_F(CollectionStoreTest, RepeatedIdsEditTheFirstAndDeleteAll) {
    // Two entries share the id D. The file is still readable, and loading keeps both.
    writeFile(url(), R"({"collections": [{"id": "D", "name": "One", "families": []},
                                         {"id": "D", "name": "Two", "families": []},
                                         {"id": "E", "name": "Three", "families": []}]})");
    auto store = open();
    store->add({"Inter"}, "D");
    EXPECT_EQ(store->file().collections.at(0).families, QStringList{"Inter"});
    EXPECT_TRUE(store->file().collections.at(1).families.isEmpty());
    // Removes One and Two together; stopping at the first match would leave Two under an id that
    // was just deleted.
    store->deleteCollection("D");
    EXPECT_EQ(names(store->sortedCollections()), QStringList{"Three"});
}

TEST_F(CollectionStoreTest, PicksUpChangesMadeByOthers) {
    auto store = open();
    store->create("Work", {});
    writeFile(url(), R"({"collections": [{"id": "X", "name": "Elsewhere", "families": []}]})");
    store->load();
    EXPECT_EQ(names(store->sortedCollections()), QStringList{"Elsewhere"});
    QFile::remove(url());
    // The create above also left a copy in the mirror, yet load() does not bring it back. A file
    // deleted under an open store reads as an empty document without a stamp.
    store->load();
    EXPECT_TRUE(store->sortedCollections().empty());
    EXPECT_FALSE(store->stamp());
}

TEST_F(CollectionStoreTest, AFailedWriteIsDroppedAtTheNextReload) {
    auto store = open();
    store->create("Work", {});
    const QString folder = home().root() + "/support";
    // Without write permission on the folder no file can be created or renamed in it, so the save
    // fails. Permissions do not hold back root, so this needs an ordinary user.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_THROW(store->create("Play", {}), SaveFailure);
    EXPECT_EQ(names(store->sortedCollections()), QStringList({"Play", "Work"})) << "the edit is in memory only";
    // The failed save leaves no stamp, although the earlier file is still on disk.
    EXPECT_FALSE(store->stamp());
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Reading the file again replaces the document in memory, so Play, which never reached the
    // disk, is dropped.
    store->load();
    EXPECT_EQ(names(store->sortedCollections()), QStringList{"Work"});
}

TEST_F(CollectionStoreTest, ChangeStamp) {
    EXPECT_EQ(CollectionStore::changeStamp(url()), std::nullopt);
    writeFile(url(), "{}");
    QFile file(url());
    // ReadWrite keeps the two bytes already there. WriteOnly alone would truncate the file and
    // change the size in the stamp.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(1767623400), QFileDevice::FileModificationTime));
    file.close();
    const auto stamp = CollectionStore::changeStamp(url());
    ASSERT_TRUE(stamp);
    // The size in bytes, 2 for "{}", then a bar and the modification time in seconds with nine
    // decimals. The time was set to a whole second, so the decimals are zeros.
    EXPECT_EQ(*stamp, "2|1767623400.000000000");
}

TEST_F(CollectionStoreTest, WritesSortedPrettyJSONWithPlainSlashes) {
    auto store = open();
    store->save([](CollectionFile& file) {
        // The missing icon must leave no trace in the text below, while the blue colour must
        // appear.
        file.collections.push_back({"ID-1", "A/B", {"x/y"}, QString("blue"), std::nullopt});
        SmartCollection smart;
        smart.id = "ID-2";
        smart.name = "S";
        smart.groups["Use"] = {"Text"};
        file.smart.push_back(smart);
    });
    // Compared byte for byte: sorted keys, four spaces per level, slashes not escaped and a line
    // break at the end. Fields of the smart collection that were never set, such as classes and
    // search, are still written, unlike an unset icon.
    const QByteArray expected = R"({
    "collections": [
        {
            "color": "blue",
            "families": [
                "x/y"
            ],
            "id": "ID-1",
            "name": "A/B"
        }
    ],
    "smart": [
        {
            "classes": [
            ],
            "groups": {
                "Use": [
                    "Text"
                ]
            },
            "id": "ID-2",
            "libraryOnly": true,
            "name": "S",
            "search": ""
        }
    ],
    "version": 1
}
)";
    EXPECT_EQ(readFile(url()), expected);
}

TEST_F(CollectionStoreTest, BackupsAndMirror) {
    auto store = open();
    store->create("Work", {});
    EXPECT_EQ(readFile(mirror() + "/collections.json"), readFile(url()));
    clock = t0.addSecs(700);
    // The bytes the backup must hold: the file as it was just before the second edit.
    const QByteArray before = readFile(url());
    store->create("Play", {});
    const QStringList made = RollingBackup::backups(url(), backups());
    // The first create found no file to back up, so only the second one leaves a backup.
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(readFile(made.first()), before);
    EXPECT_EQ(readFile(mirror() + "/collections.json"), readFile(url()));
    // Edits through an open store replace the mirror copy without keeping the one before.
    EXPECT_TRUE(DataMirror::stampedCopies("collections.json", mirror()).isEmpty());

    // Changed while the program was away: the next opening keeps the old
    // mirror copy under a stamped name.
    store.reset();
    writeFile(url(), R"({"collections": []})");
    clock = t0.addSecs(800);
    store = open();
    EXPECT_EQ(DataMirror::stampedCopies("collections.json", mirror()).size(), 1);
}

TEST_F(CollectionStoreTest, TwoThreadsEditingAtOnceLoseNothing) {
    auto store = open();
    const auto shared = store->create("Shared", {});
    constexpr int perThread = 40;
    // Each add reads, changes and writes the whole shared list, so two unguarded calls could
    // overwrite each other's names. The prefixes keep the names of the two threads apart.
    auto work = [&](const QString& prefix) {
        for (int i = 0; i < perThread; ++i) {
            store->add({prefix + QString::number(i)}, shared.id);
            // True for 0, 10, 20 and 30, so each thread creates four collections. The lists are
            // also read here while the other thread may be editing.
            if (i % 10 == 0) {
                store->create(prefix + " collection " + QString::number(i), {prefix});
                store->sortedCollections();
                store->collectionNamesByFamily();
            }
        }
    };
    std::thread first(work, QString("main"));
    std::thread second(work, QString("import"));
    // Both threads use store and shared by reference, so they must end before those go away and
    // before the results are counted.
    first.join();
    second.join();

    // A new store reads what was saved, so an edit that survived only in memory would be noticed.
    auto reopened = open();
    const auto collections = reopened->sortedCollections();
    // The shared collection plus four from each of two threads: 1 + 2 * 4 = 9.
    EXPECT_EQ(collections.size(), 1u + 2 * 4);
    for (const auto& collection : collections) {
        if (collection.id == shared.id) {
            // 40 names from each thread, 80 in all; one lost update would make it fewer.
            EXPECT_EQ(collection.families.size(), 2 * perThread);
        }
    }
}
