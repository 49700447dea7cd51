/*
 * Exercises how tag edits, vision answers and queue changes made through a Library reach the tags
 * file, the family_tags rows, the family_search row and the classify_queue row. A test usually
 * seeds rows with raw SQL, calls one or more Library methods, then reads the tables back as short
 * strings and the file back through a separate TagStore. The tags file is keyed by family name and
 * the tables by family id, so a FamilySummary carries both. Raw SQL bypasses the Library, so a
 * test that seeds tags this way calls updateSearchRow itself where it needs the search row to show
 * them.
 */
#include "IndexTest.h"

#include <QDateTime>
#include <QFile>

namespace {

// Builds a vision answer with a fixed time, so that tests differ only in the hash, model, prompt
// version, class and tags they pass. No expectation here looks at the time.
TagFile::VisionResult answer(const QString& hash, const QString& model, int promptVersion, const QString& familyClass,
                             const QStringList& tags) {
    return TagFile::VisionResult{hash, model, promptVersion, familyClass, tags, QStringLiteral("2026-01-01T00:00:00Z")};
}

} // namespace

// Fixture with one open Library per test. Its string helpers turn a whole row into one value, so a
// failed expectation prints the entire row and not just the first differing column.
class LibraryTagsTest : public IndexTest {
protected:
    // The base set-up has to run first, and the library has to be open before db() can be used.
    // The data covers some awkward cases: Beta has an empty foundry, and Alpha has two Bold faces
    // in two files, which must appear as a single Bold in the styles "Bold Regular". No tag or
    // queue rows are added.
    void SetUp() override {
        IndexTest::SetUp();
        library = open();
        // Three families with a face or two each.
        db().exec("INSERT INTO families(id, name, foundry) VALUES(1, 'Alpha', 'Acme'), (2, 'Beta', ''),"
                  " (3, 'Gamma', 'Type Co');"
                  "INSERT INTO faces(family_id, path, face_index, style) VALUES(1, '/f/a.otf', 0, 'Regular'),"
                  " (1, '/f/a.otf', 1, 'Bold'), (1, '/f/a2.otf', 0, 'Bold'), (2, '/f/b.otf', 0, 'Book'),"
                  " (3, '/f/c.otf', 0, 'Italic');");
    }

    // Dereferences library, so it may only be called once SetUp has opened it.
    SQLiteDatabase& db() { return library->database(); }

    // Fills in just the id and the name: the id selects the database rows and the name selects the
    // entry in the tags file. A mismatched pair would write the edit under one family and the rows
    // under another.
    static FamilySummary family(std::int64_t id, const char* name) {
        FamilySummary summary;
        summary.id = id;
        summary.name = QString::fromUtf8(name);
        return summary;
    }

    // "tag source state" of the family's stored rows, by tag and source.
    std::vector<QString> rows(std::int64_t id) {
        // The tag order is the column's own sort order, which puts capitals before small letters:
        // "Zeta" comes before "alpha". The source breaks ties when a tag has several rows, as in
        // "Geometric qem" before "Geometric shape".
        return texts(db(), "SELECT tag || ' ' || source || ' ' || state FROM family_tags WHERE family_id = ?"
                           " ORDER BY tag, source", {id});
    }

    // "name|foundry|styles|tags" of the family's search row.
    QString searchRow(std::int64_t id) {
        // A missing row gives "(none)", while a row whose columns are all empty gives "|||", so
        // tests can tell the two apart.
        return db().scalarText("SELECT name || '|' || foundry || '|' || styles || '|' || tags FROM family_search"
                               " WHERE rowid = ?", {id}).value_or(QStringLiteral("(none)"));
    }

    // "state model prompt detail" of the family's queue row.
    QString queueRow(std::int64_t id) {
        // In SQL, joining NULL to a string gives NULL, so each nullable column is replaced with
        // "-" first. Without that, one absent model or detail would turn the whole row into
        // "(none)".
        return db().scalarText("SELECT state || ' ' || COALESCE(model, '-') || ' ' || COALESCE(prompt_version, '-')"
                               " || ' ' || COALESCE(detail, '-') FROM classify_queue WHERE family_id = ?", {id})
            .value_or(QStringLiteral("(none)"));
    }

