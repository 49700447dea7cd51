/*
 * Checks what a rebuild derives from a family's face rows and stores: the representative face, the
 * foundry, the tag rows by source, the place in the classification queue and the search text. The
 * tests insert face rows by SQL, in most cases for font files copied into the library folder, call
 * rebuildFamilies with the family names and read the tables back. Files, rows, tag store entries
 * and the classifier have to be in place before that call. ProvidedClassModel puts a fake
 * classifier in the library's way for the scope of a test; one test runs with the installed
 * classifier instead.
 */
#include "IndexTest.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <mutex>

namespace {

using testsupport::fixture;

// The answer the stand-in classifier gives for every sample it is shown.
std::optional<ClassModel::Reading>& classifierAnswer() {
    // Lives as long as the process, so a value set by one test is still there for the next. No
    // lock guards it: set it before a rebuild, not during one.
    static std::optional<ClassModel::Reading> answer;
    return answer;
}

// The answer is looked up when a batch arrives and not when the model is made, so a test can
// change it between rebuilds while the same model stays provided.
ClassModel fakeClassifier() {
    return ClassModel([](const std::vector<const ClassModel::Input*>& batch) {
        std::optional<ClassModel::Prediction> prediction;
        if (const auto& answer = classifierAnswer()) {
            prediction = ClassModel::Prediction{answer->familyClass, {{answer->familyClass, answer->confidence}}};
        }
        // One entry per input, in the order of the batch. With no answer set, the entries are
        // empty, which means no reading for that sample.
        return std::vector<std::optional<ClassModel::Prediction>>(batch.size(), prediction);
    });
}

// A TrueType collection of the fonts, each with tables of its own.
QByteArray collectionOf(const std::vector<QByteArray>& fonts) {
    // Writes the highest byte first, as font files store numbers: 0x00010000 becomes the bytes 0,
    // 1, 0, 0.
    const auto u32 = [](QByteArray& bytes, qsizetype at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = char(value >> (24 - 8 * i));
        }
    };
    const auto readU16 = [](const QByteArray& bytes, qsizetype at) {
        // QByteArray holds plain char, which may be signed; without the casts a byte of 0x80 or
        // more would become negative and spoil the sum.
        return (unsigned(static_cast<unsigned char>(bytes[at])) << 8) | static_cast<unsigned char>(bytes[at + 1]);
    };
    const auto readU32 = [&](const QByteArray& bytes, qsizetype at) {
        return (std::uint32_t(readU16(bytes, at)) << 16) | readU16(bytes, at + 2);
    };
    // The header is 12 bytes, for tag, version and font count, followed by a 4-byte offset for
    // each font. Six fonts make 36 bytes.
    QByteArray out(12 + 4 * qsizetype(fonts.size()), '\0');
    out.replace(0, 4, "ttcf");
    u32(out, 4, 0x00010000);
    u32(out, 8, std::uint32_t(fonts.size()));
    for (std::size_t f = 0; f < fonts.size(); ++f) {
        // Font tables are expected at multiples of 4, so each font has to start on one. The
        // padding comes before base is taken, or the stored offset would point into it.
        while (out.size() % 4 != 0) {
            out.append('\0');
        }
        const auto base = std::uint32_t(out.size());
        u32(out, 12 + 4 * qsizetype(f), base);
        QByteArray font = fonts[f];
        // A font's table count is at byte 4, and its table records follow from byte 12, 16 bytes
        // each, with the table's offset at byte 8 of the record.
        const unsigned tables = readU16(font, 4);
        for (unsigned t = 0; t < tables; ++t) {
            const qsizetype record = 12 + 16 * qsizetype(t);
            // Offsets in a collection count from the start of the whole file, not of the font. A
            // font placed at 36 with a table at 300 has to say 336, or a reader would take the
            // bytes of something else.
            u32(font, record + 8, readU32(font, record + 8) + base);
        }
        out.append(font);
    }
    return out;
}

class LibraryRebuildTest : public LibraryFolderTest {
protected:
    // Can be called again for the same name. An ignored insert leaves last_insert_rowid() at an
    // older row, so the id is looked up by name.
    std::int64_t family(const QString& name) {
        db().run("INSERT OR IGNORE INTO families(name) VALUES(?)", {name});
        return *db().scalarInt("SELECT id FROM families WHERE name = ?", {name});
    }

