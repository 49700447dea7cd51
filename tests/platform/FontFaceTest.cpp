#include "platform/FontFace.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <thread>
#include <vector>

using testsupport::fixture;
using FontFace::makeTag;

namespace {

const FontFace::Tag wght = makeTag("wght");
const FontFace::Tag wdth = makeTag("wdth");

struct ListedFace {
    QString postScriptName;
    QString family;
    QString style;
    long freetypeIndex;
    FontFace::Variation variation;
};

struct ListCase {
    const char* file;
    std::vector<ListedFace> faces;
};

std::vector<ListCase> listCases() {
    const QString var = QStringLiteral("Kestova Fix Var");
    const QString edge = QStringLiteral("Kestova Fix Var Edge");
    const QString ital = QStringLiteral("Kestova Fix Var Ital");
    return {
        {"basic-regular.ttf", {{"KestovaFixBasic-Regular", "Kestova Fix Basic", "Regular", 0, {}}}},
        {"cff-bold-italic.otf",
         {{"KestovaFixSerif-BoldItalic", "Kestova Fix Serif", "Bold Italic", 0, {}}}},
        {"collection.ttc",
         {{"KestovaFixPair-Regular", "Kestova Fix Pair", "Regular", 0, {}},
          {"KestovaFixPair-Bold", "Kestova Fix Pair", "Bold", 1, {}}}},
        // A collection of variable faces: each face's instances, in turn.
        {"variable-pair.ttc",
         {{"KestovaFixVarPair-Regular", "Kestova Fix Var Pair", "Regular", 1 << 16, {}},
          {"KestovaFixVarPairWide-Regular", "Kestova Fix Var Pair Wide", "Regular", (1 << 16) | 1, {}}}},
        {"webfont.woff", {{"KestovaFixWebWoff-Regular", "Kestova Fix Web", "Regular", 0, {}}}},
        {"webfont.woff2", {{"KestovaFixWebWoff2-Regular", "Kestova Fix Web", "Regular", 0, {}}}},
        {"resource.dfont", {{"KestovaFixDfont-Regular", "Kestova Fix Dfont", "Regular", 0, {}}}},
        {"width-condensed.ttf",
         {{"KestovaFixWidth-Condensed", "Kestova Fix Width", "Condensed", 0, {}}}},
        // Named instances in the font's order; the one at the default has no map.
        {"variable.ttf",
         {{"KestovaFixVar-Light", var, "Light", 1 << 16, {{wght, 300}}},
          {"KestovaFixVar-Regular", var, "Regular", 2 << 16, {}},
          {"KestovaFixVar-Bold", var, "Bold", 3 << 16, {{wght, 700}}},
          {"KestovaFixVar-BoldCondensed", var, "Bold Condensed", 4 << 16,
           {{wght, 700}, {wdth, 75}}}}},
        // No instance at the default: the default comes first, and FreeType's
        // own extra default instance is not listed again.
        {"variable-edge.ttf",
         {{"KestovaFixVarEdge-Regular", edge, "Regular", 0, {}},
          {"KestovaFixVarEdge-Thin", edge, "Thin", 1 << 16, {{wght, 100}}},
          {"KestovaFixVarEdge-Black", edge, "Black", 2 << 16, {{wght, 900}}},
          {"KestovaFixVarEdge-Heavy", edge, "Heavy", 3 << 16, {{wght, 900}}}}},
        // Spaces around a family or style name are not part of it, nor is a
        // typographic family of spaces alone.
        {"names-padded.ttf", {{"KestovaFixPadded-Bold", "Kestova Fix Padded", "Bold", 0, {}}}},
        {"variable-ital.ttf",
         {{"KestovaFixVarItal-Regular", ital, "Regular", 1 << 16, {}},
          {"KestovaFixVarItal-Italic", ital, "Italic", 2 << 16, {{makeTag("ital"), 1}}},
          {"KestovaFixVarItal-Bold", ital, "Bold", 3 << 16, {{wght, 700}}}}},
        {"cff-truetype-sfnt-version.otf", {}},
        {"garbage-empty.ttf", {}},
        {"garbage-truncated.ttf", {}},
        {"garbage-random.otf", {}},
        {"fuzz-woff2-broken.woff2", {}},
        // Unpacks to a thousand times its size: refused before it is unpacked.
        {"webfont-bomb.woff", {}},
    };
}

} // namespace