    // The tags file as another reader sees it now.
    TagFile fileOnDisk() {
        // A fresh store reads from the path, so the result shows what was really saved and not
        // what the library holds in memory. The file is returned by value because the reader ends
        // with this call.
        TagStore reader(tagsPath(), std::nullopt, std::nullopt);
        return reader.file();
    }

    // As a member of the derived fixture, it is destroyed before the members of IndexTest.
    std::unique_ptr<Library> library;
};

TEST_F(LibraryTagsTest, AddingATagWritesTheFileAndEveryFamilysRowsAndSearchRow) {
    library->setTag(QStringLiteral("Serif"), true, {family(1, "Alpha"), family(2, "Beta"), family(3, "Gamma")});
    const TagFile file = fileOnDisk();
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
        EXPECT_EQ(file.edits.value(QString::fromUtf8(name)).added, QStringList{QStringLiteral("Serif")}) << name;
    }
    // Each edit leaves exactly one row, with source "qem" and state "added".
    for (std::int64_t id : {1, 2, 3}) {
        EXPECT_EQ(rows(id), std::vector<QString>{"Serif qem added"}) << id;
    }
    EXPECT_EQ(searchRow(1), QStringLiteral("Alpha|Acme|Bold Regular|Serif"));
    EXPECT_EQ(searchRow(2), QStringLiteral("Beta||Book|Serif"));
    EXPECT_EQ(searchRow(3), QStringLiteral("Gamma|Type Co|Italic|Serif"));
    // All three families now match serif, but Gamma alone has an Italic face. The answer 3
    // therefore shows that the tags and styles columns are indexed separately and can be combined
    // in one query.
    EXPECT_EQ(db().scalarInt("SELECT rowid FROM family_search WHERE family_search MATCH 'tags:serif AND styles:italic'"),
              3);
}

TEST_F(LibraryTagsTest, TheFileComesFirstThenOneTransactionPerFamily) {
    // The trigger is created after the seed rows, since it would otherwise refuse the seed row of
    // family 2. It makes any later insert for that family fail, which stops the edit in the middle
    // of the list 1, 2, 3.
    db().exec("INSERT INTO family_tags VALUES(2, 'Casual', 'qem', NULL, 'added'), (3, 'Casual', 'qem', NULL, 'added');"
              "CREATE TRIGGER refuse BEFORE INSERT ON family_tags WHEN NEW.family_id = 2"
              " BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    EXPECT_THROW(
        library->setTag(QStringLiteral("Text"), true, {family(1, "Alpha"), family(2, "Beta"), family(3, "Gamma")}),
        SQLError);
    // The file holds the edit for all three.
    const TagFile file = fileOnDisk();
    // Had the file been written family by family alongside the database, it would hold fewer than
    // three entries here.
    EXPECT_EQ(file.edits.size(), 3);
    // The first family is committed; the failing one is rolled back whole
    // (its old rows are still there); the last was never reached.
    EXPECT_EQ(rows(1), std::vector<QString>{"Text qem added"});
    // Families 2 and 3 show the same old row for different reasons: 2 was rolled back, 3 was not
    // started. Neither has a Text row, although the file already lists one for each.
    EXPECT_EQ(rows(2), std::vector<QString>{"Casual qem added"});
    EXPECT_EQ(rows(3), std::vector<QString>{"Casual qem added"});
}

