/*
 * Checks which paths a folder listing returns and what it records for them, using small trees
 * built on disk in a temporary home. The fixture's helpers write files and links,
 * FontReader::listFolder walks the tree, and the sorted paths are compared with the expected ones.
 * Sizes often serve as marks that tell which file an entry came from. Further tests cover names
 * that are not UTF-8, cloud placeholders with their download, and the path test for synced Adobe
 * fonts.
 */
#include "fonts/FontReader.h"

#include "QtPrinters.h"
#include "TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::writeFile;

namespace {

// Relative paths start at the temporary home, not at the library, so a test can also put files
// outside the listed folder "lib".
class FontListing : public testsupport::IsolatedTest {
protected:
    QString lib() { return home().path("lib"); }
    QString at(const QString& relative) { return home().path(relative); }
    void file(const QString& relative, qsizetype size = 10) {
        writeFile(at(relative), QByteArray(size, 'x'));
    }
    void link(const QString& target, const QString& relative) {
        // QFile::link does not create parent folders, so they are made first. The target itself
        // may be missing, which the dangling link relies on.
        QDir().mkpath(QFileInfo(at(relative)).absolutePath());
        ASSERT_TRUE(QFile::link(target, at(relative))) << relative.toStdString();
    }
    QStringList listed(const FontReader::Listing& listing) {
        // Sorted so that comparisons do not depend on the order of the keys. The order is by
        // character code, so capitals come before small letters: A/B/two.WOFF2 precedes A/one.ttf.
        QStringList paths = listing.files.keys();
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

} // namespace

// The extension counts in any case, as two.WOFF2 shows, but a bare "ttf" has none. Hidden files,
// hidden folders, the Adobe sync folder and a folder that is merely named like a font add no
// entry.
TEST_F(FontListing, FontFilesOnlyAndHiddenItemsNeverEntered) {
    file("lib/A/one.ttf");
    file("lib/A/B/two.WOFF2");
    file("lib/three.otc");
    file("lib/notes.txt");
    file("lib/ttf");
    file("lib/.hidden.ttf");
    file("lib/.hidden/four.ttf");
    file("lib/.kestova-data/five.otf");
    file("lib/Adobe/CoreSync/plugins/livetype/r/six.otf");
    QDir().mkpath(at("lib/folder.ttf"));
    const auto listing = FontReader::listFolder(lib());
    EXPECT_EQ(listed(listing), (QStringList{at("lib/A/B/two.WOFF2"), at("lib/A/one.ttf"),
                                            at("lib/three.otc")}));
    EXPECT_TRUE(listing.unreadableFolders.isEmpty());
}

TEST_F(FontListing, EntriesCarrySizeAndDates) {
    file("lib/one.ttf", 1234);
    QFile f(at("lib/one.ttf"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The time is given in milliseconds, while entries hold seconds with a fraction: 1600000000250
    // becomes 1600000000.25. It is set after the content is written, since a later write would
    // change it again.
    ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(1600000000250), QFileDevice::FileModificationTime));
    f.close();
    const auto listing = FontReader::listFolder(lib());
    const FontReader::DiskEntry entry = listing.files.value(at("lib/one.ttf"));
    EXPECT_EQ(entry.size, 1234);
    EXPECT_DOUBLE_EQ(entry.modified, 1600000000.25);
    EXPECT_GE(entry.added, 0);
    EXPECT_FALSE(entry.online);
}

// A placeholder is listed under the name of the file it stands for. In A it stands alone, so the
// entry has its 77 bytes, zero dates and the online mark; in B the real file of 5000 bytes wins.
// The names in C do not lead to a font file name, and the one in D is a folder.
TEST_F(FontListing, CloudPlaceholders) {
    file("lib/A/.Book.otf.icloud", 77);
    file("lib/B/.Book.otf.icloud", 77);
    file("lib/B/Book.otf", 5000);
    file("lib/C/.otf.icloud");
    file("lib/C/.a.icloud");
    file("lib/C/.Notes.txt.icloud");
    QDir().mkpath(at("lib/D/.Folder.ttf.icloud"));
    const auto listing = FontReader::listFolder(lib());
    EXPECT_EQ(listed(listing), (QStringList{at("lib/A/Book.otf"), at("lib/B/Book.otf")}));
    EXPECT_EQ(listing.files.value(at("lib/A/Book.otf")), (FontReader::DiskEntry{77, 0, 0, true}));
    const auto real = listing.files.value(at("lib/B/Book.otf"));
    EXPECT_EQ(real.size, 5000);
    EXPECT_FALSE(real.online);
}

// Links that lead back into the library or to a folder above it are not followed, which would
// otherwise loop or list fonts twice. Linked2 has the same target as Linked and adds nothing, but
// Linked3 points at a subfolder and gives three.ttf a second path. A link to a file counts as a
// font through its target, as "alias" has no extension, and takes the target's size. A dangling
// link is reported as an unreadable folder.
TEST_F(FontListing, SymbolicLinks) {
    file("lib/A/one.ttf");
    file("outside/fonts/two.ttf", 20);
    file("outside/fonts/sub/three.ttf");
    file("other/four.otf", 44);
    link(at("lib/A"), "lib/into-library");
    link(at("lib"), "lib/to-library");
    link(home().root(), "lib/to-ancestor");
    link(at("outside/fonts"), "lib/Linked");
    link(at("outside/fonts"), "lib/Linked2");
    link(at("outside/fonts/sub"), "lib/Linked3");
    link(at("nowhere"), "lib/dangling");
    link(at("other/four.otf"), "lib/four-link.otf");
    link(at("other/four.otf"), "lib/alias");
    link(at("lib/A"), "outside/fonts/back-into-library");
    const auto listing = FontReader::listFolder(lib());
    EXPECT_EQ(listed(listing),
              (QStringList{at("lib/A/one.ttf"), at("lib/Linked/sub/three.ttf"),
                           at("lib/Linked/two.ttf"), at("lib/Linked3/three.ttf"), at("lib/alias"),
                           at("lib/four-link.otf")}));
    EXPECT_EQ(listing.files.value(at("lib/Linked/two.ttf")).size, 20);
    EXPECT_EQ(listing.files.value(at("lib/four-link.otf")).size, 44);
    EXPECT_EQ(listing.unreadableFolders, QStringList{at("lib/dangling")});
}

// Entries keep the path that was asked for, lib/one.ttf, not real/lib/one.ttf. The link "self" is
// recognised as leading back to the root only if the root is compared in its resolved form.
TEST_F(FontListing, LinkedLibraryPathIsResolvedForTheRoot) {
    file("real/lib/one.ttf");
    link(at("real/lib"), "lib");
    link(at("real/lib"), "real/lib/self");
    const auto listing = FontReader::listFolder(lib());
    EXPECT_EQ(listed(listing), QStringList{at("lib/one.ttf")});
}

TEST_F(FontListing, UnreadableFolders) {
    file("lib/ok/one.ttf");
    file("lib/z-locked/two.ttf");
    file("lib/a-locked/three.ttf");
    file("outside/locked/four.ttf");
    link(at("outside/locked"), "lib/m-link");
    // Locked after the files are in place, since write permission alone does not let the owner
    // enter a folder. The linked folder is expected under its link path, and the result is
    // compared unsorted, so the listing has to return these folders in order.
    for (const char* folder : {"lib/z-locked", "lib/a-locked", "outside/locked"}) {
        QFile::setPermissions(at(folder), QFileDevice::WriteOwner);
    }
    const auto listing = FontReader::listFolder(lib());
    EXPECT_EQ(listed(listing), QStringList{at("lib/ok/one.ttf")});
    EXPECT_EQ(listing.unreadableFolders,
              (QStringList{at("lib/a-locked"), at("lib/m-link"), at("lib/z-locked")}));

    // An unreadable root is not named among the unreadable folders; files and folders both stay
    // empty, just as for a missing root.
    QFile::setPermissions(lib(), QFileDevice::WriteOwner);
    const auto locked = FontReader::listFolder(lib());
    EXPECT_TRUE(locked.files.isEmpty());
    EXPECT_TRUE(locked.unreadableFolders.isEmpty());
    QFile::setPermissions(lib(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const auto missing = FontReader::listFolder(at("missing"));
    EXPECT_TRUE(missing.files.isEmpty());
    EXPECT_TRUE(missing.unreadableFolders.isEmpty());
}

// Names whose bytes are not UTF-8 text cannot be kept as the program's
// paths: each is shown with its stray bytes written out, so two that differ
// in one byte stay two.
TEST(UnusableName, StrayBytesAreWrittenOut) {
    const struct {
        QByteArray raw;
        // Empty when the bytes are valid UTF-8 and the name can be used as it is. Otherwise valid
        // characters stay and each stray byte becomes \x and two capital hex digits: C3 A9 74 E9
        // keeps its first two characters and ends in \xE9.
        std::optional<QString> shown;
    } cases[] = {
        {"plain.ttf", std::nullopt},
        {"caf\xc3\xa9.ttf", std::nullopt},
        {"\xf0\x9f\x98\x80.otf", std::nullopt},
        {"caf\xe9.ttf", QStringLiteral("caf\\xE9.ttf")},
        {"caf\xe8.ttf", QStringLiteral("caf\\xE8.ttf")},
        {"\xc3\xa9t\xe9", QStringLiteral("ét\\xE9")},
        {"over\xc0\xaflong", QStringLiteral("over\\xC0\\xAFlong")},
        {"surrogate\xed\xa0\x80", QStringLiteral("surrogate\\xED\\xA0\\x80")},
        {"cut\xe2\x82", QStringLiteral("cut\\xE2\\x82")},
        {"\xf4\x90\x80\x80", QStringLiteral("\\xF4\\x90\\x80\\x80")},
        // Overlong three- and four-byte forms, and a lead byte past U+10FFFF.
        {"\xe0\x80\xaf", QStringLiteral("\\xE0\\x80\\xAF")},
        {"\xf0\x80\x80\xaf", QStringLiteral("\\xF0\\x80\\x80\\xAF")},
        {"\xf5\x80\x80\x80", QStringLiteral("\\xF5\\x80\\x80\\x80")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FontReader::unusableName(c.raw), c.shown) << c.raw.toHex().constData();
}

TEST_F(FontListing, NamesThatAreNotUTF8AreListedAsSuch) {
    file("lib/good.ttf", 12);
    const QByteArray root = QFile::encodeName(lib());
    // Goes through the system calls with raw bytes, because a QString path could not carry the
    // stray byte to the disk. O_EXCL makes a name that already exists fail instead of overwriting
    // the file.
    const auto make = [&](const QByteArray& relative, qsizetype size) {
        const QByteArray path = root + '/' + relative;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path.constData();
        ASSERT_EQ(::write(fd, QByteArray(size, 'x').constData(), size_t(size)), ssize_t(size));
        ::close(fd);
    };
    make("caf\xe9.ttf", 21);
    make("caf\xe8.OTF", 22);
    make("notes\xe9.txt", 5);
    make(".hidden\xe9.ttf", 5);
    // The literal is split because a hex escape takes in all hex digits that follow, so the "e"
    // would become part of it.
    ASSERT_EQ(::mkdir((root + "/Ann\xe9" "e").constData(), 0755), 0);
    make("Ann\xe9" "e/inside.ttf", 5);

    const FontReader::Listing listing = FontReader::listFolder(lib());
    // The folder with the stray byte appears as one entry of its own and inside.ttf is not listed.
    // The text file and the hidden file are left out as usual.
    EXPECT_EQ(listed(listing), (QStringList{lib() + "/Ann\\xE9e", lib() + "/caf\\xE8.OTF",
                                            lib() + "/caf\\xE9.ttf", lib() + "/good.ttf"}));
    FontReader::DiskEntry latin = listing.files.value(lib() + "/caf\\xE9.ttf");
    EXPECT_TRUE(latin.nameUnusable);
    EXPECT_FALSE(latin.isFolder);
    EXPECT_EQ(latin.size, 21);
    EXPECT_GT(latin.modified, 0);
    EXPECT_TRUE(listing.files.value(lib() + "/Ann\\xE9e").isFolder);
    EXPECT_FALSE(listing.files.value(lib() + "/good.ttf").nameUnusable);
    // Never opened: nothing is read of it.
    const FileRecord record = FontReader::readFile(lib() + "/caf\\xE9.ttf", latin);
    EXPECT_TRUE(record.nameUnusable);
    EXPECT_TRUE(record.faces.empty());
    EXPECT_EQ(record.size, 21);
}

// A real name may hold a backslash, so a stray byte's showing can be another
// file's name, and two stray names can show alike: each file keeps a path
// of its own, the real ones their own names, the same at every listing.
TEST_F(FontListing, AShownNameNeverTakesAnotherFilesPath) {
    const QByteArray root = QFile::encodeName(lib());
    // The raw open call below creates no folders, so the library has to exist first.
    QDir().mkpath(lib());
    const auto make = [&](const QByteArray& name, qsizetype size) {
        const QByteArray path = root + '/' + name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path.constData();
        ASSERT_EQ(::write(fd, QByteArray(size, 'x').constData(), size_t(size)), ssize_t(size));
        ::close(fd);
    };
    // The showing of caf, E9 is caf\xE9.ttf, which a real file has; one more backslash gives
    // caf\\xE9.ttf, also taken, so the path ends up with three. Both stray "a" names show as
    // a\xE9\xE9.ttf, and the second gets an extra backslash.
    const struct {
        QByteArray raw;
        const char* path;
        bool unusable;
    } files[] = {
        // Real names with backslashes keep them.
        {"caf\\xE9.ttf", "caf\\xE9.ttf", false},
        {"caf\\\\xE9.ttf", "caf\\\\xE9.ttf", false},
        {"caf\xe9.ttf", "caf\\\\\\xE9.ttf", true},
        // The same showing from two stray names: the later one escapes again.
        {"a\\xE9\xe9.ttf", "a\\xE9\\xE9.ttf", true},
        {"a\xe9\\xE9.ttf", "a\\\\xE9\\xE9.ttf", true},
        {"b\xe9.ttf", "b\\xE9.ttf", true},
    };
    // The files get sizes 11 to 16 in table order, so a matching size proves that a path stands
    // for its own file and was not swapped with another.
    qsizetype size = 10;
    for (const auto& f : files) {
        make(f.raw, ++size);
    }
    for (int listing = 0; listing < 2; ++listing) {
        const FontReader::Listing found = FontReader::listFolder(lib());
        // The count together with the lookups below rules out both a lost file and an extra entry.
        ASSERT_EQ(found.files.size(), qsizetype(std::size(files)));
        size = 10;
        for (const auto& f : files) {
            const QString path = lib() + '/' + QString::fromUtf8(f.path);
            ASSERT_TRUE(found.files.contains(path)) << f.path;
            EXPECT_EQ(found.files.value(path).nameUnusable, f.unusable) << f.path;
            EXPECT_EQ(found.files.value(path).size, ++size) << f.path;
        }
    }
    // A real name opens its own file.
    writeFile(lib() + "/caf\\xE9.ttf", testsupport::readFile(testsupport::fixture("basic-regular.ttf")));
    const FontReader::Listing found = FontReader::listFolder(lib());
    EXPECT_FALSE(FontReader::readFile(lib() + "/caf\\xE9.ttf", found.files.value(lib() + "/caf\\xE9.ttf")).faces.empty());
}

// The name needs the leading dot, the .icloud ending and, between them, a file name with a font
// extension. For .otf.icloud the middle is just "otf", which has no extension.
TEST(CloudState, PlaceholderNames) {
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {".Book.otf.icloud", "Book.otf"}, {".Book.WOFF2.icloud", "Book.WOFF2"},
        {".otf.icloud", std::nullopt},    {".a.icloud", std::nullopt},
        {".Book.txt.icloud", std::nullopt}, {"Book.otf.icloud", std::nullopt},
        {".Book.otf", std::nullopt},      {".x.ttf.icloud", "x.ttf"},
    };
    for (const auto& [name, real] : cases) {
        EXPECT_EQ(CloudState::realName(name), real) << name;
    }
    EXPECT_EQ(CloudState::placeholderPath("/a/b/Book.otf"), "/a/b/.Book.otf.icloud");
}

TEST_F(FontListing, OnlineOnlyAndDownload) {
    EXPECT_FALSE(CloudState::isOnlineOnly(at("lib/nothing.ttf")));
    file("lib/local.ttf");
    EXPECT_FALSE(CloudState::isOnlineOnly(at("lib/local.ttf")));
    // A file that is already there counts as downloaded.
    EXPECT_TRUE(CloudState::download(at("lib/local.ttf")));
    file("lib/.cloud.ttf.icloud");
    EXPECT_TRUE(CloudState::isOnlineOnly(at("lib/cloud.ttf")));
    // The file arrives while the download waits.
    std::thread arrival([this] {
        // The delay lets the download call start waiting before the file appears. The placeholder
        // stays on disk, so the real file alone must end the online-only state.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        file("lib/cloud.ttf");
    });
    // Returns the paths that are available, in the order given. A failed EXPECT goes on to the
    // join below; leaving the test earlier would destroy a running thread object and end the
    // program.
    EXPECT_EQ(CloudState::download(QStringList{at("lib/local.ttf"), at("lib/cloud.ttf")}),
              (QStringList{at("lib/local.ttf"), at("lib/cloud.ttf")}));
    arrival.join();
    EXPECT_FALSE(CloudState::isOnlineOnly(at("lib/cloud.ttf")));
}

// The match is case-sensitive and includes the slash after "livetype", so the folder's own path
// does not count as synced.
TEST(AdobeFonts, SyncedPathIsAPlainSubstring) {
    EXPECT_TRUE(AdobeFonts::isSyncedPath("/u/Library/Application Support/Adobe/CoreSync/plugins/livetype/.r/1.otf"));
    EXPECT_FALSE(AdobeFonts::isSyncedPath("/u/adobe/coresync/plugins/livetype/1.otf"));
    EXPECT_FALSE(AdobeFonts::isSyncedPath("/u/Adobe/CoreSync/plugins/livetype"));
}