TEST(FontFace, FaceListFollowsFreeTypeOrderWithNamedInstances) {
    // From the path, from the file read in pieces and from the file read
    // whole into memory: the same list. So too once every face has been
    // visited, which keeps a collection's list for the faces opened next.
    const std::vector<std::pair<const char*, std::function<std::vector<FontFace::Entry>(const QString&)>>> forms{
        {"path", [](const QString& path) { return FontFace::faceList(path); }},
        {"pieces", [](const QString& path) { return FontFace::faceList(FontFile::load(path, -1)); }},
        {"whole", [](const QString& path) { return FontFace::faceList(FontFile::load(path, 1 << 20)); }},
        {"visited",
         [](const QString& path) {
             FontFace::forEachFace(FontFile::load(path, 1 << 20), 12, [](FontFace::Face&) {});
             return FontFace::faceList(FontFile::open(path));
         }},
    };
    for (const auto& [form, listOf] : forms) {
        for (const ListCase& c : listCases()) {
            SCOPED_TRACE(form);
            SCOPED_TRACE(c.file);
            // Lists are kept by file, whatever form it was read in.
            FontFace::forgetFaceLists();
            const auto list = listOf(fixture(QString::fromLatin1(c.file)));
            ASSERT_EQ(list.size(), c.faces.size());
            for (std::size_t i = 0; i < list.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(list[i].faceIndex, static_cast<int>(i));
                EXPECT_EQ(list[i].names.postScriptName, c.faces[i].postScriptName);
                EXPECT_EQ(list[i].names.family, c.faces[i].family);
                EXPECT_EQ(list[i].names.style, c.faces[i].style);
                EXPECT_EQ(list[i].freetypeIndex, c.faces[i].freetypeIndex);
                EXPECT_EQ(list[i].variation, c.faces[i].variation);
            }
        }
    }
}

TEST(FontFace, AFileListsNoMoreFacesThanTheLimit) {
    // 2200 faces that are one variable font, each listed as its default and
    // 29 named instances: the faces up to the limit, the last one cut short.
    const QString swarm = fixture("instance-swarm.ttc");
    const long lastFace = long(FontFace::faceLimit / 30);
    const long last = (long(FontFace::faceLimit % 30 - 1) << 16) | lastFace;
    for (const auto& file : {FontFile::open(swarm), FontFile::load(swarm, 1 << 20)}) {
        FontFace::forgetFaceLists();
        const std::vector<FontFace::Entry> list = FontFace::faceList(file);
        ASSERT_EQ(list.size(), FontFace::faceLimit);
        EXPECT_EQ(list[30].freetypeIndex, 1);
        EXPECT_EQ(list[30 * std::size_t(lastFace)].freetypeIndex, lastFace);
        EXPECT_EQ(list.back().freetypeIndex, last);
        EXPECT_EQ(list.back().faceIndex, int(FontFace::faceLimit) - 1);
    }

    FontFace::forgetFaceLists();
    std::size_t visited = 0;
    long lastVisited = -1;
    FontFace::forEachFace(FontFile::load(swarm, 1 << 20), 12, [&](FontFace::Face& face) {
        ++visited;
        lastVisited = face.entry().freetypeIndex;
    });
    EXPECT_EQ(visited, FontFace::faceLimit);
    EXPECT_EQ(lastVisited, last);
}

TEST(FontFile, AFileReadWholeReadsAsTheFileInPieces) {
    // A large file is read into memory of its own: a font padded past 4 MB.
    testsupport::TestHome home;
    const QString padded = home.path(QStringLiteral("fonts/padded.ttf"));
    QByteArray large = testsupport::readFile(fixture("basic-regular.ttf"));
    large.append(QByteArray((std::int64_t{5} << 20) + 3 - large.size(), '\x7f'));
    testsupport::writeFile(padded, large);
    ASSERT_EQ(FontFace::faceList(FontFile::load(padded, large.size())).size(), 1U);
    for (const QString& path : {fixture("basic-regular.ttf"), fixture("collection.ttc"), fixture("webfont.woff2"),
                                fixture("garbage-empty.ttf"), padded}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray original = testsupport::readFile(path);
        const auto whole = FontFile::load(path, original.size());
        const auto pieces = FontFile::load(path, original.size() - 1);
        ASSERT_TRUE(whole && pieces);
        ASSERT_TRUE(whole->bytes());
        EXPECT_EQ(*whole->bytes(), original);
        EXPECT_FALSE(pieces->bytes());
        EXPECT_EQ(whole->identity(), pieces->identity());
        const std::int64_t size = original.size();
        EXPECT_EQ(whole->size(), size);
        const std::pair<std::int64_t, std::int64_t> reads[] = {
            {0, 4}, {5, 100}, {size - 3, 10}, {size, 5}, {size + 10, 5}, {0, size + 1}, {-1, 4}, {0, -1}};
        for (const auto& [offset, length] : reads) {
            EXPECT_EQ(whole->read(offset, length), pieces->read(offset, length)) << offset << " " << length;
            if (offset >= 0 && offset <= size && length >= 0) {
                EXPECT_EQ(whole->read(offset, length), original.mid(offset, length));
            }
        }
    }
    EXPECT_FALSE(FontFile::load(QStringLiteral("/nonexistent/font.ttf"), 1 << 20));
    EXPECT_FALSE(FontFile::load(testsupport::fixturesDir(), 1 << 20));
}