    // The defaults describe an upright Regular of normal width without any declared class, so a
    // case gives only what differs. Cases fill the fields by position: a new field belongs at the
    // end, and a changed order would silently shift their values.
    struct Face {
        QString path;
        int faceIndex = 0;
        QString style = QStringLiteral("Regular");
        double weight = 0;
        bool italic = false;
        double width = 0;
        int os2Class = 0;
        int panoseFamily = 0;
        int panoseSerif = 0;
        bool monospaced = false;
        bool variable = false;
        bool capsOnly = false;
        QString hash = QStringLiteral("hash");
    };

    // Writes the row without opening the file, so the traits are whatever the case says, even
    // where the font at that path says otherwise. The values must follow the order of the columns;
    // traits_read is 1 for these rows.
    std::int64_t addFace(std::int64_t familyID, const Face& f) {
        db().run("INSERT INTO faces(family_id, path, face_index, style, weight, italic, width, os2_class, "
                 "panose_family, panose_serif, monospaced, variable, caps_only, hash, traits_read)"
                 " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,1)",
                 {familyID, f.path, f.faceIndex, f.style, f.weight, f.italic, f.width, f.os2Class, f.panoseFamily,
                  f.panoseSerif, f.monospaced, f.variable, f.capsOnly, f.hash});
        return *db().scalarInt("SELECT last_insert_rowid()");
    }

    void rebuild(const QString& name) { library->rebuildFamilies(TextSet{name}, root); }

    // The inner join means that a family without a representative, or with one whose face row is
    // gone, reads as "(none)". The face index is part of the answer because faces of a collection
    // share a path.
    QString representative(const QString& name) {
        return db()
            .scalarText("SELECT faces.path || '#' || faces.face_index || ' ' || faces.style FROM families"
                        " JOIN faces ON faces.id = families.rep_face_id WHERE families.name = ?",
                        {name})
            .value_or(QStringLiteral("(none)"));
    }

    QString foundry(const QString& name) {
        return db().scalarText("SELECT foundry FROM families WHERE name = ?", {name}).value_or("(none)");
    }

    // "tag source state" (and the confidence when there is one) of every row.
    std::vector<QString> tagRows(const QString& name) {
        // Joining text with a NULL confidence gives NULL, which COALESCE turns into nothing:
        // "Serif name auto", but "Handwritten model auto 0.9". Expected lists have to be in the
        // order of tag, then source.
        return texts(db(),
                     "SELECT tag || ' ' || source || ' ' || state || COALESCE(' ' || confidence, '') FROM family_tags"
                     " WHERE family_id = (SELECT id FROM families WHERE name = ?) ORDER BY tag, source",
                     {name});
    }

    QString queueState(const QString& name) {
        return db()
            .scalarText("SELECT state FROM classify_queue WHERE family_id = (SELECT id FROM families WHERE name = ?)",
                        {name})
            .value_or(QStringLiteral("(none)"));
    }

    // A copy of a fixture font at a path inside the library folder.
    QString place(const QString& fixtureName, const QString& relative) {
        // QFile::copy does not replace a file that exists, so each call in a test needs a relative
        // path of its own.
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile::copy(fixture(fixtureName), path);
        return path;
    }
};

