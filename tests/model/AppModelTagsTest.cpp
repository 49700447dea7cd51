/*
 * Runs tag edits, resets and exports through a real model, then compares the outcome in the listed
 * families, the library's index and the tags file on disk. Tests that need fonts call openLibrary
 * first, because SetUp builds the model without filling a library. Calls such as editTags,
 * resetTag and exportTags return before their work is done, so tests spin the event loop until an
 * effect shows, while the apply and write calls hand back a task to wait for. Failure tests damage
 * the tags file or fill the disk and check that nothing else changed. The last two tests cover the
 * CSS export with made-up families and no fonts on disk.
 */
#include "ModelTest.h"

#include "FullDisk.h"

#include "platform/Perf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <stdexcept>

using namespace modelfixtures;
using testsupport::fixture;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// A model with an open index over a library folder of three families, and
// a counter of the catalog rows' refreshes.
class TagsTest : public ModelTest {
protected:
    // The hook has to be in the neighbours before makeModel, which takes them over by move.
    void SetUp() override {
        ModelTest::SetUp();
        ModelNeighbours neighbours;
        neighbours.refreshProviderFamilies = [this](AppModel&) -> QCoro::Task<void> {
            // Counted before the throw, so a failed refresh counts too. As this is a coroutine,
            // the exception reaches the code that awaits the task.
            ++catalogRefreshes;
            if (catalogFails) {
                throw std::runtime_error("the catalog could not be read");
            }
            // Without this the lambda would hold no coroutine keyword and would not be a coroutine
            // at all.
            co_return;
        };
        makeModel(std::move(neighbours));
    }

    // The order matters: the fonts are copied, the sync puts them in the index, and the reload
    // brings the index's rows into the list. The final size check is what lets tests use row(0) to
    // row(2).
    void openLibrary() {
        const QString root = home().path("Fonts");
        QDir().mkpath(root);
        for (const char* name : {"basic-regular.ttf", "cff-bold-italic.otf", "caps-three-differ.ttf"}) {
            ASSERT_TRUE(QFile::copy(fixture(name), root + "/" + name));
        }
        openIndex();
        // Waits for the sync to end, or the reload could read an index that lacks the fonts.
        QCoro::waitFor(model().worker->run([root](Library& library) { library.sync(root, {}, false); }));
        QCoro::waitFor(model().reload());
        ASSERT_EQ(model().families().size(), 3u);
    }

    QString tagsPath() { return home().path("data/tags.json"); }

    // The tags file as another reader sees it now.
    TagFile fileOnDisk() { return TagStore(tagsPath(), std::nullopt, std::nullopt).file(); }

    // The index's rows of a family's tag, "source state".
    QStringList indexRows(FamilyID id, const QString& tag) {
        const auto rows = QCoro::waitFor(model().worker->run([id](Library& library) { return library.tags(id); }));
        QStringList result;
        for (const TagDetail& row : rows) {
            if (row.tag == tag) {
                // Gives texts such as "qem added". Tests compare the whole text, or filter on
                // "qem" to leave out rows the tag has from other sources.
                result.append(toString(row.source) + " " + toString(row.state));
            }
        }
        return result;
    }

    // The reference points into the current list, so a test that needs the family as it was before
    // an edit takes a copy.
    const FamilySummary& row(int index) { return model().families()[std::size_t(index)]; }

    // The negative id and the provider set it apart from the library's families. Its edits are
    // found in the tags file by its name.
    static FamilySummary catalogFamily() {
        FamilySummary summary = family(-7, "Catalog Sans");
        summary.provider = "Google Fonts";
        return summary;
    }

    int catalogRefreshes = 0;
    // Read at each refresh, so a test can open its library first and turn failures on afterwards.
    bool catalogFails = false;
};

// Gives 0 if the file can't be examined. Writing over a file keeps its inode, while putting
// another file in its place changes it, which is how the export test tells the two apart.
std::uint64_t inodeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? std::uint64_t(info.st_ino) : 0;
}

} // namespace