TEST(FontFile, ALoadingJoinedByManyThreadsGivesEachTheFileReadWhole) {
    // Pieces are 2 MB: a font padded to three of them, the last one short,
    // a small font, and an empty file.
    testsupport::TestHome home;
    const QString padded = home.path(QStringLiteral("fonts/padded.ttf"));
    QByteArray large = testsupport::readFile(fixture("basic-regular.ttf"));
    for (int i = 0; large.size() < 2 * FontFile::Loading::pieceSize + 3; ++i) {
        large.append(char(i * 7));
    }
    testsupport::writeFile(padded, large);
    const QString empty = home.path(QStringLiteral("fonts/empty.ttf"));
    testsupport::writeFile(empty, QByteArray());
    for (const QString& path : {padded, fixture("collection.ttc"), empty}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray original = testsupport::readFile(path);
        const auto loading = FontFile::Loading::start(path, original.size());
        ASSERT_TRUE(loading);
        constexpr int threads = 6;
        std::vector<std::shared_ptr<const FontFile>> files(threads);
        {
            std::barrier together(threads);
            std::vector<std::jthread> joiners;
            for (int t = 0; t < threads; ++t) {
                joiners.emplace_back([&, t] {
                    together.arrive_and_wait();
                    files[std::size_t(t)] = loading->join();
                });
            }
        }
        ASSERT_TRUE(files[0]);
        for (const auto& file : files) {
            EXPECT_EQ(file, files[0]);
        }
        ASSERT_TRUE(files[0]->bytes());
        EXPECT_EQ(*files[0]->bytes(), original);
        EXPECT_EQ(files[0]->identity(), FontFile::load(path, original.size())->identity());
        // Joined again later: the same file, nothing read again.
        EXPECT_EQ(loading->join(), files[0]);
        // Over the limit the file is read in pieces as it is asked for.
        const auto over = FontFile::Loading::start(path, original.size() - 1);
        ASSERT_TRUE(over);
        const auto inPieces = over->join();
        ASSERT_TRUE(inPieces);
        EXPECT_FALSE(inPieces->bytes());
        EXPECT_EQ(inPieces->read(0, original.size()), original);
    }
    EXPECT_EQ(FontFace::faceList(FontFile::Loading::start(padded, 1 << 30)->join()).size(), 1U);
    EXPECT_FALSE(FontFile::Loading::start(QStringLiteral("/nonexistent/font.ttf"), 1 << 20));
    EXPECT_FALSE(FontFile::Loading::start(testsupport::fixturesDir(), 1 << 20));

    // A file cut short after the loading started is read at its length of
    // the moment, as one read would see it.
    const auto loading = FontFile::Loading::start(padded, large.size());
    ASSERT_TRUE(loading);
    const std::int64_t shorter = FontFile::Loading::pieceSize + 5;
    ASSERT_TRUE(QFile::resize(padded, shorter));
    const auto cut = loading->join();
    ASSERT_TRUE(cut && cut->bytes());
    EXPECT_EQ(cut->size(), shorter);
    EXPECT_EQ(*cut->bytes(), large.left(shorter));
}

// Files of the sizes where reading past the page cache changes how a read
// is made: none, less than a disk block, a block and either side of it,
// several blocks and a bit, large pages, and fonts.
std::vector<QString> sweepFiles(const QString& folder) {
    std::vector<QString> paths;
    for (const int size : {0, 1, 4095, 4096, 4097, 70'001, (5 << 20) + 3}) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i) {
            bytes[i] = char(i * 31 + i / 4096);
        }
        paths.push_back(folder + QStringLiteral("/%1.ttf").arg(size));
        testsupport::writeFile(paths.back(), bytes);
    }
    for (const char* name : {"basic-regular.ttf", "collection.ttc", "webfont.woff2"}) {
        paths.push_back(folder + QLatin1Char('/') + QLatin1String(name));
        testsupport::writeFile(paths.back(), testsupport::readFile(fixture(QLatin1String(name))));
    }
    return paths;
}

// The folders the sweep is tried on: the test's own and, where there is
// one, a folder in memory (a file system of another kind).
std::vector<QString> sweepFolders(const testsupport::TestHome& home, QTemporaryDir& inMemory) {
    std::vector<QString> folders{home.path(QStringLiteral("sweep"))};
    QDir().mkpath(folders.back());
    if (inMemory.isValid()) {
        folders.push_back(inMemory.path());
    }
    return folders;
}

