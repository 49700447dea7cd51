/*
 * Checks the functions that copy a JSON data file into a hidden folder of the library and bring it
 * back when it is lost. write goes from the data file to the mirror and restore goes the other
 * way; both report a refusal by returning false. The paths, the time and the choice to keep the
 * previous copy are passed in with the calls, so a test plants the two files, makes a call and
 * compares bytes and folder listings.
 */
#include "store/DataMirror.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Appears in stamped names as 2026-01-05-143000, so the expected names can be written out in full.
const QDateTime t0(QDate(2026, 1, 5), QTime(14, 30, 0));

QStringList entries(const QString& folder) {
    // Hidden files are listed too, so a leftover whose name starts with a dot would be noticed.
    // The order is by name, which the comparisons rely on.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

class DataMirrorTest : public testsupport::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        // Only the library is made. The mirror folder inside it is missing until a write or a
        // planted copy creates it.
        QDir().mkpath(library());
    }
    QString data() { return home().root() + "/support/tags.json"; }
    QString library() { return home().root() + "/Fonts"; }
    QString mirror() { return DataMirror::directory(library()); }
    QString copy() { return mirror() + "/tags.json"; }
};

} // namespace

TEST_F(DataMirrorTest, MirrorFolderIsHiddenInTheLibrary) {
    EXPECT_EQ(DataMirror::directory("/home/u/Fonts"), "/home/u/Fonts/.kestova-data");
}

// A missing file and an empty one are different cases, hence optional bytes. The restored flag is
// the expected return value and also chooses which check on the data file follows.
struct RestoreCase {
    const char* name;
    std::optional<QByteArray> data; // nullopt: missing
    std::optional<QByteArray> mirror;
    bool restored;
};

