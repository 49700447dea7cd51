/*
 * Drives TagStore against real files and compares the document in memory with tags.json, the
 * stamped backups and the mirror copy. An edit reads the file again before changing it, so a
 * broken document makes it throw Unreadable and stays untouched, and a repaired one is picked up
 * without reopening. The save that follows may back up the old bytes first, timed by the clock
 * function the fixture hands in, and then refreshes the mirror. Opening can also restore a missing
 * file from the mirror, and a write that fails reaches the caller as SaveFailure.
 */
#include "store/DataMirror.h"
#include "store/RollingBackup.h"
#include "store/TagStore.h"

#include "SpecialFiles.h"
#include "TestHome.h"
#include "FullDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <signal.h>
#include <sys/resource.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

const QDateTime t0(QDate(2026, 1, 5), QTime(14, 30, 0));

class TagStoreTest : public testsupport::IsolatedTest {
protected:
    // The library folder the mirror lives in.
    void SetUp() override {
        IsolatedTest::SetUp();
        // Just the library folder is made. The support folder and the mirror folder are left out,
        // because tests check that opening a store without a file creates nothing.
        QDir().mkpath(home().root() + "/Fonts");
    }
    QString url() { return home().root() + "/support/tags.json"; }
    QString backups() { return home().root() + "/support/backups"; }
    QString mirror() { return DataMirror::directory(home().root() + "/Fonts"); }

    std::unique_ptr<TagStore> open() {
        // The lambda reads `clock` at the time of each call, so moving that member forward also
        // affects a store that is already open. It holds a pointer to the fixture, which must
        // therefore outlive the store.
        return std::make_unique<TagStore>(url(), backups(), mirror(), [this] { return clock; });
    }

    QDateTime clock = t0;
};

// The tests write both lists sorted, the order in which an edit leaves them.
TagFile::Edits edits(QStringList added, QStringList removed) {
    return TagFile::Edits{std::move(added), std::move(removed)};
}

// Model, prompt version and time are fixed, so two results differ only by hash, class and tags.
// The values are matched to the members by position.
TagFile::VisionResult vision(const char* hash, const char* familyClass, QStringList tags = {}) {
    return TagFile::VisionResult{QString::fromUtf8(hash), "model-a", 3, QString::fromUtf8(familyClass),
                                 std::move(tags), "2026-01-05T14:30:00Z"};
}

// Laid out differently from what the store writes, so finding exactly these bytes on disk later
// proves a copy and not a rewrite.
const char* validDocument = R"({
  "version": 1,
  "vision": {"Inter": {"hash": "h1", "model": "m", "promptVersion": 2, "familyClass": "Sans Serif",
                       "tags": ["Clean"], "time": "t"}},
  "edits": {"Inter": {"added": ["Text"], "removed": []}}
})";

} // namespace

TEST_F(TagStoreTest, OpeningWithoutAFileCreatesNothing) {
    auto store = open();
    EXPECT_EQ(store->file(), TagFile{});
    EXPECT_EQ(store->file().version, 1);
    EXPECT_FALSE(store->problem());
    EXPECT_FALSE(QFileInfo::exists(url()));
    EXPECT_FALSE(QFileInfo::exists(mirror()));

    // The first edit has to create the folders as well as the file, and the mirror then holds the
    // same bytes.
    store->addTag("Text", {"Inter"});
    EXPECT_TRUE(QFileInfo::exists(url()));
    EXPECT_EQ(readFile(mirror() + "/tags.json"), readFile(url()));
}