TEST_F(LibraryTagsTest, AnUnreadableTagsFileStopsTheEditBeforeTheDatabase) {
    // This is valid JSON, but it has no "edits" part. It is written after SetUp opened the
    // library, so an error also shows that the calls look at the file again and do not rely on
    // what was loaded at opening.
    testsupport::writeFile(tagsPath(), R"({"version": 1, "vision": {}})");
    const QByteArray before = testsupport::readFile(tagsPath());
    // Each entry is a different way into the file: adding, removing, forgetting, one answer and a
    // batch. They run in turn against the same file, so none may repair or replace it for the
    // next.
    const auto attempts = std::vector<std::function<void()>>{
        [&] { library->setTag(QStringLiteral("Serif"), true, {family(1, "Alpha")}); },
        [&] { library->setTag(QStringLiteral("Serif"), false, {family(1, "Alpha")}); },
        [&] { library->saveTagEdits(QStringLiteral("Serif"), family(1, "Alpha")); },
        [&] { library->storeVisionResult(family(1, "Alpha"), answer("h", "m", 1, "Serif", {})); },
        [&] { library->storeVisionResults({{family(1, "Alpha"), answer("h", "m", 1, "Serif", {})}}); },
    };
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        // ADD_FAILURE records the problem and carries on, so one call that fails to throw does not
        // hide the results of the others.
        try {
            attempts[i]();
            ADD_FAILURE() << i << ": no error";
        } catch (const TagStore::Unreadable& error) {
            EXPECT_TRUE(error.description().startsWith(QStringLiteral("tags.json could not be read (")))
                << error.description().toStdString();
        }
    }
    // Comparing the bytes also catches a rewrite that would keep the same meaning but change the
    // text.
    EXPECT_EQ(testsupport::readFile(tagsPath()), before);
    EXPECT_EQ(db().scalarInt("SELECT COUNT(*) FROM family_tags"), 0);
    EXPECT_EQ(db().scalarInt("SELECT COUNT(*) FROM classify_queue"), 0);
}

TEST_F(LibraryTagsTest, RemovingAndForgettingTagsRewriteTheSearchRow) {
    db().exec("INSERT INTO family_tags VALUES(1, 'Sans Serif', 'name', NULL, 'auto'), (1, 'Geometric', 'shape', NULL, 'auto'),"
              " (1, 'Legible', 'vision', NULL, 'auto');");
    // The tags were inserted with raw SQL, so the search row is rebuilt by hand. Tags from all
    // three sources are merged into one sorted list.
    library->updateSearchRow(1);
    EXPECT_EQ(searchRow(1), QStringLiteral("Alpha|Acme|Bold Regular|Geometric Legible Sans Serif"));

    // A removed automatic tag leaves the search row; its own row stays.
    library->setTag(QStringLiteral("Geometric"), false, {family(1, "Alpha")});
    // Removing does not delete the shape row. It adds a "qem removed" row beside it, which hides
    // the tag from the search row and can later be taken back.
    EXPECT_EQ(rows(1), (std::vector<QString>{"Geometric qem removed", "Geometric shape auto", "Legible vision auto",
                                             "Sans Serif name auto"}));
    EXPECT_EQ(searchRow(1), QStringLiteral("Alpha|Acme|Bold Regular|Legible Sans Serif"));

    // Added tags show; forgetting them takes them away unless another source
    // gives them too.
    library->setTag(QStringLiteral("Text"), true, {family(1, "Alpha")});
    // Legible already comes from the vision source, so it now has two rows but must appear once in
    // the search row.
    library->setTag(QStringLiteral("Legible"), true, {family(1, "Alpha")});
    EXPECT_EQ(searchRow(1), QStringLiteral("Alpha|Acme|Bold Regular|Legible Sans Serif Text"));
    library->saveTagEdits(QStringLiteral("Text"), family(1, "Alpha"));
    library->saveTagEdits(QStringLiteral("Legible"), family(1, "Alpha"));
    // Forgetting the removal of Geometric deletes the row that hid it, so the shape tag shows
    // again. Text had no other source and disappears; Legible stays because of its vision row.
    library->saveTagEdits(QStringLiteral("Geometric"), family(1, "Alpha"));
    EXPECT_EQ(rows(1), (std::vector<QString>{"Geometric shape auto", "Legible vision auto", "Sans Serif name auto"}));
    EXPECT_EQ(searchRow(1), QStringLiteral("Alpha|Acme|Bold Regular|Geometric Legible Sans Serif"));
    // Once its last edit is forgotten, the family's entry leaves the file altogether and is not
    // kept as an empty one.
    EXPECT_TRUE(fileOnDisk().edits.isEmpty());
}