// The paths here lead to no files: the choice rests on the rows alone.
TEST_F(LibraryRebuildTest, RepresentativeIsTheUprightRegularOrTheNearestToIt) {
    // Upright counts before weight: in "Oblique" the Medium at 0.23 beats the slanted face at 0.
    // Between two italics the weight decides, 0 over 0.4. Width counts by its distance from
    // normal, so -0.2 beats 0.4. In "Copies" and "Collection" the expected face is inserted
    // second, so taking the first row would fail.
    const struct {
        const char* name;
        std::vector<Face> faces;
        const char* expected;
    } cases[] = {
        {"Four",
         {{"/f/4-bi.otf", 0, "Bold Italic", 0.4, true}, {"/f/4-b.otf", 0, "Bold", 0.4},
          {"/f/4-i.otf", 0, "Italic", 0, true}, {"/f/4-r.otf", 0, "Regular", 0}},
         "/f/4-r.otf#0 Regular"},
        {"Slanted", {{"/f/s-bi.otf", 0, "Bold Italic", 0.4, true}, {"/f/s-i.otf", 0, "Italic", 0, true}},
         "/f/s-i.otf#0 Italic"},
        // An oblique style name counts as italic even with the flag off.
        {"Oblique", {{"/f/o-o.otf", 0, "Oblique", 0}, {"/f/o-m.otf", 0, "Medium", 0.23}}, "/f/o-m.otf#0 Medium"},
        {"Wide", {{"/f/w-x.otf", 0, "Expanded", 0, false, 0.4}, {"/f/w-c.otf", 0, "Condensed", 0, false, -0.2}},
         "/f/w-c.otf#0 Condensed"},
        // Equal scores: the smaller path, then the lower face index.
        {"Copies", {{"/f/c-b.otf", 0, "Regular", 0}, {"/f/c-a.otf", 0, "Regular", 0}}, "/f/c-a.otf#0 Regular"},
        {"Collection", {{"/f/k.ttc", 2, "Regular", 0}, {"/f/k.ttc", 1, "Regular", 0}}, "/f/k.ttc#1 Regular"},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const auto id = family(name);
        for (const Face& face : c.faces) {
            addFace(id, face);
        }
        // Runs after the last face of the case is in, since the choice is made over the family's
        // whole set of faces.
        rebuild(name);
        EXPECT_EQ(representative(name), QString::fromUtf8(c.expected)) << c.name;
    }
}

TEST_F(LibraryRebuildTest, FoundryComesFromTheFirstLevelFolderOrTheFontsOwnWords) {
    place("basic-regular.ttf", "Acme/Kept/kept.ttf"); // makes Acme a known foundry folder
    // An e followed by a combining accent, as a folder name may be stored; the expected foundry
    // has the single composed letter, so both spellings give one foundry.
    const QString decomposed = QStringLiteral("Fe\u0301lix Type");
    // Each face votes with the first folder below the library folder. "Majority" has two votes for
    // Gamma against one for Beta. "Tie" has one each, and Delta wins by name although Zulu was
    // added first. "Independent Designers" is not taken as a foundry, so that family falls back to
    // the font's own words.
    const struct {
        const char* name;
        QStringList places; // relative paths of the family's faces
        QString expected;
    } cases[] = {
        {"One Folder", {"Acme/One/a.ttf", "Acme/One/b.ttf"}, "Acme"},
        {"Normalised", {decomposed + "/Fam/a.ttf"}, QStringLiteral("F\u00e9lix Type")},
        {"Majority", {"Beta/M/a.ttf", "Gamma/M/a.ttf", "Gamma/M/b.ttf"}, "Gamma"},
        {"Tie", {"Zulu/T/a.ttf", "Delta/T/a.ttf"}, "Delta"},
        // Loose in the library folder: the font's manufacturer names it.
        {"Loose", {"loose.ttf"}, "Kestova Test Foundry"},
        {"Independent", {"Independent Designers/I/a.ttf"}, "Kestova Test Foundry"},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const auto id = family(name);
        for (const QString& relative : c.places) {
            // The same font goes to every place, so its manufacturer's name is the same throughout
            // and the differences between the cases come from the folders.
            addFace(id, Face{place("basic-regular.ttf", relative)});
        }
        rebuild(name);
        EXPECT_EQ(foundry(name), c.expected) << c.name;
    }

    // A file outside the library folder (a watched folder) casts no vote.
    const QString watched = home().path(QStringLiteral("Watched/Acme/W/w.ttf"));
    QFile::copy(fixture("basic-regular.ttf"), watched);
    // The watched path has an Acme folder in it, and Acme is a known foundry here, so a vote cast
    // by mistake would show as "Acme".
    const auto outside = family("Outside");
    addFace(outside, Face{watched});
    rebuild("Outside");
    EXPECT_EQ(foundry("Outside"), QStringLiteral("Kestova Test Foundry"));

    // The known folder names guide the guess; a fresh guess of the
    // manufacturer's name now lands on that folder.
    place("basic-regular.ttf", "Kestova Test Foundry/X/x.ttf");
    // The folders are read from the disk: the one just made is found without a rebuild,
    // "Independent Designers" is left out although the cases above created it, and a root that
    // does not exist gives an empty list rather than an error.
    EXPECT_TRUE(Library::foundryFolders(root).contains(QStringLiteral("Kestova Test Foundry")));
    EXPECT_FALSE(Library::foundryFolders(root).contains(QStringLiteral("Independent Designers")));
    EXPECT_TRUE(Library::foundryFolders(home().path("no such folder")).isEmpty());
}