TEST_F(TagStoreTest, UnreadableDocumentsAreNeverWritten) {
    // Reading is strict: the three top-level members must be present, with no defaults for missing
    // ones, and values are not converted, so neither "1" nor 1.5 passes for an integer.
    const std::pair<const char*, QByteArray> cases[] = {
        {"no edits member", R"({"version": 1, "vision": {}})"},
        {"no vision member", R"({"version": 1, "edits": {}})"},
        {"no version", R"({"vision": {}, "edits": {}})"},
        {"vision result without time",
         R"({"version": 1, "edits": {}, "vision": {"A": {"hash": "h", "model": "m", "promptVersion": 1,
            "familyClass": "Serif", "tags": []}}})"},
        {"edits without removed", R"({"version": 1, "vision": {}, "edits": {"A": {"added": []}}})"},
        {"promptVersion as text",
         R"({"version": 1, "edits": {}, "vision": {"A": {"hash": "h", "model": "m", "promptVersion": "1",
            "familyClass": "Serif", "tags": [], "time": "t"}}})"},
        {"a tag that is a number", R"({"version": 1, "vision": {}, "edits": {"A": {"added": [3], "removed": []}}})"},
        {"version with a fraction", R"({"version": 1.5, "vision": {}, "edits": {}})"},
        {"edits as an array", R"({"version": 1, "vision": {}, "edits": []})"},
        {"top level an array", R"([])"},
        {"not JSON", R"({"version": 1,)"},
        {"empty file", ""},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        QDir(home().root() + "/support").removeRecursively();
        // A mirror copy left by a well-formed row would spoil the last check of a row whose bytes
        // must not be mirrored.
        QDir(mirror()).removeRecursively();
        writeFile(url(), bytes);
        auto store = open();
        ASSERT_TRUE(store->problem());
        // The reason in the middle depends on the row, so the fixed beginning and end are compared
        // and the edit's error is held against the whole text.
        const QString description = store->problem()->description();
        EXPECT_TRUE(description.startsWith("tags.json could not be read (")) << description.toStdString();
        EXPECT_TRUE(description.endsWith("). Nothing was saved, so the file is untouched. Fix it, then try again."));
        EXPECT_EQ(store->problem()->url(), url());

        try {
            store->addTag("Text", {"Inter"});
            ADD_FAILURE() << "the edit went through";
        } catch (const TagStore::Unreadable& error) {
            EXPECT_EQ(error.description(), description);
        }
        EXPECT_THROW(store->removeTag("Text", {"Inter"}), TagStore::Unreadable);
        EXPECT_THROW(store->setVision(vision("h", "Serif"), "Inter"), TagStore::Unreadable);
        // Saving brings no edit of its own, but it would replace the file with the document in
        // memory, so it has to refuse too.
        EXPECT_THROW(store->save(), TagStore::Unreadable);
        EXPECT_EQ(readFile(url()), bytes);
        EXPECT_FALSE(QFileInfo::exists(backups()));
        // Bytes that are not JSON at all are never mirrored; well-formed JSON
        // is (the mirror does not know the document's members).
        const bool wellFormed = (bytes.startsWith('{') && bytes.endsWith('}')) || bytes == "[]";
        EXPECT_EQ(QFileInfo::exists(mirror() + "/tags.json"), wellFormed);
    }
}

// The user may put anything at the file's name: a FIFO or a link to an
// endless device is unreadable at once, and stays as it is.
TEST_F(TagStoreTest, AFileThatIsNoRegularFileIsUnreadableAndLeftAlone) {
    // Opening a FIFO for reading normally waits for a writer, reading /dev/zero never reaches an
    // end, and a socket cannot be opened like a file. The link also requires looking at its
    // target, not just at the link.
    for (const char* what : {"fifo", "zero", "socket"}) {
        SCOPED_TRACE(what);
        QDir(home().root() + "/support").removeRecursively();
        QDir().mkpath(home().root() + "/support");
        // Declared outside the branch that fills it, so the socket object lives until the end of
        // the row.
        std::optional<testsupport::SocketFile> socket;
        if (QByteArray(what) == "fifo")
            testsupport::makeFifo(url());
        else if (QByteArray(what) == "zero")
            testsupport::makeLink(url(), "/dev/zero");
        else
            socket.emplace(url());
        // Set up before the store is opened, since opening is the step that could block or read
        // without end.
        const testsupport::HangGuard guard("opening a tags file that is no regular file");
        auto store = open();
        ASSERT_TRUE(store->problem());
        EXPECT_EQ(store->problem()->description(),
                  "tags.json could not be read (it is not a regular file). Nothing was saved, so the file is "
                  "untouched. Fix it, then try again.");
        EXPECT_THROW(store->addTag("Text", {"Inter"}), TagStore::Unreadable);
        const QFileInfo after(url());
        // A plain file here would mean that a save had replaced the special one. isFile() follows
        // links, so a link is ruled out separately.
        EXPECT_FALSE(after.isFile() && !after.isSymLink()) << "replaced by a file";
    }
}

