/*
 * Fills the index with rows written straight through SQL, for font paths that need not exist, and
 * checks what the library's read queries make of them: family summaries, face and tag lists, word
 * search, path and hash lists, and locally derived classes. A test inserts a family, then its
 * faces, and names a representative where the query depends on one, before it asks the library.
 * Both sides go through the library's own database object, so a row is visible to the next query
 * at once. Several statements use family ids 1, 2 or 3 as literals, which holds as long as a test
 * starts with empty tables and keeps the order of its inserts.
 */
#include "IndexTest.h"
#include "QtPrinters.h"

#include <QStringList>

#include <string_view>

using namespace std::string_view_literals;

namespace {

class LibraryQueriesTest : public IndexTest {
protected:
    // The library is opened after the base set-up and before a test body runs; db() and the row
    // helpers dereference it without a check.
    void SetUp() override {
        IndexTest::SetUp();
        library = open();
    }

    SQLiteDatabase& db() { return library->database(); }

    // A face row; returns its id.
    std::int64_t face(std::int64_t familyID, const char* path, int faceIndex, const char* style, double weight,
                      bool italic = false, double width = 0, const char* postScriptName = "",
                      const char* hash = "h") {
        // Values are bound by position, so a new column needs its place in both lists. Columns not
        // named here, such as added, size, glyph_count and read_status, keep the schema's
        // defaults; tests that depend on them update the row afterwards.
        db().run("INSERT INTO faces(family_id, path, face_index, style, weight, italic, width, postscript_name, hash,"
                 " os2_weight) VALUES(?,?,?,?,?,?,?,?,?,0)",
                 {familyID, path, faceIndex, style, weight, italic, width, postScriptName, hash});
        // The id is that of the latest insert on this connection, so no other insert may come
        // between the two statements.
        return *db().scalarInt("SELECT last_insert_rowid()");
    }

    // Leaves rep_face_id unset, so the family stays out of families() until represent() is called.
    // That call needs a face id, which is why the order is family, face, represent.
    std::int64_t family(const char* name, const char* foundry = "") {
        db().run("INSERT INTO families(name, foundry) VALUES(?,?)", {name, foundry});
        return *db().scalarInt("SELECT last_insert_rowid()");
    }

    // Takes the family first, while the statement binds the face first; the list below swaps them
    // on purpose.
    void represent(std::int64_t familyID, std::int64_t faceID) {
        db().run("UPDATE families SET rep_face_id = ? WHERE id = ?", {faceID, familyID});
    }