// Puts a file's bytes in the state a sweep meets them in: just written and
// still to be written out, written out and dropped from the page cache (a
// file not read for a while), or written out and read (all in the cache).
enum class CacheState { justWritten, dropped, cached };

void putInState(const QString& path, CacheState state) {
    if (state == CacheState::justWritten) {
        testsupport::writeFile(path, testsupport::readFile(path));
        return;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fdatasync(fd), 0);
    ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
    ::close(fd);
    if (state == CacheState::cached) {
        testsupport::readFile(path);
    }
}

TEST(FontFile, ASweepReadsEveryFileAsALoadDoes) {
    testsupport::TestHome home;
    QTemporaryDir inMemory(QStringLiteral("/dev/shm/kestova-sweep-XXXXXX"));
    const std::shared_ptr<FontFile::Sweep> sweep = FontFile::Sweep::make();
    for (const QString& folder : sweepFolders(home, inMemory)) {
        for (const auto state : {CacheState::justWritten, CacheState::dropped, CacheState::cached})
        for (const QString& path : sweepFiles(folder)) {
            SCOPED_TRACE((path + QStringLiteral(" in state %1").arg(int(state))).toStdString());
            putInState(path, state);
            const QByteArray original = testsupport::readFile(path);
            // Read into the state asked for again: reading it just now
            // brought it into the cache.
            putInState(path, state);
            const auto swept = FontFile::load(path, original.size(), *sweep);
            const auto loaded = FontFile::load(path, original.size());
            ASSERT_TRUE(swept && loaded);
            ASSERT_TRUE(swept->bytes());
            EXPECT_EQ(*swept->bytes(), original);
            EXPECT_EQ(swept->identity(), loaded->identity());
            const qsizetype tail = std::max<qsizetype>(0, original.size() - 3);
            EXPECT_EQ(swept->read(tail, 10), original.mid(tail));
            EXPECT_EQ(FontFace::faceList(swept).size(), FontFace::faceList(loaded).size());
            // Over the limit the file is read in pieces as it is asked for.
            if (!original.isEmpty()) {
                const auto over = FontFile::load(path, original.size() - 1, *sweep);
                ASSERT_TRUE(over);
                EXPECT_FALSE(over->bytes());
                EXPECT_EQ(over->read(0, original.size()), original);
            }

            putInState(path, state);
            const auto now = FontFile::open(path);
            ASSERT_TRUE(now);
            const auto loading = FontFile::Loading::start(path, original.size(), *sweep);
            ASSERT_TRUE(loading);
            std::vector<std::shared_ptr<const FontFile>> files(4);
            {
                std::vector<std::jthread> joiners;
                for (std::size_t t = 0; t < files.size(); ++t) {
                    joiners.emplace_back([&, t] { files[t] = loading->join(); });
                }
            }
            ASSERT_TRUE(files[0] && files[0]->bytes());
            EXPECT_EQ(files[3], files[0]);
            EXPECT_EQ(*files[0]->bytes(), original);
            EXPECT_EQ(files[0]->identity(), now->identity());
        }
    }
    EXPECT_FALSE(FontFile::load(QStringLiteral("/nonexistent/font.ttf"), 1 << 20, *sweep));
    EXPECT_FALSE(FontFile::load(testsupport::fixturesDir(), 1 << 20, *sweep));
    EXPECT_FALSE(FontFile::Loading::start(testsupport::fixturesDir(), 1 << 20, *sweep));
}

TEST(FontFile, ASweepReadsAFileAtItsLengthWhenItWasOpened) {
    // A read past the page cache asks for whole disk blocks: the bytes that
    // a file grew by meanwhile must not come with them, and a file cut short
    // is read at its length of the moment, as one read would see it.
    testsupport::TestHome home;
    QTemporaryDir inMemory(QStringLiteral("/dev/shm/kestova-sweep-XXXXXX"));
    const std::shared_ptr<FontFile::Sweep> sweep = FontFile::Sweep::make();
    for (const QString& folder : sweepFolders(home, inMemory)) {
        for (const std::int64_t size : {std::int64_t{4097}, FontFile::Loading::pieceSize + 5}) {
            SCOPED_TRACE((folder + QStringLiteral(" %1").arg(size)).toStdString());
            const QString path = folder + QStringLiteral("/changing.ttf");
            QByteArray original(qsizetype(size), 'a');
            for (qsizetype i = 0; i < original.size(); ++i) {
                original[i] = char(i % 251);
            }
            testsupport::writeFile(path, original);
            putInState(path, CacheState::dropped);
            const auto grown = FontFile::Loading::start(path, size, *sweep);
            ASSERT_TRUE(grown);
            {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::Append));
                file.write(QByteArray(5000, 'z'));
            }
            const auto whole = grown->join();
            ASSERT_TRUE(whole && whole->bytes());
            EXPECT_EQ(*whole->bytes(), original);
            EXPECT_EQ(whole->size(), size);

            testsupport::writeFile(path, original);
            putInState(path, CacheState::dropped);
            const auto cut = FontFile::Loading::start(path, size, *sweep);
            ASSERT_TRUE(cut);
            ASSERT_TRUE(QFile::resize(path, size - 4));
            const auto shorter = cut->join();
            ASSERT_TRUE(shorter && shorter->bytes());
            EXPECT_EQ(*shorter->bytes(), original.left(size - 4));
            EXPECT_EQ(shorter->size(), size - 4);
        }
    }
}