TEST_F(TagStoreTest, RecoversOnceTheFileIsFixed) {
    writeFile(url(), R"({"version": 1, "vision": {}})");
    auto store = open();
    ASSERT_TRUE(store->problem());
    EXPECT_THROW(store->addTag("Text", {"Inter"}), TagStore::Unreadable);

    writeFile(url(), R"({"version": 1, "vision": {}, "edits": {"Lora": {"added": [], "removed": ["Text"]}}})");
    // No load() is needed, as the edit reads the repaired file itself. The "Lora" entry exists
    // only on disk, so finding it below shows that the edit was applied to the new document.
    store->addTag("Text", {"Inter"});
    EXPECT_FALSE(store->problem());
    EXPECT_EQ(store->file().edits.value("Inter"), edits({"Text"}, {}));
    EXPECT_EQ(store->file().edits.value("Lora"), edits({}, {"Text"}));

    // Removing the file also returns the store to readable: an empty document.
    writeFile(url(), "{");
    EXPECT_THROW(store->load(), TagStore::Unreadable);
    EXPECT_EQ(store->file().edits.size(), 2) << "the last good document stays in memory";
    QFile::remove(url());
    // With no file the edit starts from an empty document, not from the two entries still in
    // memory, and the mirror is not consulted as it is on opening. That leaves "Inter" alone.
    store->removeTag("Serif", {"Inter"});
    EXPECT_FALSE(store->problem());
    EXPECT_EQ(store->file().edits.size(), 1);
    EXPECT_EQ(store->file().edits.value("Inter"), edits({}, {"Serif"}));
}

TEST_F(TagStoreTest, AddRemoveResetSequence) {
    writeFile(url(), R"({"version": 1, "vision": {},
        "edits": {"Inter": {"added": ["Legible", "Script"], "removed": ["Serif", "Text"]}}})");
    auto store = open();
    ASSERT_FALSE(store->problem());

    struct Step {
        const char* op;
        const char* tag;
        // nullopt means that the family must have no entry left at all.
        std::optional<TagFile::Edits> expected;
    };
    // Classes exclude one another among the added tags: adding "Serif" pushes out "Script", and
    // "Sans Serif" later pushes out "Serif", without either being listed as removed. Tags such as
    // "Clean" and "Zen" pile up. Removing a tag records it even if it had not been added, as with
    // "Clean". Sorting goes by character code, so "all caps" follows "Zen".
    const Step steps[] = {
        {"add", "Serif", edits({"Legible", "Serif"}, {"Text"})},
        {"remove", "Legible", edits({"Serif"}, {"Legible", "Text"})},
        {"add", "Sans Serif", edits({"Sans Serif"}, {"Legible", "Text"})},
        {"remove", "Serif", edits({"Sans Serif"}, {"Legible", "Serif", "Text"})},
        {"reset", "Serif", edits({"Sans Serif"}, {"Legible", "Text"})},
        {"reset", "Sans Serif", edits({}, {"Legible", "Text"})},
        {"reset", "Legible", edits({}, {"Text"})},
        {"reset", "Text", std::nullopt},
        {"remove", "Clean", edits({}, {"Clean"})},
        {"add", "Clean", edits({"Clean"}, {})},
        {"add", "Clean", edits({"Clean"}, {})},
        {"add", "all caps", edits({"Clean", "all caps"}, {})},
        {"add", "Zen", edits({"Clean", "Zen", "all caps"}, {})},
    };
    // The steps share one store and one file, so an expected value builds on the rows before it
    // and the rows cannot be reordered.
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.op) + " " + step.tag);
        const QString op = QString::fromUtf8(step.op);
        if (op == "add") {
            store->addTag(step.tag, {"Inter"});
        } else if (op == "remove") {
            store->removeTag(step.tag, {"Inter"});
        } else {
            // A reset takes the tag out of both lists, which returns the family to having no
            // opinion on it. When both lists end up empty, the entry itself goes.
            store->resetTag(step.tag, "Inter");
        }
        // What is on disk is what the next operation reads.
        auto reread = TagFile::decode(readFile(url()));
        ASSERT_TRUE(reread);
        EXPECT_EQ(*reread, store->file());
        if (step.expected) {
            EXPECT_EQ(reread->edits.value("Inter"), *step.expected);
        } else {
            EXPECT_FALSE(reread->edits.contains("Inter"));
        }
    }
}

