/*
 * Runs the font reader over fixture fonts copied into a private home and compares the records it
 * gives with known values. A test places a fixture under a chosen folder and file name, because
 * both can end up as family or style, then reads it and checks the file's hash, its face list and
 * the traits of its faces. Later tests count how often fonts are opened, open single faces, and
 * read the same files from several threads. Where a test counts opens or compares two ways to a
 * name, it first drops the kept face lists, or an earlier read would hide the work.
 */
#include "fonts/FontReader.h"
#include "fonts/FontRepair.h"

#include "QtPrinters.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <set>
#include <thread>

using testsupport::fixture;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The base class gives the test a home of its own, so the files placed here, and the repaired
// copies some of them lead to, stay apart from the user's.
class FontReading : public testsupport::IsolatedTest {
protected:
    // The fixture's own name is lost on the way: the reader sees only the relative path chosen
    // here. That lets a test decide what a fallback to the folder or file name must produce, as
    // "lib/Acme-SemiBold.ttf" does for a font without usable names.
    QString place(const QString& fixtureName, const QString& relative) {
        const QString path = home().path(relative);
        writeFile(path, readFile(fixture(fixtureName)));
        return path;
    }
    FileRecord read(const QString& path) {
        // Only the size comes from the disk. The two times are made up and handed through, and
        // both have an exact binary form (1000.5 and 20.25), so tests can compare them with
        // EXPECT_EQ without rounding.
        const QFileInfo info(path);
        return FontReader::readFile(path, {info.size(), 1000.5, 20.25, false});
    }
};

QString sha256Of(const QString& name) {
    // The fixtures' list maps a file name to an object with its hash. A name missing from the list
    // gives an empty string here rather than an error, so each fixture whose hash is compared
    // needs an entry.
    const QJsonObject fixtures =
        QJsonDocument::fromJson(readFile(fixture("fixtures.json"))).object();
    return fixtures.value(name).toObject().value("sha256").toString();
}

} // namespace

TEST_F(FontReading, RecordOfASingleFace) {
    const QString path = place("basic-regular.ttf", "lib/Basic.ttf");
    const FileRecord record = read(path);
    EXPECT_EQ(record.path, path);
    // The size of the fixture in bytes. It has to change together with the fixture.
    EXPECT_EQ(record.size, 1852);
    EXPECT_EQ(record.modified, 1000.5);
    EXPECT_EQ(record.added, 20.25);
    EXPECT_EQ(record.hash, sha256Of("basic-regular.ttf"));
    EXPECT_FALSE(record.online);
    ASSERT_EQ(record.faces.size(), 1U);
    // Starts from the default values and sets only what this font fills in. Comparing the whole
    // record below therefore also checks that the other fields keep their defaults.
    FaceRecord expected;
    expected.faceIndex = 0;
    expected.family = "Kestova Fix Basic";
    expected.postScriptName = "KestovaFixBasic-Regular";
    expected.style = "Regular";
    expected.glyphCount = 7;
    expected.os2Weight = 400;
    expected.os2Class = 0x0801;
    expected.panoseFamily = 2;
    expected.panoseSerif = 11;
    EXPECT_EQ(record.faces[0], expected);
}

