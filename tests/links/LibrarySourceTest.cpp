/*
 * Follows a link to a font library from the text a user types to its traces on disk. Link::parse()
 * turns text into a Link, folderName() derives one name from it, and the link's folder, its JSON
 * manifest and its stored token all go by that name. The disk tests save, load and remove
 * manifests inside an isolated support folder, and they also plant damaged files there by hand to
 * show what loadManifests() passes over. The remaining tests check the messages shown to the user
 * and the choice of files that become entries.
 */
#include "links/LibrarySource.h"
#include "links/Refresh.h"
#include "links/TokenStore.h"

#include "paths/AppPaths.h"

#include "FullDisk.h"
#include "TestHome.h"
#include "QtPrinters.h"
#include "RemovedTokens.h"
#include "SpecialFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace LibrarySource {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of Link. Without it a failed comparison would show raw bytes instead of the fields.
inline void PrintTo(const Link& link, std::ostream* out) {
    *out << toString(link.kind).toStdString() << " " << link.location.toStdString() << " prefix="
         << link.prefix.toStdString() << " ref=" << link.ref.toStdString() << " host=" << link.host.toStdString();
}
} // namespace LibrarySource

namespace {

using namespace LibrarySource;
using Kind = Link::Kind;
using LibrarySource::Failure;

// The defaults mirror what parse() fills in: the ref is "HEAD" for buckets and zip links too, and
// the host stays empty except for S3.
Link link(Kind kind, const char* location, const char* prefix = "", const char* ref = "HEAD", const char* host = "") {
    return Link{kind, QString::fromUtf8(location), QString::fromUtf8(prefix), QString::fromUtf8(ref),
                QString::fromUtf8(host)};
}

TEST(LinkParse, EveryFormAndItsEdges) {
    struct Case {
        const char* text;
        std::optional<Link> expected;
    };
    // A row with nullopt is text that must be refused. Bucket prefixes lose empty pieces and gain
    // a closing slash, so "//a//b" becomes "a/b/"; as object stores match prefixes by text,
    // "sets/" cannot also match "sets-old/x". A tree address keeps its branch but drops the path
    // behind it, while a blob address falls back to "HEAD". The ending ".git" is cut from full
    // addresses yet refused in the short form. Steps upwards are refused in their percent-encoded
    // spelling as well. Zip links keep the query and lose the fragment.
    const Case cases[] = {
        // Short form
        {"  owner/repo \n", link(Kind::github, "owner/repo")},
        {"owner/repo.git", std::nullopt},
        {"owner/repo/tree/main", std::nullopt},
        {"owner", std::nullopt},
        {"", std::nullopt},
        {" \n ", std::nullopt},
        // GitHub addresses
        {"https://github.com/owner/repo.git", link(Kind::github, "owner/repo")},
        {"https://github.com/owner/repo/tree/release-2/fonts", link(Kind::github, "owner/repo", "", "release-2")},
        {"https://github.com/owner/repo/blob/main/x.ttf", link(Kind::github, "owner/repo")},
        {"https://www.github.com/Owner/Repo", link(Kind::github, "Owner/Repo")},
        {"github.com/owner/repo", link(Kind::github, "owner/repo")},
        {"git@github.com:owner/repo.git", link(Kind::github, "owner/repo")},
        {"https://github.com/owner", std::nullopt},
        {"https://github.com/ow ner/repo", std::nullopt},
        {"https://github.com/owner/../x", std::nullopt},
        {"https://github.com/owner/repo/tree/a..b", std::nullopt},
        // Bucket schemes
        {"gs://my-fonts", link(Kind::gcs, "my-fonts")},
        {"gs://my-fonts//a//b", link(Kind::gcs, "my-fonts", "a/b/")},
        {"gs://My-Fonts/x", std::nullopt},
        {"gs://a", std::nullopt},
        {"gs://my-fonts/a/../b", std::nullopt},
        {"gs://my-fonts/a%2F..%2Fb/%2E%2E", std::nullopt},
        {"GS://my-fonts/sets", link(Kind::gcs, "my-fonts", "sets/")},
        {"s3://my-fonts/sets", link(Kind::s3, "my-fonts", "sets/", "HEAD", "my-fonts.s3.amazonaws.com")},
        // Cloud Storage addresses
        {"https://storage.googleapis.com/my-fonts/sets/a", link(Kind::gcs, "my-fonts", "sets/a/")},
        {"https://storage.cloud.google.com/my-fonts", link(Kind::gcs, "my-fonts")},
        {"https://my-fonts.storage.googleapis.com/sets", link(Kind::gcs, "my-fonts", "sets/")},
        {"https://console.cloud.google.com/storage/browser/my-fonts/sets", link(Kind::gcs, "my-fonts", "sets/")},
        {"https://console.cloud.google.com/home/dashboard", std::nullopt},
        {"https://storage.googleapis.com/", std::nullopt},
        // S3 addresses
        {"https://s3.amazonaws.com/my-fonts/x", link(Kind::s3, "my-fonts", "x/", "HEAD", "my-fonts.s3.amazonaws.com")},
        {"https://s3.eu-west-1.amazonaws.com/my-fonts",
         link(Kind::s3, "my-fonts", "", "HEAD", "my-fonts.s3.eu-west-1.amazonaws.com")},
        {"https://my-fonts.s3.eu-west-1.amazonaws.com/sets/",
         link(Kind::s3, "my-fonts", "sets/", "HEAD", "my-fonts.s3.eu-west-1.amazonaws.com")},
        {"https://ec2.amazonaws.com/my-fonts", std::nullopt},
        // Zip links
        {"http://example.org/fonts.zip", std::nullopt},
        {"https://user@example.org/fonts.zip", std::nullopt},
        {"https://example.org/a/fonts.ZIP?x=1#part", link(Kind::zip, "https://example.org/a/fonts.ZIP?x=1")},
        {"https://github.com/owner/repo/archive/main.zip",
         link(Kind::zip, "https://github.com/owner/repo/archive/main.zip")},
        {"https://example.org/fonts", std::nullopt},
        {"ftp://example.org/fonts.zip", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Link::parse(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
}

TEST(LinkParse, DerivedValues) {
    EXPECT_EQ(link(Kind::github, "owner/repo").owner(), QStringLiteral("owner"));
    EXPECT_EQ(link(Kind::github, "owner/repo").repo(), QStringLiteral("repo"));
    // A location without a slash has no second piece, and repo() then answers with an empty
    // string.
    EXPECT_EQ(link(Kind::github, "solo").repo(), QString());
    EXPECT_EQ(link(Kind::gcs, "my-fonts", "sets/").displayName(), QStringLiteral("gs://my-fonts/sets/"));
    EXPECT_EQ(link(Kind::s3, "my-fonts").displayName(), QStringLiteral("s3://my-fonts/"));
    // For a zip link the name is the last piece of the path, percent-decoded and without the
    // query; a location that yields no such piece is shown as it stands.
    EXPECT_EQ(link(Kind::zip, "https://example.org/a/My%20Fonts.zip?x=1").displayName(),
              QStringLiteral("My Fonts.zip"));
    EXPECT_EQ(link(Kind::zip, "not a url").displayName(), QStringLiteral("not a url"));
}

TEST(LinkFolders, NamesAndHashes) {
    EXPECT_EQ(folderName(link(Kind::github, "Owner/Repo")), QStringLiteral("owner--repo"));
    // The ref is not part of the name, so two branches of one repository share a folder and a
    // manifest. Case is folded as well, so "Owner/Repo" and "owner/repo" meet in the same place.
    EXPECT_EQ(folderName(link(Kind::github, "Owner/Repo", "", "dev")), QStringLiteral("owner--repo"));
    EXPECT_EQ(folderName(link(Kind::gcs, "my-fonts", "sets/")), QStringLiteral("gcs--gs---my-fonts-sets---2b57724a"));
    // Both addresses have the display name "fonts.zip" and therefore the same slug, so the hash
    // alone keeps their folders apart.
    const QString a = folderName(link(Kind::zip, "https://example.org/fonts.zip?v=1"));
    const QString b = folderName(link(Kind::zip, "https://example.org/fonts.zip?v=2"));
    EXPECT_TRUE(a.startsWith(QStringLiteral("zip--fonts.zip--"))) << a.toStdString();
    EXPECT_NE(a, b) << "the query is part of the hash";
    // The slug keeps letters of any script and stops after 48 characters.
    const QString long_ = folderName(link(Kind::gcs, "bucket", "Ünïcode/" + QByteArray(60, 'x') + "/"));
    // "gs---bucket-ünïcode-" takes 20 of the 48 characters, which leaves room for 28 of the 60
    // x's.
    EXPECT_TRUE(long_.startsWith(QStringLiteral("gcs--gs---bucket-ünïcode-"))) << long_.toStdString();
    // 5 for "gcs--", 48 for the slug, 2 for the hyphens and 8 for the hash: 63 in all.
    EXPECT_EQ(long_.size(), 5 + 48 + 2 + 8);
}

class LinkDiskTest : public testsupport::IsolatedTest {
protected:
    QString support() { return AppPaths::supportFolder(); }
    // Spelled out here rather than taken from linkedLibrariesFolder(), so that the tests can hold
    // that function against a path of their own. It creates nothing.
    QString linked() { return QDir(support()).filePath(QStringLiteral("Linked Libraries")); }
    // Puts raw bytes under a chosen name without going through saveManifest(), which is how the
    // tests plant manifests that the program would not write itself. The folder must be made
    // first, since nothing else may have created it yet.
    void write(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(linked());
        testsupport::writeFile(QDir(linked()).filePath(name), bytes);
    }
};

TEST_F(LinkDiskTest, TheLegacyFolderMovesOnFirstUse) {
    const QString legacy = QDir(support()).filePath(QStringLiteral("GitHub Sources"));
    QDir().mkpath(legacy + QStringLiteral("/owner--repo"));
    // The call itself does the move, so it has to come before the checks on disk. The new folder
    // must not exist at this point, or the old one would be left where it is.
    EXPECT_EQ(linkedLibrariesFolder(), linked());
    EXPECT_TRUE(QFileInfo::exists(linked() + QStringLiteral("/owner--repo")));
    EXPECT_FALSE(QFileInfo::exists(legacy));
    // Once the new folder exists an old one stays where it is.
    QDir().mkpath(legacy);
    // Called for its effect on the disk alone: with both folders present it must not move or merge
    // anything.
    linkedLibrariesFolder();
    EXPECT_TRUE(QFileInfo::exists(legacy));
}

TEST_F(LinkDiskTest, ManifestsRoundTripAndLoadInOrder) {
    Manifest zip(link(Kind::zip, "https://example.org/b/Fonts.zip"));
    zip.files = {{QStringLiteral("fonts/A.otf"), QStringLiteral("0000ab12-2000")}};
    zip.etag = QStringLiteral("\"abc\"");
    // The time is in UTC and has no fraction of a second, which is what the written form can hold.
    // A value with milliseconds would not come back equal.
    zip.lastRefresh = QDateTime(QDate(2025, 1, 31), QTime(9, 30), Qt::UTC);
    zip.fontCount = 1;
    zip.licenseFiles = {QStringLiteral("OFL.txt")};
    zip.licenseName = QStringLiteral("SIL Open Font License");
    zip.usesToken = true;
    Manifest github(link(Kind::github, "Alpha/repo", "", "main"));
    // Saved in the opposite order to the one expected below, so the order has to come from
    // loadManifests().
    saveManifest(zip);
    saveManifest(github);

    const QByteArray bytes = testsupport::readFile(manifestURL(zip.link));
    EXPECT_FALSE(bytes.contains('\n')) << "compact";
    // In the file each slash is written as a backslash and a slash; the doubled backslash is C++
    // spelling for one. JSON readers take both forms as the same text, but the bytes differ.
    EXPECT_TRUE(bytes.contains("https:\\/\\/example.org\\/b\\/Fonts.zip")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\"lastRefresh\":\"2025-01-31T09:30:00Z\"")) << bytes.toStdString();
    // An empty etag is left out of the file altogether, not written as an empty string.
    EXPECT_FALSE(testsupport::readFile(manifestURL(github.link)).contains("etag"));

    const std::vector<Manifest> loaded = loadManifests();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0], github) << "Alpha/repo sorts before fonts.zip";
    EXPECT_EQ(loaded[1], zip);
}

TEST_F(LinkDiskTest, AManifestSavedOnAFullDiskFailsAndKeepsItsBytes) {
    Manifest zip(link(Kind::zip, "https://example.org/b/Fonts.zip"));
    zip.files = {{QStringLiteral("fonts/A.otf"), QStringLiteral("0000ab12-2000")}};
    // This first save has to happen while the disk still has room, as it provides the bytes that
    // must survive.
    saveManifest(zip);
    const QByteArray before = testsupport::readFile(manifestURL(zip.link));
    Manifest changed = zip;
    changed.files[QStringLiteral("fonts/B.otf")] = QStringLiteral("0000cd34-2000");
    bool failed = false;
    {
        // The disk counts as full until this object goes out of scope. The block therefore ends
        // before the manifest is read back and the results are checked.
        const testsupport::FullDisk full;
        try {
            saveManifest(changed);
        } catch (const ::Failure&) {
            failed = true;
        }
    }
    EXPECT_TRUE(failed) << "the save was reported as done";
    // Equal bytes show that a failed save leaves the previous manifest whole, neither cut short
    // nor half replaced.
    EXPECT_EQ(testsupport::readFile(manifestURL(zip.link)), before);
    ASSERT_EQ(loadManifests().size(), 1u);
    EXPECT_EQ(loadManifests()[0], zip);
}

TEST_F(LinkDiskTest, ManifestReadingRules) {
    // A manifest loads only under the file name that belongs to its link, so each planted file
    // needs this name to get as far as the check on its content.
    const auto named = [](const Link& l) { return folderName(l) + QStringLiteral(".json"); };
    const Link legacyLink = link(Kind::github, "a/b");
    // The older form, with "repo" in place of "link". Fields that are absent take their defaults,
    // hence the font count of 0 and no token further down.
    write(named(legacyLink), R"({"repo": {"owner": "a", "name": "b"}, "files": {"x.ttf": "1"}})");
    const Link both = link(Kind::github, "c/d", "", "dev");
    // When both forms are present "link" wins, and an unknown key does no harm.
    write(named(both), R"({"link": {"kind": "github", "location": "c/d", "prefix": "", "ref": "dev", "host": ""},
                           "repo": {"owner": "z", "name": "z"}, "unknown": 3})");
    // "host" is missing here, and a "link" object without all of its fields is refused rather than
    // filled in.
    write(named(link(Kind::github, "e/f")),
          R"({"link": {"kind": "github", "location": "e/f", "prefix": "", "ref": "HEAD"}})");
    // The content is valid, but its link belongs under "g--h.json", so the file is passed over.
    write(QStringLiteral("renamed.json"), R"({"repo": {"owner": "g", "name": "h"}})");
    // A date that is present must have the exact form that is saved: the fraction here and the
    // offset in the next file each cost the whole manifest, not just the date.
    write(named(link(Kind::github, "i/j")), R"({"repo": {"owner": "i", "name": "j"}, "lastRefresh": "2025-01-31T09:30:00.5Z"})");
    write(named(link(Kind::github, "k/l")), R"({"repo": {"owner": "k", "name": "l"}, "lastRefresh": "2025-01-31T09:30:00+01:00"})");
    write(named(link(Kind::github, "m/n")), R"({"link": {"kind": "svn", "location": "m/n", "prefix": "", "ref": "HEAD", "host": ""}})");
    write(named(link(Kind::github, "o/p")), "not json");
    write(QStringLiteral("notes.txt"), R"({"repo": {"owner": "q", "name": "r"}})");

