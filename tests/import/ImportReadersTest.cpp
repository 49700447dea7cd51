// The plan types' sentences, file locations, the property-list and
// keyed-archive readers, the XML tree, the set walker and the text and
// folder readers.

#include "import/KeyedArchive.h"
#include "import/LibraryImport.h"
#include "import/PropertyList.h"

#include "ImportTestSupport.h"
#include "QtPrinters.h"
#include "SpecialFiles.h"

#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace LibraryImport {
// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of FontSet
// and not in the unnamed one below. Without it a failed comparison would print raw bytes. Being
// static, it stays local to this source file.
static void PrintTo(const FontSet& set, std::ostream* out) {
    *out << '{' << set.name.toStdString() << " files:";
    for (const QUrl& file : set.files)
        *out << ' ' << file.toString().toStdString();
    *out << " families: " << set.families.join(u'|').toStdString() << " ps: "
         << set.postScriptNames.join(u'|').toStdString() << '}';
}
} // namespace LibraryImport

namespace {

using namespace LibraryImport;
using importtests::ImportTest;

QUrl file(const QString& path) { return QUrl::fromLocalFile(path); }

// Keeps the expected values short: the parts run in the order files, families, PostScript names,
// and those left out are empty.
FontSet set(const QString& name, QList<QUrl> files = {}, QStringList families = {}, QStringList ps = {}) {
    return FontSet{name, std::move(files), std::move(families), std::move(ps)};
}

// ----- Plan types -----

TEST(ImportTypes, SentencesAndStoredWords) {
    // The sentences are spelled out in full because users read them, so a change of wording has to
    // be made here on purpose.
    const struct {
        Problem problem;
        QString sentence;
    } cases[] = {
        {Problem::unknownFormat(QStringLiteral("notes.txt")),
         "notes.txt is not a file Kestova knows how to read. Choose a Font Book collection, a FontExplorer X backup, "
         "a Suitcase set export or a folder of sets."},
        {Problem::unreadable(QStringLiteral("Sets.xml"), QStringLiteral("it is no longer there")),
         "Sets.xml could not be read (it is no longer there). It was left exactly as it was."},
        {Problem::nothingFound(QStringLiteral("Empty")), "Empty holds no fonts or sets that Kestova could find."},
        {Problem::fontExplorerDatabase(),
         "FontExplorer X keeps its database in a private format. In FontExplorer X, choose File, Local Backup, "
         "Create, then import that backup file here."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.problem.description(), c.sentence);

    // Each word has to survive both directions, so that a source written out as text is read back
    // as the same source.
    const struct {
        Source source;
        const char* word;
    } words[] = {{Source::fontBook, "Font Book"},
                 {Source::fontExplorer, "FontExplorer X"},
                 {Source::suitcase, "Suitcase"},
                 {Source::setFolders, "set folders"}};
    for (const auto& w : words) {
        EXPECT_EQ(toString(w.source), QString::fromUtf8(w.word));
        EXPECT_EQ(sourceFromString(QString::fromUtf8(w.word)), w.source);
    }
    // Reading is exact about case, and an unknown or null text gives no value instead of a default
    // source.
    EXPECT_EQ(sourceFromString(QStringLiteral("font book")), std::nullopt);
    EXPECT_EQ(sourceFromString(QString()), std::nullopt);
}

// ----- File locations -----

TEST(ImportLocations, ColonPathsWithAnInjectedVolumeTest) {
    // Stands in for the question whether a volume is mounted, so the results do not depend on the
    // disks of the machine. Data is the one volume that counts as mounted.
    const auto mounted = [](const QString& name) { return name == u"Data"; };
    // The first part names the volume: the startup volume maps to the root, a mounted one to
    // /Volumes. A slash inside a name becomes a colon, so "A/B.otf" turns into "A:B.otf", and
    // empty parts are dropped. There is no path for an unmounted or empty volume, for a volume
    // with nothing after it, for a text without colons, or for a startup name in another case.
    const struct {
        const char* text;
        std::optional<QString> path;
    } cases[] = {
        {"Macintosh HD:Library:Fonts:A.ttf", QStringLiteral("/Library/Fonts/A.ttf")},
        {"Data:Fonts:A/B.otf", QStringLiteral("/Volumes/Data/Fonts/A:B.otf")},
        {"Data::Fonts::X.otf", QStringLiteral("/Volumes/Data/Fonts/X.otf")},
        {"Offline:Fonts:X.otf", std::nullopt},
        {"Data:", std::nullopt},
        {":Fonts:X.otf", std::nullopt},
        {"Helvetica-Bold", std::nullopt},
        {"macintosh hd:Fonts:X.otf", std::nullopt},
        {"https://example.com:80/a.otf", std::nullopt},
        {"/Library/Fonts/A.ttf", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(posixPath(QString::fromUtf8(c.text), QStringLiteral("Macintosh HD"), mounted), c.path) << c.text;
}

TEST_F(ImportTest, LocationTextsOfEveryForm) {
    const QString homePath = QDir::homePath();
    // The real name of this machine's startup volume, which the colon-separated row below is built
    // from, since a fixed name would not match everywhere.
    const QString startup = startupVolumeName();
    EXPECT_FALSE(startup.isEmpty());
    // Covers the forms in turn: a file URL is percent-decoded, a leading tilde becomes the home
    // folder, and plain and colon-separated paths are taken as files. A web URL and a font name
    // are no locations. None of the files needs to exist.
    const struct {
        QString text;
        std::optional<QUrl> url;
    } cases[] = {
        {QStringLiteral("file:///Users/someone/My%20Font.otf"), file(QStringLiteral("/Users/someone/My Font.otf"))},
        {QStringLiteral("https://example.com/A.otf"), std::nullopt},
        {QStringLiteral("~/Library/Fonts/X.otf"), file(homePath + QStringLiteral("/Library/Fonts/X.otf"))},
        {QStringLiteral("/Users/someone/X.otf"), file(QStringLiteral("/Users/someone/X.otf"))},
        {startup + QStringLiteral(":Fonts:X.otf"), file(QStringLiteral("/Fonts/X.otf"))},
        {QStringLiteral("Helvetica Neue"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileLocation(c.text), c.url) << c.text.toStdString();
}

// ----- Property lists -----

QVariantMap sampleTree() {
    // Holds a value for each branch of the two encodings. The check mark is outside ASCII, 2^40
    // does not fit 32 bits, and the data starts with a NUL, so its length is given. The text of 40
    // characters is past the 14 that fit in a binary marker, so its length is stored separately.
    return QVariantMap{
        {QStringLiteral("name"), QStringLiteral("Work ✓")},
        {QStringLiteral("count"), qint64(-3)},
        {QStringLiteral("big"), qint64(1) << 40},
        {QStringLiteral("on"), true},
        {QStringLiteral("off"), false},
        {QStringLiteral("data"), QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("fonts"), QVariantList{QStringLiteral("/a.otf"), QVariantMap{{"k", QStringLiteral("v")}},
                                               QVariantList{}}},
        {QStringLiteral("long"), QString(40, u'x')},
    };
}

TEST(PropertyListReader, BinaryAndXMLGiveTheSameTree) {
    const QVariantMap tree = sampleTree();
    const std::optional<QVariant> binary = PropertyList::read(plistwriter::Binary::write(tree));
    const std::optional<QVariant> xml = PropertyList::read(plistwriter::xml(tree));
    ASSERT_TRUE(binary);
    ASSERT_TRUE(xml);
    EXPECT_EQ(binary->toMap(), tree);
    EXPECT_EQ(xml->toMap(), tree);
    // The types are checked on their own because comparing variants converts between number types,
    // so equal maps would not reveal a count read as another type.
    EXPECT_EQ(binary->toMap().value("count").typeId(), QMetaType::LongLong);
    EXPECT_EQ(xml->toMap().value("on").typeId(), QMetaType::Bool);

    // Reals and dates, in XML.
    const std::optional<QVariant> values = PropertyList::readXML(
        "<plist><array><real>1.5</real><date>2001-01-01T00:01:00Z</date><integer>0x1F</integer></array></plist>");
    ASSERT_TRUE(values);
    const QVariantList list = values->toList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].toDouble(), 1.5);
    // The date is one minute past the start of 2001, which is 978307200 seconds after 1970, plus
    // 60.
    EXPECT_EQ(list[1].toDateTime().toSecsSinceEpoch(), 978307260);
    EXPECT_EQ(list[2].toLongLong(), 31);
}

TEST(PropertyListReader, RefusesBrokenBinaryLists) {
    const QByteArray good = plistwriter::Binary::write(QVariantList{QStringLiteral("a"), QStringLiteral("b")});
    // Shows that the unpatched list is readable, so every refusal below is due to its patch.
    ASSERT_TRUE(PropertyList::readBinary(good));

    // Overwrites bytes in a copy without changing its length. A negative position counts from the
    // end, which is handy because the trailer is the last 32 bytes: -26 is the offset size, -25
    // the reference size, -24 the object count, -16 the top object and -8 the position of the
    // offset table.
    auto patched = [&](qsizetype at, QByteArray bytes) {
        QByteArray copy = good;
        copy.replace(at < 0 ? copy.size() + at : at, bytes.size(), bytes);
        return copy;
    };
    // Byte 12 follows the header of eight bytes and two strings of two bytes each, and is where
    // the array starts. The long-array row gives it a count of 2^63 - 1, which would overflow if
    // it were multiplied by the reference size before being checked. The list has three objects,
    // so 7 is no valid top object.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"too short", QByteArray("bplist00")},
        {"cut off", good.left(good.size() - 1)},
        {"offset size 0", patched(-26, QByteArray(1, '\0'))},
        {"reference size 9", patched(-25, QByteArray(1, '\x09'))},
        {"object count past the table", patched(-24, plistwriter::Binary::bigEndian(1000000, 8))},
        {"top object past the count", patched(-16, plistwriter::Binary::bigEndian(7, 8))},
        {"offset table past the end", patched(-8, plistwriter::Binary::bigEndian(quint64(good.size()), 8))},
        {"array longer than the file", patched(8 + 2 + 2, QByteArray(1, '\xAF') + QByteArray("\x13\x7f\xff\xff\xff\xff\xff\xff\xff", 9))},
        {"unknown marker", patched(8 + 2 + 2, QByteArray(1, '\xF0'))},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(PropertyList::readBinary(c.bytes)) << c.what;
}

TEST(PropertyListReader, RefusesCyclesAndExplodingSharing) {
    // Object 0 is an array that holds itself.
    QByteArray cycle("bplist00");
    // An array marker with a count of one, followed by a reference to object 0, which is the array
    // itself.
    cycle += QByteArray("\xA1\x00", 2);
    // The offset table has one entry of four bytes, saying that object 0 starts at byte 8, right
    // after the header.
    cycle += QByteArray("\x00\x00\x00\x08", 4);
    // The trailer in order: six bytes of padding, offset size 4, reference size 1, one object, top
    // object 0, and the table at byte 10, after the header and the two bytes of the array.
    cycle += QByteArray(6, '\0') + char(4) + char(1) + plistwriter::Binary::bigEndian(1, 8) +
             plistwriter::Binary::bigEndian(0, 8) + plistwriter::Binary::bigEndian(10, 8);
    EXPECT_FALSE(PropertyList::readBinary(cycle));

    // Forty arrays, each holding the next one twice: 2^40 values once
    // expanded, from a few hundred bytes.
    QByteArray shared("bplist00");
    std::vector<quint32> offsets;
    const int levels = 40;
    // Object i takes three bytes: a marker for an array of two, then object i + 1 twice. The
    // references stay at 40 or below, so one byte is enough for each.
    for (int i = 0; i < levels; ++i) {
        offsets.push_back(quint32(shared.size()));
        shared += char(0xA2);
        shared += char(i + 1);
        shared += char(i + 1);
    }
    offsets.push_back(quint32(shared.size()));
    // Object 40 is the value true and ends the chain. Nothing here refers back to itself, so a
    // check for cycles alone would let the list through.
    shared += char(0x09);
    const quint64 table = quint64(shared.size());
    for (quint32 offset : offsets)
        shared += plistwriter::Binary::bigEndian(offset, 4);
    shared += QByteArray(6, '\0') + char(4) + char(1) + plistwriter::Binary::bigEndian(offsets.size(), 8) +
              plistwriter::Binary::bigEndian(0, 8) + plistwriter::Binary::bigEndian(table, 8);
    EXPECT_FALSE(PropertyList::readBinary(shared));
}

// Every reader of trees goes down to its depth limit and no further: a
// chain of arrays one level deeper than it allows is refused, one of exactly
// its depth is read.
TEST(PropertyListReader, NestingIsReadToTheDepthLimitAndNoFurther) {
    // Starts with one empty array, which is a level already, so the loop adds one wrapper fewer
    // than the number of levels.
    const auto arrays = [](int levels) {
        QVariant tree = QVariantList{};
        for (int i = 1; i < levels; ++i)
            tree = QVariantList{tree};
        return tree;
    };
    const auto elements = [](int levels) {
        return QByteArray("<a>").repeated(levels) + QByteArray("</a>").repeated(levels);
    };
    // A Font Book collection whose member list is a chain of archived arrays.
    const auto archive = [](int levels) {
        // Objects in an archive refer to each other through a flat table, so the property list
        // beneath stays shallow however long the chain is. It is the archive decoder's own depth
        // limit that this reaches.
        plistwriter::Archive a;
        QVariant chain = a.array({});
        for (int i = 1; i < levels; ++i)
            chain = a.array({chain});
        const QVariant top = a.dictionary({{QStringLiteral("NSFontCollectionFontDescriptors"), chain}});
        return plistwriter::Binary::write(a.root({{QStringLiteral("NSFontCollectionDictionary"), top}}));
    };
    // Only the archive error counts as a refusal. The arrays in the chain are no font descriptors,
    // which must not make the read fail.
    const auto readsArchive = [](const QByteArray& bytes) {
        try {
            LibraryImport::FontBookCollection::read(bytes);
            return true;
        } catch (const KeyedArchive::Error&) {
            return false;
        }
    };
    const int limit = PropertyList::maxDepth;
    // The limits are not counted alike: the property-list readers accept one level more than
    // maxDepth, the set-export reader exactly maxDepth. In the archive the dictionary takes one
    // level, so maxDepth arrays are left for the chain.
    const struct {
        const char* reader;
        int deepest; // the most levels read
        std::function<bool(int)> reads;
    } readers[] = {
        {"binary property list", limit + 1,
         [&](int levels) { return bool(PropertyList::readBinary(plistwriter::Binary::write(arrays(levels)))); }},
        {"XML property list", limit + 1,
         [&](int levels) { return bool(PropertyList::readXML(plistwriter::xml(arrays(levels)))); }},
        {"XML set export", limit, [&](int levels) { return bool(LibraryImport::readXMLTree(elements(levels))); }},
        // The dictionary above the chain is one level.
        {"keyed archive", limit, [&](int levels) { return readsArchive(archive(levels)); }},
    };
    for (const auto& r : readers) {
        // Both sides of the limit are tried, so a reader that refuses too early fails just as one
        // that goes too deep.
        EXPECT_TRUE(r.reads(r.deepest)) << r.reader;
        EXPECT_FALSE(r.reads(r.deepest + 1)) << r.reader;
    }
}

TEST(PropertyListReader, XMLThatIsNotAPropertyList) {
    // In turn: a value without a key, a number in words, broken base64, an unknown element,
    // another root, an unclosed element, two top values, and an entity declared in the document.
    // The reader must give up entirely and not return the part it understood.
    const char* cases[] = {
        "<plist><dict><string>no key</string></dict></plist>",
        "<plist><integer>twelve</integer></plist>",
        "<plist><data>!!!</data></plist>",
        "<plist><widget/></plist>",
        "<sets><set name=\"A\"/></sets>",
        "<plist><string>a</string>",
        "<plist><string>a</string><string>b</string></plist>",
        "<!DOCTYPE plist [<!ENTITY x \"boom\">]><plist><string>&x;</string></plist>",
    };
    for (const char* text : cases)
        EXPECT_FALSE(PropertyList::readXML(text)) << text;
    QByteArray deep;
    for (int i = 0; i < PropertyList::maxDepth + 10; ++i)
        deep += "<array>";
    EXPECT_FALSE(PropertyList::readXML("<plist>" + deep + "</plist>"));

    // An array counts as a value, as does each of its elements.
    const auto values = [](qint64 count) {
        // The array itself is one value, so it gets count - 1 elements and the whole document
        // holds exactly count values.
        return "<plist><array>" + QByteArray("<true/>").repeated(qsizetype(count - 1)) + "</array></plist>";
    };
    EXPECT_TRUE(PropertyList::readXML(values(PropertyList::maxObjects)));
    EXPECT_FALSE(PropertyList::readXML(values(PropertyList::maxObjects + 1)));
}

// ----- Keyed archives and Font Book collections -----

TEST(FontBookCollectionReader, ReadsNameMembersAndSmartFlags) {
    // Both encodings run through the same checks, as the result must not depend on how the archive
    // was stored.
    for (const bool binary : {true, false}) {
        const QByteArray bytes = importtests::collection(
            {{QStringLiteral("NSFontCollectionName"), QStringLiteral("Work")}},
            {{QStringLiteral("Basic"), QStringLiteral("Basic-Regular"), QStringLiteral("file:///fonts/Basic.ttf")},
             {QStringLiteral("Only Family"), std::nullopt, std::nullopt},
             {std::nullopt, std::nullopt, QStringLiteral("/fonts/A.otf"), true}},
            binary, {QStringLiteral("a loose string"), qint64(7)});
        const FontBookCollection read = FontBookCollection::read(bytes);
        EXPECT_EQ(read.name, QStringLiteral("Work"));
        EXPECT_FALSE(read.isSmart);
        // The list also holds a loose string and a number, which are passed over: three
        // descriptors remain out of five entries.
        ASSERT_EQ(read.descriptors.size(), 3u) << binary;
        EXPECT_EQ(read.descriptors[0], (FontBookCollection::Descriptor{QStringLiteral("Basic"),
                                                                       QStringLiteral("Basic-Regular"),
                                                                       QUrl(QStringLiteral("file:///fonts/Basic.ttf"))}));
        EXPECT_EQ(read.descriptors[1], (FontBookCollection::Descriptor{QStringLiteral("Only Family"), {}, {}}));
        // A URL stored as a string is no URL.
        EXPECT_EQ(read.descriptors[2], (FontBookCollection::Descriptor{}));
    }

    // The flag counts only as a true boolean, so the number 1 does not make a collection smart. A
    // predicate does so by being present, whatever its value and even when the flag says false.
    const struct {
        const char* what;
        QVariantMap attributes;
        bool smart;
    } flags[] = {
        {"no attributes", {}, false},
        {"flag false", {{"FBIsSmartCollectionKey", false}}, false},
        {"flag true", {{"FBIsSmartCollectionKey", true}}, true},
        {"predicate, flag false", {{"FBIsSmartCollectionKey", false}, {"CTSmartCollectionPredicate", qint64(0)}}, true},
        {"flag as a number", {{"FBIsSmartCollectionKey", qint64(1)}}, false},
    };
    for (const auto& f : flags)
        EXPECT_EQ(FontBookCollection::read(importtests::collection(f.attributes, {})).isSmart, f.smart) << f.what;
}

TEST(FontBookCollectionReader, RefusesWhatIsNotACollection) {
    // Bytes that are no keyed archive at all.
    for (const QByteArray& bytes : {QByteArray("just some text"), QByteArray("\x89PNG\r\n\x1a\n", 8),
                                    plistwriter::Binary::write(QVariantList{QStringLiteral("a")})})
        EXPECT_THROW(FontBookCollection::read(bytes), KeyedArchive::Error);

    // An archive without the collection dictionary, or with something else
    // under its key.
    plistwriter::Archive empty;
    // The inner handler checks the wording and throws again, so that EXPECT_THROW still sees the
    // exception and can check its type. The reader is given bytes and no file name, hence the
    // general name "collection".
    EXPECT_THROW(
        {
            try {
                FontBookCollection::read(plistwriter::Binary::write(empty.root({})));
            } catch (const Problem& problem) {
                EXPECT_EQ(problem, Problem::unreadable(QStringLiteral("collection"),
                                                       QStringLiteral("it is not a Font Book collection")));
                throw;
            }
        },
        Problem);
    plistwriter::Archive array;
    const QVariant list = array.array({});
    // The archive decodes without trouble but has an array where the dictionary belongs. That is a
    // Problem, while an archive that cannot be decoded is a KeyedArchive::Error.
    EXPECT_THROW(FontBookCollection::read(
                     plistwriter::Binary::write(array.root({{QStringLiteral("NSFontCollectionDictionary"), list}}))),
                 Problem);

    // A class outside the allow-list is an error, wherever it is.
    plistwriter::Archive foreign;
    const QVariant gadget = foreign.object(QStringLiteral("NSGadget"), {});
    const QVariant dictionary = foreign.dictionary({{QStringLiteral("NSFontCollectionFontDescriptors"),
                                                     foreign.array({gadget})}});
    // Written as a try block because the message is checked too: it has to name the class that was
    // refused.
    try {
        FontBookCollection::read(
            plistwriter::Binary::write(foreign.root({{QStringLiteral("NSFontCollectionDictionary"), dictionary}})));
        ADD_FAILURE() << "a disallowed class was decoded";
    } catch (const KeyedArchive::Error& error) {
        EXPECT_TRUE(error.description().contains(u"NSGadget"));
    }

    // A font descriptor inside a descriptor's attributes is not allowed.
    plistwriter::Archive nested;
    // The same class is accepted in the list of descriptors, so what is allowed depends on the
    // place in the archive and one list of classes for the whole archive would not do.
    const QVariant inner = nested.object(QStringLiteral("NSFontDescriptor"), {});
    const QVariant outer = nested.object(
        QStringLiteral("NSFontDescriptor"),
        {{QStringLiteral("NSFontDescriptorAttributes"), nested.dictionary({{QStringLiteral("x"), inner}})}});
    const QVariant holder =
        nested.dictionary({{QStringLiteral("NSFontCollectionFontDescriptors"), nested.array({outer})}});
    EXPECT_THROW(FontBookCollection::read(plistwriter::Binary::write(
                     nested.root({{QStringLiteral("NSFontCollectionDictionary"), holder}}))),
                 KeyedArchive::Error);

    // Two arrays that hold each other.
    plistwriter::Archive loop;
    // The loop has to be made in steps, because a reference exists only once its object does: an
    // empty array first, then a second one holding it, and then the first is replaced by an array
    // that holds the second.
    const QVariant first = loop.array({});
    const QVariant second = loop.array({first});
    loop.replace(first, QVariantMap{{QStringLiteral("$class"), loop.classRef(QStringLiteral("NSArray"))},
                                    {QStringLiteral("NS.objects"), QVariantList{second}}});
    const QVariant top = loop.dictionary({{QStringLiteral("NSFontCollectionFontDescriptors"), first}});
    try {
        FontBookCollection::read(
            plistwriter::Binary::write(loop.root({{QStringLiteral("NSFontCollectionDictionary"), top}})));
        ADD_FAILURE() << "a loop was decoded";
    } catch (const KeyedArchive::Error& error) {
        EXPECT_EQ(error.description(), QStringLiteral("its objects refer to themselves"));
    }

    // References past the object table: to an object, and to a class.
    plistwriter::Archive past;
    const QVariant classless = past.plain(QVariantMap{{QStringLiteral("$class"), plistwriter::uid(999)}});
    // The first reference itself points past the table. The second points to a real object whose
    // class lies past it. Both lookups need the same bounds check and give the same message.
    for (const QVariant& reference : {plistwriter::uid(999), classless}) {
        try {
            FontBookCollection::read(
                plistwriter::Binary::write(past.root({{QStringLiteral("NSFontCollectionDictionary"), reference}})));
            ADD_FAILURE() << "a reference past the objects was decoded";
        } catch (const KeyedArchive::Error& error) {
            EXPECT_EQ(error.description(), QStringLiteral("it refers to an object it does not hold"));
        }
    }

    // Forty arrays, each holding the next one twice: a few hundred bytes
    // that would decode to 2^40 values.
    plistwriter::Archive shared;
    QVariant chain = shared.array({});
    for (int i = 0; i < 40; ++i)
        chain = shared.array({chain, chain});
    const QVariant sharedTop = shared.dictionary({{QStringLiteral("NSFontCollectionFontDescriptors"), chain}});
    // Without a limit on the work done, this would run for an impractically long time instead of
    // failing, so the guard is set before decoding starts.
    const testsupport::HangGuard guard("decoding an archive of shared arrays");
    try {
        FontBookCollection::read(
            plistwriter::Binary::write(shared.root({{QStringLiteral("NSFontCollectionDictionary"), sharedTop}})));
        ADD_FAILURE() << "2^40 values were decoded";
    } catch (const KeyedArchive::Error& error) {
        // The message covers depth and count together, so the test does not say which of the two
        // limits stops the decoder.
        EXPECT_EQ(error.description(), QStringLiteral("it nests too deep or holds too many objects"));
    }
}

TEST_F(ImportTest, CollectionFilesOfAFolderInFileManagerOrder) {
    for (const char* name : {"B.collection", "a.library", "C.txt", "10.collection", "9.collection",
                             "Sans.COLLECTION"})
        write(QStringLiteral("FontCollections/") + QString::fromUtf8(name), "x");
    QStringList names;
    for (const QUrl& found : fontBookFiles(url(home().path(QStringLiteral("FontCollections")))))
        names << QFileInfo(found.toLocalFile()).fileName();
    // Numbers inside names compare by value, so 9 comes before 10, and case is ignored, so "a"
    // comes before "B". The extension matches in any case, and C.txt is left out.
    EXPECT_EQ(names, (QStringList{"9.collection", "10.collection", "a.library", "B.collection", "Sans.COLLECTION"}));
    // A folder that does not exist gives an empty list and no error.
    EXPECT_TRUE(fontBookFiles(url(home().path(QStringLiteral("nowhere")))).isEmpty());
}

// ----- Recording members -----

TEST(ImportMembers, TextsAreFilesNamesOrNothing) {
    enum Kind { none, fileKind, postScript, family };
    // A location is a file. A text without spaces of up to 63 characters is a PostScript name, and
    // up to 100 characters a family. One with a space or an accented letter is a family as well.
    // Digits alone, blank text, a line separator or 101 characters give nothing.
    const struct {
        QString text;
        Kind kind;
    } cases[] = {
        {QStringLiteral("Helvetica-Bold"), postScript},
        {QStringLiteral("Helvetica Neue"), family},
        {QStringLiteral("12345"), none},
        {QString(63, u'a'), postScript},
        {QString(64, u'a'), family},
        {QString(100, u'a') , family},
        {QString(101, u'a'), none},
        {QStringLiteral("  Futura  "), postScript},
        {QStringLiteral("Line\u2028Break"), none},
        {QStringLiteral("   "), none},
        {QStringLiteral("/Library/Fonts/A.ttf"), fileKind},
        {QStringLiteral("Mu\u0301nchen Sans"), family},
    };
    for (const auto& c : cases) {
        FontSet set;
        // The return value tells whether anything was recorded, and the three checks after it make
        // sure that nothing went into a second list as well.
        EXPECT_EQ(recordText(c.text, set), c.kind != none) << c.text.toStdString();
        EXPECT_EQ(set.files.size(), c.kind == fileKind ? 1 : 0) << c.text.toStdString();
        EXPECT_EQ(set.postScriptNames, c.kind == postScript ? QStringList{c.text.trimmed()} : QStringList{});
        EXPECT_EQ(set.families, c.kind == family ? QStringList{c.text.trimmed()} : QStringList{});
    }
}

TEST(ImportMembers, DictionaryMembers) {
    // One set collects the results of all the steps below, so later checks also show that earlier
    // entries were kept and that refused ones added nothing.
    FontSet set;
    // A path that is no location lets the family name count.
    EXPECT_TRUE(recordEntry(QVariantMap{{"path", "Fonts/A.otf"}, {"FamilyName", "Avenir"}}, set));
    EXPECT_EQ(set.families, QStringList{"Avenir"});
    // A location wins over names.
    EXPECT_TRUE(recordEntry(QVariantMap{{"file", "/f/A.otf"}, {"psName", "A-Regular"}}, set));
    // The name beside the location is ignored. The check of the PostScript names further down
    // would show "A-Regular" if it had been recorded here.
    EXPECT_EQ(set.files, QList<QUrl>{file("/f/A.otf")});
    // PostScript names are kept untrimmed.
    EXPECT_TRUE(recordEntry(QVariantMap{{"fontName", " B-Bold "}}, set));
    EXPECT_EQ(set.postScriptNames, QStringList{" B-Bold "});
    // A member key holding a list makes a group.
    EXPECT_FALSE(recordEntry(QVariantMap{{"file", QVariantList{"/f/B.otf"}}}, set));
    // A lone text entry is read as a text.
    EXPECT_TRUE(recordEntry(QVariantMap{{"text", "Gill Sans"}}, set));
    // Avenir comes from the first step, so the new family was appended and did not replace it.
    EXPECT_EQ(set.families, (QStringList{"Avenir", "Gill Sans"}));
    // URL values: file URLs only.
    EXPECT_TRUE(recordEntry(QUrl(QStringLiteral("file:///f/C.otf")), set));
    EXPECT_FALSE(recordEntry(QUrl(QStringLiteral("https://example.com/C.otf")), set));
    EXPECT_FALSE(recordEntry(qint64(5), set));
    EXPECT_FALSE(recordEntry(QVariantMap{{"size", qint64(5)}}, set));
}

// ----- The walker -----

TEST(ImportWalker, Trees) {
    // A dictionary with a name and a list under a member key is a set. Sets inside it are joined
    // to its name with " / " and follow it, and a parent with nothing but sets gives no set
    // itself, while one whose members are merely unrecognised gives an empty set. Without a name,
    // a key can name a set only if every element of its list is a location. Names of fonts are not
    // enough, since any list of texts could look like that.
    const struct {
        const char* what;
        QVariant tree;
        std::vector<FontSet> sets;
    } cases[] = {
        {"a list of named sets",
         QVariantList{QVariantMap{{"name", "One"}, {"fonts", QVariantList{"/f/1.otf", "Futura-Bold"}}},
                      QVariantMap{{"Title", "Two"}, {"Fonts", QVariantList{"Gill Sans"}}}},
         {set("One", {file("/f/1.otf")}, {}, {"Futura-Bold"}), set("Two", {}, {"Gill Sans"})}},
        {"a file key with a single text is no set", QVariantMap{{"name", "Lone"}, {"file", "/f/1.otf"}}, {}},
        {"nested sets; an empty parent gives only its children",
         QVariantMap{{"name", "Work"},
                     {"sets", QVariantList{QVariantMap{{"name", "Serif"}, {"fonts", QVariantList{"Times"}}}}}},
         {set("Work / Serif", {}, {}, {"Times"})}},
        {"a parent with members of its own comes first",
         QVariantMap{{"name", "Work"},
                     {"fonts", QVariantList{"Gill Sans", QVariantMap{{"name", "Serif"}, {"fonts", QVariantList{"Times"}}}}}},
         {set("Work", {}, {"Gill Sans"}), set("Work / Serif", {}, {}, {"Times"})}},
        {"unrecognised members give one empty set",
         QVariantMap{{"name", "Numbers"}, {"fonts", QVariantList{"123", qint64(4)}}}, {set("Numbers")}},
        {"a blank name is no name", QVariantMap{{"name", "  "}, {"fonts", QVariantList{"Times"}}}, {}},
        {"a key holding locations names a set",
         QVariantMap{{"Favourites", QVariantList{"/f/1.otf", "/f/2.otf"}}},
         {set("Favourites", {file("/f/1.otf"), file("/f/2.otf")})}},
        {"one element that is no location spoils the list",
         QVariantMap{{"Favourites", QVariantList{"/f/1.otf", "Times"}}}, {}},
        {"a key holding names is no set", QVariantMap{{"Serif", QVariantList{"Times", "Bodoni-Bold"}}}, {}},
        {"a key holding a dictionary without names is walked",
         QVariantMap{{"Serif", QVariantMap{{"x", qint64(1)}}},
                     {"library", QVariantMap{{"name", "Inner"}, {"fonts", QVariantList{"Times"}}}}},
         {set("Inner", {}, {}, {"Times"})}},
        {"unnamed keys are walked in key order",
         QVariantMap{{"b", QVariantMap{{"name", "B"}, {"fonts", QVariantList{"Times"}}}},
                     {"a", QVariantMap{{"name", "A"}, {"fonts", QVariantList{"Times"}}}}},
         {set("A", {}, {}, {"Times"}), set("B", {}, {}, {"Times"})}},
        {"a member key is never a set name", QVariantMap{{"fonts", QVariantList{"/f/1.otf"}}}, {}},
        {"a member dictionary with a list is walked as a group",
         QVariantMap{{"name", "Top"},
                     {"items", QVariantList{QVariantMap{{"name", "G"}, {"file", QVariantList{"/f/g.otf"}}}}}},
         {set("Top / G", {file("/f/g.otf")})}},
        {"plain values", QVariant(qint64(3)), {}},
    };
    // The vectors are compared in order, so parents before children and the order of keys are part
    // of what is checked.
    for (const auto& c : cases)
        EXPECT_EQ(sets(c.tree), c.sets) << c.what;
}

// ----- XML trees -----

TEST(ImportXML, ElementsBecomeDictionariesAndLists) {
    const std::optional<QVariant> one = readTree(QByteArray("<sets><set name=\"Work\"><font>Futura-Bold</font>"
                                                            "</set></sets>"));
    ASSERT_TRUE(one);
    // The root element's own name is dropped. Attributes and child elements share one dictionary,
    // repeated elements go into a list even when there is just one, and a font's text is kept
    // under "text".
    const QVariantMap expected{
        {"set", QVariantList{QVariantMap{{"name", "Work"},
                                         {"font", QVariantList{QVariantMap{{"text", "Futura-Bold"}}}}}}}};
    EXPECT_EQ(one->toMap(), expected);
    EXPECT_EQ(sets(*one), (std::vector<FontSet>{set("Work", {}, {}, {"Futura-Bold"})}));

    const std::optional<QVariant> two = readTree(QByteArray(
        "<export>\n <group title=\"Mine\">\n  <font>Gill Sans</font>\n  <font>/f/A.otf</font>\n"
        "  <note>kept as text</note>\n </group>\n</export>"));
    ASSERT_TRUE(two);
    const QVariantMap group = two->toMap().value("group").toList().value(0).toMap();
    // An element that has only text and is no member stays a plain string, in contrast to the font
    // elements, which become a list of dictionaries.
    EXPECT_EQ(group.value("note"), QVariant(QStringLiteral("kept as text")));
    EXPECT_EQ(group.value("font").toList().size(), 2);
    // The line breaks and indentation between the elements must not turn up as members.
    EXPECT_EQ(sets(*two), (std::vector<FontSet>{set("Mine", {file("/f/A.otf")}, {"Gill Sans"})}));

    // A text-only element under a name its parent already holds joins it
    // as a list, the earlier value first.
    const std::optional<QVariant> clash = readTree(QByteArray("<a name=\"x\"><name>y</name></a>"));
    ASSERT_TRUE(clash);
    // The attribute is a plain string and the element a dictionary with its text, so neither value
    // is lost and the order in the list follows the document.
    EXPECT_EQ(clash->toMap().value("name"), QVariant(QVariantList{"x", QVariantMap{{"text", "y"}}}));

    // Any document that uses an entity of its own is refused, whether the entity names a file or
    // holds plain text, so no file is read and nothing is expanded.
    for (const char* bad : {"<a><b></a>", "not xml at all",
                            "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>",
                            "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"})
        EXPECT_FALSE(readTree(QByteArray(bad))) << bad;
}

TEST(ImportXML, AVeryLongListKeepsEveryMemberInOrder) {
    // Same-named siblings grow one list; each member is kept, in order,
    // whatever else the members hold.
    QByteArray body = "<sets><set name=\"All\">";
    // Large enough that copying the list for every new sibling would be noticed: that would copy
    // about five billion elements in total.
    constexpr int count = 100'000;
    // Odd numbers give an element with text, even ones an element with an attribute and no text,
    // so the two shapes alternate in the same list.
    for (int i = 0; i < count; ++i)
        body += i % 2 ? "<font>/f/F" + QByteArray::number(i) + ".otf</font>"
                      : "<font family=\"Family " + QByteArray::number(i) + "\"/>";
    body += "</set></sets>";
    const std::optional<QVariant> tree = readTree(body);
    ASSERT_TRUE(tree);
    const std::vector<FontSet> found = sets(*tree);
    ASSERT_EQ(found.size(), 1u);
    // Half of the members are files and half families. The first and last of each show the order:
    // files run from F1 to F99999, families from 0 to 99998.
    ASSERT_EQ(found[0].files.size(), count / 2);
    ASSERT_EQ(found[0].families.size(), count / 2);
    EXPECT_EQ(found[0].files.front(), file("/f/F1.otf"));
    EXPECT_EQ(found[0].files.back(), file("/f/F99999.otf"));
    EXPECT_EQ(found[0].families.front(), QStringLiteral("Family 0"));
    EXPECT_EQ(found[0].families.back(), QStringLiteral("Family 99998"));
}

// ----- Suitcase text and folders of sets -----

TEST(ImportText, SuitcaseLines) {
    // The text mixes line endings, heading spellings, a blank line, extra columns and a heading
    // with no name, so that each rule of the line reader is met once.
    const Plan plan = suitcaseTextPlan(QStringLiteral(
        "/f/early.otf\n"
        "Set Name: Display\r\n"
        "/f/A.otf\textra column\t12\n"
        "  \n"
        "Set:\n"
        "Fonts/B.otf\n"
        "SET:   Body  \n"
        "~/Fonts/C.otf\n"));
    EXPECT_EQ(plan.source, Source::suitcase);
    // Paths before any heading go to a set named "Suitcase", and what follows a tab is ignored. A
    // bare "Set:" opens a set without a name. "Fonts/B.otf" is no full path, so the line is taken
    // as a heading and opens a set of its own. Headings match in any case and their names are
    // trimmed.
    const std::vector<FontSet> expected{
        set("Suitcase", {file("/f/early.otf")}),
        set("Display", {file("/f/A.otf")}),
        set(""),
        set("Fonts/B.otf"),
        set("Body", {file(QDir::homePath() + "/Fonts/C.otf")}),
    };
    EXPECT_EQ(plan.sets, expected);
    EXPECT_TRUE(plan.looseFiles.isEmpty());
}

TEST_F(ImportTest, FoldersOfSets) {
    // Only fonts: one set named after the folder.
    const QString flat = home().path(QStringLiteral("Flat"));
    write("Flat/B.otf", "x");
    write("Flat/a.ttf", "x");
    write("Flat/.hidden.ttf", "x");
    write("Flat/readme.txt", "x");
    const Plan flatPlan = setFoldersPlan(url(flat), Source::setFolders);
    // The folder has no subfolders, so its fonts form one set and are not listed again as loose.
    // Hidden files and files that are no fonts are left out, and the order ignores case.
    EXPECT_EQ(flatPlan.sets, (std::vector<FontSet>{set("Flat", {url(flat + "/a.ttf"), url(flat + "/B.otf")})}));
    EXPECT_TRUE(flatPlan.looseFiles.isEmpty());

    // Subfolders are sets, fonts beside them loose; empty and hidden
    // subfolders give nothing.
    const QString sets = home().path(QStringLiteral("Sets"));
    // A font deeper down belongs to the subfolder directly below the chosen folder, so deep gives
    // no set of its own.
    write("Sets/Serif/deep/Z.otf", "x");
    write("Sets/Serif/A.otf", "x");
    write("Sets/10 Display/D.otf", "x");
    write("Sets/9 Body/E.otf", "x");
    write("Sets/.Hidden/H.otf", "x");
    QDir().mkpath(sets + "/Empty");
    write("Sets/loose.ttf", "x");
    // The source is passed in and handed through to the plan, so the same reader can serve items
    // of other programs that are laid out as folders.
    const Plan plan = setFoldersPlan(url(sets), Source::fontExplorer);
    EXPECT_EQ(plan.source, Source::fontExplorer);
    // The sets follow the file manager's order, 9 before 10, and within Serif the folder's own
    // font comes before the one from deep.
    EXPECT_EQ(plan.sets, (std::vector<FontSet>{set("9 Body", {url(sets + "/9 Body/E.otf")}),
                                                set("10 Display", {url(sets + "/10 Display/D.otf")}),
                                                set("Serif", {url(sets + "/Serif/A.otf"),
                                                              url(sets + "/Serif/deep/Z.otf")})}));
    EXPECT_EQ(plan.looseFiles, QList<QUrl>{url(sets + "/loose.ttf")});
}

} // namespace