TEST_F(TagStoreTest, RepeatedAddStillSavesAndSortsAHandEditedEntry) {
    writeFile(url(), R"({"version": 1, "vision": {}, "extra": true,
        "edits": {"Inter": {"added": ["Text", "Legible"], "removed": []}}})");
    auto store = open();
    // The tag is already present, so skipping the save as needless would leave the list unsorted
    // and the extra member in the file.
    store->addTag("Text", {"Inter"});
    EXPECT_EQ(store->file().edits.value("Inter"), edits({"Legible", "Text"}, {}));
    EXPECT_FALSE(readFile(url()).contains("extra")) << "unknown members are gone after a save";
}

TEST_F(TagStoreTest, ListFormsTouchEachFamily) {
    auto store = open();
    store->removeTag("Legible", {"A", "B", "a"});
    EXPECT_EQ(store->file().edits.size(), 3) << "names that differ in case are separate entries";
    for (const char* family : {"A", "B", "a"}) {
        EXPECT_EQ(store->file().edits.value(family), edits({}, {"Legible"})) << family;
    }
    // "a" is left out on purpose and must keep its removal, although it differs from "A" only in
    // case.
    store->addTag("Legible", {"A", "B"});
    EXPECT_EQ(store->file().edits.value("A"), edits({"Legible"}, {}));
    EXPECT_EQ(store->file().edits.value("a"), edits({}, {"Legible"}));
}

TEST_F(TagStoreTest, VisionResultsReplacePerFamily) {
    auto store = open();
    store->setVision(vision("h1", "Serif"), "A");
    // The second result replaces the first as a whole; hash, class and tags are not merged.
    store->setVision(vision("h2", "Script", {"Casual"}), "A");
    EXPECT_EQ(store->file().vision.value("A"), vision("h2", "Script", {"Casual"}));

    store->setVisions({{"B", vision("h3", "Serif")}, {"C", vision("h4", "Sans Serif")}});
    // Names one family, so "A" and "C" must come through unchanged.
    store->setVisions({{"B", vision("h5", "Handwritten")}});
    EXPECT_EQ(store->file().vision.size(), 3);
    EXPECT_EQ(store->file().vision.value("A"), vision("h2", "Script", {"Casual"}));
    EXPECT_EQ(store->file().vision.value("B"), vision("h5", "Handwritten"));
    EXPECT_EQ(store->file().vision.value("C"), vision("h4", "Sans Serif"));
}

TEST_F(TagStoreTest, KeepsAnUnknownVersion) {
    // Numbers beyond 32 bits are integers too, and come back unchanged.
    writeFile(url(), R"({"version": 7, "vision": {"A": {"hash": "h", "model": "m", "promptVersion": 5000000000,
        "familyClass": "Serif", "tags": [], "time": "t"}}, "edits": {}})");
    auto store = open();
    EXPECT_FALSE(store->problem());
    EXPECT_EQ(store->file().version, 7);
    EXPECT_EQ(store->file().vision.value("A").promptVersion, 5000000000LL);
    // The edit forces a rewrite, which must carry over the version it read and not put 1 in its
    // place.
    store->addTag("Text", {"A"});
    EXPECT_TRUE(readFile(url()).contains("\"version\": 7"));
    EXPECT_TRUE(readFile(url()).contains("\"promptVersion\": 5000000000"));
}

TEST_F(TagStoreTest, IntegersBeyondTheExactRangeOfADoubleComeBackUnchanged) {
    // 2^53 + 1 and the largest 64-bit integer have no exact double.
    writeFile(url(), R"({"version": 9007199254740993, "vision": {"A": {"hash": "h", "model": "m",
        "promptVersion": 9223372036854775807, "familyClass": "Serif", "tags": [], "time": "t"}}, "edits": {}})");
    auto store = open();
    ASSERT_FALSE(store->problem()) << store->problem()->description().toStdString();
    EXPECT_EQ(store->file().version, 9007199254740993LL);
    EXPECT_EQ(store->file().vision.value("A").promptVersion, 9223372036854775807LL);
    store->addTag("Text", {"A"});
    // The comma is part of the search text, so a number with further digits or a fraction would
    // not match.
    EXPECT_TRUE(readFile(url()).contains("\"version\": 9007199254740993,")) << readFile(url()).toStdString();
    EXPECT_TRUE(readFile(url()).contains("\"promptVersion\": 9223372036854775807,"));

    // A number past the 64-bit range is no integer of ours: the file stays as it is.
    writeFile(url(), R"({"version": 9223372036854775808, "vision": {}, "edits": {}})");
    auto past = open();
    EXPECT_TRUE(past->problem());
}