    const std::vector<Manifest> loaded = loadManifests();
    // Nine files were written and two remain. The others fall to a missing field, a wrong name,
    // two dates, an unknown kind, broken JSON and a name that does not end in ".json".
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].link, legacyLink);
    EXPECT_EQ(loaded[0].files, (std::map<QString, QString>{{QStringLiteral("x.ttf"), QStringLiteral("1")}}));
    EXPECT_EQ(loaded[0].fontCount, 0);
    EXPECT_FALSE(loaded[0].usesToken);
    EXPECT_EQ(loaded[1].link, both);
}

// The folder of linked libraries is the user's to fill: a FIFO or a folder
// under a manifest's name is passed over without waiting on it, and so is a
// manifest past 64 MB, while one of exactly 64 MB loads.
TEST_F(LinkDiskTest, ManifestsThatAreNoPlainFileOrPastTheirBoundAreSkipped) {
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that simply
    // opened every name would hang here instead of failing.
    const testsupport::HangGuard guard("loading manifests");
    const auto named = [](const Link& l) { return folderName(l) + QStringLiteral(".json"); };
    QDir().mkpath(linked());
    testsupport::makeFifo(QDir(linked()).filePath(named(link(Kind::github, "a/b"))));
    QDir().mkpath(QDir(linked()).filePath(named(link(Kind::github, "c/d"))));
    const qint64 bound = qint64(64) << 20;
    // Fills the manifest up with trailing spaces, which JSON allows. Both files are thus valid and
    // differ from the bound by 0 and 1 byte, so size alone decides: 67108864 bytes load, 67108865
    // do not.
    const auto padded = [&](const char* location, qint64 size) {
        QByteArray bytes = QByteArray(R"({"repo": {"owner": ")") + QByteArray(location).split('/')[0] +
                           R"(", "name": ")" + QByteArray(location).split('/')[1] + R"("}})";
        bytes.append(QByteArray(size - bytes.size(), ' '));
        write(named(link(Kind::github, location)), bytes);
    };
    padded("e/f", bound);
    padded("g/h", bound + 1);

    const std::vector<Manifest> loaded = loadManifests();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].link, link(Kind::github, "e/f"));
}