TEST_F(LibraryTagsTest, StoredRowsMigrateLegacyClassesAndSortByCodePoint) {
    // A hand-edited file may break the store's own rules; the rows still
    // come out one per tag.
    testsupport::writeFile(tagsPath(), R"({"version": 1, "vision": {}, "edits": {
        "Alpha": {"added": ["Display", "Slab Serif", "Text", "Serif", "alpha"], "removed": ["Text", "Zeta", "Symbol"]}
    }})");
    // The file was written behind the store's back, so it has to be loaded before the rows can
    // reflect it.
    library->tagStore().load();
    std::vector<QString> found;
    for (const TagRow& row : library->storedTagRows(QStringLiteral("Alpha"))) {
        EXPECT_EQ(row.source, TagSource::qem);
        EXPECT_EQ(row.confidence, std::nullopt);
        found.push_back(row.tag + QLatin1Char(' ') + toString(row.state));
    }
    // Slab Serif and Serif are both listed as added, yet only one Serif row comes out. Text is
    // listed as added and removed, and removed wins. Display and Symbol give no row under their
    // own names. "Zeta" precedes "alpha" because Z is code point 90 and a is 97.
    EXPECT_EQ(found, (std::vector<QString>{"Serif added", "Text removed", "Zeta removed", "alpha added"}));
    EXPECT_TRUE(library->storedTagRows(QStringLiteral("Beta")).empty());

    // The caller supplies the transaction here. The call also brings the search row up to date, as
    // no separate updateSearchRow follows; only the two added tags show in it.
    db().transaction([&] { library->writeUserTags(1, QStringLiteral("Alpha")); });
    EXPECT_EQ(rows(1), (std::vector<QString>{"Serif qem added", "Text qem removed", "Zeta qem removed",
                                             "alpha qem added"}));
    EXPECT_EQ(searchRow(1), QStringLiteral("Alpha|Acme|Bold Regular|Serif alpha"));
}

TEST_F(LibraryTagsTest, AVisionAnswerWritesItsRowsAndMarksTheFamilyDone) {
    // Starts from a failed row with a detail, so the test can see that storing an answer clears
    // the detail as well as changing the state.
    library->setQueueState(1, QueueState::failed, std::nullopt, std::nullopt, QStringLiteral("timed out"));
    db().exec("INSERT INTO family_tags VALUES(1, 'Casual', 'vision', NULL, 'auto');");
    library->storeVisionResult(family(1, "Alpha"),
                               answer("h1", "vision-1", 3, "Serif", {"Book", "Serif", "Text", "Book"}));
    // The class Serif and the tags Book, Serif, Text, Book make five words but three rows, because
    // repeats are merged. The earlier vision row Casual is gone: a new answer replaces the
    // family's old vision rows.
    EXPECT_EQ(rows(1), (std::vector<QString>{"Book vision auto", "Serif vision auto", "Text vision auto"}));
    EXPECT_EQ(queueRow(1), QStringLiteral("done vision-1 3 -"));
    EXPECT_EQ(searchRow(1), QStringLiteral("Alpha|Acme|Bold Regular|Book Serif Text"));
    EXPECT_EQ(fileOnDisk().vision.value(QStringLiteral("Alpha")).hash, QStringLiteral("h1"));

    // A legacy class is written as the model gave it.
    library->storeVisionResult(family(2, "Beta"), answer("h2", "vision-1", 3, "Slab Serif", {}));
    // User edits turn Slab Serif into Serif when their rows are built, but vision rows keep the
    // word unchanged.
    EXPECT_EQ(rows(2), std::vector<QString>{"Slab Serif vision auto"});
}