    std::unique_ptr<Library> library;
};

// Zeta is inserted before Alpha, so a list in id order would fail here. Beta has a face from the
// start but no representative, which shows that having faces is not enough to be listed.
TEST_F(LibraryQueriesTest, OnlyFamiliesWithARepresentativeAreListedByNameIgnoringCase) {
    const auto zeta = family("zeta");
    const auto alpha = family("Alpha", "Acme");
    const auto beta = family("beta");
    represent(zeta, face(zeta, "/f/z.otf", 0, "Regular", 0));
    represent(alpha, face(alpha, "/f/a.otf", 0, "Regular", 0));
    face(beta, "/f/b.otf", 0, "Regular", 0);

    auto names = [](const std::vector<FamilySummary>& families) {
        QStringList result;
        for (const FamilySummary& f : families) {
            result.append(f.name);
        }
        return result;
    };
    EXPECT_EQ(names(library->families()), (QStringList{"Alpha", "zeta"}));

    // The id that face() returned for beta was dropped, so it is looked up again. Nothing else
    // changes, so beta's appearance in the list comes from the representative alone.
    represent(beta, *db().scalarInt("SELECT id FROM faces WHERE family_id = ?", {beta}));
    EXPECT_EQ(names(library->families()), (QStringList{"Alpha", "beta", "zeta"}));
    // The ids go in as zeta, beta and the families come out by name, so callers cannot match
    // results to ids by position.
    EXPECT_EQ(names(library->familiesWithIDs({zeta, beta})), (QStringList{"beta", "zeta"}));
    EXPECT_TRUE(library->familiesWithIDs({}).empty());
    // Each id list shares one compiled statement per query.
    const std::size_t statements = db().cachedStatementCount();
    // The count was taken after a call with two ids. If the statement text had one placeholder per
    // id, the lists of one and three ids would add two more entries; an unchanged count shows that
    // the text does not depend on the length of the list.
    library->familiesWithIDs({alpha});
    library->familiesWithIDs({alpha, beta, zeta});
    EXPECT_EQ(db().cachedStatementCount(), statements);
}

// Four faces in three files: ks.ttc holds two of them, which gives faceCount 4 and fileCount 3.
// The values differ from face to face, so each expectation tells which face, or which fold over
// the faces, it came from.
TEST_F(LibraryQueriesTest, SummaryFoldsEveryFaceOfTheFamily) {
    const auto id = family("Kestova Sans", "Acme");
    const auto regular = face(id, "/f/ks-regular.otf", 0, "Regular", 0, false, 0, "KS-Regular", "aaa");
    face(id, "/f/ks-italic.otf", 0, "Italic", 0, true, 0, "KS-Italic", "bbb");
    face(id, "/f/ks.ttc", 0, "Bold", 0.4, false, 0, "KS-Bold", "ccc");
    face(id, "/f/ks.ttc", 1, "Condensed Black", 0.62, false, -0.3, "KS-CondBlack", "ccc");
    // The summary's added date is the latest of the faces, 300 from the collection and not the
    // representative's 100. Glyph count and shape ratio go the other way: the collection has 5 and
    // 1.5, but the summary shows the representative's 42 and 1.1.
    db().run("UPDATE faces SET added = 100 WHERE id = ?", {regular});
    db().run("UPDATE faces SET added = 300, glyph_count = 5, shape_ratio = 1.5 WHERE path = '/f/ks.ttc'");
    db().run("UPDATE faces SET glyph_count = 42, shape_ratio = 1.1 WHERE id = ?", {regular});
    represent(id, regular);
    db().exec("INSERT INTO family_tags(family_id, tag, source, state) VALUES(1, 'Sans Serif', 'metadata', 'auto'),"
              " (1, 'Display', 'no such source', 'no such state')");

    const std::vector<FamilySummary> families = library->families();
    ASSERT_EQ(families.size(), 1U);
    const FamilySummary& summary = families.front();
    EXPECT_EQ(summary.foundry, QStringLiteral("Acme"));
    EXPECT_EQ(summary.faceCount, 4);
    EXPECT_EQ(summary.fileCount, 3);
    EXPECT_TRUE(summary.hasItalic);
    EXPECT_EQ(summary.added, 300);
    EXPECT_EQ(summary.repPath, QStringLiteral("/f/ks-regular.otf"));
    EXPECT_EQ(summary.repPostScriptName, QStringLiteral("KS-Regular"));
    EXPECT_EQ(summary.repHash, QStringLiteral("aaa"));
    EXPECT_EQ(summary.glyphCount, 42);
    EXPECT_EQ(summary.shapeRatio, 1.1);
    // Weights 0, 0.4 and 0.62 fall into Regular, Bold and Black. The upright and the italic face
    // both weigh 0 and share one range, so four faces give three. Width -0.3 is Condensed and the
    // width of 0 on the other three is Normal.
    EXPECT_EQ(summary.weightRanges, (TextSet{"Black", "Bold", "Regular"}));
    EXPECT_EQ(summary.widthRanges, (TextSet{"Condensed", "Normal"}));
    EXPECT_EQ(summary.repWeightRange, QStringLiteral("Regular"));
    // Both faces come from the same file, so the face index has to travel with the path: 0 is the
    // Bold and 1 the Black.
    EXPECT_EQ(summary.weightFaces.at("Bold"), (PreviewFace{"/f/ks.ttc", 0, "KS-Bold", "ccc"}));
    EXPECT_EQ(summary.weightFaces.at("Black"), (PreviewFace{"/f/ks.ttc", 1, "KS-CondBlack", "ccc"}));
    // The upright face wins its range over the italic one.
    EXPECT_EQ(summary.weightFaces.at("Regular").path, QStringLiteral("/f/ks-regular.otf"));
    EXPECT_EQ(summary.familyClass, QStringLiteral("Sans Serif"));
    // A row of an unknown source counts as a fact.
    EXPECT_TRUE(summary.tags.contains(QStringLiteral("Display")));
    EXPECT_TRUE(summary.collections.empty());
    EXPECT_EQ(summary.provider, std::nullopt);
}

// Two separate choices are checked for each family: which face stands for the Regular range, and
// which range the representative itself falls in. In "Slanted" the two differ in face: s1 is the
// representative, yet the upright s2 is shown for Regular although its weight of 0.1 is further
// from 0.
TEST_F(LibraryQueriesTest, WeightRangeFacesAndTheRepresentativesRange) {
    const struct {
        const char* name;
        std::vector<std::tuple<const char*, const char*, double, bool>> faces; // path, style, weight, italic
        int representative; // index into faces
        const char* regularFace;
        const char* repRange;
    } cases[] = {
        // Equal scores: the face read first stays.
        {"Equal", {{"/f/e1.otf", "Regular", 0, false}, {"/f/e0.otf", "Regular", 0, false}}, 0, "/f/e1.otf",
         "Regular"},
        // An oblique style name is scored as italic even with the flag off.
        {"Slanted", {{"/f/s1.otf", "Oblique", 0, false}, {"/f/s2.otf", "Book", 0.1, false}}, 0, "/f/s2.otf",
         "Regular"},
        // A Bold representative keeps its own range.
        {"Heavy", {{"/f/h1.otf", "Regular", 0, false}, {"/f/h2.otf", "Bold", 0.45, false},
                   {"/f/h3.otf", "Bold", 0.4, false}}, 1, "/f/h1.otf", "Bold"},
    };
    for (const auto& c : cases) {
        const auto id = family(c.name);
        std::vector<std::int64_t> ids;
        for (const auto& [path, style, weight, italic] : c.faces) {
            ids.push_back(face(id, path, 0, style, weight, italic));
        }
        // ids is filled in the order of c.faces, so the case's index picks the matching row id.
        represent(id, ids[std::size_t(c.representative)]);
        const auto summaries = library->familiesWithIDs({id});
        ASSERT_EQ(summaries.size(), 1U) << c.name;
        EXPECT_EQ(summaries[0].weightFaces.at("Regular").path, QString::fromUtf8(c.regularFace)) << c.name;
        EXPECT_EQ(summaries[0].repWeightRange, QString::fromUtf8(c.repRange)) << c.name;
    }
    // Ids 2 and 3 are "Slanted" and "Heavy", by their place in the table of cases. hasItalic
    // follows the stored flag and not the style name, so an Oblique face with the flag off does
    // not set it, though the same face is scored as italic above.
    const auto slanted = library->familiesWithIDs({2});
    EXPECT_FALSE(slanted[0].hasItalic);
    // Weight 0.4 wins the Bold range over 0.45, even though the heavier face was read first and is
    // the family's representative.
    EXPECT_EQ(library->familiesWithIDs({3})[0].weightFaces.at("Bold").path, QStringLiteral("/f/h3.otf"));
}

// The faces go in as Bold, Italic, Regular, which is also the order of their paths. They come back
// by weight, with upright before italic at the equal weight of 0, so neither id order nor path
// order would pass.
TEST_F(LibraryQueriesTest, FacesAndStoredTagsOfAFamily) {
    const auto id = family("Duo");
    face(id, "/f/d-bold.otf", 0, "Bold", 0.4);
    face(id, "/f/d-italic.otf", 0, "Italic", 0, true);
    face(id, "/f/d-regular.otf", 0, "Regular", 0);
    // Serif is stored twice, once per source, and both rows come back, the removed one included:
    // tags() reports the rows and does not settle them against each other. Unknown words for
    // source and state are read as facts and automatic. The order is by tag, then metadata before
    // qem.
    db().exec("INSERT INTO family_tags(family_id, tag, source, state) VALUES(1, 'Serif', 'qem', 'removed'),"
              " (1, 'Display', 'mystery', 'weird'), (1, 'Serif', 'metadata', 'auto')");

    std::vector<QString> styles;
    for (const FaceDetail& detail : library->faces(id)) {
        styles.push_back(detail.style);
    }
    EXPECT_EQ(styles, (std::vector<QString>{"Regular", "Italic", "Bold"}));
    EXPECT_TRUE(library->faces(id)[1].isItalic);
    EXPECT_EQ(library->tags(id),
              (std::vector<TagDetail>{{"Display", TagSource::facts, TagState::automatic},
                                      {"Serif", TagSource::metadata, TagState::automatic},
                                      {"Serif", TagSource::qem, TagState::removed}}));
}

// A word may match the start of a word in the family name, the foundry or a face's style, and all
// words of the query have to match: "acme demi" finds Avenir Next through its foundry and its Demi
// Bold face.
TEST_F(LibraryQueriesTest, SearchMatchesPrefixesOfEveryWord) {
    const auto avenir = family("Avenir Next", "Acme");
    face(avenir, "/f/a.otf", 0, "Demi Bold", 0.3);
    const auto garamond = family("Garamond Pro");
    face(garamond, "/f/g.otf", 0, "Regular", 0);
    const auto other = family("Next Generation");
    face(other, "/f/n.otf", 0, "Regular", 0);
    // Names whose marks the index does not fold away: the query finds them
    // typed precomposed or decomposed alike.
    const auto viet = family("Việt Sans");
    face(viet, "/f/v.otf", 0, "Regular", 0);
    const auto greek = family("Ἀθήνα");
    face(greek, "/f/gr.otf", 0, "Regular", 0);
    const auto hangul = family("가나 Gothic");
    face(hangul, "/f/h.otf", 0, "Regular", 0);
    // Rows inserted by plain SQL have no search text yet. It has to be built after the faces are
    // in, since their style names are part of it.
    for (const auto id : {avenir, garamond, other, viet, greek, hangul}) {
        library->updateSearchRow(id);
    }
    using Ids = std::set<std::int64_t>;
    // "aven nex" leaves out Next Generation, which has no word starting with "aven", while "nex"
    // finds both. Query syntax has no effect: "name:Avenir" and "Avenir OR Garamond" are read as
    // plain words, and "name" and "OR" match nothing here. Text without a word in it finds no
    // family rather than every family.
    const struct {
        std::string_view text;
        Ids expected;
    } cases[] = {
        {"aven nex", {avenir}},
        {"AVÉN", {avenir}},
        {"nex", {avenir, other}},
        {"Garamond-Pro", {garamond}},
        {"\"Avenir\" \"next", {avenir}},
        {"acme demi", {avenir}},
        {"name:Avenir", {}},
        {"Avenir OR Garamond", {}},
        {"zzz", {}},
        {"   ", {}},
        {"!?-\"", {}},
        {"", {}},
        // A NUL would end the full-text query inside its quotes.
        {"aven\0nex"sv, {avenir}},
        {"Garamond\0"sv, {garamond}},
        {"\0"sv, {}},
        {"Việt", {viet}},
        {"Việt", {viet}},
        {"Ἀθή", {greek}},
        {"Ἀθή", {greek}},
        {"가나", {hangul}},
        {"가나", {hangul}},
    };
    for (const auto& c : cases) {
        // The length is passed along because some cases hold a NUL; without it the conversion
        // would stop there and the rest of the case would go untested.
        EXPECT_EQ(library->search(QString::fromUtf8(c.text.data(), qsizetype(c.text.size()))), c.expected)
            << c.text;
    }
}

// Splits text without touching the index. When adding cases, mind that a hex escape in a literal
// takes in every hex digit after it, so a letter from a to f cannot follow one directly.
TEST_F(LibraryQueriesTest, SearchWordsSplitAtSpacesAndPunctuation) {
    const struct {
        std::string_view text;
        QStringList words;
    } cases[] = {
        {"Futura bold", {"Futura", "bold"}},
        {"  Garamond-Pro, (Italic)  ", {"Garamond", "Pro", "Italic"}},
        {"a+b", {"a+b"}}, // a symbol is part of the word
        {"e\xcc\x81t\xc3\xa9", {"e\xcc\x81t\xc3\xa9"}}, // a combining mark stays with its letter
        {"\xe6\x97\xa5\xe6\x9c\xac\xe3\x80\x80Mincho", {"\xe6\x97\xa5\xe6\x9c\xac", "Mincho"}},
        {"...", {}},
        {"", {}},
        {"Futura\0bold\x01"sv, {"Futura", "bold"}}, // control characters part words as spaces do
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Library::searchWords(QString::fromUtf8(c.text.data(), qsizetype(c.text.size()))), c.words)
            << c.text;
    }
}