TEST_F(LinkDiskTest, RemovingALinkTakesItsFolderManifestAndToken) {
    RemovedTokens tokens;
    const Manifest manifest(link(Kind::github, "a/b"));
    saveManifest(manifest);
    // The inner folder makes the link's folder non-empty, so removing it has to work recursively.
    QDir().mkpath(folderURL(manifest.link) + QStringLiteral("/fonts"));
    LibrarySource::remove(manifest.link, tokens);
    EXPECT_FALSE(QFileInfo::exists(folderURL(manifest.link)));
    EXPECT_FALSE(QFileInfo::exists(manifestURL(manifest.link)));
    // The token is filed under the folder name "a--b", not under the location "a/b".
    EXPECT_EQ(tokens.removed, QStringList{QStringLiteral("a--b")});
}

TEST_F(LinkDiskTest, DamagedManifestsAreNotLoadedAndNothingOutsideTheFolderIsDeleted) {
    RemovedTokens tokens;
    // The user's data beside the folder of linked libraries.
    testsupport::writeFile(QDir(support()).filePath(QStringLiteral("Kestova.sqlite")), "the index");
    // Every field is present and there is one file entry, so a refusal can come only from the bad
    // value under test and not from a gap in the manifest.
    const auto manifest = [](const char* kind, const char* location, const char* prefix = "", const char* ref = "HEAD",
                             const char* host = "") {
        QJsonObject linkObject{{"kind", kind}, {"location", location}, {"prefix", prefix}, {"ref", ref}, {"host", host}};
        return QJsonDocument(QJsonObject{{"link", linkObject}, {"files", QJsonObject{{"a.ttf", "1"}}}}).toJson();
    };
    const struct {
        const char* what;
        Link link;
        QByteArray bytes;
    } cases[] = {
        {"a github location of ..", link(Kind::github, ".."), manifest("github", "..")},
        {"a github location of .", link(Kind::github, "."), manifest("github", ".")},
        {"a github location of three pieces", link(Kind::github, "a/b/c"), manifest("github", "a/b/c")},
        {"a github ref that climbs", link(Kind::github, "a/b", "", "../x"), manifest("github", "a/b", "", "../x")},
        {"a legacy repo named ..", link(Kind::github, "../.."), R"({"repo": {"owner": "..", "name": ".."}})"},
        {"a bucket named ..", link(Kind::gcs, ".."), manifest("gcs", "..")},
        {"a prefix that climbs", link(Kind::gcs, "fonts", "../"), manifest("gcs", "fonts", "../")},
        {"an s3 host with a path", link(Kind::s3, "fonts", "", "HEAD", "evil.example/x"),
         manifest("s3", "fonts", "", "HEAD", "evil.example/x")},
        {"a zip address that is not https", link(Kind::zip, "http://example.org/a.zip"),
         manifest("zip", "http://example.org/a.zip")},
        {"a zip address that is no address", link(Kind::zip, ".."), manifest("zip", "..")},
    };
    for (const auto& c : cases) {
        // Stored under the name that matches its link, so the check on names cannot be what
        // rejects it. The files pile up from case to case, and the list must stay empty with all
        // of them in place.
        write(folderName(c.link) + QStringLiteral(".json"), c.bytes);
        EXPECT_TRUE(loadManifests().empty()) << c.what;
        // Decoding the bytes directly shows that the content is refused even where no file name is
        // involved.
        EXPECT_EQ(decodeManifest(c.bytes), std::nullopt) << c.what;
    }

    // A link that names the folder itself or its parent is never removed,
    // saved or refreshed into.
    for (const Link& l : {link(Kind::github, ".."), link(Kind::github, "."), link(Kind::github, "")}) {
        // Used as folder names, "..", "." and the empty string would lead to the support folder or
        // the folder of linked libraries. Deleting there would take the user's index or every
        // linked library.
        LibrarySource::remove(l, tokens);
        EXPECT_TRUE(QFileInfo::exists(QDir(support()).filePath(QStringLiteral("Kestova.sqlite")))) << l.location.toStdString();
        EXPECT_TRUE(QFileInfo::exists(linked())) << l.location.toStdString();
        EXPECT_FALSE(hasOwnFolder(l));
        EXPECT_THROW(saveManifest(Manifest(l)), Failure);
        Live live;
        // Caught by hand because the kind of failure matters: it must be badLink, not an error
        // from the network or the disk.
        try {
            refresh(Manifest(l), std::nullopt, Limits{}, live);
            ADD_FAILURE() << "refreshed " << l.location.toStdString();
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.kind(), Failure::Kind::badLink);
        }
    }
    // A refused link leaves the token store alone too, so remove() must turn it down before any of
    // its three deletions.
    EXPECT_TRUE(tokens.removed.isEmpty());
    EXPECT_TRUE(hasOwnFolder(link(Kind::github, "a/b")));
    // A zip link may contain ".." because its folder name starts with "zip--" and ends in a hash,
    // and so cannot climb.
    EXPECT_TRUE(hasOwnFolder(link(Kind::zip, "https://example.org/..")));
}