TEST_F(TagStoreTest, WritesSortedPrettyJSONWithPlainSlashes) {
    auto store = open();
    // Vision tags keep the order they were given in, "Clean" before "Book", unlike the sorted edit
    // lists. The slashes test that neither keys nor values are written with an escaping backslash.
    store->setVision(vision("ab/cd", "Serif", {"Clean", "Book"}), "Zeta/Sans");
    store->addTag("Text", {"Alpha"});
    store->removeTag("Legible", {"Beta"});
    const QByteArray expected = R"({
    "edits": {
        "Alpha": {
            "added": [
                "Text"
            ],
            "removed": [
            ]
        },
        "Beta": {
            "added": [
            ],
            "removed": [
                "Legible"
            ]
        }
    },
    "version": 1,
    "vision": {
        "Zeta/Sans": {
            "familyClass": "Serif",
            "hash": "ab/cd",
            "model": "model-a",
            "promptVersion": 3,
            "tags": [
                "Clean",
                "Book"
            ],
            "time": "2026-01-05T14:30:00Z"
        }
    }
}
)";
    EXPECT_EQ(readFile(url()), expected);

    // Every member is written, also when empty.
    store->resetTag("Text", "Alpha");
    store->resetTag("Legible", "Beta");
    auto empty = TagFile::decode(readFile(url()));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->edits.isEmpty());
}

TEST_F(TagStoreTest, NamesAndTagsCompareCanonically) {
    // Both spell the same word: one with a single character for the accented letter, the other
    // with a plain "e" followed by a combining accent.
    const QString composed = QString::fromUtf8("Caf\u00e9");
    const QString decomposed = QString::fromUtf8("Cafe\u0301");
    auto store = open();
    store->addTag(decomposed, {decomposed});
    // The composed spelling must find what was stored under the decomposed one, for the family and
    // for the tag. Compared by raw characters, this would make a second entry instead of moving
    // the tag from added to removed.
    store->removeTag(composed, {composed});
    EXPECT_EQ(store->file().edits.size(), 1);
    EXPECT_EQ(store->file().edits.value(composed), edits({}, {composed}));
}

TEST_F(TagStoreTest, BackupsFollowTheClock) {
    auto store = open();
    store->addTag("Text", {"A"}); // creates the file: nothing to back up yet
    EXPECT_TRUE(RollingBackup::backups(url(), backups()).isEmpty());

    clock = t0.addSecs(60);
    // Read before the next edit, because a backup holds the file as it was before the change, not
    // the result.
    const QByteArray first = readFile(url());
    store->addTag("Book", {"A"});
    ASSERT_EQ(RollingBackup::backups(url(), backups()).size(), 1);
    EXPECT_EQ(readFile(RollingBackup::backups(url(), backups()).first()), first);

    clock = t0.addSecs(60 + 300);
    store->addTag("Clean", {"A"});
    EXPECT_EQ(RollingBackup::backups(url(), backups()).size(), 1) << "five minutes later: no backup";

    // Exactly 600 seconds after the backup taken at t0 + 60. The edit in between made no backup,
    // so it does not restart the count.
    clock = t0.addSecs(60 + 600);
    store->addTag("Screen", {"A"});
    EXPECT_EQ(RollingBackup::backups(url(), backups()).size(), 2);
}

TEST_F(TagStoreTest, OpeningRestoresFromTheMirror) {
    // Only the mirror has a document, so opening must bring it back to the support folder before
    // loading.
    writeFile(mirror() + "/tags.json", validDocument);
    auto store = open();
    EXPECT_FALSE(store->problem());
    EXPECT_EQ(readFile(url()), validDocument);
    EXPECT_EQ(store->file().edits.value("Inter"), edits({"Text"}, {}));
    EXPECT_EQ(store->file().vision.value("Inter").hash, "h1");
    // The refresh after loading found identical bytes: no stamped copy.
    EXPECT_TRUE(DataMirror::stampedCopies("tags.json", mirror()).isEmpty());
}