TEST_F(LibraryTagsTest, ManyVisionAnswersSaveOnceAndTheLaterAnswerForANameWins) {
    // Runs before anything is saved, so the absence of the file shows that neither opening the
    // library nor an empty batch creates it.
    library->storeVisionResults({});
    EXPECT_FALSE(QFile::exists(tagsPath())) << "an empty batch touches nothing";

    // Alpha appears twice with different hashes, prompt versions and tags. Afterwards the file,
    // the tag rows and the queue row must all come from the later answer, with no Book row left
    // from the earlier one.
    library->storeVisionResults({
        {family(1, "Alpha"), answer("h1", "m", 1, "Serif", {"Book"})},
        {family(2, "Beta"), answer("h2", "m", 1, "Script", {})},
        {family(1, "Alpha"), answer("h1b", "m", 2, "Sans Serif", {"Screen"})},
    });
    const TagFile file = fileOnDisk();
    EXPECT_EQ(file.vision.size(), 2);
    EXPECT_EQ(file.vision.value(QStringLiteral("Alpha")).hash, QStringLiteral("h1b"));
    EXPECT_EQ(rows(1), (std::vector<QString>{"Sans Serif vision auto", "Screen vision auto"}));
    EXPECT_EQ(rows(2), std::vector<QString>{"Script vision auto"});
    EXPECT_EQ(queueRow(1), QStringLiteral("done m 2 -"));
    EXPECT_EQ(queueRow(2), QStringLiteral("done m 1 -"));
}

TEST_F(LibraryTagsTest, QueueTransitions) {
    // States whether the store holds an answer for Alpha and whether its hash equals "current",
    // the hash passed when enqueuing.
    enum class Stored { none, sameHash, otherHash };
    enum class Event { enqueue, requeue, setFailed, storeAnswer };
    struct Case {
        const char* name;
        std::optional<QueueState> before;
        Stored stored;
        Event event;
        const char* after; // state model prompt detail
    };
    // "old 1 why" is what the row held before the event, "stored 4" comes from the saved answer. A
    // matching answer makes a missing or failed row done, with the saved model and prompt. Without
    // one, a done row goes back to pending, keeping "old 1" but losing its detail, while pending,
    // submitted and failed rows stay untouched. Requeuing changes only submitted rows.
    const Case cases[] = {
        {"no row, no answer", std::nullopt, Stored::none, Event::enqueue, "pending - - -"},
        {"no row, current answer", std::nullopt, Stored::sameHash, Event::enqueue, "done stored 4 -"},
        {"failed, current answer", QueueState::failed, Stored::sameHash, Event::enqueue, "done stored 4 -"},
        {"done, answer for another file", QueueState::done, Stored::otherHash, Event::enqueue, "pending old 1 -"},
        {"done, no answer", QueueState::done, Stored::none, Event::enqueue, "pending old 1 -"},
        {"pending stays", QueueState::pending, Stored::none, Event::enqueue, "pending old 1 why"},
        {"submitted stays", QueueState::submitted, Stored::otherHash, Event::enqueue, "submitted old 1 why"},
        {"failed stays", QueueState::failed, Stored::none, Event::enqueue, "failed old 1 why"},
        {"submitted is requeued", QueueState::submitted, Stored::none, Event::requeue, "pending old 1 -"},
        {"failed is not requeued", QueueState::failed, Stored::none, Event::requeue, "failed old 1 why"},
        {"done is not requeued", QueueState::done, Stored::none, Event::requeue, "done old 1 why"},
        {"the controller sets a state", QueueState::done, Stored::none, Event::setFailed, "failed new 9 refused"},
        {"the controller sets a first state", std::nullopt, Stored::none, Event::setFailed, "failed new 9 refused"},
        {"an answer is stored", QueueState::submitted, Stored::none, Event::storeAnswer, "done answered 5 -"},
    };
    for (const Case& c : cases) {
        // Both the queue table and the answers in memory are cleared, since either one left over
        // from the previous case would change the outcome of this one.
        db().exec("DELETE FROM classify_queue");
        library->tagStore().file().vision.clear();
        if (c.before) {
            library->setQueueState(1, *c.before, QStringLiteral("old"), 1, QStringLiteral("why"));
        }
        if (c.stored != Stored::none) {
            library->tagStore().file().vision.insert(
                QStringLiteral("Alpha"),
                answer(c.stored == Stored::sameHash ? "current" : "older", "stored", 4, "Serif", {}));
        }
        switch (c.event) {
        case Event::enqueue:
            library->enqueueForClassification(1, QStringLiteral("Alpha"), QStringLiteral("current"));
            break;
        case Event::requeue:
            library->requeueSubmitted();
            break;
        case Event::setFailed:
            library->setQueueState(1, QueueState::failed, QStringLiteral("new"), 9, QStringLiteral("refused"));
            break;
        case Event::storeAnswer:
            library->storeVisionResult(family(1, "Alpha"), answer("current", "answered", 5, "Serif", {}));
            break;
        }
        EXPECT_EQ(queueRow(1), QString::fromUtf8(c.after)) << c.name;
    }
}