TEST(LinkTexts, LicenseSummaryAndFailures) {
    Manifest manifest(link(Kind::github, "a/b"));
    EXPECT_EQ(licenseSummary(manifest), QStringLiteral("No license found. Check that you may use these fonts."));
    // The text names the first file by its last path piece and counts the rest, so two files give
    // "OFL.txt and 1 more".
    manifest.licenseFiles = {QStringLiteral("fonts/OFL.txt"), QStringLiteral("LICENSE.txt")};
    EXPECT_EQ(licenseSummary(manifest),
              QStringLiteral("License file: OFL.txt and 1 more. Read it before you use the fonts."));
    manifest.licenseName = QStringLiteral("SIL Open Font License");
    EXPECT_EQ(licenseSummary(manifest), QStringLiteral("License: SIL Open Font License, in OFL.txt and 1 more."));

    // The number found comes first and the limit second, here and in tooBig().
    EXPECT_EQ(Failure::tooMany(100001, 100000).description(),
              QStringLiteral("This library has 100001 font files. Kestova loads up to 100000 from one link."));
    // A gigabyte is 10^9 bytes here, not 2^30: 25000000000 reads as 25 GB.
    EXPECT_EQ(Failure::tooBig(25000000000, 20000000000).description(),
              QStringLiteral("This library has 25 GB of fonts. Kestova loads up to 20 GB from one link."));
    EXPECT_EQ(Failure::rateLimited(std::nullopt).description(),
              QStringLiteral("The server's limit on requests is used up. For GitHub, a token raises the limit."));
    // Just the fixed words are compared, as the time that follows them changes with the clock.
    EXPECT_TRUE(Failure::rateLimited(QDateTime::currentDateTimeUtc())
                    .description()
                    .contains(QStringLiteral(" It resets at ")));
    EXPECT_EQ(Failure::badResponse(QStringLiteral("zip file")).description(),
              QStringLiteral("The server sent something Kestova could not read (zip file)."));
    // Two failures of the same kind are equal only if the values they carry agree as well.
    EXPECT_EQ(Failure::notFound(true), Failure::notFound(true));
    EXPECT_FALSE(Failure::notFound(true) == Failure::notFound(false));
}

TEST(LinkEntries, WhichFilesBecomeEntries) {
    struct Case {
        const char* path;
        std::int64_t size;
        bool entry;
        bool font;
    };
    const Case cases[] = {
        {"fonts/A.TTF", 5, true, true},      {"a.woff2", 5, true, true},         {"LICENSE", 1000000, true, false},
        {"LICENSE", 1000001, false, false},  {"README.md", 10, false, false},    {"OFL.txt", 10, true, false},
        {"x/OFL-FAQ.txt", 10, true, false},  {"COPYING", 10, true, false},      {"UNLICENSE", 10, true, false},
        {"licence2.txt", 10, true, false},   {"Licenses.txt", 10, false, false}, {"copyright.txt", 10, false, false},
    };
    for (const Case& c : cases) {
        const std::optional<Entry> entry = Entry::make(QString::fromUtf8(c.path), QStringLiteral("v"), c.size);
        EXPECT_EQ(entry.has_value(), c.entry) << c.path;
        // A refused file has no entry to look into, and reading an empty optional is undefined, so
        // the remaining checks are for accepted files.
        if (entry) {
            EXPECT_EQ(entry->isFont, c.font) << c.path;
            EXPECT_EQ(entry->key, entry->path);
        }
    }
}

} // namespace
