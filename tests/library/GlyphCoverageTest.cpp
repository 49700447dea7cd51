#include "IndexTest.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <set>

using testsupport::fixture;

namespace {

class GlyphCoverageTest : public IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        library = open();
        db().run("INSERT INTO families(id, name) VALUES(1, 'One'), (2, 'Two')");
    }

    SQLiteDatabase& db() { return library->database(); }

    // A face row as the sync writes it, with only the columns coverage reads.
    void addFace(std::optional<std::int64_t> family, const QString& path, std::int64_t faceIndex,
                 const QString& hash, const char* status = "ok") {
        db().run("INSERT INTO faces(family_id, path, face_index, hash, read_status) VALUES(?,?,?,?,?)",
                 {family, path, faceIndex, hash, status});
    }

    // A copy of a fixture in the test's home, so the test may take it away.
    QString copyOf(const QString& name, const QString& relative) {
        const QString path = home().path(relative);
        EXPECT_TRUE(QFile::copy(fixture(name), path));
        return path;
    }

    std::vector<QString> storedKeys() {
        std::vector<QString> keys;
        db().query("SELECT hash || '#' || face_index || '=' || ranges FROM glyph_coverage ORDER BY hash", {},
                   [&](const SQLRow& row) { keys.push_back(row.text(0)); });
        return keys;
    }

    std::unique_ptr<Library> library;
};

TEST_F(GlyphCoverageTest, FillReadsEachContentOnceAndRemovesOrphans) {
    const QString first = copyOf("basic-regular.ttf", "fonts/a/Basic.ttf");
    const QString second = copyOf("basic-regular.ttf", "fonts/b/Basic copy.ttf");
    addFace(1, first, 0, "basic");
    addFace(2, second, 0, "basic");             // same bytes elsewhere: one row, one read
    addFace(1, home().path("fonts/a/NoHash.ttf"), 0, ""); // no hash: never read
    addFace(1, copyOf("glyph-names.ttf", "fonts/c/Names.ttf"), 0, "names", "unreadable");
    addFace(1, first, -1, "minus");             // no face of its own
    EXPECT_EQ(library->missingCoverageCount(), 1);
    db().run("INSERT INTO glyph_coverage(hash, face_index, ranges) VALUES('gone', 0, '41')");

    std::vector<QString> messages;
    EXPECT_EQ(library->fillGlyphCoverage([&](const QString& m) { messages.push_back(m); }), 1);
    EXPECT_EQ(messages, std::vector<QString>{"Reading the characters of 1 fonts"});
    EXPECT_EQ(storedKeys(), std::vector<QString>{"basic#0=20,41-42,48,61-62"});
    EXPECT_EQ(library->missingCoverageCount(), 0);

    // Nothing left to read: no progress, but orphans still go.
    db().run("INSERT INTO glyph_coverage(hash, face_index, ranges) VALUES('gone', 3, '41')");
    messages.clear();
    EXPECT_EQ(library->fillGlyphCoverage([&](const QString& m) { messages.push_back(m); }), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(storedKeys(), std::vector<QString>{"basic#0=20,41-42,48,61-62"});

    // The last face with a hash goes: so does its coverage.
    db().run("DELETE FROM faces WHERE hash = 'basic'");
    library->fillGlyphCoverage();
    EXPECT_TRUE(storedKeys().empty());
}

TEST_F(GlyphCoverageTest, AFaceThatCannotBeOpenedIsReadAgainLater) {
    const QString folder = home().path("fonts/Locked");
    QDir().mkpath(folder);
    const QString path = copyOf("glyph-names.ttf", "fonts/Locked/Names.ttf");
    addFace(1, path, 0, "names");

    QFile::setPermissions(folder, QFileDevice::WriteOwner); // briefly unreadable
    EXPECT_EQ(library->fillGlyphCoverage(), 1);
    EXPECT_TRUE(storedKeys().empty()) << "no empty coverage may be stored for good";
    EXPECT_EQ(library->missingCoverageCount(), 1);
    EXPECT_TRUE(library->glyphCoverage({0x416}).empty());

    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(library->fillGlyphCoverage(), 1);
    EXPECT_EQ(storedKeys(), std::vector<QString>{"names#0=20,26,41-42,a0,416,1f600"});
    EXPECT_EQ(library->glyphCoverage({0x416}), std::set<std::int64_t>{1});
}

TEST_F(GlyphCoverageTest, AFamilyIsFoundWhenOneOfItsFacesCoversEveryCharacter) {
    // Family 1: a basic face (A B H a b) and a face with Ж and 😀; family 2:
    // the basic face only; a third family's face is not readable any more.
    const QString basic = copyOf("basic-regular.ttf", "fonts/Basic.ttf");
    addFace(1, basic, 0, "basic");
    addFace(1, copyOf("glyph-names.ttf", "fonts/Names.ttf"), 0, "names");
    addFace(2, copyOf("basic-regular.ttf", "fonts/Two/Basic.ttf"), 0, "basic");
    db().run("INSERT INTO families(id, name) VALUES(3, 'Three')");
    addFace(3, copyOf("glyph-names.ttf", "fonts/Three.ttf"), 0, "names");
    addFace(std::nullopt, copyOf("glyph-names.ttf", "fonts/Loose.ttf"), 0, "names");
    ASSERT_EQ(library->fillGlyphCoverage(), 2);
    db().run("UPDATE faces SET read_status = 'unreadable' WHERE family_id = 3");

    struct Case {
        const char* name;
        std::vector<std::uint32_t> points;
        std::set<std::int64_t> expected;
    };
    const Case cases[] = {
        {"a letter both have", {0x41}, {1, 2}},
        {"one face of the first family has both", {0x41, 0x416}, {1}},
        {"split across two faces is not enough", {0x48, 0x416}, {}},
        {"outside the Basic Multilingual Plane", {0x1F600}, {1}},
        {"nobody has it", {0x4E00}, {}},
        {"no characters", {}, {}},
    };
    for (int round = 0; round < 2; ++round) { // the second round answers from the cache
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(library->glyphCoverage(c.points), c.expected);
        }
    }

    // A stored text that cannot be read counts as empty coverage.
    db().run("INSERT INTO families(id, name) VALUES(4, 'Four')");
    addFace(4, basic, 1, "broken");
    db().run("INSERT INTO glyph_coverage(hash, face_index, ranges) VALUES('broken', 1, '7e-20')");
    EXPECT_EQ(library->glyphCoverage({0x41}), (std::set<std::int64_t>{1, 2}));
}

} // namespace