// One family with four readable faces in three files and one cloud file, plus a broken file that
// belongs to no family. The lists differ in which of these rows they take in, so one set of rows
// tells them apart.
TEST_F(LibraryQueriesTest, FileAndNameLists) {
    const auto id = family("Mix");
    face(id, "/f/b.otf", 0, "Regular", 0, false, 0, "Mix-Regular", "h1");
    face(id, "/f/a.ttc", 0, "Regular", 0, false, 0, "font123456", "h2");
    face(id, "/f/a.ttc", 1, "Bold", 0.4, false, 0, "Font-Regular", "h2");
    face(id, "/f/c.otf", 0, "Regular", 0, false, 0, "1234", "h3");
    db().exec("INSERT INTO faces(path, face_index, hash, read_status) VALUES('/f/broken.ttf', -1, '', 'unreadable');"
              "INSERT INTO faces(family_id, path, face_index, hash, read_status) VALUES(1, '/f/cloud.otf', 0, '',"
              " 'cloud');"
              "UPDATE faces SET size = 10, modified = 2.5, glyph_count = 7 WHERE path = '/f/b.otf'");

    // The broken row has read_status 'unreadable' and is reported with a message for the user; the
    // cloud row is not a problem and has a list of its own.
    EXPECT_EQ(library->unreadablePaths(),
              (std::vector<LibraryProblem>{{"/f/broken.ttf", "The font engine could not read this file"}}));
    EXPECT_EQ(library->cloudPaths(), (TextSet{"/f/cloud.otf"}));
    // The empty hash comes from the broken and the cloud row, so callers get it as a member of the
    // set. h2 is there once for its two faces.
    EXPECT_EQ(library->hashes(), (TextSet{"", "h1", "h2", "h3"}));
    // "font123456" and "1234" are left out of this set, while "Font-Regular" stays, so beginning
    // with "font" does not by itself exclude a name.
    EXPECT_EQ(library->postScriptNames(), (TextSet{"Font-Regular", "Mix-Regular"}));
    // Two rows carry the empty hash, yet it leads to no path: files that were not read must not
    // pass for copies of each other.
    EXPECT_EQ(library->pathForHash(""), std::nullopt);
    EXPECT_EQ(library->pathForHash("h2"), QStringLiteral("/f/a.ttc"));
    EXPECT_EQ(library->pathForHash("zz"), std::nullopt);
    // a.ttc is listed once for its two faces, the cloud file is included, and the broken file is
    // absent because it has no family.
    EXPECT_EQ(library->familyPaths(),
              (std::map<std::int64_t, QStringList>{{id, {"/f/a.ttc", "/f/b.otf", "/f/c.otf", "/f/cloud.otf"}}}));

    const auto pairs = library->pathsByPostScriptName();
    EXPECT_EQ(pairs.size(), 4U); // readable faces with a name, each listed once per face
    EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::pair<QString, QString>{"Font-Regular", "/f/a.ttc"}),
              pairs.end());

    const auto rows = library->duplicateRows();
    ASSERT_EQ(rows.size(), 4U); // readable faces only
    const auto b = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.path == "/f/b.otf"; });
    ASSERT_NE(b, rows.end());
    EXPECT_EQ(*b, (DuplicateFinder::Row{"/f/b.otf", "h1", "Mix-Regular", "Mix", "Regular", 10, 2.5, 7}));
    // A face that loses its family stays among the duplicate rows, with an empty family name, so
    // copies are still found for files outside any family.
    db().exec("UPDATE faces SET family_id = NULL WHERE path = '/f/c.otf'");
    const auto orphan = library->duplicateRows();
    EXPECT_EQ(std::find_if(orphan.begin(), orphan.end(), [](const auto& r) { return r.path == "/f/c.otf"; })->family,
              QString());
}

// Book has rows from metadata, vision and qem that name three different classes, and the metadata
// one decides. Plain has only a model row, so it has no local class, but it is still a key of the
// map. Neither family has a face or a representative.
TEST_F(LibraryQueriesTest, DerivedClassesUseOnlyNameShapeAndMetadataRows) {
    const auto serif = family("Book");
    const auto none = family("Plain");
    db().exec("INSERT INTO family_tags(family_id, tag, source, state) VALUES"
              " (1, 'Serif', 'metadata', 'auto'), (1, 'Script', 'vision', 'auto'), (1, 'Handwritten', 'qem', 'added'),"
              " (2, 'Sans Serif', 'model', 'auto')");
    EXPECT_EQ(library->localClasses(), (std::map<QString, std::optional<QString>>{
                                             {"Book", QStringLiteral("Serif")}, {"Plain", std::nullopt}}));
    (void)serif;
    (void)none;
}

} // namespace