TEST_F(TagStoreTest, StampedMirrorCopyOnlyWhenOpening) {
    // Valid but different from tags.json, so the refresh on opening overwrites it and leaves one
    // stamped copy.
    writeFile(mirror() + "/tags.json", R"({"version": 1, "vision": {}, "edits": {}})");
    writeFile(url(), validDocument);
    auto store = open();
    EXPECT_EQ(DataMirror::stampedCopies("tags.json", mirror()).size(), 1);
    EXPECT_EQ(readFile(mirror() + "/tags.json"), validDocument);

    // A stamp taken now would give another name, so an edit that made a stamped copy would raise
    // the count to two.
    clock = t0.addSecs(5);
    store->addTag("Book", {"Inter"});
    EXPECT_EQ(DataMirror::stampedCopies("tags.json", mirror()).size(), 1);
    EXPECT_EQ(readFile(mirror() + "/tags.json"), readFile(url()));

    store.reset();
    // The mirror still holds the version with "Book", so the two differ again and the next opening
    // has a reason to make a second stamped copy.
    writeFile(url(), validDocument); // changed behind the program's back
    clock = t0.addSecs(10);
    store = open();
    EXPECT_EQ(DataMirror::stampedCopies("tags.json", mirror()).size(), 2);
}

TEST_F(TagStoreTest, AFailedWriteReachesTheCaller) {
    const QString locked = home().root() + "/locked";
    QDir().mkpath(locked);
    // The folder can be entered but not written to, so the store cannot create "data" inside it.
    // As with any permission test, this needs a user other than root.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    TagStore store(locked + "/data/tags.json", std::nullopt, std::nullopt);
    EXPECT_THROW(store.addTag("Text", {"A"}), SaveFailure);
    // A failed write says nothing about whether the document can be read, so problem() stays
    // empty.
    EXPECT_FALSE(store.problem());
    EXPECT_FALSE(QFileInfo::exists(locked + "/data"));
}

// On a full disk (writes past nothing fail, as they do there) an edit
// throws, and the file keeps every byte it had.
TEST_F(TagStoreTest, AnEditOnAFullDiskFailsAndKeepsTheFile) {
    TagStore store(url(), std::nullopt, std::nullopt);
    // Done while writing still works, so that there are bytes to lose.
    store.addTag("Text", {"A"});
    const QByteArray before = readFile(url());
    bool failed = false;
    {
        // Confined to its own block, so the checks after it run with the simulated full disk out
        // of the way.
        const testsupport::FullDisk full;
        try {
            store.addTag("Book", {"A"});
        } catch (const SaveFailure&) {
            // Kept in a flag and checked after the block, since a failure message printed inside
            // it could run into the same failing writes.
            failed = true;
        }
    }
    EXPECT_TRUE(failed) << "the edit was reported as saved";
    EXPECT_EQ(readFile(url()), before);
    // A half-written temporary file left beside tags.json would show up in this listing.
    EXPECT_EQ(QDir(home().root() + "/support").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"tags.json"});
}

TEST_F(TagStoreTest, WithoutBackupOrMirrorFolders) {
    TagStore store(url(), std::nullopt, std::nullopt);
    store.addTag("Text", {"A"});
    // The second edit finds a file to replace, the point at which a backup would be made if a
    // folder had been given.
    store.addTag("Book", {"A"});
    EXPECT_EQ(QDir(home().root() + "/support").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"tags.json"});
}

// A tags file is read up to 256 MiB and no further: one of exactly that
// size is read (and here found not to be JSON), one byte more is
// refused before a byte is held, and either stays as it is. The files are
// sparse, so they take no room on disk.
TEST_F(TagStoreTest, ATagsFileIsReadUpToTheLimitAndNoFurther) {
    // 268435456 bytes; the loop tries this size and one byte more.
    constexpr std::int64_t limit = std::int64_t{256} * 1024 * 1024;
    for (const std::int64_t size : {limit, limit + 1}) {
        SCOPED_TRACE(size);
        QDir(home().root() + "/support").removeRecursively();
        writeFile(url(), "");
        ASSERT_TRUE(QFile::resize(url(), size));
        auto store = open();
        ASSERT_TRUE(store->problem());
        const QString description = store->problem()->description();
        const bool refused = description.startsWith("tags.json could not be read (it is larger than Kestova reads)");
        // Both sizes end in a problem, so the reason has to tell them apart: at the limit the file
        // is read and rejected for its content, above it for its size.
        EXPECT_EQ(refused, size > limit) << description.toStdString();
        EXPECT_THROW(store->addTag("Text", {"Inter"}), TagStore::Unreadable);
        // The size alone is compared, which avoids reading 256 MiB back; a save would have left a
        // far smaller file.
        EXPECT_EQ(QFileInfo(url()).size(), size);
        EXPECT_FALSE(QFileInfo::exists(backups()));
    }
}