TEST_F(DataMirrorTest, RestoreTable) {
    const QByteArray good = "{\"version\": 1}";
    // A restore needs a data file that is missing or has no bytes, and a copy that parses as an
    // object or an array. A single byte is enough to keep the data file, even when it is not valid
    // JSON.
    const RestoreCase cases[] = {
        {"missing data file, valid object", std::nullopt, good, true},
        {"empty data file, valid object", QByteArray(""), good, true},
        {"data file of one byte, valid object", QByteArray("x"), good, false},
        {"missing data file, valid array", std::nullopt, QByteArray("[1, 2]"), true},
        {"data file not empty though invalid", QByteArray("{oops"), good, false},
        {"data file present and valid", QByteArray("{}"), good, false},
        {"mirror copy missing", std::nullopt, std::nullopt, false},
        {"mirror copy empty", std::nullopt, QByteArray(""), false},
        {"mirror copy invalid", std::nullopt, QByteArray("{\"version\": "), false},
        {"mirror copy a bare string", std::nullopt, QByteArray("\"text\""), false},
        {"mirror copy a bare number", std::nullopt, QByteArray("42"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(home().root() + "/support").removeRecursively();
        QDir(mirror()).removeRecursively();
        if (c.data) {
            writeFile(data(), *c.data);
        }
        if (c.mirror) {
            writeFile(copy(), *c.mirror);
        }
        EXPECT_EQ(DataMirror::restore(data(), mirror()), c.restored);
        if (c.restored) {
            // Rows that expect a restore all supply a mirror copy, so this dereference has a
            // value.
            EXPECT_EQ(readFile(data()), *c.mirror);
        } else if (c.data) {
            EXPECT_EQ(readFile(data()), *c.data);
        } else {
            // A refused restore must not leave an empty data file behind.
            EXPECT_FALSE(QFileInfo::exists(data()));
        }
    }
}

TEST_F(DataMirrorTest, WriteCopiesOnlyValidJSON) {
    writeFile(copy(), "{\"good\": true}");
    // The last entry is valid JSON text but a bare string; only an object or an array may replace
    // the good copy.
    for (const QByteArray& bad : {QByteArray(""), QByteArray("{not json"), QByteArray("\"string\"")}) {
        writeFile(data(), bad);
        EXPECT_FALSE(DataMirror::write(data(), mirror(), true, t0));
        EXPECT_EQ(readFile(copy()), "{\"good\": true}");
    }
    QFile::remove(data());
    EXPECT_FALSE(DataMirror::write(data(), mirror(), true, t0));
    // Keeping the previous copy was asked for each time, yet no stamped file appears: a refused
    // write does not move the old copy aside.
    EXPECT_EQ(entries(mirror()), QStringList{"tags.json"});
}

TEST_F(DataMirrorTest, WriteCreatesTheFolderAndIdenticalBytesTouchNothing) {
    writeFile(data(), "{\"a\": 1}");
    EXPECT_TRUE(DataMirror::write(data(), mirror(), true, t0));
    EXPECT_EQ(readFile(copy()), "{\"a\": 1}");
    EXPECT_EQ(entries(mirror()), QStringList{"tags.json"});

    // Counts as a success although nothing is written. Without the comparison of bytes, this call
    // would leave a second file stamped 143100.
    EXPECT_TRUE(DataMirror::write(data(), mirror(), true, t0.addSecs(60)));
    EXPECT_EQ(entries(mirror()), QStringList{"tags.json"});
}

TEST_F(DataMirrorTest, AMissingLibraryFolderIsNeverCreated) {
    writeFile(data(), "{\"a\": 1}");
    QDir(library()).removeRecursively();
    // A write may create the mirror folder but not the library above it, so creating the whole
    // path at once would break this rule.
    EXPECT_FALSE(DataMirror::write(data(), mirror(), true, t0));
    EXPECT_FALSE(QFileInfo::exists(library()));
    EXPECT_EQ(readFile(data()), "{\"a\": 1}");
}

// The library folder may be shared with others: a link at the mirror folder
// or at a copy is never written through, whatever it names.
TEST_F(DataMirrorTest, LinksInTheMirrorAreNeverWrittenThrough) {
    writeFile(data(), "{\"a\": 1}");
    const QString outside = home().root() + "/outside";
    const struct {
        const char* what;
        const char* link;   // below the library folder
        const char* target; // below the outside folder
        bool keepPrevious;
    } cases[] = {
        {"a link to a file", ".kestova-data/tags.json", "keep.txt", false},
        {"a link to a file, the previous copy kept", ".kestova-data/tags.json", "keep.txt", true},
        {"a dangling link", ".kestova-data/tags.json", "new.json", false},
        {"a dangling link, the previous copy kept", ".kestova-data/tags.json", "new.json", true},
        {"a linked mirror folder", ".kestova-data", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(outside).removeRecursively();
        QDir(mirror()).removeRecursively();
        // Removes a link standing at the mirror path itself, which removeRecursively does not
        // delete. keep.txt is written only afterwards, so this clearing cannot take it away.
        QFile::remove(mirror());
        writeFile(outside + "/keep.txt", "not ours");
        const QString link = library() + "/" + c.link;
        // Makes the folder that will hold the link: the mirror folder in the first four rows, but
        // only the library in the last, where the link takes the mirror's own name.
        QDir().mkpath(QFileInfo(link).path());
        ASSERT_TRUE(QFile::link(outside + "/" + c.target, link));
        EXPECT_FALSE(DataMirror::write(data(), mirror(), c.keepPrevious, t0));
        EXPECT_EQ(QDir(outside).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.txt"});
        EXPECT_EQ(readFile(outside + "/keep.txt"), "not ours");
        // The link must also stay in place, neither replaced by a file nor moved aside, whether or
        // not the previous copy is to be kept.
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
}

TEST_F(DataMirrorTest, KeepPreviousMovesADifferingCopyAside) {
    writeFile(copy(), "{\"old\": 1}");
    writeFile(data(), "{\"new\": 2}");

    // With false the old copy is simply replaced, so its content is gone and no stamped file
    // appears.
    EXPECT_TRUE(DataMirror::write(data(), mirror(), false, t0));
    EXPECT_EQ(entries(mirror()), QStringList{"tags.json"});

    writeFile(data(), "{\"newer\": 3}");
    EXPECT_TRUE(DataMirror::write(data(), mirror(), true, t0));
    // The stamped name sorts first because a hyphen comes before a dot.
    EXPECT_EQ(entries(mirror()), QStringList({"tags-2026-01-05-143000.json", "tags.json"}));
    EXPECT_EQ(readFile(mirror() + "/tags-2026-01-05-143000.json"), "{\"new\": 2}");
    EXPECT_EQ(readFile(copy()), "{\"newer\": 3}");

    // Same second again: the stamped name is replaced, not duplicated.
    writeFile(data(), "{\"newest\": 4}");
    EXPECT_TRUE(DataMirror::write(data(), mirror(), true, t0));
    EXPECT_EQ(entries(mirror()), QStringList({"tags-2026-01-05-143000.json", "tags.json"}));
    // The copy from the previous write now has the stamped name, and the older {"new": 2} is lost.
    EXPECT_EQ(readFile(mirror() + "/tags-2026-01-05-143000.json"), "{\"newer\": 3}");
}

TEST_F(DataMirrorTest, EmptyOrInvalidMirrorCopyIsReplaced) {
    writeFile(data(), "{\"a\": 1}");
    writeFile(copy(), "");
    // Asks to keep the previous copy, but an empty one is not archived, so no stamped file is
    // added.
    EXPECT_TRUE(DataMirror::write(data(), mirror(), true, t0));
    EXPECT_EQ(entries(mirror()), QStringList{"tags.json"});
    EXPECT_EQ(readFile(copy()), "{\"a\": 1}");

    writeFile(copy(), "{broken");
    EXPECT_TRUE(DataMirror::write(data(), mirror(), false, t0));
    EXPECT_EQ(readFile(copy()), "{\"a\": 1}");
}

TEST_F(DataMirrorTest, KeepsFiveStampedCopiesAndNeverPrunesOtherNames) {
    // Near misses of the pattern tags-yyyy-MM-dd-HHmmss.json: no date, no time, a time without
    // seconds, another base name and another extension. Some carry earlier dates than the stamped
    // copies, so a loose match would prune them first.
    const QStringList others{"tags-old.json", "tags-2026-01-01.json", "tags-2026-01-01-1200.json",
                             "collections-2020-01-01-000000.json", "tags-2020-01-01-000000.txt"};
    for (const QString& name : others) {
        writeFile(mirror() + "/" + name, "{}");
    }
    QStringList stamped;
    // Stamps from ten to six days before t0, oldest first, which is also the order stampedCopies
    // returns.
    for (int i = 0; i < 5; ++i) {
        const QString name = "tags-" + t0.addDays(-10 + i).toString("yyyy-MM-dd-HHmmss") + ".json";
        writeFile(mirror() + "/" + name, "{}");
        stamped.append(mirror() + "/" + name);
    }
    EXPECT_EQ(DataMirror::stampedCopies("tags.json", mirror()), stamped);

    writeFile(copy(), "{\"old\": 1}");
    writeFile(data(), "{\"new\": 2}");
    EXPECT_TRUE(DataMirror::write(data(), mirror(), true, t0));

    // The write adds a sixth copy, so the oldest is removed and the new one comes last.
    QStringList expected = stamped.mid(1);
    expected.append(mirror() + "/tags-2026-01-05-143000.json");
    EXPECT_EQ(DataMirror::stampedCopies("tags.json", mirror()), expected);
    for (const QString& name : others) {
        EXPECT_TRUE(QFileInfo::exists(mirror() + "/" + name)) << name.toStdString();
    }
}

TEST_F(DataMirrorTest, ArchiveFailureLeavesTheOldCopy) {
    writeFile(copy(), "{\"old\": 1}");
    writeFile(data(), "{\"new\": 2}");
    // A folder without write permission stops the old copy from being renamed. The write must then
    // give up, since going on would overwrite the copy it was asked to keep.
    QFile::setPermissions(mirror(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(DataMirror::write(data(), mirror(), true, t0));
    QFile::setPermissions(mirror(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readFile(copy()), "{\"old\": 1}");
    EXPECT_EQ(entries(mirror()), QStringList{"tags.json"});
}