// The first rebuild has to create the queue and search rows, which the two asserts confirm;
// otherwise the zero counts at the end would prove nothing.
TEST_F(LibraryRebuildTest, AFamilyWithoutFacesGoesWithItsRows) {
    const auto id = family("Gone");
    const auto faceID = addFace(id, Face{"/f/gone.otf"});
    rebuild("Gone");
    ASSERT_EQ(queueState("Gone"), QStringLiteral("pending"));
    ASSERT_TRUE(db().scalarInt("SELECT 1 FROM family_search WHERE rowid = ?", {id}));

    // Only the face row is deleted here. The family and its dependent rows remain until the next
    // rebuild finds the family without faces.
    db().run("DELETE FROM faces WHERE id = ?", {faceID});
    rebuild("Gone");
    // The counts run over whole tables, which works because "Gone" is the only family in this
    // test.
    EXPECT_EQ(db().scalarInt("SELECT COUNT(*) FROM families"), 0);
    EXPECT_EQ(db().scalarInt("SELECT COUNT(*) FROM family_search"), 0);
    EXPECT_EQ(db().scalarInt("SELECT COUNT(*) FROM family_tags"), 0);
    EXPECT_EQ(db().scalarInt("SELECT COUNT(*) FROM classify_queue"), 0);

    // Unknown names are skipped.
    EXPECT_NO_THROW(library->rebuildFamilies(TextSet{"Nobody"}, root));
}

// Each case names the complete set of tag rows a rebuild leaves, so a row too many fails as well
// as a missing one.
TEST_F(LibraryRebuildTest, TagRulesWithAClassifier) {
    const ProvidedClassModel provided(fakeClassifier());
    // Each family gets its own copy of a fixture, named after the family.
    const QString plain = QStringLiteral("basic-regular.ttf"); // H reads as sans
    const QString flared = QStringLiteral("shape-serif.ttf");  // H reads as serif
    const QString noH = QStringLiteral("shape-no-h.ttf");      // nothing to measure
    // Every character of the classifier's sample, so the classifier reads it.
    const QString sample = QStringLiteral("sample-boxes.ttf");
    using Reading = ClassModel::Reading;
    // In these cases a face's path first holds a fixture's name; the loop below replaces it with
    // the path of the copy. "Facts" takes its rows from two faces, monospaced and variable from
    // one and caps from the other. A model reading is stored at a confidence of 0.9 but not at
    // 0.85, and "Display" is refused even at 0.99.
    const struct {
        const char* name;
        std::vector<Face> faces;
        std::optional<Reading> model;
        std::vector<QString> rows;
    } cases[] = {
        {"Facts",
         {{noH, 0, "Regular", 0, false, 0, 0x0C00, 0, 0, true, true},
          {noH, 0, "Caps", 0, false, 0, 0, 0, 0, false, false, true}},
         std::nullopt,
         {"All Caps facts auto", "Monospaced facts auto", "Variable facts auto"}},
        // Symbolic: neither a metadata nor a shape row.
        {"Symbols", {{plain, 0, "Regular", 0, false, 0, 0x0C00}}, std::nullopt, {}},
        // Sans from PANOSE, and the shape row whatever it says.
        {"Panose Latin", {{flared, 0, "Regular", 0, false, 0, 0, 2, 11}}, std::nullopt,
         {"Sans Serif metadata auto", "Serif shape auto"}},
        {"No Claims", {{flared}}, std::nullopt, {"Serif shape auto"}},
        // A declared script suppresses the shape row.
        {"Declared Cursive", {{plain, 0, "Regular", 0, false, 0, 0x0A00}}, std::nullopt, {"Script metadata auto"}},
        {"Kestova Slab", {{noH}}, std::nullopt, {"Serif name auto"}},
        {"Sure Pick", {{sample}}, Reading{"Handwritten", 0.9}, {"Handwritten model auto 0.9"}},
        {"Unsure Pick", {{sample}}, Reading{"Handwritten", 0.85}, {}},
        {"Not A Class", {{sample}}, Reading{"Display", 0.99}, {}},
        // A face without the sample's characters is not read at all.
        {"Sure Pick Unread", {{noH}}, Reading{"Handwritten", 0.9}, {}},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        // Has to be set before the rebuild, which is when the classifier is asked. An empty model
        // leaves the family without a model row.
        classifierAnswer() = c.model;
        const auto id = family(name);
        int copy = 0;
        // The face is copied because its path is overwritten, while the cases are const.
        for (Face face : c.faces) {
            // The copies are numbered within the family, such as "Facts0.ttf" and "Facts1.ttf";
            // the shape ratio query after the loop relies on this naming.
            face.path = place(face.path, name + QString::number(copy++) + QStringLiteral(".ttf"));
            addFace(id, face);
        }
        rebuild(name);
        EXPECT_EQ(tagRows(name), c.rows) << c.name;
    }
    // The representative's shape ratio is stored with it.
    EXPECT_NEAR(db().scalarText("SELECT shape_ratio FROM faces WHERE path = ?", {root + "/No Claims0.ttf"})
                    .value_or("0")
                    .toDouble(),
                2.5, 0.1);
}