TEST(FontFile, ASweepHandsItsMemoryOnAndKeepsNoMoreThanItsBound) {
    testsupport::TestHome home;
    const QString big = home.path(QStringLiteral("big.ttf"));
    const QString small = home.path(QStringLiteral("small.ttf"));
    testsupport::writeFile(big, QByteArray(100'000, 'b'));
    testsupport::writeFile(small, QByteArray(20'000, 's'));
    // Blocks come in whole pieces of 64 KB.
    constexpr std::size_t bigBlock = 128 << 10;
    const std::shared_ptr<FontFile::Sweep> sweep = FontFile::Sweep::make(bigBlock);
    const void* block = nullptr;
    {
        const auto file = FontFile::load(big, 1 << 20, *sweep);
        ASSERT_TRUE(file && file->bytes());
        block = file->bytes()->constData();
        EXPECT_EQ(sweep->keptBytes(), 0U);
    }
    EXPECT_EQ(sweep->keptBytes(), bigBlock);
    // The next file, smaller, is read into the same memory.
    auto file = FontFile::load(small, 1 << 20, *sweep);
    ASSERT_TRUE(file && file->bytes());
    EXPECT_EQ(file->bytes()->constData(), block);
    EXPECT_EQ(*file->bytes(), QByteArray(20'000, 's'));
    EXPECT_EQ(sweep->keptBytes(), 0U);
    // While it is held, another file gets memory of its own.
    auto other = FontFile::load(small, 1 << 20, *sweep);
    ASSERT_TRUE(other && other->bytes());
    EXPECT_NE(other->bytes()->constData(), block);
    file.reset();
    EXPECT_EQ(sweep->keptBytes(), bigBlock);
    // Past the bound, a block goes back to the system.
    other.reset();
    EXPECT_EQ(sweep->keptBytes(), bigBlock);
    // A file outlives the sweep that read it, and does not keep it (with
    // the blocks it keeps) alive.
    std::shared_ptr<const FontFile> kept;
    std::weak_ptr<FontFile::Sweep> gone;
    {
        const std::shared_ptr<FontFile::Sweep> brief = FontFile::Sweep::make();
        gone = brief;
        kept = FontFile::load(big, 1 << 20, *brief);
        const auto loading = FontFile::Loading::start(small, 1 << 20, *brief);
        ASSERT_TRUE(loading);
        const auto joined = loading->join();
        ASSERT_TRUE(joined);
    }
    EXPECT_TRUE(gone.expired());
    ASSERT_TRUE(kept && kept->bytes());
    EXPECT_EQ(*kept->bytes(), QByteArray(100'000, 'b'));
}

TEST(FontFace, MissingFileAndFolderHaveNoFaces) {
    EXPECT_TRUE(FontFace::faceList(QStringLiteral("/nonexistent/font.ttf")).empty());
    EXPECT_TRUE(FontFace::faceList(testsupport::fixturesDir()).empty());
    EXPECT_FALSE(FontFace::Face::open(fixture("basic-regular.ttf"), 1, 12));
    EXPECT_FALSE(FontFace::Face::open(fixture("basic-regular.ttf"), -1, 12));
}

TEST(FontFace, NamesOfAFace) {
    const auto face = FontFace::Face::open(fixture("basic-regular.ttf"), 0, 12);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->entry().names.fullName, "Kestova Fix Basic Regular");
    EXPECT_EQ(face->name(8), "Kestova Test Foundry");
    EXPECT_EQ(face->name(9), "Kestova Design Studio");
    EXPECT_EQ(face->name(0), "Copyright (c) 2020 Kestova Test Foundry. All rights reserved.");
    EXPECT_EQ(face->name(1234), "");
    // A named instance has its own full name.
    const auto bold = FontFace::Face::open(fixture("variable.ttf"), 2, 12);
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->entry().names.fullName, "Kestova Fix Var Bold");
}

TEST(FontFace, RawTablesKeepTheirOwnLength) {
    const auto shortOS2 = FontFace::Face::open(fixture("os2-33-bytes.ttf"), 0, 12);
    ASSERT_TRUE(shortOS2);
    const auto os2 = shortOS2->table(makeTag("OS/2"));
    ASSERT_TRUE(os2);
    EXPECT_EQ(os2->size(), 33);
    EXPECT_EQ(static_cast<unsigned char>(os2->at(32)), 3);

    const auto noOS2 = FontFace::Face::open(fixture("no-os2.ttf"), 0, 12);
    ASSERT_TRUE(noOS2);
    EXPECT_FALSE(noOS2->table(makeTag("OS/2")));
    EXPECT_TRUE(noOS2->table(makeTag("head")));

    // Tables of a decompressed web font.
    const auto woff2 = FontFace::Face::open(fixture("webfont.woff2"), 0, 12);
    ASSERT_TRUE(woff2);
    const auto head = woff2->table(makeTag("head"));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->size(), 54);
}

TEST(FontFace, TraitsOfFaces) {
    struct Case {
        const char* file;
        int faceIndex;
        double weight;
        double width;
        bool italic;
        bool monospaced;
    };
    const Case cases[] = {
        {"basic-regular.ttf", 0, 0, 0, false, false},
        {"cff-bold-italic.otf", 0, 0.4, 0, true, false},
        {"collection.ttc", 1, 0.4, 0, false, false},
        {"monospaced.ttf", 0, 0, 0, false, true},
        {"width-condensed.ttf", 0, 0, -0.2, false, false},
        {"width-expanded.ttf", 0, 0, 0.2, false, false},
        {"os2-33-bytes.ttf", 0, 0.3, 0, false, false},
        {"no-os2.ttf", 0, 0, 0, false, false},
        {"variable.ttf", 0, -0.4, 0, false, false},
        {"variable.ttf", 3, 0.4, -0.2, false, false},
        {"variable-edge.ttf", 0, 0, 0, false, false},
        {"variable-edge.ttf", 2, 0.62, 0, false, false},
        // Named instances are italic where a slnt below 0 or ital 1 puts them.
        {"variable-slant.ttf", 0, 0, 0, false, false},
        {"variable-slant.ttf", 1, 0, 0, true, false},
        {"variable-slant.ttf", 2, 0.4, 0, false, false},
        {"variable-slant.ttf", 3, 0.4, 0, true, false},
        {"variable-ital.ttf", 0, 0, 0, false, false},
        {"variable-ital.ttf", 1, 0, 0, true, false},
        {"variable-ital.ttf", 2, 0.4, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.faceIndex));
        const auto face = FontFace::Face::open(fixture(QString::fromLatin1(c.file)), c.faceIndex, 12);
        ASSERT_TRUE(face);
        const FontFace::Traits traits = face->traits();
        EXPECT_NEAR(traits.weight, c.weight, 1e-9);
        EXPECT_NEAR(traits.width, c.width, 1e-9);
        EXPECT_EQ(traits.isItalic, c.italic);
        EXPECT_EQ(traits.isMonospaced, c.monospaced);
    }
}

TEST(FontFace, WeightAndWidthScales) {
    const std::pair<double, double> weights[] = {{0, 0},      {1, -0.8},   {100, -0.8},
                                                 {150, -0.7}, {400, 0},    {450, 0.115},
                                                 {700, 0.4},  {900, 0.62}, {1000, 0.62}};
    for (const auto& [weightClass, trait] : weights) {
        EXPECT_NEAR(FontFace::weightTrait(weightClass), trait, 1e-9) << weightClass;
    }
    const std::pair<int, double> widths[] = {{0, 0},    {1, -0.4}, {3, -0.2}, {5, 0},
                                             {6, 0.1},  {9, 0.4},  {10, 0}};
    for (const auto& [widthClass, trait] : widths) {
        EXPECT_NEAR(FontFace::widthClassTrait(widthClass), trait, 1e-9) << widthClass;
    }
}

TEST(FontFace, GlyphLookupAndBounds) {
    const auto face = FontFace::Face::open(fixture("basic-regular.ttf"), 0, 100);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->glyphCount(), 7);
    const unsigned a = face->glyphIndex(U'A');
    EXPECT_NE(a, 0U);
    EXPECT_EQ(face->glyphIndex(U'Z'), 0U);
    const auto metrics = face->glyphMetrics(a);
    ASSERT_TRUE(metrics);
    EXPECT_FALSE(metrics->bounds.isEmpty());
    EXPECT_GT(metrics->advance, 0);
    // At 100 points a 1000-unit em is 100 points: bounds scale with the size.
    const auto small = FontFace::Face::open(fixture("basic-regular.ttf"), 0, 10);
    ASSERT_TRUE(small);
    const auto smallMetrics = small->glyphMetrics(a);
    ASSERT_TRUE(smallMetrics);
    EXPECT_NEAR(smallMetrics->bounds.height() * 10, metrics->bounds.height(), 0.5);
    EXPECT_NEAR(smallMetrics->advance * 10, metrics->advance, 0.01);

    const auto space = face->glyphMetrics(face->glyphIndex(U' '));
    ASSERT_TRUE(space);
    EXPECT_TRUE(space->bounds.isEmpty());
    EXPECT_GT(space->advance, 0);
    EXPECT_FALSE(face->glyphMetrics(9999));
}

TEST(FontFace, AxesAndFaceAtValues) {
    const auto face = FontFace::Face::open(fixture("variable.ttf"), 1, 12);
    ASSERT_TRUE(face);
    const auto axes = face->axes();
    ASSERT_EQ(axes.size(), 3U);
    EXPECT_EQ(axes[0].tag, wght);
    EXPECT_EQ(axes[0].name, "Weight");
    EXPECT_EQ(axes[0].minimum, 100);
    EXPECT_EQ(axes[0].defaultValue, 400);
    EXPECT_EQ(axes[0].maximum, 900);
    EXPECT_FALSE(axes[0].isHidden);
    EXPECT_EQ(axes[1].tag, wdth);
    EXPECT_EQ(axes[2].tag, makeTag("XHGT"));
    EXPECT_TRUE(axes[2].isHidden);

    const auto light = FontFace::Face::open(fixture("variable.ttf"), 0, 12);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->coordinates().at(wght), 300);

    const auto heavier = light->withVariation({{wght, 650}, {makeTag("none"), 3}});
    ASSERT_TRUE(heavier);
    EXPECT_EQ(heavier->coordinates().at(wght), 650);
    EXPECT_EQ(heavier->coordinates().at(wdth), 100);
    EXPECT_EQ(heavier->size(), 12);
    EXPECT_NEAR(heavier->traits().weight, 0.3 + 0.5 * 0.1, 1e-9);

    // A negative coordinate stays negative, in the face list, where the face
    // sits and once another axis moves.
    const FontFace::Tag slnt = makeTag("slnt");
    EXPECT_EQ(FontFace::faceList(fixture("variable-slant.ttf")).at(1).variation,
              (FontFace::Variation{{slnt, -10}}));
    const auto italic = FontFace::Face::open(fixture("variable-slant.ttf"), 1, 12);
    ASSERT_TRUE(italic);
    EXPECT_EQ(italic->coordinates().at(slnt), -10);
    const auto boldItalic = italic->withVariation({{wght, 700}});
    ASSERT_TRUE(boldItalic);
    EXPECT_EQ(boldItalic->coordinates(), (FontFace::Variation{{wght, 700}, {slnt, -10}}));

    const auto plain = FontFace::Face::open(fixture("basic-regular.ttf"), 0, 12);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->axes().empty());
    EXPECT_TRUE(plain->coordinates().empty());
}

TEST(FontFace, FacesOpenOnManyThreadsAndEndOnAnother) {
    std::vector<std::optional<FontFace::Face>> faces(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < faces.size(); ++t) {
        threads.emplace_back([&faces, t] {
            for (int round = 0; round < 20; ++round) {
                const auto list = FontFace::faceList(fixture("variable.ttf"));
                EXPECT_EQ(list.size(), 4U);
            }
            faces[t] = FontFace::Face::open(fixture("collection.ttc"), static_cast<int>(t % 2), 12);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The threads that opened them are gone; the faces still work.
    for (std::size_t t = 0; t < faces.size(); ++t) {
        ASSERT_TRUE(faces[t]);
        EXPECT_EQ(faces[t]->glyphCount(), 7);
        EXPECT_NE(faces[t]->glyphIndex(U'B'), 0U);
    }
    faces.clear();
}

// Lists of many named instances, one per copy of the file: the kept lists
// stay within their bytes, and a list that went is built again alike.
TEST(FontFace, KeptFaceListsAreBoundedInBytes) {
    testsupport::TestHome home;
    FontFace::forgetFaceLists();
    const QByteArray bytes = testsupport::readFile(fixture("many-instances.ttf"));
    const int copies = 32;
    std::vector<FontFace::Entry> first;
    for (int i = 0; i < copies; ++i) {
        const QString path = home.path(QStringLiteral("fonts/copy-%1.ttf").arg(i));
        testsupport::writeFile(path, bytes);
        const std::vector<FontFace::Entry> list = FontFace::faceList(path);
        // The default instance, then the 300 named ones.
        ASSERT_EQ(list.size(), 301U);
        EXPECT_EQ(list[300].names.style, "Weight 900.00");
        EXPECT_GT(FontFace::keptFaceListBytes(), 0);
        EXPECT_LE(FontFace::keptFaceListBytes(), FontFace::faceListByteLimit) << "after copy " << i;
        if (i == 0) {
            first = list;
        }
    }
    // The first copy's list has gone by now; built again it is the same.
    const std::vector<FontFace::Entry> again = FontFace::faceList(home.path("fonts/copy-0.ttf"));
    ASSERT_EQ(again.size(), first.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].names.postScriptName, first[i].names.postScriptName);
        EXPECT_EQ(again[i].variation, first[i].variation);
    }
    FontFace::forgetFaceLists();
    EXPECT_EQ(FontFace::keptFaceListBytes(), 0);

    // Lists of 5001 faces, some 2.5 MB each: the newest is kept, so the
    // faces of the file opened next find it, and the older ones go once
    // the bytes are reached.
    const QByteArray thousands = testsupport::readFile(fixture("thousands-instances.ttf"));
    for (int i = 0; i < 5; ++i) {
        const QString path = home.path(QStringLiteral("fonts/thousands-%1.ttf").arg(i));
        testsupport::writeFile(path, thousands);
        ASSERT_EQ(FontFace::faceList(path).size(), 5001U);
        EXPECT_LE(FontFace::keptFaceListBytes(), FontFace::faceListByteLimit) << "after copy " << i;
        const int opens = FontFace::opensOnThisThread();
        const std::vector<FontFace::Entry> again = FontFace::faceList(path);
        EXPECT_EQ(FontFace::opensOnThisThread(), opens) << "after copy " << i;
        ASSERT_EQ(again.size(), 5001U);
        EXPECT_EQ(again.back().names.style, "S4999");
    }
    FontFace::forgetFaceLists();

    // A collection's list kept while its faces are visited counts too.
    const QString collection = home.path(QStringLiteral("fonts/many-faces.ttc"));
    testsupport::writeFile(collection, testsupport::readFile(fixture("many-faces.ttc")));
    FontFace::forEachFace(FontFile::open(collection), 12, [](FontFace::Face&) {});
    EXPECT_GT(FontFace::keptFaceListBytes(), 0);
    FontFace::forgetFaceLists();

    // Small lists count too: of 33 files of one face, the last 32 are kept.
    const QByteArray small = testsupport::readFile(fixture("basic-regular.ttf"));
    std::int64_t one = 0;
    for (int i = 0; i < 33; ++i) {
        const QString path = home.path(QStringLiteral("fonts/small-%1.ttf").arg(i));
        testsupport::writeFile(path, small);
        ASSERT_EQ(FontFace::faceList(path).size(), 1U);
        if (i == 0) {
            one = FontFace::keptFaceListBytes();
        }
    }
    ASSERT_GT(one, 0);
    EXPECT_EQ(FontFace::keptFaceListBytes(), 32 * one);
    FontFace::forgetFaceLists();
}

TEST(FontFace, FaceListsFollowTheFileNotItsPath) {
    testsupport::TestHome home;
    const QString path = home.path("fonts/face.ttf");
    testsupport::writeFile(path, testsupport::readFile(fixture("basic-regular.ttf")));
    ASSERT_EQ(FontFace::faceList(path).size(), 1U);
    // Replaced by a collection under the same path: the new list, not the kept one.
    testsupport::writeFile(path, testsupport::readFile(fixture("collection.ttc")));
    EXPECT_EQ(FontFace::faceList(path).size(), 2U);
    const auto second = FontFace::Face::open(path, 1, 12);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->entry().names.postScriptName, "KestovaFixPair-Bold");
    FontFace::forgetFaceLists();
    EXPECT_EQ(FontFace::faceList(path).size(), 2U);
}

// A file's face list is built once and handed to every thread that asks for
// it meanwhile: many threads asking for a fresh list of a large collection at
// the same moment, round after round, all get the whole list.
TEST(FontFace, ManyThreadsAskingForOneFreshListAllGetItWhole) {
    const QString path = fixture("many-faces.ttc");
    constexpr int threadCount = 16;
    constexpr int rounds = 400;
    std::barrier start(threadCount + 1);
    std::barrier finish(threadCount + 1);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < rounds; ++round) {
                start.arrive_and_wait();
                const std::vector<FontFace::Entry> list = FontFace::faceList(path);
                if (list.size() != 72U || list.front().names.postScriptName != "KestovaFixMany-UltraCondensedThin" ||
                    list.back().names.postScriptName != "KestovaFixMany-ExtraExpandedBlack") {
                    ++wrong;
                }
                finish.arrive_and_wait();
            }
        });
    }
    for (int round = 0; round < rounds; ++round) {
        FontFace::forgetFaceLists();
        start.arrive_and_wait();
        finish.arrive_and_wait();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}