TEST_F(LibraryTagsTest, QueuedFamiliesComeOldestFirst) {
    // A fourth family is needed so that three can be pending while one has another state.
    db().exec("INSERT INTO families(id, name) VALUES(4, 'Delta');");
    for (std::int64_t id : {1, 2, 3, 4}) {
        // No answer is stored under the name "x", so each family becomes pending.
        library->enqueueForClassification(id, QStringLiteral("x"), QStringLiteral("h"));
    }
    library->setQueueState(4, QueueState::failed, std::nullopt, std::nullopt, std::nullopt);
    // Rows written in the same moment could tie, so the times are set by hand. They run 100, 200,
    // 300 for families 2, 3, 1, an order that differs from the ids. Family 4 keeps the time it was
    // given on writing.
    db().exec("UPDATE classify_queue SET time = 300 WHERE family_id = 1;"
              "UPDATE classify_queue SET time = 100 WHERE family_id = 2;"
              "UPDATE classify_queue SET time = 200 WHERE family_id = 3;");
    EXPECT_EQ(library->queuedFamilies(QueueState::pending), (std::vector<std::int64_t>{2, 3, 1}));
    EXPECT_EQ(library->queuedFamilies(QueueState::failed), std::vector<std::int64_t>{4});
    EXPECT_TRUE(library->queuedFamilies(QueueState::done).empty());
    // The time is the moment of writing.
    const double time = db().scalarText("SELECT time FROM classify_queue WHERE family_id = 4")->toDouble();
    // The stored time is in whole or fractional Unix seconds; the margin of 60 allows for a slow
    // run.
    EXPECT_NEAR(time, double(QDateTime::currentSecsSinceEpoch()), 60);
}

TEST_F(LibraryTagsTest, SearchRowsOfUnknownFamiliesAndUnknownStoredWords) {
    // An id with no family is not an error: it gets a search row whose columns are all empty.
    library->updateSearchRow(42);
    EXPECT_EQ(searchRow(42), QStringLiteral("|||"));
    // An unknown source reads as facts, an unknown state as auto; a failed
    // classification does not hide tags.
    db().exec("INSERT INTO family_tags VALUES(3, 'Monospaced', 'lasers', NULL, 'auto'),"
              " (3, 'Casual', 'name', NULL, 'maybe');");
    library->setQueueState(3, QueueState::failed, std::nullopt, std::nullopt, std::nullopt);
    library->updateSearchRow(3);
    // The second call must replace the row, not add another with the same rowid; the count below
    // checks this.
    library->updateSearchRow(3);
    EXPECT_EQ(searchRow(3), QStringLiteral("Gamma|Type Co|Italic|Casual Monospaced"));
    EXPECT_EQ(db().scalarInt("SELECT COUNT(*) FROM family_search WHERE rowid = 3"), 1);
}