TEST_F(TagsTest, AReloadWhoseCatalogRefreshFailsStillEndsItsTimingInterval) {
    openLibrary();
    // Set only after openLibrary, whose own reload would otherwise throw.
    catalogFails = true;
    // Compared with the count after the reload, so intervals that were open already don't matter.
    const std::size_t open = Perf::openIntervals();
    bool failed = false;
    bool done = false;
    // The state comes in as parameters, not captures: the lambda object is gone after this
    // statement, while the coroutine may still be running. The references stay valid because the
    // test spins until done is set.
    [](AppModel& model, bool& failed, bool& done) -> QCoro::Task<void> {
        try {
            co_await model.reload();
        } catch (const std::runtime_error&) {
            failed = true;
        }
        done = true;
    }(model(), failed, done);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_TRUE(failed);
    EXPECT_EQ(Perf::openIntervals(), open);
}

TEST_F(TagsTest, EditsReachTheIndexAndTheTagsFile) {
    openLibrary();
    const FamilyList targets = {row(0), row(1), row(2), catalogFamily()};

    // The reload counted one refresh of the catalog rows already.
    const int refreshes = catalogRefreshes;
    // One call with a mixed list: three library families and one from the catalog. The catalog
    // rows are refreshed once for the whole call.
    model().editTags("Casual", true, targets);
    ASSERT_TRUE(spinUntil([&] {
        return catalogRefreshes == refreshes + 1 && row(0).tags.count("Casual") && row(1).tags.count("Casual") &&
               row(2).tags.count("Casual");
    }));
    TagFile file = fileOnDisk();
    for (const QString& name : {row(0).name, row(1).name, row(2).name, QString("Catalog Sans")}) {
        SCOPED_TRACE(name.toStdString());
        // The first set holds added tags, the second removed ones.
        EXPECT_EQ(file.edits.value(name), (TagFile::Edits{{"Casual"}, {}}));
    }
    EXPECT_EQ(indexRows(row(1).id, "Casual"), QStringList({"qem added"}));
    // The listed rows show it too, so a filter by the tag finds them.
    model().filter.modify([](FamilyFilter& f) { f.groups["Tone"] = {"Casual"}; });
    EXPECT_EQ(model().visible().size(), 3u);

    // Taking the tag away is an edit of its own. The entry goes from {{"Casual"}, {}} to {{},
    // {"Casual"}} and doesn't vanish; only a reset drops it.
    model().editTags("Casual", false, targets);
    ASSERT_TRUE(spinUntil([&] { return catalogRefreshes == refreshes + 2 && !row(0).tags.count("Casual"); }));
    file = fileOnDisk();
    for (const QString& name : {row(0).name, row(1).name, row(2).name, QString("Catalog Sans")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(file.edits.value(name), (TagFile::Edits{{}, {"Casual"}}));
    }
    EXPECT_EQ(indexRows(row(2).id, "Casual"), QStringList({"qem removed"}));
    // The filter by Casual is still set, so with the tag gone from all three rows none is left to
    // show.
    EXPECT_TRUE(model().visible().empty());
    EXPECT_FALSE(model().errorMessage().has_value());
}

TEST_F(TagsTest, EditsWithNoLibraryOpen) {
    const FamilyList libraryFamilies = {family(1, "Alpha"), family(2, "Beta")};
    // Puts rows in the list directly, with no index behind them.
    model().families.set(libraryFamilies);

    // With library families alone the edit is dropped without a message.
    model().editTags("Casual", true, libraryFamilies);
    // Gives queued work a chance to run, so the checks that nothing happened mean something.
    QCoreApplication::processEvents();
    EXPECT_FALSE(model().errorMessage().has_value());
    EXPECT_EQ(model().families(), libraryFamilies);

    // A catalog family among the targets is enough to bring up the message, though still nothing
    // is saved.
    model().editTags("Casual", true, {libraryFamilies[0], catalogFamily()});
    EXPECT_EQ(model().errorMessage(),
              std::optional<QString>("Open a fonts folder first. Tags are saved with your library."));
    EXPECT_EQ(catalogRefreshes, 0);
    EXPECT_FALSE(QFileInfo::exists(tagsPath()));

    // Back to automatic and the export do nothing either.
    model().errorMessage.set(std::nullopt);
    // The message was cleared just before, so the check below sees only what these three calls do.
    model().resetTag("Casual", libraryFamilies[0]);
    model().resetTag("Casual", catalogFamily());
    model().exportTags(home().path("out/kestova-tags.json"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(model().errorMessage().has_value());
    EXPECT_FALSE(QFileInfo::exists(home().path("out/kestova-tags.json")));
    EXPECT_EQ(catalogRefreshes, 0);
}

TEST_F(TagsTest, UnreadableTagsFileRefusesTheEdit) {
    openLibrary();
    // JSON cut off in the middle, so it can't be parsed.
    const QByteArray broken = "{\"version\": 1, \"vision\": ";
    writeFile(tagsPath(), broken);
    const FamilyList before = model().families();

    QCoro::waitFor(model().applyTagEdit("Serif", true, {row(0)}));
    ASSERT_TRUE(model().errorMessage().has_value());
    EXPECT_TRUE(model().errorMessage()->startsWith("Could not change Serif: tags.json could not be read ("));
    EXPECT_TRUE(
        model().errorMessage()->endsWith("Nothing was saved, so the file is untouched. Fix it, then try again."));
    // Compared byte for byte: the refused edit must not replace the damaged file with a new one.
    EXPECT_EQ(readFile(tagsPath()), broken);
    EXPECT_EQ(model().families(), before);
    // Only "qem" rows count here, since the font may have Serif from another source.
    EXPECT_TRUE(indexRows(row(0).id, "Serif").filter("qem").isEmpty());
}

// On a full disk the edit is refused and says why; the file, the index and
// the list stay as they were.
TEST_F(TagsTest, AnEditOnAFullDiskSaysSoAndChangesNothing) {
    openLibrary();
    // A first edit that succeeds gives the test a saved file to compare with after the failed one.
    QCoro::waitFor(model().applyTagEdit("Casual", true, {row(0)}));
    ASSERT_FALSE(model().errorMessage().has_value());
    const QByteArray file = readFile(tagsPath());
    const FamilyList before = model().families();
    {
        // The block keeps the full disk to this one edit.
        const testsupport::FullDisk full;
        QCoro::waitFor(model().applyTagEdit("Serif", true, {row(0)}));
    }
    ASSERT_TRUE(model().errorMessage().has_value()) << "the edit was reported as done";
    EXPECT_TRUE(model().errorMessage()->startsWith("Could not change Serif: tags.json could not be saved ("))
        << model().errorMessage()->toStdString();
    EXPECT_EQ(readFile(tagsPath()), file);
    EXPECT_EQ(model().families(), before);
    EXPECT_TRUE(indexRows(row(0).id, "Serif").filter("qem").isEmpty());
}

TEST_F(TagsTest, BackToAutomatic) {
    openLibrary();
    // A copy, because the edits below change the list.
    const FamilySummary first = row(0);
    QCoro::waitFor(model().applyTagEdit("Casual", true, {first}));
    QCoro::waitFor(model().applyTagEdit("Serious", false, {first}));
    ASSERT_TRUE(row(0).tags.count("Casual"));

    // A tag the family never edited: its other edits stay.
    QCoro::waitFor(model().applyTagReset("Legible", first));
    EXPECT_EQ(fileOnDisk().edits.value(first.name), (TagFile::Edits{{"Casual"}, {"Serious"}}));

    // Unlike an edit with false, a reset takes Casual out of both sets: {{"Casual"}, {"Serious"}}
    // becomes {{}, {"Serious"}}.
    QCoro::waitFor(model().applyTagReset("Casual", first));
    EXPECT_EQ(fileOnDisk().edits.value(first.name), (TagFile::Edits{{}, {"Serious"}}));
    EXPECT_FALSE(row(0).tags.count("Casual"));
    // The index has to lose its "qem" row too, or the list would show the tag again when read from
    // it.
    EXPECT_TRUE(indexRows(first.id, "Casual").filter("qem").isEmpty());

    // The last edit gone, the family has no entry at all.
    model().resetTag("Serious", first);
    // Each pass reads the file anew, so the wait ends when the change is on disk.
    ASSERT_TRUE(spinUntil([&] { return !fileOnDisk().edits.contains(first.name); }));
    EXPECT_FALSE(fileOnDisk().edits.contains(row(1).name));

    // A catalog family goes to the catalog's edits.
    QCoro::waitFor(model().applyProviderTagEdit("Casual", true, {"Catalog Sans"}));
    ASSERT_TRUE(fileOnDisk().edits.contains("Catalog Sans"));
    const int refreshes = catalogRefreshes;
    model().resetTag("Casual", catalogFamily());
    // The file is read as soon as the refresh is counted, so the reset must be saved before the
    // catalog rows are rebuilt.
    ASSERT_TRUE(spinUntil([&] { return catalogRefreshes == refreshes + 1; }));
    EXPECT_FALSE(fileOnDisk().edits.contains("Catalog Sans"));
}

TEST_F(TagsTest, FailedReturnToAutomaticIsReportedAndStillPatches) {
    openLibrary();
    // Damaged only after the library is open, so opening it is not affected.
    writeFile(tagsPath(), "not json");
    // The row in the list is out of date; the patch puts back what the
    // index holds, though the edit itself failed.
    FamilyList stale = model().families();
    // This tag exists only in the list, neither in the index nor in the file, so its disappearance
    // proves the row was read again.
    stale[0].tags.insert("Stale");
    model().families.set(stale);

    QCoro::waitFor(model().applyTagReset("Casual", row(0)));
    ASSERT_TRUE(model().errorMessage().has_value());
    EXPECT_TRUE(model().errorMessage()->startsWith("Could not change Casual: tags.json could not be read ("))
        << model().errorMessage()->toStdString();
    EXPECT_FALSE(row(0).tags.count("Stale"));
    EXPECT_EQ(readFile(tagsPath()), QByteArray("not json"));

    // The same for a catalog family's return to automatic; its rows are
    // rebuilt all the same.
    model().errorMessage.set(std::nullopt);
    const int refreshes = catalogRefreshes;
    QCoro::waitFor(model().applyProviderTagReset("Serif", "Catalog Sans"));
    ASSERT_TRUE(model().errorMessage().has_value());
    EXPECT_TRUE(model().errorMessage()->startsWith("Could not change Serif: tags.json could not be read ("));
    EXPECT_EQ(catalogRefreshes, refreshes + 1);
}

TEST_F(TagsTest, ExportReadsBackAndReplacesAtomically) {
    openLibrary();
    QCoro::waitFor(model().applyTagEdit("Casual", true, {row(0), row(2)}));
    QCoro::waitFor(model().applyTagEdit("Sans Serif", true, {row(1)}));
    // Adds a vision entry beside the edits, so the export has both parts of the document to carry.
    // The name is copied into the lambda before the worker runs it.
    QCoro::waitFor(model().worker->run([name = row(1).name](Library& library) {
        library.tagStore().setVision({"abc", "model-1", 3, "Sans Serif", {"Clean"}, "2026-01-01T00:00:00Z"}, name);
    }));

    const QString target = home().path("Exports/kestova-tags.json");
    writeFile(target, "old contents, to be replaced");
    // Taken before the export, while the old file is still in place.
    const std::uint64_t oldInode = inodeOf(target);

    model().exportTags(target);
    ASSERT_TRUE(spinUntil([&] { return model().status().startsWith("Exported"); }));
    EXPECT_EQ(model().status(), "Exported tags to kestova-tags.json");
    EXPECT_FALSE(model().errorMessage().has_value());

    const QByteArray exported = readFile(target);
    // The same document, in the same form as the tags file.
    EXPECT_EQ(exported, readFile(tagsPath()));
    const std::optional<TagFile> decoded = TagFile::decode(exported);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, fileOnDisk());
    EXPECT_EQ(decoded->edits.value(row(1).name), (TagFile::Edits{{"Sans Serif"}, {}}));
    EXPECT_EQ(decoded->vision.value(row(1).name).tags, QStringList({"Clean"}));
    // Put in place whole, not written over: a new file, nothing left aside.
    EXPECT_NE(inodeOf(target), oldInode);
    // Hidden files are listed too, so a leftover temporary file with a dot name would show up.
    EXPECT_EQ(QDir(home().path("Exports")).entryList(QDir::Files | QDir::Hidden),
              QStringList({"kestova-tags.json"}));
}

TEST_F(TagsTest, ExportFailures) {
    openLibrary();
    QCoro::waitFor(model().applyTagEdit("Casual", true, {row(0)}));
    // A known status, so a failed export that touched it would be noticed.
    model().status.set("Before");

    struct Case {
        const char* what;
        std::function<void()> prepare;
        QString target;
        QString alertStart;
    };
    const std::vector<Case> cases = {
        {"folder missing", [] {}, home().path("Exports") + "/missing/kestova-tags.json", "Could not export tags: "},
        // The store still holds the edits it read before; exporting them
        // would pass old data off as the tags.
        {"tags file unreadable", [&] { writeFile(tagsPath(), "{ broken"); }, home().path("Exports/kestova-tags.json"),
         "Could not export tags: tags.json could not be read ("},
    };
    // The order of the cases counts: the second damages the tags file, which would change the
    // reason the first one fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model().errorMessage.set(std::nullopt);
        c.prepare();
        QCoro::waitFor(model().writeTagExport(c.target));
        ASSERT_TRUE(model().errorMessage().has_value());
        EXPECT_TRUE(model().errorMessage()->startsWith(c.alertStart)) << model().errorMessage()->toStdString();
        // The alert must go on after its fixed start, so that it gives a reason.
        EXPECT_GT(model().errorMessage()->size(), c.alertStart.size());
        EXPECT_EQ(model().status(), "Before");
        EXPECT_FALSE(QFileInfo::exists(c.target));
    }

    // Once the file is fixed the export works again and holds the file's
    // document.
    writeFile(tagsPath(), TagFile{}.encode());
    model().errorMessage.set(std::nullopt);
    QCoro::waitFor(model().writeTagExport(home().path("Exports/kestova-tags.json")));
    EXPECT_FALSE(model().errorMessage().has_value());
    // The result is the empty document just written, not the Casual edit read earlier, so the
    // export went back to the file.
    EXPECT_EQ(readFile(home().path("Exports/kestova-tags.json")), TagFile{}.encode());
}

namespace {

TEST_F(ModelTest, WebExportKeepsLibraryFamiliesAndTitlesThemByName) {
    AppModel& m = makeModel();
    FamilySummary catalog = family(-4, QStringLiteral("Lobster"));
    catalog.provider = QStringLiteral("Google Fonts");
    const FamilySummary a = family(1, QStringLiteral("Inter"));
    const FamilySummary b = family(2, QStringLiteral("Lora"));
    const FamilySummary c = family(3, QStringLiteral("Mona"));
    const FamilySummary d = family(4, QStringLiteral("Zilla"));
    struct Case {
        FamilyList families;
        std::optional<QString> title;
        const char* expected;
    };
    // Without a title, one is made from the families that are kept: one name alone, two joined by
    // "and", and for four the first two "and 2 more". Lobster is dropped before that, so the
    // second case reads "Inter and Lora". A given title is used as it is.
    for (const Case& t : {Case{{a}, std::nullopt, "Inter"}, Case{{catalog, a, b}, std::nullopt, "Inter and Lora"},
                          Case{{a, b, c, d}, std::nullopt, "Inter, Lora and 2 more"},
                          Case{{a, b}, QStringLiteral("Collection Picks"), "Collection Picks"}}) {
        m.exportCSS(t.families, t.title);
        ASSERT_TRUE(m.cssExport());
        EXPECT_EQ(m.cssExport()->title, QString::fromUtf8(t.expected));
        EXPECT_TRUE(std::none_of(m.cssExport()->families.begin(), m.cssExport()->families.end(),
                                 [](const FamilySummary& f) { return f.id < 0; }));
    }
    // Cleared first, since an export with no library family leaves the request alone and the last
    // case's would remain.
    m.cssExport.set(std::nullopt);
    m.exportCSS({catalog}, std::nullopt);
    EXPECT_FALSE(m.cssExport()) << "no library family: nothing set";
}

TEST_F(ModelTest, ACollectionExportsTheLibraryFamiliesItNamesInTheLibrarysOrder) {
    AppModel& m = makeModel();
    const FamilySummary inter = family(1, QStringLiteral("Inter"));
    const FamilySummary lora = family(2, QStringLiteral("Lora"));
    const FamilySummary mona = family(3, QStringLiteral("Mona"));
    m.families.set({inter, lora, mona});
    CollectionFile::Collection favorites;
    favorites.name = QStringLiteral("Favorites");
    // Mona is named before Inter and one name is unknown. The result is Inter, then Mona, as in
    // the library's list, and the unknown name is skipped.
    favorites.families = {QStringLiteral("Mona"), QStringLiteral("Missing"), QStringLiteral("Inter")};
    m.exportCollectionCSS(favorites);
    ASSERT_TRUE(m.cssExport());
    EXPECT_EQ(m.cssExport()->title, QStringLiteral("Collection Favorites"));
    EXPECT_EQ(m.cssExport()->families, (FamilyList{inter, mona}));

    // A collection of names the library lacks leaves the request as it was.
    CollectionFile::Collection elsewhere;
    elsewhere.name = QStringLiteral("Elsewhere");
    elsewhere.families = {QStringLiteral("Missing")};
    m.exportCollectionCSS(elsewhere);
    EXPECT_EQ(m.cssExport()->title, QStringLiteral("Collection Favorites"));
}

} // namespace