// Runs the real model on real fonts, so it depends on the installed classifier and on the DejaVu
// fonts of the system.
TEST_F(LibraryRebuildTest, TheShippedClassifierAddsModelRows) {
    // No stand-in: the library loads the classifier that the build installed.
    ASSERT_NE(Library::classModel(), nullptr) << "the build's share/kestova has no classifier";
    // A Latin face among the user's fonts, as on any desktop: the fallback
    // for characters that a face lacks.
    const QString dejavu = QStringLiteral("/usr/share/fonts/truetype/dejavu/");
    // Done before the first rebuild, so that a fallback face is on hand when the Greek and symbol
    // fonts are read. Without it, their empty results would not show that fallback letters are
    // kept out of a reading.
    ASSERT_TRUE(QFile::copy(dejavu + QStringLiteral("DejaVuSans.ttf"), home().userFontsDir() + QStringLiteral("/DejaVuSans.ttf")))
        << "DejaVu Sans is missing: run scripts/install-deps";
    const struct {
        const char* family;
        QString source;
        std::vector<QString> rows;
    } cases[] = {
        {"DejaVu Serif", dejavu + QStringLiteral("DejaVuSerif.ttf"), {QStringLiteral("Serif")}},
        {"DejaVu Sans", dejavu + QStringLiteral("DejaVuSans.ttf"), {QStringLiteral("Sans Serif")}},
        // Faces without the sample's letters would be read in the fallback
        // face: they get no reading at all.
        {"Kestova Fix Greek", fixture(QStringLiteral("sample-greek.ttf")), {}},
        {"Kestova Fix Symbols", fixture(QStringLiteral("sample-symbols.ttf")), {}},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.family);
        const QString path = root + QStringLiteral("/") + name + QStringLiteral(".ttf");
        ASSERT_TRUE(QFile::copy(c.source, path)) << c.source.toStdString() << " is missing: run scripts/install-deps";
        addFace(family(name), Face{path});
        rebuild(name);
        // Compares the tag and leaves out the confidence, which with a real model is not a fixed
        // number.
        EXPECT_EQ(texts(db(),
                        "SELECT tag FROM family_tags WHERE source = 'model'"
                        " AND family_id = (SELECT id FROM families WHERE name = ?)",
                        {name}),
                  c.rows)
            << c.family;
    }
}