TEST_F(FontReading, FacesOfEveryFormat) {
    // The styles stand in face order, and the weight is checked for the last face alone. An empty
    // list means that the file gives no faces.
    struct Case {
        const char* file;
        std::vector<const char*> styles;
        double lastWeight;
    };
    const Case cases[] = {
        {"collection.ttc", {"Regular", "Bold"}, 0.4},
        {"cff-bold-italic.otf", {"Bold Italic"}, 0.4},
        {"webfont.woff", {"Regular"}, 0},
        {"webfont.woff2", {"Regular"}, 0},
        {"resource.dfont", {"Regular"}, 0},
        {"variable.ttf", {"Light", "Regular", "Bold", "Bold Condensed"}, 0.4},
        {"variable-edge.ttf", {"Regular", "Thin", "Black", "Heavy"}, 0.62},
        // An instance's name read without the spaces around it.
        {"variable-ital.ttf", {"Regular", "Italic", "Bold"}, 0.4},
        {"garbage-empty.ttf", {}, 0},
        {"garbage-truncated.ttf", {}, 0},
        {"garbage-random.otf", {}, 0},
        // Found by the fuzzer: FreeType must not lose memory over it.
        {"fuzz-woff2-broken.woff2", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = place(c.file, QStringLiteral("lib/") + c.file);
        const FileRecord record = read(path);
        // The hash is expected for the garbage files too: it is taken from the bytes of the file,
        // whether or not a font can be made of them.
        EXPECT_EQ(record.hash, sha256Of(c.file));
        // Stops here on a wrong count, since the loop below indexes both lists by the same number.
        ASSERT_EQ(record.faces.size(), c.styles.size());
        for (std::size_t i = 0; i < c.styles.size(); ++i) {
            // Face numbers run through the whole file, counting collection members and named
            // instances alike: the two fonts of collection.ttc are 0 and 1, the four styles of
            // variable.ttf are 0 to 3.
            EXPECT_EQ(record.faces[i].faceIndex, static_cast<int>(i));
            EXPECT_EQ(record.faces[i].style, c.styles[i]);
        }
        // Taking the last element of an empty list is undefined, and the garbage files have no
        // faces.
        if (!record.faces.empty()) {
            EXPECT_NEAR(record.faces.back().weight, c.lastWeight, 1e-9);
        }
    }
}

TEST_F(FontReading, FamilyAndStyleNamesLoseTheSpacesAroundThem) {
    // IDs 1 and 2 are " Kestova Fix Padded " and " Bold"; ID 16 holds only
    // spaces, so the legacy family stands.
    const FileRecord record = read(place("names-padded.ttf", "lib/Padded.ttf"));
    ASSERT_EQ(record.faces.size(), 1U);
    EXPECT_EQ(record.faces[0].family, QStringLiteral("Kestova Fix Padded"));
    EXPECT_EQ(record.faces[0].style, QStringLiteral("Bold"));
}

TEST_F(FontReading, VariableFacesAndTheirWidthAxis) {
    const FileRecord variable = read(place("variable.ttf", "lib/Var.ttf"));
    ASSERT_EQ(variable.faces.size(), 4U);
    // The range belongs to the font's axis and not to one instance, so all four faces carry the
    // same ends, whatever their own width is.
    for (const FaceRecord& face : variable.faces) {
        EXPECT_TRUE(face.isVariable);
        EXPECT_EQ(face.axisWidthLow, -0.2);
        EXPECT_EQ(face.axisWidthHigh, 0.0);
    }
    // The condensed instance sits at the low end of the axis, so its own width equals the range's
    // lower end. It is a computed value and is compared with a tolerance.
    EXPECT_NEAR(variable.faces[3].width, -0.2, 1e-9);
    EXPECT_EQ(variable.faces[3].postScriptName, "KestovaFixVar-BoldCondensed");

    // A width axis with equal ends gives no range.
    const FileRecord edge = read(place("variable-edge.ttf", "lib/Edge.ttf"));
    ASSERT_FALSE(edge.faces.empty());
    EXPECT_TRUE(edge.faces[0].isVariable);
    EXPECT_FALSE(edge.faces[0].axisWidthLow);
    EXPECT_FALSE(edge.faces[0].axisWidthHigh);

    // A font without axes can still be condensed: it gets the same width of -0.2 as the instance
    // above, but no range to move in.
    const FileRecord plain = read(place("width-condensed.ttf", "lib/Cond.ttf"));
    ASSERT_EQ(plain.faces.size(), 1U);
    EXPECT_FALSE(plain.faces[0].isVariable);
    EXPECT_FALSE(plain.faces[0].axisWidthLow);
    EXPECT_NEAR(plain.faces[0].width, -0.2, 1e-9);
}

TEST_F(FontReading, OS2FieldsByTableSize) {
    // In an OS/2 table the weight lies at byte 4, the family class at byte 30 and the ten PANOSE
    // bytes start at byte 32. With 33 bytes the first PANOSE byte is the last one present, so the
    // family reads 3, while the serif byte at 33 is outside and reads 0.
    const FileRecord cut = read(place("os2-33-bytes.ttf", "lib/Cut.ttf"));
    ASSERT_EQ(cut.faces.size(), 1U);
    EXPECT_EQ(cut.faces[0].os2Weight, 600);
    EXPECT_EQ(cut.faces[0].os2Class, 0x0A02);
    EXPECT_EQ(cut.faces[0].panoseFamily, 3);
    EXPECT_EQ(cut.faces[0].panoseSerif, 0);

    // Without the table the four fields are zero, but the face itself is still listed.
    const FileRecord none = read(place("no-os2.ttf", "lib/None.ttf"));
    ASSERT_EQ(none.faces.size(), 1U);
    EXPECT_EQ(none.faces[0].os2Weight, 0);
    EXPECT_EQ(none.faces[0].os2Class, 0);
    EXPECT_EQ(none.faces[0].panoseFamily, 0);
    EXPECT_EQ(none.faces[0].panoseSerif, 0);
}

TEST_F(FontReading, FamilyFallsBackToTheFolderName) {
    struct Case {
        const char* file;
        const char* style;
    };
    // In the second and third rows the full name becomes the style, since the family name is of no
    // use and the folder stands in for it.
    const Case cases[] = {
        // Full name "LastResort": the file name is the style.
        {"family-lastresort.ttf", "family-lastresort"},
        {"family-no-letters.ttf", "1234 !! Regular"},
        {"family-copyright.ttf", "Kestova Fix Copyright Family Regular"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const FileRecord record =
            read(place(c.file, QStringLiteral("lib/Cafe\u0301 Folder/") + c.file));
        ASSERT_EQ(record.faces.size(), 1U);
        EXPECT_EQ(record.faces[0].family, QString::fromUtf8("Café Folder"));
        EXPECT_EQ(record.faces[0].style, c.style);
    }
}

TEST_F(FontReading, FilesAreReadThroughTheirRepairedCopy) {
    const FileRecord cff = read(place("cff-truetype-sfnt-version.otf", "lib/Cff.otf"));
    ASSERT_EQ(cff.faces.size(), 1U);
    // Path and hash describe the file that was placed, not the repaired copy the faces came from.
    // Otherwise a record would no longer match its file on disk.
    EXPECT_EQ(cff.hash, sha256Of("cff-truetype-sfnt-version.otf"));
    EXPECT_EQ(cff.path, home().path("lib/Cff.otf"));

    // The names inside are unusable, so they are rebuilt from the file name: the part before the
    // hyphen is the family, and "SemiBold" is split before its second capital into "Semi Bold".
    const FileRecord broken = read(place("broken-names-bare.ttf", "lib/Acme-SemiBold.ttf"));
    ASSERT_EQ(broken.faces.size(), 1U);
    EXPECT_EQ(broken.faces[0].postScriptName, "Acme-SemiBold");
    EXPECT_EQ(broken.faces[0].family, "Acme");
    EXPECT_EQ(broken.faces[0].style, "Semi Bold");
    EXPECT_EQ(broken.hash, sha256Of("broken-names-bare.ttf"));
}

TEST_F(FontReading, UnreadableAndOnlineFiles) {
    const QString locked = place("basic-regular.ttf", "lib/Locked.ttf");
    // Leaves the owner write access only, so opening for reading fails. This holds for an ordinary
    // user; root is not bound by the permission bits.
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    const FileRecord unreadable = read(locked);
    EXPECT_TRUE(unreadable.faces.empty());
    EXPECT_EQ(unreadable.hash, "");

    // Nothing exists at this path. With the online flag set, the record is made from the path and
    // the values handed in: the folder gives the family, the file name the style, and the size
    // stays 3000.
    const QString missing = home().path("Book Family/Book.otf");
    const FileRecord online = FontReader::readFile(missing, {3000, 0, 0, true});
    EXPECT_TRUE(online.online);
    EXPECT_EQ(online.hash, "");
    EXPECT_EQ(online.size, 3000);
    ASSERT_EQ(online.faces.size(), 1U);
    EXPECT_EQ(online.faces[0].family, "Book Family");
    EXPECT_EQ(online.faces[0].style, "Book");
    EXPECT_EQ(online.faces[0].postScriptName, "");
}

TEST_F(FontReading, ACollectionOfTooManyFacesIsReadUpToTheLimit) {
    // 70 kilobytes that list 66000 faces: one variable font under 2200
    // offsets, each face its default and 29 named instances.
    const QString swarm = place("instance-swarm.ttc", "lib/Swarm.ttc");
    const FileRecord record = read(swarm);
    // 2200 offsets times 30 faces are the 66000 listed. The record is cut at the limit, and since
    // numbering starts at 0 the last face kept has the number one below it.
    ASSERT_EQ(record.faces.size(), FontFace::faceLimit);
    EXPECT_EQ(record.faces.back().faceIndex, int(FontFace::faceLimit) - 1);
    EXPECT_EQ(record.faces.back().family, "Kestova Fix Swarm");
    // Cutting the face list does not shorten what is hashed: the hash still covers the whole file.
    EXPECT_EQ(record.hash, sha256Of("instance-swarm.ttc"));
}

// Fonts of thousands of named instances: every instance is read, with the
// names and traits of its own, while FreeType opens each font of the file
// about once; opening each instance anew (it rereads the font's names and
// instances) made such a file take seconds to read and minutes to list.
TEST_F(FontReading, ThousandsOfNamedInstancesAreReadWithoutOpeningEachAnew) {
    struct Case {
        const char* file;
        // Faces of each font of the file: its default, then its instances.
        std::vector<std::pair<QString, int>> fonts;
        // The PostScript names of the file's instances start so, when the
        // font names them.
        std::vector<QString> prefixes;
    };
    // The counts include the default face, so 5001 stands for 5000 instances, and the collection
    // holds 2001 + 5001 + 2001 = 9003 faces. An empty prefix marks a font whose instances have no
    // PostScript names of their own; there only their presence and difference are checked.
    const Case cases[] = {
        {"thousands-instances.ttf", {{"Kestova Fix Thousands", 5001}}, {QString()}},
        {"thousands-instances.ttc",
         {{"Kestova Fix Thousands A", 2001}, {"Kestova Fix Thousands B", 5001}, {"Kestova Fix Thousands C", 2001}},
         {"KFxThA-", QString(), "KFxThC-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = place(QString::fromLatin1(c.file), QStringLiteral("lib/") + QString::fromLatin1(c.file));
        // A list kept from an earlier read would lower the count of opens, so the measurement
        // starts without any. The counter is per thread, which works because the read runs on this
        // one.
        FontFace::forgetFaceLists();
        const int opensBefore = FontFace::opensOnThisThread();
        const FileRecord record = read(path);
        // The allowance grows with the fonts in the file, not with their instances: 2 opens for
        // the single font and 6 for the collection, against thousands if each instance were opened
        // anew.
        EXPECT_LE(FontFace::opensOnThisThread() - opensBefore, 2 * int(c.fonts.size()));

        // The number of the current font's first face. In the collection it goes 0, 2001, 7002 and
        // ends at 9003, the total checked after the loop.
        std::size_t at = 0;
        std::set<QString> postScriptNames;
        for (std::size_t f = 0; f < c.fonts.size(); ++f) {
            const auto& [family, count] = c.fonts[f];
            ASSERT_LE(at + std::size_t(count), record.faces.size());
            // The first face of each font is its default, which has no instance number in its name
            // and is left out of the set of PostScript names.
            EXPECT_EQ(record.faces[at].style, "Regular");
            EXPECT_EQ(record.faces[at].weight, 0);
            // Runs over the instances alone, one fewer than the faces: with a count of 2001, i
            // goes from 0 to 1999 and reaches the faces at + 1 to at + 2000.
            for (int i = 0; i + 1 < count; ++i) {
                const FaceRecord& face = record.faces[at + std::size_t(i) + 1];
                SCOPED_TRACE(i);
                EXPECT_EQ(face.faceIndex, int(at) + i + 1);
                EXPECT_EQ(face.family, family);
                // The number is padded with zeros to four digits, so instance 7 is "S0007". The
                // prefixed PostScript names below use the same form, such as "KFxThA-0007".
                EXPECT_EQ(face.style, QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0')));
                // Each instance at its own weight: 100 + 8 * (i % 100).
                EXPECT_DOUBLE_EQ(face.weight, FontFace::weightTrait(100 + 8 * (i % 100)));
                EXPECT_TRUE(face.isVariable);
                if (!c.prefixes[f].isEmpty()) {
                    EXPECT_EQ(face.postScriptName, c.prefixes[f] + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')));
                }
                EXPECT_FALSE(face.postScriptName.isEmpty());
                postScriptNames.insert(face.postScriptName);
            }
            at += std::size_t(count);
        }
        EXPECT_EQ(record.faces.size(), at);
        // Every instance named apart, the ones FreeType names too.
        EXPECT_EQ(postScriptNames.size(), at - c.fonts.size());

        // A face of the file opened afterwards, as a preview of one of its
        // styles does: the file's list is kept, each face opens once.
        for (const int faceIndex : {1, 4000, 2, 5000}) {
            // Keeps the index below inside the list if a file has fewer faces. In the collection 1
            // and 2 belong to the first font and 4000 and 5000 to the second, so the order
            // switches between fonts.
            if (std::size_t(faceIndex) >= record.faces.size()) {
                continue;
            }
            const int opens = FontFace::opensOnThisThread();
            // The lists are not forgotten before this, so the open counted below is that of the
            // face alone. If the list were built again, the difference would be more than 1.
            const std::optional<FontFace::Face> face = FontReader::font(path, faceIndex, 12);
            ASSERT_TRUE(face) << faceIndex;
            EXPECT_EQ(face->entry().names.postScriptName, record.faces[std::size_t(faceIndex)].postScriptName);
            EXPECT_EQ(FontFace::opensOnThisThread() - opens, 1) << faceIndex;
        }
    }
}

// Instances that name no PostScript name get the one FreeType makes from
// their style, also two instances at one place, read in turn, and one at
// the default: each its own, never the name of the instance before it.
TEST_F(FontReading, InstancesWithoutPostScriptNamesAtOnePlaceAreNamedEachAfterItsStyle) {
    const QString path = place(QStringLiteral("variable-unnamed.ttf"), QStringLiteral("lib/Unnamed.ttf"));
    const std::vector<QString> expected{"KestovaFixUnnamed-Regular", "KestovaFixUnnamed-Black",
                                        "KestovaFixUnnamed-Heavy", "KestovaFixUnnamed-Light"};
    // Names are gathered twice, once through the reader and once from the face list itself.
    // Forgetting the lists before each makes both work the names out afresh.
    FontFace::forgetFaceLists();
    std::vector<QString> read;
    // The local list named read hides the method of the same name, so the call needs this->.
    for (const FaceRecord& face : this->read(path).faces) {
        read.push_back(face.postScriptName);
    }
    EXPECT_EQ(read, expected);
    FontFace::forgetFaceLists();
    std::vector<QString> listed;
    for (const FontFace::Entry& entry : FontFace::faceList(path)) {
        listed.push_back(entry.names.postScriptName);
    }
    EXPECT_EQ(listed, expected);
}

// Names kept only in a legacy East Asian encoding read as the text they
// are, not as UTF-16 made of their bytes (which gave an unrelated row of
// ideographs) nor left out.
TEST_F(FontReading, NamesInALegacyEastAsianEncodingReadAsTheirText) {
    const std::pair<const char*, const char*> cases[] = {
        {"names-windows-sjis.ttf", "\u30c6\u30b9\u30c8\u660e\u671d"},
        {"names-mac-japanese.ttf", "\u30c6\u30b9\u30c8\u30b4\u30b7\u30c3\u30af"},
    };
    for (const auto& [file, family] : cases) {
        SCOPED_TRACE(file);
        // The folder name would be the fallback if the names could not be used. Calling it
        // "Folder" makes such a failure show as a wrong family.
        const FileRecord record = read(place(QString::fromLatin1(file), QStringLiteral("Folder/") + file));
        ASSERT_EQ(record.faces.size(), 1U);
        EXPECT_EQ(record.faces[0].family, QString::fromUtf8(family));
        EXPECT_EQ(record.faces[0].style, "Regular");
    }
}

// Faces in one folder whose family names show nothing take the folder's
// name as family and their full names as styles; a full name that shows
// nothing or has at most two characters gives way to the file's name, so
// the styles can be told apart and are not blank.
TEST_F(FontReading, FacesOfNamesThatShowNothingTakeTheirFileNamesAsStyles) {
    const struct {
        const char* file;
        const char* relative;
        const char* style;
    } cases[] = {
        {"blank-spaces.ttf", "Blank/Spaces.ttf", "Spaces"},
        {"blank-marks.ttf", "Blank/Marks.ttf", "Marks"},
        {"blank-full-2.ttf", "Blank/Two.ttf", "Two"},
        {"blank-full-3.ttf", "Blank/Three.ttf", "Abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const FileRecord record = read(place(QString::fromLatin1(c.file), QString::fromLatin1(c.relative)));
        ASSERT_EQ(record.faces.size(), 1U);
        EXPECT_EQ(record.faces[0].family, "Blank");
        EXPECT_EQ(record.faces[0].style, c.style);
    }
}

TEST(FontReaderPlaceholder, FamilyFromFolderElseFileName) {
    // The folder is preferred, but it must pass as a name: digits alone, "LastResort", a leading
    // "(c)" and a web address are each turned down, and the file name without its suffix takes
    // over. Only the path is looked at.
    const std::pair<const char*, const char*> cases[] = {
        {"/fonts/Acme Sans/Acme-Bold.otf", "Acme Sans"},
        {"/fonts/1234/Acme-Bold.otf", "Acme-Bold"},
        {"/fonts/LastResort/Acme-Bold.otf", "Acme-Bold"},
        {"/fonts/(c) Acme/Acme-Bold.otf", "Acme-Bold"},
        {"/fonts/www.acme.de/Acme-Bold.otf", "Acme-Bold"},
    };
    for (const auto& [path, family] : cases) {
        const FileRecord record = FontReader::placeholderRecord(path, {10, 1, 2, true});
        ASSERT_EQ(record.faces.size(), 1U);
        EXPECT_EQ(record.faces[0].family, family) << path;
        EXPECT_EQ(record.faces[0].style, "Acme-Bold");
        EXPECT_TRUE(record.online);
        EXPECT_EQ(record.modified, 1);
        EXPECT_EQ(record.added, 2);
    }
}

TEST(FontReaderNames, UsableAndRealFamilyNames) {
    // The pairs mark where each rule ends. "LastResort" is refused in that spelling only, "(c)"
    // only at the start, and ".com" only as an ending, so "acme.community" passes. At least one
    // letter is needed, and it may be outside ASCII.
    const std::pair<const char*, bool> usable[] = {
        {"Acme Sans", true},       {"LastResort", false},   {"lastresort", true},
        {"1234 !!", false},        {"", false},             {"(c) Acme", false},
        {"(C) Acme", false},       {"Acme (c)", true},      {"Acme Copyright", false},
        {"acme.com", false},       {"acme.community", true}, {"http://acme", false},
        {"WWW.acme", false},       {"For use only by Acme", false}, {"Ωmega", true},
    };
    for (const auto& [name, expected] : usable) {
        EXPECT_EQ(FontReader::isUsableName(QString::fromUtf8(name)), expected) << name;
    }
    // Lowercase "font" followed by six or more digits and nothing else is not a real family. Five
    // digits, a capital F or a letter after the digits make it one, and the Arabic-Indic digits in
    // the last row count as digits.
    const std::pair<const char*, bool> real[] = {
        {"font123456", false}, {"font1234567", false}, {"Font123456", true},
        {"font12345", true},   {"font123456a", true},  {"123", false}, {"Acme", true},
        {"font\u0661\u0662\u0663\u0664\u0665\u0666", false},
    };
    for (const auto& [name, expected] : real) {
        EXPECT_EQ(FontReader::isRealFamilyName(QString::fromUtf8(name)), expected) << name;
    }
}

TEST_F(FontReading, CapsOnlyFaces) {
    const std::pair<const char*, bool> cases[] = {
        {"caps-shared-glyphs.ttf", true},      {"caps-no-lowercase.ttf", true},
        {"caps-near-duplicates.ttf", true},    {"caps-three-differ.ttf", false},
        {"caps-first-group-differs.ttf", false}, {"caps-small-caps.ttf", false},
        {"caps-missing-capital.ttf", false},   {"basic-regular.ttf", false},
    };
    for (const auto& [file, capsOnly] : cases) {
        SCOPED_TRACE(file);
        const QString path = place(file, QStringLiteral("lib/") + file);
        const FileRecord record = read(path);
        ASSERT_EQ(record.faces.size(), 1U);
        EXPECT_EQ(record.faces[0].isCapsOnly, capsOnly);
        // The same trait is asked for through the second way in, which looks at one face without
        // making a record. The two answers must agree for each fixture.
        const auto shape = FontReader::shapeTraits(path, 0);
        ASSERT_TRUE(shape);
        EXPECT_EQ(shape->isCapsOnly, capsOnly);
    }
}

TEST_F(FontReading, OpeningOneFace) {
    const QString path = place("variable.ttf", "lib/Var.ttf");
    const auto face = FontReader::font(path, 3, 24);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->size(), 24);
    EXPECT_EQ(face->entry().names.postScriptName, "KestovaFixVar-BoldCondensed");
    // Four faces are numbered 0 to 3, so 4 is the first number past the end. It and -1 give no
    // face instead of the nearest one.
    EXPECT_FALSE(FontReader::font(path, 4, 24));
    EXPECT_FALSE(FontReader::font(path, -1, 24));
    EXPECT_EQ(FontReader::shapeTraits(path, 0), (FontReader::ShapeTraits{false, -0.2, 0.0}));
    EXPECT_FALSE(FontReader::shapeTraits(path, 9));

    // The bytes are those of a font that opens elsewhere in these tests, so it is the folder in
    // the path that makes the reader refuse it.
    const QString synced = place("basic-regular.ttf", "Adobe/CoreSync/plugins/livetype/r/x.ttf");
    EXPECT_FALSE(FontReader::font(synced, 0, 12));
    EXPECT_FALSE(FontReader::shapeTraits(synced, 0));
    // Only the placeholder is written, not the font it stands for. Asking for the font's own path
    // then gives nothing.
    writeFile(CloudState::placeholderPath(home().path("lib/Cloud.ttf")), "placeholder");
    EXPECT_FALSE(FontReader::font(home().path("lib/Cloud.ttf"), 0, 12));
}

TEST_F(FontReading, ReadsInParallel) {
    std::vector<QString> paths;
    for (const char* file : {"basic-regular.ttf", "collection.ttc", "variable.ttf", "webfont.woff2",
                             "cff-truetype-sfnt-version.otf", "broken-names.ttf"}) {
        paths.push_back(place(file, QStringLiteral("lib/") + file));
    }
    // This first pass runs alone and sets what the threads must match. It also means that the
    // files needing a repair already have their copies when the threads start.
    std::vector<FileRecord> expected;
    for (const QString& path : paths) {
        expected.push_back(read(path));
    }
    // Made at full length before any thread starts. Each thread then appends only to its own list
    // and the outer one never moves, so no lock is needed.
    std::vector<std::vector<FileRecord>> results(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        // The number is captured by value, because the loop changes it while earlier threads are
        // running. Paths and results are captured by reference and outlive the threads, which are
        // joined below.
        threads.emplace_back([&, t] {
            for (const QString& path : paths) {
                results[t].push_back(read(path));
            }
        });
    }
    // All threads must end before their results are compared; a thread object destroyed while
    // still joinable would also end the program.
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& result : results) {
        EXPECT_EQ(result, expected);
    }
}