// Guards the link between a family and its reading when samples are measured in parallel and out
// of turn: a reading that slipped to a neighbour would give that family the other kind's class.
TEST_F(LibraryRebuildTest, ManyFamiliesAreClassifiedInChunksEachWithItsOwnReading) {
    // Two kinds of face whose samples differ in ink; a few families' files
    // are padded past 4 MB, which has them measured out of turn, before the
    // others.
    const QString dejavu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const QString boxes = fixture(QStringLiteral("sample-boxes.ttf"));
    ASSERT_TRUE(QFile::exists(dejavu)) << "DejaVu Sans is missing: run scripts/install-deps";
    ASSERT_GT(QFileInfo(dejavu).size(), QFileInfo(boxes).size());
    // Pixels are four bytes, and the first of them is enough to measure black on white: a white
    // pixel adds 0 and a black one 255. The sum only has to tell the two fonts apart.
    const auto ink = [](const ClassModel::Input& input) {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < input.bgra.size(); i += 4) {
            sum += 255 - input.bgra[i];
        }
        return sum;
    };
    // The stand-in reads "Serif" above an amount of ink, "Sans Serif" below,
    // and notes the size of every batch it is given.
    std::mutex lock;
    std::vector<std::size_t> batches;
    std::vector<std::int64_t> seen;
    // Below any amount of ink, so the first rebuild reads "Serif" for both samples; what counts
    // there are the amounts it records.
    std::int64_t threshold = -1;
    const ProvidedClassModel provided(ClassModel([&](const std::vector<const ClassModel::Input*>& batch) {
        // The classifier may be called from several threads at once, and both vectors grow here.
        // The test body reads them without the lock, which is fine once rebuildFamilies has
        // returned.
        const std::lock_guard guard(lock);
        batches.push_back(batch.size());
        std::vector<std::optional<ClassModel::Prediction>> answers;
        for (const ClassModel::Input* input : batch) {
            const std::int64_t amount = ink(*input);
            seen.push_back(amount);
            const QString familyClass = amount > threshold ? QStringLiteral("Serif") : QStringLiteral("Sans Serif");
            answers.push_back(ClassModel::Prediction{familyClass, {{familyClass, 0.99}}});
        }
        return answers;
    }));
    // Every third family is DejaVu: 50 of the 150, against 100 with the boxes font. Neighbours in
    // the list often differ, so a shift by one place would show.
    const auto kindOf = [](int i) { return i % 3 == 0; };
    // Three digits with leading zeros, so that the names sort in the order of their numbers.
    const auto nameOf = [](int i) { return QStringLiteral("Chunked %1").arg(i, 3, 10, QLatin1Char('0')); };
    constexpr int count = 150;
    TextSet names;
    for (int i = 0; i < count; ++i) {
        const QString path = root + "/" + nameOf(i) + ".ttf";
        ASSERT_TRUE(QFile::copy(kindOf(i) ? dejavu : boxes, path));
        // These numbers are all multiples of 3, so the enlarged files are DejaVu copies. By
        // number, 75 and 120 lie in the second group of 64 and 147 in the last group of 22. The
        // added bytes come after the font's tables, so the face draws as before.
        if (i == 75 || i == 120 || i == 147) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.resize(std::int64_t{4} << 20));
        }
        addFace(family(nameOf(i)), Face{path});
        names.insert(nameOf(i));
    }
    // The two kinds' ink, from one family of each.
    library->rebuildFamilies(TextSet{nameOf(0), nameOf(1)}, root);
    // Two families, two samples. seen[0] is taken below as the ink of family 0, the DejaVu kind,
    // so the batch has to keep the order of the families.
    ASSERT_EQ(seen.size(), 2U);
    ASSERT_NE(seen[0], seen[1]);
    // Halfway between the two amounts, rounded down: 1000 and 400 give 700, and even 5 and 4 give
    // 4, which still puts just the larger amount above the threshold. Equal amounts could not be
    // parted, hence the assert before it.
    threshold = (seen[0] + seen[1]) / 2;
    const QString serifKind = seen[0] > threshold ? QStringLiteral("Serif") : QStringLiteral("Sans Serif");
    const QString otherKind = serifKind == QLatin1String("Serif") ? QStringLiteral("Sans Serif") : QStringLiteral("Serif");
    // Drops the batch of the first two families, so that the sizes below are those of the full
    // rebuild alone.
    batches.clear();

    library->rebuildFamilies(names, root);
    // One batch per chunk of 64 families.
    std::sort(batches.begin(), batches.end());
    // 150 families make 64 + 64 + 22. The sizes are sorted first because the order in which the
    // chunks reach the classifier is not part of the check.
    EXPECT_EQ(batches, (std::vector<std::size_t>{22, 64, 64}));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(texts(db(),
                        "SELECT tag FROM family_tags WHERE source = 'model'"
                        " AND family_id = (SELECT id FROM families WHERE name = ?)",
                        {nameOf(i)}),
                  std::vector<QString>{kindOf(i) ? serifKind : otherKind})
            << nameOf(i).toStdString();
    }
}

// Builds the same six faces twice, once inside one shared collection and once as separate files,
// and expects equal results. The separate files are the yardstick, so no ink amount or ratio is
// written into the test.
TEST_F(LibraryRebuildTest, FamiliesSharingALargeCollectionAreMeasuredAsFromTheirOwnFiles) {
    // The stand-in notes the ink of every sample it is shown.
    std::mutex lock;
    std::vector<std::int64_t> seen;
    const ProvidedClassModel provided(ClassModel([&](const std::vector<const ClassModel::Input*>& batch) {
        const std::lock_guard guard(lock);
        for (const ClassModel::Input* input : batch) {
            std::int64_t sum = 0;
            for (std::size_t i = 0; i < input->bgra.size(); i += 4) {
                sum += 255 - input->bgra[i];
            }
            seen.push_back(sum);
        }
        return std::vector<std::optional<ClassModel::Prediction>>(
            batch.size(), ClassModel::Prediction{"Serif", {{"Serif", 0.99}}});
    }));
    // A collection of faces that draw the sample apart, padded past 4 MB
    // (three pieces of 2 MB, read by the threads of its families together),
    // and each family's own file of its face alone.
    const QByteArray boxes = testsupport::readFile(fixture(QStringLiteral("sample-boxes.ttf")));
    const QByteArray dejavu = testsupport::readFile(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    ASSERT_FALSE(dejavu.isEmpty()) << "DejaVu Sans is missing: run scripts/install-deps";
    constexpr int count = 6;
    // Boxes at the even indexes and DejaVu at the odd ones, three of each; the index in this list
    // is also the face index in the collection.
    std::vector<QByteArray> faces;
    for (int i = 0; i < count; ++i) {
        faces.push_back(i % 2 == 0 ? boxes : dejavu);
    }
    QByteArray collection = collectionOf(faces);
    // The padding below needs a positive length, so the collection must be smaller than 5 MB
    // before it. The final size is 5 MB and 3 bytes: two full pieces of 2 MB and a shorter third
    // that does not end on a multiple of 4.
    ASSERT_LT(collection.size(), std::int64_t{5} << 20);
    collection.append(QByteArray((std::int64_t{5} << 20) + 3 - collection.size(), '\0'));
    const QString shared = root + QStringLiteral("/shared/faces.ttc");
    testsupport::writeFile(shared, collection);
    const auto nameOf = [](const QString& kind, int i) { return QStringLiteral("%1 %2").arg(kind).arg(i); };
    TextSet sharing;
    TextSet owning;
    for (int i = 0; i < count; ++i) {
        // Sharing i reads face i of the collection and Owning i a file with that same face alone,
        // so the pairs can be compared by number.
        addFace(family(nameOf("Sharing", i)), Face{shared, i});
        sharing.insert(nameOf("Sharing", i));
        const QString own = root + QStringLiteral("/own/%1.ttf").arg(i);
        testsupport::writeFile(own, faces[std::size_t(i)]);
        addFace(family(nameOf("Owning", i)), Face{own});
        owning.insert(nameOf("Owning", i));
    }
    const auto measured = [&](const TextSet& names) {
        // Starts from an empty list, so a result holds the samples of one rebuild. They are sorted
        // because families may be measured in any order, and the list is returned as a copy, so
        // the second call does not clear the first result.
        seen.clear();
        library->rebuildFamilies(names, root);
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    const std::vector<std::int64_t> own = measured(owning);
    ASSERT_EQ(own.size(), std::size_t(count));
    // With the list sorted, first and last are the smallest and largest amounts. If they were
    // equal, reading the wrong face of the collection would go unnoticed.
    ASSERT_NE(own.front(), own.back()) << "the collection's two faces draw alike";
    EXPECT_EQ(measured(sharing), own);
    for (int i = 0; i < count; ++i) {
        // Equal sorted ink does not show which family got which face. The tag rows and the stored
        // shape ratio are therefore compared pair by pair, the latter by face index, since the six
        // faces share one path.
        EXPECT_EQ(tagRows(nameOf("Sharing", i)), tagRows(nameOf("Owning", i))) << i;
        EXPECT_EQ(db().scalarText("SELECT shape_ratio FROM faces WHERE path = ? AND face_index = ?", {shared, i}),
                  db().scalarText("SELECT shape_ratio FROM faces WHERE path = ?",
                                  {root + QStringLiteral("/own/%1.ttf").arg(i)}))
            << i;
    }
}

// Two families with stored answers: one answer was made from the family's present file, the other
// from a file with a different hash. The font without an H gives no shape row, so the expected
// lists hold only stored answers and user edits.
TEST_F(LibraryRebuildTest, VisionAnswersAndUserEditsAreWrittenBackAfterEveryRebuild) {
    // A classifier without readings, so only the rows under test appear.
    const ProvidedClassModel provided(ClassModel(nullptr));
    const auto id = family("Answered");
    addFace(id, Face{place("shape-no-h.ttf", "a.ttf"), 0, "Regular", 0, false, 0, 0, 0, 0, false, false, false, "h1"});
    const auto stale = family("Stale");
    addFace(stale, Face{place("shape-no-h.ttf", "s.ttf"), 0, "Regular", 0, false, 0, 0, 0, 0, false, false, false, "h2"});
    // The answer is tied to the file by its hash, "h1", the same as in the face row above. Its
    // class "Slab Serif" ends up as the tag "Serif", next to one row for each of the two further
    // tags.
    library->tagStore().setVision({"h1", "model-a", 3, "Slab Serif", {"Elegant", "Body Text"}, "2026-01-01T00:00:00Z"},
                                  "Answered");
    // The hash "old" does not match the "h2" of the family's face, which is what makes this answer
    // out of date.
    library->tagStore().setVision({"old", "model-a", 3, "Script", {"Playful"}, "2026-01-01T00:00:00Z"}, "Stale");
    library->tagStore().addTag("Headline", {"Answered"});
    library->tagStore().removeTag("Serif", {"Answered"});
    // Starting from 'done' means that the 'pending' found at the end must have been set by the
    // rebuild.
    db().run("INSERT INTO classify_queue(family_id, state, time) VALUES(?, 'done', 0)", {stale});

    library->rebuildFamilies(TextSet{"Answered", "Stale"}, root);
    // Serif appears twice: the user's removal is a row of its own and does not delete the vision
    // row. Which of them counts is settled when the summary is made, as checked below.
    EXPECT_EQ(tagRows("Answered"), (std::vector<QString>{"Body Text vision auto", "Elegant vision auto",
                                                        "Headline qem added", "Serif qem removed",
                                                        "Serif vision auto"}));
    EXPECT_EQ(queueState("Answered"), QStringLiteral("done"));
    // Made from another file: no vision rows, and the family is sent again.
    EXPECT_TRUE(tagRows("Stale").empty());
    EXPECT_EQ(queueState("Stale"), QStringLiteral("pending"));

    const auto summary = library->familiesWithIDs({id});
    ASSERT_EQ(summary.size(), 1U);
    EXPECT_FALSE(summary[0].tags.contains(QStringLiteral("Serif"))); // the user removed it
    // "Elegant" comes from the vision answer alone, and updateSearchRow is not called here, so the
    // rebuild itself has to put tags into the search text, after it has written their rows.
    EXPECT_EQ(library->search("elegant"), (std::set<std::int64_t>{id}));
}

} // namespace
