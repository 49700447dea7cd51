/*
 * Runs the listing, download and refresh code of linked libraries against an HTTPS server on the
 * loopback address. LinkServer points the process-wide hosts at that server, and a test fills its
 * maps or adds routes before it calls a list function, or refresh in the tests built on
 * RefreshTest. Handlers run on the server's threads, so the request log and the download counters
 * sit behind one mutex, and a condition variable lets a test hold a download back and release it.
 * The first few tests need no server and check the pure helpers whose results the later ones rely
 * on.
 */
#include "links/Refresh.h"
#include "links/TokenStore.h"
#include "links/Transport.h"

#include "FullDisk.h"
#include "LoopbackHttps.h"
#include "PeakMemory.h"
#include "TestHome.h"
#include "QtPrinters.h"
#include "RemovedTokens.h"
#include "ServedBodies.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace LibrarySource;
using LibrarySource::Failure;
using testsupport::LoopbackHttps;
using testsupport::endlessBody;

// Makes the head of a reply, a status and its headers, which is what httpFailure judges by. The
// header list keeps its order and spelling, so a test can vary the case of a name.
Response response(int status, QList<QPair<QByteArray, QByteArray>> headers = {}) {
    Response r;
    r.status = status;
    r.headers = std::move(headers);
    return r;
}

// Turns a call into text, so one comparison covers both success and failure: the description of
// what was thrown, or "no failure". An exception of another type passes through and fails the
// test.
QString failureOf(const std::function<void()>& call) {
    try {
        // The global Failure has to be spelled with its colons below, because the plain name means
        // LibrarySource::Failure in this namespace. Catching the global one also takes errors of
        // the transport and of file writing.
        call();
    } catch (const ::Failure& failure) {
        return failure.description();
    }
    return QStringLiteral("no failure");
}

// What a status means depends on the rate limit headers and on whether a token was sent. A 403
// with a token blames the token, while without one it reads as not found, since the server does
// not say that something private is there.
TEST(HttpFailure, TheTable) {
    const std::optional<QString> token = QStringLiteral("t0ken");
    // An empty token has to count as none: with it a 404 gives notFound(false), with a real one
    // notFound(true).
    const std::optional<QString> empty = QString();
    const QDateTime reset = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    struct Case {
        Response reply;
        std::optional<QString> token;
        Failure expected;
    };
    // The second and third rows differ in two ways. The lower-case header name is still matched,
    // but the space before 1700000000 makes it no number, so the limit is reported without a time.
    // A 304 is a failure in this table, so a listing that sent an entity tag has to deal with that
    // answer before it asks here.
    const Case cases[] = {
        {response(401), std::nullopt, Failure::badToken()},
        {response(403, {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "1700000000"}}), token,
         Failure::rateLimited(reset)},
        {response(403, {{"x-ratelimit-remaining", "0"}, {"X-RateLimit-Reset", " 1700000000"}}), token,
         Failure::rateLimited(std::nullopt)},
        {response(403, {{"X-RateLimit-Remaining", "12"}}), token, Failure::badToken()},
        {response(403, {{"X-RateLimit-Remaining", "12"}}), std::nullopt, Failure::notFound(false)},
        {response(429), std::nullopt, Failure::rateLimited(std::nullopt)},
        {response(404), empty, Failure::notFound(false)},
        {response(404), token, Failure::notFound(true)},
        {response(500), token, Failure::badResponse(QStringLiteral("HTTP 500"))},
        {response(304), token, Failure::badResponse(QStringLiteral("HTTP 304"))},
    };
    for (const Case& c : cases) {
        const Failure got = httpFailure(c.reply, c.token);
        // Compared as values and not by description, so a wrong reset time or flag shows up even
        // where the wording would be the same.
        EXPECT_TRUE(got == c.expected) << c.reply.status << ": " << got.description().toStdString();
    }
}

// Slashes separate the parts of a path and stay as they are, even two in a row, while other
// characters outside the unreserved set become the percent-encoded bytes of their UTF-8 form: é is
// the two bytes C3 A9, so it turns into %C3%A9.
TEST(RemotePaths, EncodingAndBlobIds) {
    EXPECT_EQ(encodePath(QStringLiteral("Fonts/My Font#1.otf")), QStringLiteral("Fonts/My%20Font%231.otf"));
    EXPECT_EQ(encodePath(QStringLiteral("é.ttf")), QStringLiteral("%C3%A9.ttf"));
    EXPECT_EQ(encodePath(QStringLiteral("a//b")), QStringLiteral("a//b"));
    EXPECT_EQ(encodePath(QStringLiteral("~a-b_c.d")), QStringLiteral("~a-b_c.d"));
    // The ids git gives an empty file and "hello\n".
    EXPECT_EQ(gitBlobSHA1(QByteArray()), QStringLiteral("e69de29bb2d1d6434b8b29ae775ad8c2e48c5391"));
    // A blob id is not the plain SHA-1 of a file. Git hashes the word blob, a space, the length
    // and a NUL first, here "blob 6", and then the six bytes. The fixture's listings take their
    // ids from this same function, so these two known values anchor those tests too.
    EXPECT_EQ(gitBlobSHA1("hello\n"), QStringLiteral("ce013625030ba8dba906f756967f9e9ca394464a"));
    EXPECT_EQ(parseInt(QStringLiteral("2048")), std::optional<std::int64_t>(2048));
    EXPECT_EQ(parseInt(QStringLiteral("-9223372036854775808")), std::optional<std::int64_t>(INT64_MIN));
    // The whole text has to be a number that fits. 9223372036854775808 is one more than the
    // largest 64-bit value and is refused instead of wrapping, while its negative above is exactly
    // the smallest value and passes.
    for (const char* bad : {"", "+", "2 048", " 1", "9223372036854775808", "1.0", "0x10"}) {
        EXPECT_EQ(parseInt(QString::fromUtf8(bad)), std::nullopt) << bad;
    }
}

// Of the seven entries three survive. The folder, the symbolic link (mode 120000) and the entry
// whose path is a number are passed over, and so is the licence of 1000001 bytes, while the one of
// exactly 1000000 stays. A font without a size is kept and counts as zero bytes.
TEST(TreeEntries, ParsingRules) {
    const QByteArray body = R"({"truncated": true, "tree": [
        {"type": "blob", "path": "fonts/A.TTF", "sha": "aa", "size": 10, "mode": "100644"},
        {"type": "blob", "path": "link.ttf", "sha": "bb", "size": 10, "mode": "120000"},
        {"type": "tree", "path": "fonts", "sha": "cc"},
        {"type": "blob", "path": "LICENSE", "sha": "dd", "size": 1000001},
        {"type": "blob", "path": "OFL.txt", "sha": "ee", "size": 1000000},
        {"type": "blob", "path": "nosize.otf", "sha": "ff"},
        {"type": "blob", "path": 3, "sha": "gg"}
    ]})";
    const Listing listing = treeEntries(body);
    EXPECT_TRUE(listing.truncated);
    ASSERT_EQ(listing.entries.size(), 3u);
    EXPECT_EQ(listing.entries[0], (Entry{QStringLiteral("fonts/A.TTF"), QStringLiteral("aa"), 10, true,
                                         QStringLiteral("fonts/A.TTF")}));
    EXPECT_EQ(listing.entries[1].path, QStringLiteral("OFL.txt"));
    EXPECT_EQ(listing.entries[2].size, 0);
    // An odd field costs only its entry, but a wrong shape costs the whole listing: text that is
    // not JSON, a top level that is no object, a tree that is no array, or an element that is no
    // object.
    for (const QByteArray& bad : {QByteArray("not json"), QByteArray("[]"), QByteArray(R"({"tree": 3})"),
                                  QByteArray(R"({"tree": [1]})")}) {
        EXPECT_EQ(failureOf([&] { treeEntries(bad); }),
                  QStringLiteral("The server sent something Kestova could not read (file list).")) << bad.toStdString();
    }
}

// A server that stands in for every host of the linked libraries: the GitHub
// API, raw and media hosts, the Cloud Storage JSON and download hosts, S3
// buckets and zip files. Records what each request carried.
class LinkServer : public testsupport::IsolatedTest {
protected:
    // The server has to run before the hosts are set, since its origin carries the port it listens
    // on. One server plays several hosts: the raw, media and download hosts get a path prefix of
    // their own, and the two APIs can share the bare origin because their paths start with /repos
    // and /storage.
    void SetUp() override {
        IsolatedTest::SetUp();
        serve();
        fake.start();
        fake.trustInThisProcess();
        Hosts hosts;
        hosts.githubAPI = fake.origin();
        hosts.githubRaw = fake.origin() + QStringLiteral("/raw");
        hosts.githubMedia = fake.origin() + QStringLiteral("/lfs");
        hosts.storageJSON = fake.origin();
        hosts.storageDownload = fake.origin() + QStringLiteral("/gcs");
        setHosts(hosts);
    }
    // Handlers may still be waiting in a held download, for up to a minute. Setting the flag under
    // the lock and then waking them lets them return before the fixture goes. The hosts are global
    // to the process, so the defaults are put back for the tests that follow.
    void TearDown() override {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        setHosts(Hosts{});
        IsolatedTest::TearDown();
    }

    // One request as the server saw it. A header that was not sent has no entry in the map, so a
    // test can tell missing from empty.
    struct Seen {
        std::string path;
        std::string query;
        std::map<std::string, std::string> headers;
    };

    // Files of the repository "o/r", by path.
    std::map<std::string, std::string> files;
    // Sent as the ETag and compared with If-None-Match, quotes included. A test that changes the
    // files between two refreshes has to change this as well, or the second one is answered 304
    // and sees nothing of the change.
    std::string treeEtag = "\"tree-1\"";
    bool truncatedTree = false;
    // Paths whose download blocks until the test releases it.
    std::set<std::string> held;
    // Paths whose download answers 500.
    std::set<std::string> failing;

    // The handlers take this around seen, inFlight, peak, served and released. The condition
    // variable is signalled when a raw download starts or ends and when a test sets released, so
    // waits on any of these share it.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Seen> seen;
    int inFlight = 0;
    int peak = 0;
    // Above zero, a raw download waits until this many are in flight together. Without that wait
    // quick downloads could finish one by one, and peak would say nothing about how many the
    // client is ready to start.
    int waitForInFlight = 0;
    int served = 0;
    bool released = false;

    // Hands out a copy made under the lock, so a test can look through it while later requests are
    // being recorded.
    std::vector<Seen> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }

    // The server keeps parameters sorted by name and already decoded, so the recorded query is not
    // the one on the wire. An expected string lists the names in alphabetical order and ends in an
    // ampersand, such as "list-type=2&prefix=sets/&".
    void record(const httplib::Request& request) {
        Seen s{request.path, {}, {}};
        for (const auto& [name, value] : request.params) {
            s.query += name + "=" + value + "&";
        }
        for (const char* name : {"User-Agent", "Accept", "If-None-Match", "Authorization"}) {
            if (request.has_header(name)) {
                s.headers[name] = request.get_header_value(name);
            }
        }
        std::lock_guard lock(mutex);
        seen.push_back(std::move(s));
    }

    static std::string blobId(const std::string& bytes) {
        return gitBlobSHA1(QByteArray::fromStdString(bytes)).toStdString();
    }

    // Builds the GitHub answer for the files map, in the map's order of paths. Paths go into the
    // JSON unescaped, so a test that wants a backslash or a NUL in a name writes the JSON escape
    // for it into the map key.
    std::string tree() {
        std::string body = R"({"sha": "x", "truncated": )" + std::string(truncatedTree ? "true" : "false") + R"(, "tree": [)";
        bool first = true;
        for (const auto& [path, bytes] : files) {
            body += (first ? "" : ",") + std::string(R"({"type": "blob", "mode": "100644", "path": ")") + path +
                    R"(", "sha": ")" + blobId(bytes) + R"(", "size": )" + std::to_string(bytes.size()) + "}";
            first = false;
        }
        return body + "]}";
    }

    void serve() {
        httplib::Server& server = fake.server();
        server.Get(R"(/repos/o/r/git/trees/(.+))", [this](const httplib::Request& request, httplib::Response& reply) {
            record(request);
            // A request without the header compares as an empty text, which differs from the
            // quoted tag, so it gets the full tree. The request is recorded before this point and
            // shows up in the log even when the answer is 304.
            if (request.get_header_value("If-None-Match") == treeEtag) {
                reply.status = 304;
                return;
            }
            reply.set_header("ETag", treeEtag);
            reply.set_content(tree(), "application/json");
        });
        server.Get(R"(/raw/o/r/HEAD/(.+))", [this](const httplib::Request& request, httplib::Response& reply) {
            record(request);
            // The map holds plain names, so the path is decoded before it is looked up. The false
            // keeps a plus sign as it is instead of making it a space.
            const std::string path = httplib::detail::decode_url(request.matches[1], false);
            std::unique_lock lock(mutex);
            ++inFlight;
            peak = std::max(peak, inFlight);
            changed.notify_all();
            // The last downloads of a run may be too few to reach the number, so the wait also
            // ends once those served and those in flight make up the whole list. With ten files
            // and a number of four, the final two go on when eight are served and two in flight.
            // The minute is a limit for a client that starts fewer.
            if (waitForInFlight > 0) {
                const int total = int(files.size());
                changed.wait_for(lock, std::chrono::seconds(60), [this, total] {
                    return released || inFlight >= waitForInFlight || served + inFlight >= total;
                });
            }
            // The map decides which downloads hang, but released is one flag for them all and
            // stays set. A test that holds files a second time has to clear it first.
            if (held.contains(path)) {
                changed.wait_for(lock, std::chrono::seconds(60), [this] { return released; });
            }
            // Counted down only after both waits, so a held download takes up one of the client's
            // places the whole time.
            --inFlight;
            ++served;
            changed.notify_all();
            // A path listed as failing answers 500 even when the files map has it, which lets a
            // listing name a file that cannot be fetched. A path in neither is a 404.
            if (failing.contains(path) || !files.contains(path)) {
                reply.status = failing.contains(path) ? 500 : 404;
                return;
            }
            reply.set_content(files.at(path), "application/octet-stream");
        });
        // Any large file gets the same 13 bytes, the size that the pointer in the large file test
        // names.
        server.Get(R"(/lfs/media/o/r/HEAD/(.+))", [this](const httplib::Request& request, httplib::Response& reply) {
            record(request);
            reply.set_content("the real font", "application/octet-stream");
        });
    }

    // Declared after the maps, the mutex and the counters that its handlers use, so it is
    // destroyed before them.
    LoopbackHttps fake;
    Live live;
};

// The listing and the downloads carry the token, but only the listing asks for GitHub's JSON type.
// The second call has the tag of the first and an empty token: it must come back as not modified,
// and the empty token must leave the Authorization header out.
TEST_F(LinkServer, GitHubListingSendsItsHeadersAndHonoursTheEntityTag) {
    files = {{"fonts/A.ttf", "font A"}, {"README.md", "read me"}};
    const Link repo{Link::Kind::github, QStringLiteral("o/r"), QString(), QStringLiteral("HEAD"), QString()};
    const Listed listed = listGitHub(repo, QStringLiteral("secret"), std::nullopt, live);
    EXPECT_FALSE(listed.notModified);
    EXPECT_EQ(listed.etag, QStringLiteral("\"tree-1\""));
    // README.md is neither a font nor a licence file, so one of the two files is listed.
    ASSERT_EQ(listed.entries.size(), 1u);
    EXPECT_EQ(listed.fetch(listed.entries[0], {}), QByteArray("font A"));

    const std::vector<Seen> first = requests();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].query, "recursive=1&");
    EXPECT_EQ(first[0].headers.at("User-Agent"), "Kestova");
    EXPECT_EQ(first[0].headers.at("Accept"), "application/vnd.github+json");
    EXPECT_EQ(first[0].headers.at("Authorization"), "Bearer secret");
    EXPECT_FALSE(first[0].headers.contains("If-None-Match"));
    EXPECT_EQ(first[1].headers.at("Authorization"), "Bearer secret");
    EXPECT_FALSE(first[1].headers.contains("Accept"));

    const Listed again = listGitHub(repo, QString(), QStringLiteral("\"tree-1\""), live);
    EXPECT_TRUE(again.notModified);
    EXPECT_TRUE(again.entries.empty());
    // A listing that was not modified still has a fetch that can be called. It gives empty bytes
    // instead of throwing.
    EXPECT_EQ(again.fetch(Entry{}, {}), QByteArray());
    EXPECT_FALSE(requests().back().headers.contains("Authorization")) << "an empty token is not sent";
}

// Both big.otf and OFL.txt hold the text of a large file pointer. For the font the pointer is
// followed to the media host, for the licence the text itself is the file.
TEST_F(LinkServer, GitHubDownloadsAreCheckedAndLargeFilePointersFollowed) {
    const std::string pointer = "version https://git-lfs.github.com/spec/v1\noid sha256:abc\nsize 13\n";
    files = {{"big.otf", pointer}, {"OFL.txt", pointer}, {"A.ttf", "font A"}};
    const Link repo{Link::Kind::github, QStringLiteral("o/r"), QString(), QStringLiteral("HEAD"), QString()};
    const Listed listed = listGitHub(repo, std::nullopt, std::nullopt, live);
    std::map<QString, Entry> byPath;
    for (const Entry& entry : listed.entries) {
        byPath[entry.path] = entry;
    }
    // The listed id belongs to the pointer, not to the font behind it, so the 13 bytes from the
    // media host are accepted although they do not hash to that id.
    EXPECT_EQ(listed.fetch(byPath.at(QStringLiteral("big.otf")), {}), QByteArray("the real font"));
    EXPECT_EQ(listed.fetch(byPath.at(QStringLiteral("OFL.txt")), {}), QByteArray::fromStdString(pointer))
        << "only fonts follow a pointer";
    // The file arrives whole and correct, and only the listed id is made wrong, so the failure can
    // come from nothing but the comparison.
    Entry wrong = byPath.at(QStringLiteral("A.ttf"));
    wrong.version = QStringLiteral("0000");
    EXPECT_EQ(failureOf([&] { listed.fetch(wrong, {}); }),
              QStringLiteral("A download of A.ttf did not match its checksum. Refresh again."));
}

// The token belongs to the server it was meant for. The redirect itself has to be followed, so the
// body is checked too: it shows that the second server was reached, and that "none" is what its
// handler saw and not merely the starting value.
TEST_F(LinkServer, ATokenNeverFollowsARedirectToAnotherHost) {
    // Both servers run at the same time, so this one has a port of its own and the redirect leaves
    // the first server's origin.
    LoopbackHttps other;
    std::string authorization = "none";
    other.server().Get("/file", [&](const httplib::Request& request, httplib::Response& reply) {
        authorization = request.has_header("Authorization") ? request.get_header_value("Authorization") : "none";
        reply.set_content("moved", "text/plain");
    });
    other.start();
    other.trustInThisProcess();
    fake.server().Get("/moved", [&](const httplib::Request&, httplib::Response& reply) {
        reply.set_redirect(other.url(QStringLiteral("/file")).toString().toStdString(), 302);
    });
    Request request = Request::get(fake.url(QStringLiteral("/moved")));
    request.setHeader("Authorization", "Bearer secret");
    const Reply reply = live.send(request);
    EXPECT_EQ(reply.response.status, 200);
    EXPECT_EQ(reply.body, QByteArray("moved"));
    EXPECT_EQ(authorization, "none");
}

// Redirects are followed ten times and no more, so a loop of them ends.
TEST_F(LinkServer, TenRedirectsAreFollowedAndAnEleventhIsTooMany) {
    // Each hop adds one to the first number until it reaches the second. /hop/0/10 therefore takes
    // ten redirects and arrives, while /hop/0/11 would need an eleventh. The loop has no end at
    // all and must fail with the same message.
    fake.server().Get(R"(/hop/(\d+)/(\d+))", [](const httplib::Request& request, httplib::Response& reply) {
        const int at = std::stoi(request.matches[1].str());
        const int last = std::stoi(request.matches[2].str());
        if (at < last) {
            reply.set_redirect("/hop/" + std::to_string(at + 1) + "/" + std::to_string(last), 302);
        } else {
            reply.set_content("arrived", "text/plain");
        }
    });
    fake.server().Get("/loop", [](const httplib::Request&, httplib::Response& reply) { reply.set_redirect("/loop", 302); });
    const QString tooMany = QStringLiteral("The server at 127.0.0.1 redirected the download too many times.");
    const struct {
        const char* path;
        QString failure;
    } cases[] = {{"/hop/0/10", QStringLiteral("no failure")}, {"/hop/0/11", tooMany}, {"/loop", tooMany}};
    for (const auto& c : cases) {
        // Filled only when the call comes back, so the body is looked at just for the case that is
        // expected to succeed.
        Reply reply;
        EXPECT_EQ(failureOf([&] { reply = live.send(Request::get(fake.url(QString::fromUtf8(c.path)))); }), c.failure)
            << c.path;
        if (c.failure == QStringLiteral("no failure")) {
            EXPECT_EQ(reply.body, QByteArray("arrived"));
        }
    }
}

// Cloud Storage listings are read page by page, names are cut to what follows the prefix, and a
// download is checked against the listed MD5. The server names a next page each time, so only the
// client's own limit ends the loop.
TEST_F(LinkServer, BucketListingsPageAndCheck) {
    int gcsPages = 0;
    const std::string a = "font bytes";
    // Cloud Storage gives the MD5 in base64, not in hex, and the listing keeps that text as the
    // version.
    const QByteArray md5 = QCryptographicHash::hash(QByteArray::fromStdString(a), QCryptographicHash::Md5).toBase64();
    fake.server().Get("/storage/v1/b/my-fonts/o", [&](const httplib::Request& request, httplib::Response& reply) {
        record(request);
        ++gcsPages;
        // The first page has one usable font: "fonts/" is the folder's own placeholder and
        // other/x.ttf lies outside the prefix. Sizes may come as text or as a number, and "2 048"
        // with its space is no number, so that file is listed with size 0.
        const std::string items =
            gcsPages == 1 ? R"([{"name": "fonts/", "size": "0"}, {"name": "fonts/Sans.ttf", "size": "2048", "md5Hash": ")" +
                                md5.toStdString() + R"("}, {"name": "other/x.ttf", "size": 1}])"
                          : R"([{"name": "fonts/B.otf", "size": 2048}, {"name": "fonts/C.otf", "size": "2 048"}])";
        // The slash in the token has to arrive intact in the next request, which the query of the
        // second page checks below.
        const std::string next = R"(, "nextPageToken": "p/)" + std::to_string(gcsPages) + "\"";
        reply.set_content(R"({"items": )" + items + next + "}", "application/json");
    });
    fake.server().Get("/gcs/my-fonts/(.*)", [&](const httplib::Request& request, httplib::Response& reply) {
        record(request);
        reply.set_content(a, "application/octet-stream");
    });
    const Link gcs{Link::Kind::gcs, QStringLiteral("my-fonts"), QStringLiteral("fonts/"), QStringLiteral("HEAD"), {}};
    const Listed listed = listGCS(gcs, QStringLiteral("tok"), live);
    // At 1000 names a page, a hundred pages are the most that one listing asks for, 100000 names
    // in all. The listing then reports itself as cut short instead of passing for complete.
    EXPECT_EQ(gcsPages, 100);
    EXPECT_TRUE(listed.truncated) << "the 100th page still named a next one";
    const std::vector<Seen> pages = requests();
    EXPECT_EQ(pages[0].headers.at("Authorization"), "Bearer tok");
    EXPECT_EQ(pages[0].query, "fields=items(name,size,md5Hash),nextPageToken&maxResults=1000&prefix=fonts/&");
    EXPECT_EQ(pages[1].query,
              "fields=items(name,size,md5Hash),nextPageToken&maxResults=1000&pageToken=p/1&prefix=fonts/&");
    // Pages 2 to 100 repeat the same two names, and the order is that of their first appearance:
    // Sans.ttf, B.otf, C.otf.
    ASSERT_GE(listed.entries.size(), 3u);
    EXPECT_EQ(listed.entries[0], (Entry{QStringLiteral("Sans.ttf"), QString::fromLatin1(md5), 2048, true,
                                        QStringLiteral("fonts/Sans.ttf")}));
    EXPECT_EQ(listed.entries[1].size, 2048);
    EXPECT_EQ(listed.entries[2].size, 0);
    EXPECT_EQ(listed.fetch(listed.entries[0], {}), QByteArray::fromStdString(a));
    // B.otf was listed without an md5Hash. An empty version means there is nothing to compare
    // with, so the download is taken as it comes.
    Entry unchecked = listed.entries[1];
    unchecked.version.clear();
    EXPECT_EQ(listed.fetch(unchecked, {}), QByteArray::fromStdString(a)) << "no md5Hash, no check";
    EXPECT_EQ(failureOf([&] { listed.fetch(listed.entries[1], {}); }), QStringLiteral("no failure"))
        << "a version that is empty is not checked";
    Entry wrong = listed.entries[0];
    wrong.version = QStringLiteral("AAAA");
    EXPECT_EQ(failureOf([&] { listed.fetch(wrong, {}); }),
              QStringLiteral("A download of Sans.ttf did not match its checksum. Refresh again."));
}

// S3 pages are XML, and listS3 takes no token, so none can be sent. A next page is asked for only
// when the answer is both truncated and names a continuation token; the second page here says
// truncated but has no token, and the listing ends there as complete.
TEST_F(LinkServer, S3ListingsReadTheirXmlAndSendNoToken) {
    int pages = 0;
    fake.server().Get("/", [&](const httplib::Request& request, httplib::Response& reply) {
        record(request);
        ++pages;
        // With no token in play, a refused bucket is reported in the same way as one that does not
        // exist.
        if (request.get_param_value("prefix") == "denied/") {
            reply.status = 403;
            return;
        }
        // A bucket whose pages name the same next one for ever.
        if (request.get_param_value("prefix") == "cycle/") {
            reply.set_content(R"(<ListBucketResult><IsTruncated>true</IsTruncated>
                <NextContinuationToken>again</NextContinuationToken>
                <Contents><Key>cycle/A.ttf</Key><Size>1</Size></Contents></ListBucketResult>)",
                              "application/xml");
            return;
        }
        // The placeholder key "sets/" gives no entry. On the second page the size "x" becomes 0,
        // and the ETag loses both the spaces around it and its quotes, which leaves d41d-2 as the
        // version.
        const std::string body =
            pages == 1 ? R"(<?xml version="1.0"?><ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">
                <IsTruncated>true</IsTruncated><NextContinuationToken>n/1</NextContinuationToken>
                <Contents><Key>sets/A.ttf</Key><Size>10</Size><ETag>"abc"</ETag></Contents>
                <Contents><Key>sets/</Key><Size>0</Size></Contents></ListBucketResult>)"
                       : R"(<ListBucketResult><IsTruncated>true</IsTruncated>
                <Contents><Key>sets/B.otf</Key><Size>x</Size><ETag> "d41d-2" </ETag></Contents></ListBucketResult>)";
        reply.set_content(body, "application/xml");
    });
    // The last field is the endpoint, here the server's address with its port, so the bucket's
    // listing is served from the root path.
    const Link s3{Link::Kind::s3, QStringLiteral("b"), QStringLiteral("sets/"), QStringLiteral("HEAD"),
                  QStringLiteral("127.0.0.1:") + QString::number(fake.port())};
    const Listed listed = listS3(s3, live);
    EXPECT_EQ(pages, 2);
    EXPECT_FALSE(listed.truncated) << "truncated without a token ends the listing";
    ASSERT_EQ(listed.entries.size(), 2u);
    EXPECT_EQ(listed.entries[0],
              (Entry{QStringLiteral("A.ttf"), QStringLiteral("abc"), 10, true, QStringLiteral("sets/A.ttf")}));
    EXPECT_EQ(listed.entries[1].version, QStringLiteral("d41d-2"));
    EXPECT_EQ(listed.entries[1].size, 0);
    const std::vector<Seen> seenPages = requests();
    EXPECT_EQ(seenPages[0].query, "list-type=2&prefix=sets/&");
    // The parameter names are sorted in the log, so the token comes first here. The first request
    // has no token parameter at all.
    EXPECT_EQ(seenPages[1].query, "continuation-token=n/1&list-type=2&prefix=sets/&");
    EXPECT_FALSE(seenPages[0].headers.contains("Authorization"));

    Link denied = s3;
    denied.prefix = QStringLiteral("denied/");
    EXPECT_EQ(failureOf([&] { listS3(denied, live); }), Failure::notFound(false).description());

    Link cycle = s3;
    cycle.prefix = QStringLiteral("cycle/");
    // The counter goes on from the calls before, so it is set back to count the pages of this
    // listing alone.
    pages = 0;
    const Listed endless = listS3(cycle, live);
    EXPECT_EQ(pages, 100);
    EXPECT_TRUE(endless.truncated) << "the 100th page still named a next one";
    // The same key came on a hundred pages and is one entry, so a repeated page cannot make a file
    // count twice.
    EXPECT_EQ(endless.entries.size(), 1u);

    // Elements that are never closed make the parser return false.
    S3ListParser broken;
    EXPECT_FALSE(broken.parse("<ListBucketResult><Contents>"));
}

// A status of 200 says nothing about whether the body will arrive in full. Both a silent
// connection and a closed one must end in an error, never in a short file.
TEST_F(LinkServer, ABodyThatBreaksOffAfterAGoodStatusIsNoFile) {
    // Headers and ten bytes of a promised thousand; then the server stalls
    // until the test ends (30 seconds at most), or drops the connection.
    std::atomic<bool> stallEnded = false;
    // Makes one of two handlers. Both promise 1000 bytes and write ten at offset 0. When the
    // server asks for more, one waits until it is released and the other returns false at once,
    // which closes the connection with 990 bytes still owed.
    const auto tenOfAThousand = [this, &stallEnded](bool stall) {
        return [this, stall, &stallEnded](const httplib::Request&, httplib::Response& reply) {
            reply.set_content_provider(1000, "font/ttf", [this, stall, &stallEnded](std::size_t offset, std::size_t,
                                                                                   httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write("0123456789", 10);
                    return true;
                }
                if (stall) {
                    std::unique_lock lock(mutex);
                    changed.wait_for(lock, std::chrono::seconds(30), [this] { return released; });
                    // Set under the same mutex the test waits with, and before the handler
                    // returns, so the end of the test can tell that this handler no longer needs
                    // the local flag.
                    stallEnded = true;
                    changed.notify_all();
                }
                return false;
            });
        };
    };
    fake.server().Get("/stalls", tenOfAThousand(true));
    fake.server().Get("/drops", tenOfAThousand(false));
    for (const char* path : {"/stalls", "/drops"}) {
        Request request = Request::get(fake.url(QString::fromLatin1(path)));
        // One second of silence is enough to give up, far below the 30 seconds for which the
        // handler stalls.
        request.timeoutSeconds = 1;
        try {
            const Reply reply = live.send(request);
            ADD_FAILURE() << path << ": a body that broke off was taken whole: " << reply.body.toStdString();
        } catch (const TransportError& error) {
            EXPECT_TRUE(error.description().startsWith(QStringLiteral("The download from 127.0.0.1 broke off: ")))
                << path << ": " << error.description().toStdString();
        }
    }
    // Still false here, so the handler was waiting when the client had already given up: the error
    // came from the client's own timeout and not from the server closing the connection.
    EXPECT_FALSE(stallEnded) << "the client gave up on the silent server by itself";
    // The stalled handler ends before the flag it sets goes.
    std::unique_lock lock(mutex);
    // Releasing and then waiting gives up the lock, so the handler can take it, set the flag and
    // wake this thread. Without the wait the handler could write to a local that is gone.
    released = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return stallEnded.load(); });
}

// The size in the listing bounds the download. Each of the four ways to fetch a file is tried with
// a body that runs far past ten bytes, and the bytes sent show that the client closed the
// connection and did not just throw the surplus away afterwards.
TEST_F(LinkServer, AListedFileIsNeverReadFarPastItsListedSize) {
    // Bodies without a length that run on for 96 MB, in place of files
    // listed at ten bytes.
    const std::int64_t endless = std::int64_t(96) << 20;
    const auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
    const auto runOn = endlessBody(sent, endless, 'x');
    const std::string ten = "0123456789";
    const std::string pointer = "version https://git-lfs.github.com/spec/v1\noid sha256:abc\nsize 10\n";
    fake.server().Get("/repos/o/e/git/trees/HEAD", [&](const httplib::Request&, httplib::Response& reply) {
        // Both ids and sizes are those of proper files, so the only thing wrong is the length of
        // what comes down.
        reply.set_content(R"({"tree": [{"type": "blob", "path": "A.ttf", "sha": ")" + blobId(ten) +
                              R"(", "size": 10}, {"type": "blob", "path": "big.otf", "sha": ")" + blobId(pointer) +
                              R"(", "size": )" + std::to_string(pointer.size()) + "}]}",
                          "application/json");
    });
    fake.server().Get("/raw/o/e/HEAD/A.ttf", runOn);
    // The pointer itself is served correctly and only the media host runs on, so this case puts
    // the limit on the second download of a large file to the test.
    fake.server().Get("/raw/o/e/HEAD/big.otf", [&](const httplib::Request&, httplib::Response& reply) {
        reply.set_content(pointer, "application/octet-stream");
    });
    fake.server().Get("/lfs/media/o/e/HEAD/big.otf", runOn);
    fake.server().Get("/storage/v1/b/my-fonts/o", [](const httplib::Request&, httplib::Response& reply) {
        reply.set_content(R"({"items": [{"name": "fonts/A.ttf", "size": "10"}]})", "application/json");
    });
    fake.server().Get("/gcs/my-fonts/(.*)", runOn);
    fake.server().Get("/", [](const httplib::Request&, httplib::Response& reply) {
        reply.set_content("<ListBucketResult><IsTruncated>false</IsTruncated><Contents><Key>sets/A.ttf</Key>"
                          "<Size>10</Size><ETag>\"e\"</ETag></Contents></ListBucketResult>",
                          "application/xml");
    });
    fake.server().Get("/(sets/.*)", runOn);

    const Link github{Link::Kind::github, QStringLiteral("o/e"), QString(), QStringLiteral("HEAD"), QString()};
    const struct {
        const char* what;
        std::function<Listed()> list;
        QString path;
    } cases[] = {
        {"github", [&] { return listGitHub(github, std::nullopt, std::nullopt, live); }, QStringLiteral("A.ttf")},
        {"github large file", [&] { return listGitHub(github, std::nullopt, std::nullopt, live); },
         QStringLiteral("big.otf")},
        {"gcs", [&] { return listGCS(Link{Link::Kind::gcs, QStringLiteral("my-fonts"), QStringLiteral("fonts/"),
                                          QStringLiteral("HEAD"), {}},
                                     std::nullopt, live); },
         QStringLiteral("A.ttf")},
        {"s3", [&] {
             return listS3(Link{Link::Kind::s3, QStringLiteral("my-fonts"), QStringLiteral("sets/"), QStringLiteral("HEAD"),
                                QStringLiteral("127.0.0.1:") + QString::number(fake.port())},
                           live);
         },
         QStringLiteral("A.ttf")},
    };
    // The listing has to succeed first, and then the file is looked up by its path, because the
    // two GitHub cases share one listing with two entries.
    for (const auto& c : cases) {
        Listed listed;
        ASSERT_EQ(failureOf([&] { listed = c.list(); }), QStringLiteral("no failure")) << c.what;
        const auto entry = std::find_if(listed.entries.begin(), listed.entries.end(),
                                        [&](const Entry& e) { return e.path == c.path; });
        ASSERT_NE(entry, listed.entries.end()) << c.what;
        EXPECT_EQ(failureOf([&] { listed.fetch(*entry, {}); }),
                  Failure::badResponse(c.path + QStringLiteral(", longer than listed")).description())
            << c.what;
        // The limit leaves some room past the listed size, and buffers on both sides hold more, so
        // the bound is loose: under 48 of the 96 MB.
        EXPECT_LT(sent->load(), endless / 2) << c.what << ": the download stopped";
    }
}

// The floor is a number of bytes per window of time. A trickle keeps a connection alive and would
// get past a plain timeout on silence, so the amount that came in each window is what counts.
TEST_F(LinkServer, ATricklingServerIsCutOffAndASlowSteadyOneIsRead) {
    // A listing and a listed file that come a byte at a time, and a file of
    // 768 kB that comes in 8 kB pieces every 25 ms: slow, but far above the
    // floor, over more than two of its windows.
    const std::string steady = [] {
        std::string bytes(std::size_t(768) << 10, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = char('a' + i % 26);
        }
        return bytes;
    }();
    fake.server().Get("/repos/o/slow/git/trees/HEAD", testsupport::trickleBody());
    fake.server().Get("/repos/o/t/git/trees/HEAD", [&](const httplib::Request&, httplib::Response& reply) {
        // The ids of T.ttf and B.ttf do not matter, since both downloads are cut off before a
        // checksum could be taken.
        reply.set_content(R"({"tree": [{"type": "blob", "path": "T.ttf", "sha": ")" + blobId("0123456789") +
                              R"(", "size": 10}, {"type": "blob", "path": "B.ttf", "sha": ")" + blobId("0123456789") +
                              R"(", "size": 65536}, {"type": "blob", "path": "S.ttf", "sha": ")" + blobId(steady) +
                              R"(", "size": )" + std::to_string(steady.size()) + "}]}",
                          "application/json");
    });
    fake.server().Get("/raw/o/t/HEAD/T.ttf", testsupport::trickleBody('x'));
    // 64 kB at once, then a byte at a time: the floor holds for every window,
    // not only the first.
    fake.server().Get("/raw/o/t/HEAD/B.ttf", testsupport::trickleBody('x', std::chrono::seconds(30), 0, 65536));
    // 768 kB in pieces of 8 kB are 96 pieces, which at 25 ms each take about 2.4 seconds.
    fake.server().Get("/raw/o/t/HEAD/S.ttf", testsupport::steadyBody(steady, 8192, std::chrono::milliseconds(25)));
    const QString stalled =
        QStringLiteral("The download from 127.0.0.1 stalled: fewer than 1 KB came in 0.3 seconds.");

    // The floor asks for 1024 bytes in each 300 ms, which a byte at a time does not reach. The
    // short window keeps the test quick.
    Live impatient({1024, std::chrono::milliseconds(300)});
    EXPECT_EQ(failureOf([&] {
                  listGitHub(Link{Link::Kind::github, QStringLiteral("o/slow"), {}, QStringLiteral("HEAD"), {}},
                             std::nullopt, std::nullopt, impatient);
              }),
              stalled);
    const Link repo{Link::Kind::github, QStringLiteral("o/t"), {}, QStringLiteral("HEAD"), {}};
    // The same impatient client reads this listing without trouble, because its few hundred bytes
    // come at once: the floor does not punish a body merely for being small.
    Listed listed = listGitHub(repo, std::nullopt, std::nullopt, impatient);
    std::map<QString, Entry> byPath;
    for (const Entry& entry : listed.entries) {
        byPath[entry.path] = entry;
    }
    ASSERT_EQ(byPath.size(), 3u);
    EXPECT_EQ(failureOf([&] { listed.fetch(byPath.at(QStringLiteral("T.ttf")), {}); }), stalled);
    EXPECT_EQ(failureOf([&] { listed.fetch(byPath.at(QStringLiteral("B.ttf")), {}); }), stalled);

    // With windows of one second the steady file runs through more than two of them and brings
    // about 320 kB in each, against a floor of 1 kB.
    Live patient({1024, std::chrono::milliseconds(1000)});
    listed = listGitHub(repo, std::nullopt, std::nullopt, patient);
    // The entry comes from the listing made with the impatient client. It carries the path, size
    // and version, while the connection belongs to the listing whose fetch is called.
    EXPECT_EQ(listed.fetch(byPath.at(QStringLiteral("S.ttf")), {}), QByteArray::fromStdString(steady));
}

// The two messages tell the cases apart. A body of 10 + 1048576 = 1048586 bytes is read to its end
// and then fails its checksum; one of 1048587 bytes is refused for its length. With a length up
// front the client can know this at once, without one it has to count.
TEST_F(LinkServer, AListedFileMayRunAMegabytePastItsSizeAndNoFurther) {
    // Files listed at ten bytes whose bodies are ten bytes and a megabyte
    // long (room for an error page: read, then not the file), or one byte
    // more (not read to the end), with and without a length up front.
    const std::int64_t room = std::int64_t(1) << 20;
    const auto body = [](std::int64_t size) { return std::string(std::size_t(size), 'e'); };
    fake.server().Get("/repos/o/room/git/trees/HEAD", [&](const httplib::Request&, httplib::Response& reply) {
        std::string tree = R"({"tree": [)";
        for (const char* name : {"Fits", "Over", "FitsStreamed", "OverStreamed"}) {
            // No comma goes in front of the first entry, which is told by the bracket that still
            // ends the text.
            tree += std::string(tree.back() == '[' ? "" : ",") + R"({"type": "blob", "path": ")" + name +
                    R"(.ttf", "sha": ")" + blobId("0123456789") + R"(", "size": 10})";
        }
        reply.set_content(tree + "]}", "application/json");
    });
    fake.server().Get("/raw/o/room/HEAD/Fits.ttf", [&](const httplib::Request&, httplib::Response& reply) {
        reply.set_content(body(10 + room), "application/octet-stream");
    });
    fake.server().Get("/raw/o/room/HEAD/Over.ttf", [&](const httplib::Request&, httplib::Response& reply) {
        reply.set_content(body(10 + room + 1), "application/octet-stream");
    });
    fake.server().Get("/raw/o/room/HEAD/FitsStreamed.ttf",
                      testsupport::steadyBody(body(10 + room), 65536, std::chrono::milliseconds(0)));
    fake.server().Get("/raw/o/room/HEAD/OverStreamed.ttf",
                      testsupport::steadyBody(body(10 + room + 1), 65536, std::chrono::milliseconds(0)));
    const Listed listed =
        listGitHub(Link{Link::Kind::github, QStringLiteral("o/room"), {}, QStringLiteral("HEAD"), {}}, std::nullopt,
                   std::nullopt, live);
    ASSERT_EQ(listed.entries.size(), 4u);
    for (const Entry& entry : listed.entries) {
        // The prefix matches both Over.ttf and OverStreamed.ttf, so the two kinds of body are held
        // to the same border.
        const bool over = entry.path.startsWith(QStringLiteral("Over"));
        EXPECT_EQ(failureOf([&] { listed.fetch(entry, {}); }),
                  over ? Failure::badResponse(entry.path + QStringLiteral(", longer than listed")).description()
                       : Failure::checksumMismatch(entry.path).description())
            << entry.path.toStdString();
    }
}

// The border is 33554432 bytes. Blanks alone are no JSON, so a listing that was read in full still
// fails, but as an unreadable file list, and the message shows whether it was the length or the
// content that was refused.
TEST_F(LinkServer, AListingOf32MegabytesIsReadAndOneByteMoreIsNot) {
    // Listings of exactly the limit (read, then not a list) and one byte
    // more, with and without a length up front.
    const std::int64_t limit = std::int64_t(32) << 20;
    const auto spaces = [](std::int64_t size) { return std::string(std::size_t(size), ' '); };
    fake.server().Get("/repos/o/fits/git/trees/HEAD", [&](const httplib::Request&, httplib::Response& reply) {
        // A type the server sends as it is, so the length is the body's.
        reply.set_content(spaces(limit), "application/octet-stream");
    });
    fake.server().Get("/repos/o/over/git/trees/HEAD", [&](const httplib::Request&, httplib::Response& reply) {
        reply.set_content(spaces(limit + 1), "application/octet-stream");
    });
    fake.server().Get("/repos/o/fits-streamed/git/trees/HEAD",
                      testsupport::steadyBody(spaces(limit), 65536, std::chrono::milliseconds(0)));
    fake.server().Get("/repos/o/over-streamed/git/trees/HEAD",
                      testsupport::steadyBody(spaces(limit + 1), 65536, std::chrono::milliseconds(0)));
    for (const char* repo : {"fits", "over", "fits-streamed", "over-streamed"}) {
        // Covers both names that begin with over, with a length up front and streamed.
        const bool over = QByteArray(repo).startsWith("over");
        EXPECT_EQ(failureOf([&] {
                      listGitHub(Link{Link::Kind::github, QStringLiteral("o/") + QString::fromLatin1(repo), {},
                                      QStringLiteral("HEAD"), {}},
                                 std::nullopt, std::nullopt, live);
                  }),
                  Failure::badResponse(over ? QStringLiteral("file list longer than 32 MB") : QStringLiteral("file list"))
                      .description())
            << repo;
    }
}

// Without a length up front the client can only count what arrives. The three kinds of listing
// each have to stop by themselves, and the message names a file list for GitHub and an object list
// for the buckets.
TEST_F(LinkServer, AListingThatRunsOnIsDroppedBeforeItIsHeld) {
    // Listing answers without a length that run on for 96 MB (of a type the
    // server sends uncompressed).
    const std::int64_t endless = std::int64_t(96) << 20;
    const auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
    const auto runOn = endlessBody(sent, endless, ' ');
    fake.server().Get("/repos/o/endless/git/trees/HEAD", runOn);
    fake.server().Get("/storage/v1/b/endless/o", runOn);
    fake.server().Get("/", runOn);
    const struct {
        const char* what;
        std::function<void()> list;
        const char* failure;
    } cases[] = {
        {"github",
         [&] { listGitHub(Link{Link::Kind::github, QStringLiteral("o/endless"), {}, QStringLiteral("HEAD"), {}},
                          std::nullopt, std::nullopt, live); },
         "file list longer than 32 MB"},
        {"gcs", [&] { listGCS(Link{Link::Kind::gcs, QStringLiteral("endless"), {}, QStringLiteral("HEAD"), {}}, std::nullopt, live); },
         "object list longer than 32 MB"},
        {"s3",
         [&] {
             listS3(Link{Link::Kind::s3, QStringLiteral("endless"), {}, QStringLiteral("HEAD"),
                         QStringLiteral("127.0.0.1:") + QString::number(fake.port())},
                    live);
         },
         "object list longer than 32 MB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf(c.list), Failure::badResponse(QString::fromLatin1(c.failure)).description()) << c.what;
        // The client stops at 32 MB, and what sockets and buffers hold comes on top, so the bound
        // is twice the limit and still well short of the 96 MB.
        EXPECT_LT(sent->load(), std::int64_t(64) << 20) << c.what << ": the download stopped";
    }
}

// If the network layer read ahead without a bound, a fast server and a slow disk would fill the
// memory with the body. The test blocks the writing side completely and watches how much the
// server gets rid of.
TEST_F(LinkServer, ABodyIsTakenFromTheNetworkOnlyAsFastAsItIsWritten) {
    // 96 MB without a length, half of it well past what the sockets of a
    // loopback connection buffer; the server gives up on a write that cannot
    // go on for a second.
    const std::int64_t total = std::int64_t(96) << 20;
    std::int64_t sent = 0;
    bool ended = false;
    // A blocked write fails after a second instead of hanging, and that failure is how the test
    // learns that the server was held back.
    fake.server().set_write_timeout(1, 0);
    fake.server().Get("/archive.zip", [&](const httplib::Request&, httplib::Response& reply) {
        reply.set_chunked_content_provider("application/zip", [&](std::size_t offset, httplib::DataSink& sink) {
            static const std::string piece(65536, 'z');
            // Past the total, done() closes the chunked body properly. Before it, a write that
            // returns false means nobody took the bytes within the timeout.
            const bool more = std::int64_t(offset) < total;
            const bool written = more ? sink.write(piece.data(), piece.size()) : (sink.done(), true);
            std::lock_guard lock(mutex);
            // The offset counts what went out before this piece, so the piece is added only when
            // it was written. With 65536 already sent and a write that failed, the count stays at
            // 65536.
            sent = std::int64_t(offset) + (more && written ? std::int64_t(piece.size()) : 0);
            ended = ended || !more || !written;
            changed.notify_all();
            return written;
        });
    });
    // The body goes into a pipe that nobody reads until the server is done:
    // the download's writes block, as on a disk that cannot keep up.
    const QByteArray pipe = QFile::encodeName(home().path("sink"));
    ASSERT_EQ(mkfifo(pipe.constData(), 0600), 0);
    // Opening a pipe for writing waits until someone has it open for reading, so the reading end
    // comes first. Non-blocking lets this open return although there is no writer yet.
    const int reader = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // The download blocks on the full pipe, so it needs a thread of its own while this one watches
    // the server.
    std::thread client([&] {
        QFile sink(QFile::decodeName(pipe));
        // Unbuffered, so the bytes go straight into the pipe and the writes really block, instead
        // of piling up in the file object.
        if (!sink.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            ADD_FAILURE() << "the pipe did not open";
            return;
        }
        Request request = Request::get(fake.url(QStringLiteral("/archive.zip")));
        request.bodySink = &sink;
        // The server may have given up in the middle of the body, so a failure is as good an
        // outcome as success here and is dropped.
        failureOf([&] { live.send(request); });
    });
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(120), [&] { return ended; }));
        // The network layer stops at its buffer, so the server is held back
        // by the sockets long before the end.
        EXPECT_LT(sent, total / 2) << "the network layer read on while nothing took the bytes";
    }
    // Whatever the client still holds goes through, and it ends.
    fcntl(reader, F_SETFL, 0);
    std::vector<char> buffer(65536);
    while (::read(reader, buffer.data(), buffer.size()) > 0) {
    }
    ::close(reader);
    // The thread uses locals of this test by reference, so it has to end before they go. It can,
    // because the loop above took what it was still writing.
    client.join();
}

// A zip archive of stored members.
QByteArray storedZip(const std::vector<std::pair<QByteArray, QByteArray>>& members) {
    QByteArray out;
    QByteArray directory;
    // Zip numbers are little-endian, low byte first, whatever the machine: 0x1234 is written as 34
    // 12. The 32-bit form writes its low half and then its high half.
    const auto u16 = [](QByteArray& o, std::uint32_t v) {
        o.append(char(v & 0xFF));
        o.append(char((v >> 8) & 0xFF));
    };
    const auto u32 = [&](QByteArray& o, std::uint32_t v) {
        u16(o, v & 0xFFFF);
        u16(o, v >> 16);
    };
    for (const auto& [name, data] : members) {
        const std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
        // Taken before the header is appended, since the directory has to point at the start of
        // the header and not at the data.
        const std::uint32_t offset = std::uint32_t(out.size());
        u32(out, 0x04034b50);
        for (std::uint32_t v : {20u, 0u, 0u, 0u, 0u}) {
            u16(out, v);
        }
        u32(out, crc);
        // Stored members are not compressed, so the compressed and the full size are the same
        // number, written twice here and again in the directory.
        u32(out, std::uint32_t(data.size()));
        u32(out, std::uint32_t(data.size()));
        u16(out, std::uint32_t(name.size()));
        u16(out, 0);
        out += name + data;
        u32(directory, 0x02014b50);
        for (std::uint32_t v : {20u, 20u, 0u, 0u, 0u, 0u}) {
            u16(directory, v);
        }
        u32(directory, crc);
        u32(directory, std::uint32_t(data.size()));
        u32(directory, std::uint32_t(data.size()));
        u16(directory, std::uint32_t(name.size()));
        for (std::uint32_t v : {0u, 0u, 0u, 0u}) {
            u16(directory, v);
        }
        u32(directory, 0);
        // The position noted above. With it a reader finds the member from the directory without
        // going through the ones before it.
        u32(directory, offset);
        directory += name;
    }
    // The directory begins where the last member ends, so this is read before the directory is
    // appended.
    const std::uint32_t start = std::uint32_t(out.size());
    out += directory;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    // The count stands twice, for this disk and for the whole archive, which are the same in an
    // archive of one part.
    u16(out, std::uint32_t(members.size()));
    u16(out, std::uint32_t(members.size()));
    u32(out, std::uint32_t(directory.size()));
    u32(out, start);
    u16(out, 0);
    return out;
}

TEST_F(LinkServer, ABucketPrefixWithAComposedAccentListsTheKeysWrittenDecomposed) {
    // The servers, as real ones do, match the prefix byte for byte; the keys
    // were written with the accent as a combining mark.
    const std::string folder = "Cafe\xcc\x81/";
    const std::vector<std::string> keys = {folder + "Sans.ttf", folder + "Sub/Serif.otf", "Other/x.ttf"};
    // Some stores compare names in one normal form: they answer both forms
    // of the prefix with the same keys.
    bool normalizing = false;
    // Answers with the keys under the asked prefix. The keys are copied into the function, while
    // the switch is held by reference, so both servers follow it when the loop below flips it.
    const auto matching = [keys, &normalizing](const httplib::Request& request) {
        const std::string prefix = request.get_param_value("prefix");
        const auto composed = [](const std::string& text) {
            return QString::fromStdString(text).normalized(QString::NormalizationForm_C);
        };
        std::vector<std::string> found;
        for (const std::string& key : keys) {
            // Byte for byte, "Café/" with the one-character é does not match a key that has e and
            // a combining mark. In the normalizing mode both sides are composed first, so either
            // spelling of the prefix finds the two keys.
            if (normalizing ? composed(key).startsWith(composed(prefix)) : key.starts_with(prefix)) {
                found.push_back(key);
            }
        }
        return found;
    };
    fake.server().Get("/storage/v1/b/my-fonts/o", [&, matching](const httplib::Request& request, httplib::Response& reply) {
        record(request);
        std::string items;
        for (const std::string& key : matching(request)) {
            items += (items.empty() ? "" : ",") + std::string(R"({"name": ")") + key + R"(", "size": "10"})";
        }
        reply.set_content(R"({"items": [)" + items + "]}", "application/json");
    });
    fake.server().Get("/", [&, matching](const httplib::Request& request, httplib::Response& reply) {
        record(request);
        std::string contents;
        for (const std::string& key : matching(request)) {
            contents += "<Contents><Key>" + key + "</Key><Size>10</Size><ETag>\"e\"</ETag></Contents>";
        }
        reply.set_content("<ListBucketResult><IsTruncated>false</IsTruncated>" + contents + "</ListBucketResult>",
                          "application/xml");
    });
    // The link has the composed spelling, C3 A9, and the keys the decomposed one, 65 CC 81. A
    // listing that asked with the link's spelling alone would be empty on the byte-for-byte
    // server.
    const QString composed = QString::fromUtf8("Caf\xc3\xa9/");
    const QString decomposed = QString::fromStdString(folder);
    const struct {
        const char* what;
        std::function<Listed()> list;
    } cases[] = {
        {"gcs", [&] { return listGCS(Link{Link::Kind::gcs, QStringLiteral("my-fonts"), composed, QStringLiteral("HEAD"), {}},
                                     std::nullopt, live); }},
        {"s3", [&] {
             return listS3(Link{Link::Kind::s3, QStringLiteral("my-fonts"), composed, QStringLiteral("HEAD"),
                                QStringLiteral("127.0.0.1:") + QString::number(fake.port())},
                           live);
         }},
    };
    for (const auto& c : cases) {
        // The first round fails if only one spelling is asked for. The second fails if the answers
        // to both are simply put together, because each key would then be listed twice.
        for (const bool normalizes : {false, true}) {
            normalizing = normalizes;
            Listed listed;
            EXPECT_EQ(failureOf([&] { listed = c.list(); }), QStringLiteral("no failure")) << c.what;
            std::vector<std::pair<QString, QString>> found;
            for (const Entry& entry : listed.entries) {
                found.emplace_back(entry.path, entry.key);
            }
            // The path drops the prefix, but the key keeps it in the spelling the server uses. A
            // download by the link's composed spelling would ask for a name that is not there.
            EXPECT_EQ(found, (std::vector<std::pair<QString, QString>>{
                                 {QStringLiteral("Sans.ttf"), decomposed + QStringLiteral("Sans.ttf")},
                                 {QStringLiteral("Sub/Serif.otf"), decomposed + QStringLiteral("Sub/Serif.otf")}}))
                << c.what << (normalizes ? " from a normalizing store" : "")
                << ": listed once each, fetched by the key as written";
        }
    }
}

TEST_F(LinkServer, ZipListingsFilterMembersAndKeepTheSizeLimit) {
    // Five members leave two entries. What lies in __MACOSX and names that begin with a dot and an
    // underscore are passed over, and the second fonts/A.otf gives way to the first.
    const QByteArray archive = storedZip({{"fonts/A.otf", QByteArray(2000, 'a')},
                                          {"__MACOSX/fonts/._A.otf", "meta"},
                                          {"fonts/._B.otf", "meta"},
                                          {"fonts/LICENSE.txt", "SIL Open Font License"},
                                          // A second member of one name: only the first is listed and fetched.
                                          {"fonts/A.otf", "a later copy"}});
    fake.server().Get("/fonts.zip", [&](const httplib::Request& request, httplib::Response& reply) {
        record(request);
        if (request.get_header_value("If-None-Match") == "\"z1\"") {
            reply.status = 304;
            return;
        }
        reply.set_header("ETag", "\"z1\"");
        reply.set_content(archive.toStdString(), "application/zip");
    });
    const Link zip{Link::Kind::zip, fake.url(QStringLiteral("/fonts.zip")).toString(), {}, QStringLiteral("HEAD"), {}};
    const Listed listed = listZip(zip, std::nullopt, Limits{}, live);
    ASSERT_EQ(listed.entries.size(), 2u);
    EXPECT_EQ(listed.entries[0].path, QStringLiteral("fonts/A.otf"));
    // A zip member's version is its CRC in eight lower-case hex digits, padded with zeros, then a
    // dash and the size. A change of either makes the file count as changed.
    const std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(QByteArray(2000, 'a').constData()), 2000);
    EXPECT_EQ(listed.entries[0].version, QStringLiteral("%1-2000").arg(crc, 8, 16, QLatin1Char('0')));
    EXPECT_EQ(listed.etag, QStringLiteral("\"z1\""));
    // Fetching by name has to give the 2000 bytes of the first member, not the later copy's text.
    EXPECT_EQ(listed.fetch(listed.entries[0], {}), QByteArray(2000, 'a'));
    EXPECT_FALSE(requests()[0].headers.contains("Authorization"));

    EXPECT_TRUE(listZip(zip, QStringLiteral("\"z1\""), Limits{}, live).notModified);

    Limits exact;
    // The limit is inclusive: an archive of this size passes, and one byte less is refused further
    // down.
    exact.maxZipBytes = archive.size();
    EXPECT_EQ(listZip(zip, std::nullopt, exact, live).entries.size(), 2u) << "a body of exactly the limit";
    // Through a redirect whose own body runs past the limit: that body is
    // neither counted nor kept with the archive.
    fake.server().Get("/moved.zip", [&](const httplib::Request&, httplib::Response& reply) {
        reply.set_redirect("/fonts.zip", 302);
        reply.set_content(std::string(std::size_t(archive.size()) + 1000, 'm'), "text/html");
    });
    const Link moved{Link::Kind::zip, fake.url(QStringLiteral("/moved.zip")).toString(), {}, QStringLiteral("HEAD"), {}};
    const Listed through = listZip(moved, std::nullopt, exact, live);
    ASSERT_EQ(through.entries.size(), 2u);
    EXPECT_EQ(through.fetch(through.entries[0], {}), QByteArray(2000, 'a'));
    Limits small;
    // This lowers the general limit and leaves the one for zip files alone, so an archive has to
    // stay within both.
    small.maxBytes = archive.size() - 1;
    EXPECT_EQ(failureOf([&] { listZip(zip, std::nullopt, small, live); }),
              Failure::tooBig(archive.size(), archive.size() - 1).description());
}

// A stored zip of one member of zeros, served a piece at a time so neither
// side holds it: the bytes before the zeros, their count and the bytes after.
struct ServedZip {
    QByteArray head;
    std::int64_t zeros = 0;
    QByteArray tail;

    std::int64_t size() const { return head.size() + zeros + tail.size(); }

    // The checksum stands in the header in front of the data, so it has to be known before the
    // first byte is served. It is taken over blocks of 1 MiB and carried from one to the next:
    // 300000000 zeros are 286 full blocks and one of 107264 bytes.
    static ServedZip of(std::uint32_t zeros) {
        const QByteArray name = "Big.otf";
        std::uint32_t crc = crc32(0, nullptr, 0);
        const QByteArray block(1 << 20, '\0');
        for (std::uint32_t left = zeros; left > 0;) {
            const std::uint32_t now = std::min<std::uint32_t>(left, std::uint32_t(block.size()));
            crc = crc32(crc, reinterpret_cast<const Bytef*>(block.constData()), now);
            left -= now;
        }
        const auto u16 = [](QByteArray& o, std::uint32_t v) {
            o.append(char(v & 0xFF));
            o.append(char((v >> 8) & 0xFF));
        };
        const auto u32 = [&](QByteArray& o, std::uint32_t v) {
            u16(o, v & 0xFFFF);
            u16(o, v >> 16);
        };
        ServedZip zip;
        // The member is described only by its length. Its bytes are made up while they are sent,
        // so an archive of 300 MB costs about a megabyte to prepare.
        zip.zeros = zeros;
        u32(zip.head, 0x04034b50);
        for (std::uint32_t v : {20u, 0u, 0u, 0u, 0u}) {
            u16(zip.head, v);
        }
        // The sizes fit because the parameter has 32 bits, the width of these fields.
        u32(zip.head, crc);
        u32(zip.head, zeros);
        u32(zip.head, zeros);
        u16(zip.head, std::uint32_t(name.size()));
        u16(zip.head, 0);
        zip.head += name;
        QByteArray& d = zip.tail;
        u32(d, 0x02014b50);
        for (std::uint32_t v : {20u, 20u, 0u, 0u, 0u, 0u}) {
            u16(d, v);
        }
        u32(d, crc);
        u32(d, zeros);
        u32(d, zeros);
        u16(d, std::uint32_t(name.size()));
        for (std::uint32_t v : {0u, 0u, 0u, 0u}) {
            u16(d, v);
        }
        u32(d, 0);
        // The offset of the only member, whose header is the first thing in the archive.
        u32(d, 0);
        d += name;
        // Read before the end record is appended to the same bytes, or the record's own length
        // would be counted into the directory.
        const std::uint32_t directorySize = std::uint32_t(d.size());
        u32(d, 0x06054b50);
        for (std::uint32_t v : {0u, 0u, 1u, 1u}) {
            u16(d, v);
        }
        u32(d, directorySize);
        // The directory starts after the head and the zeros, which are not in memory, so the
        // position is computed. The sum has to fit into 32 bits.
        u32(d, std::uint32_t(zip.head.size() + zeros));
        u16(d, 0);
        return zip;
    }

    // Writes the bytes from offset on, at most a piece; false once the
    // client has gone.
    bool write(std::int64_t offset, httplib::DataSink& sink) const {
        static const QByteArray block(1 << 16, '\0');
        if (offset < head.size()) {
            return sink.write(head.constData() + offset, std::size_t(head.size() - offset));
        }
        offset -= head.size();
        if (offset < zeros) {
            // At most 64 KiB at a time, and near the end only the zeros that are left, so the tail
            // is not overrun by padding.
            return sink.write(block.constData(), std::size_t(std::min<std::int64_t>(block.size(), zeros - offset)));
        }
        offset -= zeros;
        return sink.write(tail.constData() + offset, std::size_t(tail.size() - offset));
    }
};

// A length in the headers lets the client refuse before it reads; without one it has to count. The
// small archive pins the exact borders and the large one shows that memory use does not follow the
// size of the body.
TEST_F(LinkServer, ZipBodiesPastTheLimitAreRefusedBeforeTheyAreHeld) {
    const QByteArray archive = storedZip({{"fonts/A.otf", QByteArray(2000, 'a')}});
    const std::int64_t size = archive.size();
    std::atomic<std::int64_t> sent{0};
    fake.server().Get("/sized.zip", [&](const httplib::Request&, httplib::Response& reply) {
        reply.set_content(archive.toStdString(), "application/zip");
    });
    fake.server().Get("/chunked.zip", [&](const httplib::Request&, httplib::Response& reply) {
        reply.set_chunked_content_provider("application/zip", [&](std::size_t offset, httplib::DataSink& sink) {
            // The archive is 2120 bytes, so it goes out in four pieces of 500 and one of 120. With
            // a limit of 2119 only the last piece passes it, and the count in the failure is then
            // the full 2120.
            if (std::int64_t(offset) >= size) {
                sink.done();
                return true;
            }
            return sink.write(archive.constData() + offset, std::size_t(std::min<std::int64_t>(500, size - offset)));
        });
    });
    const auto zipAt = [&](const char* path) {
        return Link{Link::Kind::zip, fake.url(QString::fromLatin1(path)).toString(), {}, QStringLiteral("HEAD"), {}};
    };
    // The limit for zip files comes first and the one for any library second. The cases lower one
    // at a time and leave the other roomy, to show that each refuses by itself.
    const auto limits = [](std::int64_t zip, std::int64_t all) {
        Limits l;
        l.maxZipBytes = zip;
        l.maxBytes = all;
        return l;
    };
    const std::int64_t general = Limits{}.maxBytes;
    const struct {
        const char* what;
        const char* path;
        Limits limits;
        QString failure;
    } cases[] = {
        {"exactly the zip limit", "/sized.zip", limits(size, general), QStringLiteral("no failure")},
        {"past the zip limit, within the general one", "/sized.zip", limits(size - 1, general),
         Failure::tooBig(size, size - 1).description()},
        {"past the general limit, within the zip one", "/sized.zip", limits(general, size - 1),
         Failure::tooBig(size, size - 1).description()},
        {"no length given, exactly the limit", "/chunked.zip", limits(size, general), QStringLiteral("no failure")},
        {"no length given, past the limit: refused at the first piece past it", "/chunked.zip",
         limits(size - 1, general), Failure::tooBigAfter(size, size - 1).description()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf([&] { listZip(zipAt(c.path), std::nullopt, c.limits, live); }), c.failure) << c.what;
    }

    // Large bodies: refused on their length before any is read, or as soon
    // as the bytes read pass the limit; an accepted one goes to a file.
    const ServedZip big = ServedZip::of(300'000'000);
    fake.server().Get("/big.zip", [&](const httplib::Request& request, httplib::Response& reply) {
        const auto provide = [&](std::size_t offset, httplib::DataSink& sink) {
            // The offset is how far the body got before this piece, so after a refusal it tells
            // roughly where the download stopped.
            sent = std::int64_t(offset);
            if (std::int64_t(offset) >= big.size()) {
                sink.done();
                return true;
            }
            return big.write(std::int64_t(offset), sink);
        };
        // The same bytes in both forms: a query of chunked=1 leaves the length out, so one route
        // serves both ways of refusing.
        if (request.has_param("chunked")) {
            reply.set_chunked_content_provider("application/zip", provide);
        } else {
            reply.set_content_provider(std::size_t(big.size()), "application/zip",
                                       [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                           return provide(offset, sink);
                                       });
        }
    });
    // Far below both the 100 MB limit and the 300 MB body, so holding either in memory would break
    // the checks against it.
    const std::int64_t bound = std::int64_t(32) << 20;
    const Link sized = zipAt("/big.zip");
    const Link chunked = zipAt("/big.zip?chunked=1");
    const std::int64_t small = 100'000'000;
    QString failure;
    std::int64_t rise = testsupport::peakRise([&] { failure = failureOf([&] { listZip(sized, std::nullopt, limits(small, general), live); }); });
    EXPECT_EQ(failure, Failure::tooBig(big.size(), small).description());
    EXPECT_LT(rise, bound) << "refused on its Content-Length";
    RecordProperty("peak_rise_refused_on_length", std::to_string(rise));

    // How much was read when the download stopped depends on how the pieces arrive, so no exact
    // failure can be expected. The object is kept to look at its kind, its limit and its count one
    // by one.
    std::optional<Failure> refused;
    rise = testsupport::peakRise([&] {
        try {
            listZip(chunked, std::nullopt, limits(small, general), live);
        } catch (const Failure& f) {
            refused = f;
        }
    });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), Failure::Kind::tooBig);
    EXPECT_EQ(refused->limit(), small);
    EXPECT_GT(refused->count(), small) << "the bytes read when it stopped";
    // Its whole size is not known: only that it is past the limit.
    EXPECT_EQ(refused->description(),
              QStringLiteral("This library has more than 100 MB of fonts. Kestova loads up to 100 MB from one link."));
    EXPECT_LT(sent.load(), big.size() / 2) << "the download stopped";
    EXPECT_LT(rise, bound) << "refused as the bytes read passed the limit";
    RecordProperty("peak_rise_refused_while_read", std::to_string(rise));

    Listed listed;
    // The default limits let 300 MB through. Listing needs the directory at the end, so the body
    // is read completely, and the small rise shows it went to disk.
    rise = testsupport::peakRise([&] { listed = listZip(sized, std::nullopt, Limits{}, live); });
    ASSERT_EQ(listed.entries.size(), 1u);
    EXPECT_EQ(listed.entries[0].size, 300'000'000);
    EXPECT_LT(rise, bound) << "a 300 MB archive within the limit is never held whole";
    RecordProperty("peak_rise_accepted", std::to_string(rise));
}

// ----- The refresh -----

class RefreshTest : public LinkServer {
protected:
    const Link repo{Link::Kind::github, QStringLiteral("o/r"), QString(), QStringLiteral("HEAD"), QString()};
    std::vector<Progress> reports;

    // One refresh of the repository without a token, with its progress kept in reports. The list
    // is cleared first, so it belongs to the latest run.
    Outcome run(const Manifest& manifest, std::stop_token stop = {}, const Limits& limits = {}) {
        reports.clear();
        return refresh(manifest, std::nullopt, limits, live, [this](const Progress& p) { reports.push_back(p); }, stop);
    }
    QString onDisk(const QString& path) { return QDir(folderURL(repo)).filePath(path); }
    int treeRequests() {
        int count = 0;
        for (const Seen& s : requests()) {
            count += s.path.starts_with("/repos/") ? 1 : 0;
        }
        return count;
    }
};

// Follows one library through its life: a first download, a check that finds nothing new, a change
// on the server and a file deleted by hand. Each step starts from the manifest the one before gave
// back, because that is what a refresh compares the listing with.
TEST_F(RefreshTest, AddsChangesRemovesAndPrunes) {
    files = {{"fonts/A.ttf", "A1"}, {"deep/er/B.otf", "B1"}, {"LICENSE", "SIL Open Font License, Version 1.1"},
             {"OFL.txt", "x"}, {"fonts/OFL-FAQ.txt", "y"}};
    const Outcome first = run(Manifest(repo));
    EXPECT_EQ(first.added, 5);
    EXPECT_FALSE(first.unchanged);
    EXPECT_EQ(testsupport::readFile(onDisk(QStringLiteral("deep/er/B.otf"))), QByteArray("B1"));
    // Five files were written, but only the two fonts count here; the other three are licence
    // texts.
    EXPECT_EQ(first.manifest.fontCount, 2);
    EXPECT_EQ(first.manifest.etag, QStringLiteral("\"tree-1\""));
    // Shortest first; LICENSE and OFL.txt are as long and keep the listing's
    // order, and LICENSE names the licence.
    EXPECT_EQ(first.manifest.licenseFiles,
              (QStringList{QStringLiteral("LICENSE"), QStringLiteral("OFL.txt"), QStringLiteral("fonts/OFL-FAQ.txt")}));
    EXPECT_EQ(first.manifest.licenseName, QStringLiteral("SIL Open Font License"));
    // The first report comes before the listing is known and so has no total. The total appears
    // once the refresh has worked out what to fetch.
    EXPECT_EQ(reports.front(), (Progress{0, 0, QStringLiteral("Asking for the file list")}));
    EXPECT_EQ(reports[1], (Progress{0, 5, QStringLiteral("Downloading 5 files")}));
    EXPECT_EQ(reports.back(), (Progress{5, 5, QStringLiteral("Downloaded 5 of 5")}));
    ASSERT_EQ(loadManifests().size(), 1u);
    EXPECT_EQ(loadManifests()[0], first.manifest);

    // Unchanged: one request answered 304.
    const Outcome same = run(first.manifest);
    EXPECT_TRUE(same.unchanged);
    EXPECT_EQ(reports.size(), 1u);

    // A new version of A, B gone, and the licence files unchanged.
    files = {{"fonts/A.ttf", "A2"}, {"LICENSE", "SIL Open Font License, Version 1.1"}, {"OFL.txt", "x"},
             {"fonts/OFL-FAQ.txt", "y"}};
    // The manifest would otherwise match the old tag, and the refresh would end before it saw the
    // changed files.
    treeEtag = "\"tree-2\"";
    const Outcome changed = run(same.manifest);
    EXPECT_EQ(changed.added, 0);
    EXPECT_EQ(changed.changed, 1);
    EXPECT_EQ(changed.removed, 1);
    EXPECT_EQ(testsupport::readFile(onDisk(QStringLiteral("fonts/A.ttf"))), QByteArray("A2"));
    // B was the only file below deep/er, so both folders go with it. The library's own folder
    // stays even though emptied folders are pruned.
    EXPECT_FALSE(QFileInfo::exists(onDisk(QStringLiteral("deep"))));
    EXPECT_TRUE(QFileInfo::exists(folderURL(repo)));
    EXPECT_EQ(changed.manifest.fontCount, 1);

    // A file the user deleted is fetched again, and that refresh lists
    // without its entity tag.
    QFile::remove(onDisk(QStringLiteral("OFL.txt")));
    // Sending the tag would bring a 304 and no entries, and there would be nothing to fetch the
    // lost file by. The refresh looks at the disk first and asks for the full list when something
    // is missing.
    const Outcome refetched = run(changed.manifest);
    EXPECT_EQ(refetched.added, 1);
    EXPECT_FALSE(requests().back().headers.contains("If-None-Match") &&
                 requests()[requests().size() - 2].headers.contains("If-None-Match"));
    EXPECT_EQ(reports[1], (Progress{0, 1, QStringLiteral("Downloading 1 files")}));
}

// When the listing matches the disk there is nothing to download, yet the manifest still has to be
// brought up to date: an entry that is no longer listed goes, and the licence is read from the
// file already there.
TEST_F(RefreshTest, NothingNewStillRecordsDeletionsAndLicences) {
    files = {{"A.ttf", "A"}, {"LICENSE", "Permission is hereby granted, free of charge, to any person"}};
    Manifest manifest(repo);
    QDir().mkpath(folderURL(repo));
    testsupport::writeFile(onDisk(QStringLiteral("A.ttf")), "A");
    testsupport::writeFile(onDisk(QStringLiteral("LICENSE")), "Permission is hereby granted, free of charge, to any person");
    // The versions are the ids the server will list, so both files count as current. No tag is
    // set, so the list comes in full.
    manifest.files = {{QStringLiteral("A.ttf"), QString::fromStdString(blobId("A"))},
                      {QStringLiteral("LICENSE"), QString::fromStdString(blobId(files.at("LICENSE")))},
                      {QStringLiteral("../outside.ttf"), QStringLiteral("v")}};
    const Outcome outcome = run(manifest);
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], (Progress{0, 0, QStringLiteral("Nothing new")}));
    // The entry leaves the manifest without touching a file. Following the path would have deleted
    // something outside the library's folder.
    EXPECT_EQ(outcome.removed, 0) << "an unsafe path was never on disk";
    EXPECT_FALSE(outcome.manifest.files.contains(QStringLiteral("../outside.ttf")));
    EXPECT_EQ(outcome.manifest.licenseName, QStringLiteral("MIT License"));
}

// A licence file the user replaced by a link to a text elsewhere is not
// read through the link: the licence named there is none of this library's.
TEST_F(RefreshTest, ALicenceFileThatIsALinkIsNotReadThroughIt) {
    const std::string mit = "Permission is hereby granted, free of charge, to any person";
    files = {{"A.ttf", "A"}, {"LICENSE", mit}};
    Manifest manifest(repo);
    QDir().mkpath(folderURL(repo));
    testsupport::writeFile(onDisk(QStringLiteral("A.ttf")), "A");
    const QString elsewhere = home().path(QStringLiteral("elsewhere/LICENSE"));
    testsupport::writeFile(elsewhere, "Apache License, Version 2.0");
    ASSERT_TRUE(QFile::link(elsewhere, onDisk(QStringLiteral("LICENSE"))));
    // LICENSE counts as present and current, so it is not downloaded again, and its name could
    // come only from what is on disk.
    manifest.files = {{QStringLiteral("A.ttf"), QString::fromStdString(blobId("A"))},
                      {QStringLiteral("LICENSE"), QString::fromStdString(blobId(mit))}};
    const Outcome outcome = run(manifest);
    EXPECT_EQ(outcome.manifest.licenseFiles, QStringList{QStringLiteral("LICENSE")});
    // Neither licence may be named: the listed MIT text was not fetched in this run, and the
    // Apache text belongs to another place.
    EXPECT_EQ(outcome.manifest.licenseName, std::nullopt);
    EXPECT_EQ(testsupport::readFile(elsewhere), QByteArray("Apache License, Version 2.0"));
}

// A refresh that cannot be completed as listed has to fail before it writes anything. Each case
// therefore checks the folder and the manifest along with the message.
TEST_F(RefreshTest, ChecksBeforeAnyWrite) {
    const auto refused = [&](const std::map<std::string, std::string>& listing, const Limits& limits = {}) {
        files = listing;
        // A clean start for each case, so that files or a manifest found afterwards can only come
        // from the refused run.
        QDir(linkedLibrariesFolder()).removeRecursively();
        const QString failure = failureOf([&] { run(Manifest(repo), {}, limits); });
        EXPECT_FALSE(QFileInfo::exists(manifestURL(repo))) << failure.toStdString();
        EXPECT_TRUE(QDir(folderURL(repo)).isEmpty()) << failure.toStdString();
        return failure;
    };
    EXPECT_EQ(refused({{"LICENSE", "x"}}), Failure::noFonts().description());
    Limits two;
    two.maxFontFiles = 2;
    EXPECT_EQ(refused({{"a.ttf", "1"}, {"b.ttf", "2"}, {"c.ttf", "3"}}, two), Failure::tooMany(3, 2).description());
    Limits bytes;
    // The fonts have 2 + 2 = 4 bytes against a limit of 3. The licence text is not part of the
    // sum, or the failure would name a larger number.
    bytes.maxBytes = 3;
    EXPECT_EQ(refused({{"a.ttf", "12"}, {"b.ttf", "34"}, {"LICENSE", "licence text"}}, bytes),
              Failure::tooBig(4, 3).description());
    // A climb that stays inside still names another file than the listed one.
    for (const char* path : {"../x.ttf", "a/../x.ttf", "a//b.ttf", "/x.ttf", "a\\\\b.ttf", "a/./b.ttf"}) {
        // One bad path refuses the whole listing, good.ttf included. The test's name with two
        // backslashes is the JSON spelling of one, so the expected message has the pair reduced to
        // a single one.
        EXPECT_EQ(refused({{"good.ttf", "1"}, {path, "2"}}), Failure::unsafePath(QString::fromUtf8(path).replace(QStringLiteral("\\\\"), QStringLiteral("\\"))).description()) << path;
    }
    // A NUL would cut the name short on its way to the system.
    EXPECT_EQ(refused({{"good.ttf", "1"}, {"a\\u0000.ttf", "2"}}),
              Failure::unsafePath(QStringLiteral("a") + QChar(0) + QStringLiteral(".ttf")).description());
    truncatedTree = true;
    EXPECT_EQ(refused({{"a.ttf", "1"}}), Failure::truncated().description());
    truncatedTree = false;

    // Exactly at the limits passes.
    Limits exact;
    exact.maxFontFiles = 2;
    exact.maxBytes = 2;
    // Two fonts of one byte each meet both limits exactly. The licence counts towards neither, and
    // yet it is downloaded, which makes three added files.
    files = {{"a.ttf", "1"}, {"b.ttf", "2"}, {"LICENSE", "a licence longer than the limit"}};
    EXPECT_EQ(run(Manifest(repo), {}, exact).added, 3);
}

// The name must stay as the server wrote it through the listing, the request, the file on disk and
// the manifest. If one of these steps composed it, the request would get a 404 or the next refresh
// would take the file for a new one.
TEST_F(RefreshTest, DecomposedNamesAreFetchedKeptAndFoundUnchanged) {
    // "Café.ttf" with the accent as a combining mark, as some systems write
    // names; composed it would be another name on the server.
    const std::string decomposed = "Cafe\xcc\x81.ttf";
    const QString name = QString::fromStdString(decomposed);
    ASSERT_NE(name, name.normalized(QString::NormalizationForm_C));
    const std::string bytes = "font bytes";
    const QByteArray md5 = QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toBase64();
    // Each server answers only the name as it listed it.
    const auto serveFile = [&](const std::string& wanted) {
        return [&, wanted](const httplib::Request& request, httplib::Response& reply) {
            record(request);
            // Compares the decoded bytes of the request, so a composed é is a different name and
            // is not found.
            if (httplib::detail::decode_url(request.matches[1], false) != wanted) {
                reply.status = 404;
                return;
            }
            reply.set_content(bytes, "application/octet-stream");
        };
    };
    fake.server().Get("/storage/v1/b/my-fonts/o", [&](const httplib::Request& request, httplib::Response& reply) {
        record(request);
        reply.set_content(R"({"items": [{"name": "fonts/)" + decomposed + R"(", "size": "10", "md5Hash": ")" +
                              md5.toStdString() + R"("}]})",
                          "application/json");
    });
    fake.server().Get("/gcs/my-fonts/(.*)", serveFile("fonts/" + decomposed));
    fake.server().Get("/", [&](const httplib::Request& request, httplib::Response& reply) {
        record(request);
        reply.set_content("<ListBucketResult><IsTruncated>false</IsTruncated><Contents><Key>sets/" + decomposed +
                              "</Key><Size>10</Size><ETag>\"e\"</ETag></Contents></ListBucketResult>",
                          "application/xml");
    });
    // The group takes in the prefix, since for S3 the whole key is the path. The Cloud Storage
    // route above likewise leaves fonts/ in its match.
    fake.server().Get("/(sets/.*)", serveFile("sets/" + decomposed));
    const QByteArray archive = storedZip({{QByteArray::fromStdString("fonts/" + decomposed), QByteArray::fromStdString(bytes)}});
    fake.server().Get("/fonts.zip", [&](const httplib::Request& request, httplib::Response& reply) {
        record(request);
        reply.set_content(archive.toStdString(), "application/zip");
    });
    files = {{decomposed, bytes}};

    const struct {
        const char* what;
        Link link;
        QString path;
    } cases[] = {
        {"github", repo, name},
        {"gcs", Link{Link::Kind::gcs, QStringLiteral("my-fonts"), QStringLiteral("fonts/"), QStringLiteral("HEAD"), {}},
         name},
        {"s3", Link{Link::Kind::s3, QStringLiteral("my-fonts"), QStringLiteral("sets/"), QStringLiteral("HEAD"),
                    QStringLiteral("127.0.0.1:") + QString::number(fake.port())},
         name},
        {"zip", Link{Link::Kind::zip, fake.url(QStringLiteral("/fonts.zip")).toString(), {}, QStringLiteral("HEAD"), {}},
         QStringLiteral("fonts/") + name},
    };
    for (const auto& c : cases) {
        std::vector<Progress> progress;
        // Calls refresh directly, as the fixture's run would leave no room for the reports of each
        // case. Clearing them first keeps the second refresh apart from the first.
        const auto refreshed = [&](const Manifest& manifest) {
            progress.clear();
            return refresh(manifest, std::nullopt, Limits{}, live, [&](const Progress& p) { progress.push_back(p); });
        };
        Outcome first;
        EXPECT_EQ(failureOf([&] { first = refreshed(Manifest(c.link)); }), QStringLiteral("no failure")) << c.what;
        EXPECT_EQ(first.added, 1) << c.what;
        EXPECT_EQ(testsupport::readFile(QDir(folderURL(c.link)).filePath(c.path)), QByteArray::fromStdString(bytes))
            << c.what << ": written under the name as listed";

        // The manifest on disk keeps the name byte for byte.
        std::optional<Manifest> loaded;
        // The manifests of the cases before are still on disk, so the right one is picked by its
        // link.
        for (const Manifest& m : loadManifests()) {
            if (m.link == c.link) {
                loaded = m;
            }
        }
        ASSERT_TRUE(loaded) << c.what;
        EXPECT_EQ(loaded->files.size(), 1u) << c.what;
        EXPECT_TRUE(loaded->files.contains(c.path)) << c.what;

        // A second refresh, from what was read back, lists again and finds
        // nothing to fetch.
        loaded->etag.reset();
        Outcome second;
        EXPECT_EQ(failureOf([&] { second = refreshed(*loaded); }), QStringLiteral("no failure")) << c.what;
        EXPECT_EQ(second.added + second.changed + second.removed, 0) << c.what;
        // Two reports and no more: the question for the list and the finding that there is nothing
        // to fetch.
        ASSERT_EQ(progress.size(), 2u) << c.what;
        EXPECT_EQ(progress[1], (Progress{0, 0, QStringLiteral("Nothing new")})) << c.what;
        EXPECT_EQ(second.manifest.files, loaded->files) << c.what;
    }
}

// Two listed names that compose alike are two files on the server: both are
// kept with their own bytes, neither is fetched again at the next refresh,
// and the one the server drops goes alone.
TEST_F(RefreshTest, TwoNamesThatComposeAlikeAreTwoFiles) {
    const std::string decomposed = "Cafe\xcc\x81.ttf";
    const std::string composed = "Caf\xc3\xa9.ttf";
    const QString decomposedName = QString::fromStdString(decomposed);
    const QString composedName = QString::fromStdString(composed);
    ASSERT_EQ(decomposedName.normalized(QString::NormalizationForm_C), composedName);
    // Composing either the keys of the manifest or the names on disk would fold these two into
    // one, and one file would overwrite the other.
    files = {{decomposed, "one"}, {composed, "two"}};
    const Outcome first = run(Manifest(repo));
    EXPECT_EQ(first.added, 2);
    EXPECT_EQ(testsupport::readFile(onDisk(decomposedName)), QByteArray("one"));
    EXPECT_EQ(testsupport::readFile(onDisk(composedName)), QByteArray("two"));
    EXPECT_EQ(first.manifest.files.size(), 2u);

    Manifest listedAgain = first.manifest;
    // Forces a full listing, so the two names are really compared again instead of being passed
    // over by a 304.
    listedAgain.etag.reset();
    const Outcome second = run(listedAgain);
    EXPECT_EQ(second.added + second.changed + second.removed, 0);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], (Progress{0, 0, QStringLiteral("Nothing new")}));

    // Only the composed name is gone. Deleting by a composed form, or looking both up under one,
    // would take the wrong file or both.
    files = {{decomposed, "one"}};
    treeEtag = "\"tree-2\"";
    const Outcome third = run(second.manifest);
    EXPECT_EQ(third.added + third.changed, 0);
    EXPECT_EQ(third.removed, 1);
    EXPECT_EQ(testsupport::readFile(onDisk(decomposedName)), QByteArray("one"));
    EXPECT_FALSE(QFileInfo::exists(onDisk(composedName)));
    EXPECT_EQ(third.manifest.files.size(), 1u);
    EXPECT_TRUE(third.manifest.files.contains(decomposedName));
}

TEST_F(RefreshTest, ASymbolicLinkInTheFolderIsNeverWrittenThroughNorEmptied) {
    // Stands in for the keychain when the library is removed, so that step stays away from stored
    // tokens.
    RemovedTokens tokens;
    files = {{"a.ttf", "A"}, {"b.ttf", "B"}, {"sub/c.ttf", "C"}};
    const Outcome first = run(Manifest(repo));
    ASSERT_EQ(first.added, 3);

    // The library moves to another disk and a link takes the folder's place;
    // the user keeps a file of their own beside the listed ones.
    const QString target = home().path(QStringLiteral("Other disk/o--r"));
    QDir().mkpath(home().path(QStringLiteral("Other disk")));
    ASSERT_TRUE(QDir().rename(folderURL(repo), target));
    ASSERT_TRUE(QFile::link(target, folderURL(repo)));
    testsupport::writeFile(target + QStringLiteral("/mine.ttf"), "the user's own");
    // Checked after each step. The user's own file shows that nothing was cleared away, and the
    // missing d.ttf that nothing new was written there.
    const auto targetUntouched = [&](const char* when) {
        EXPECT_EQ(testsupport::readFile(target + QStringLiteral("/a.ttf")), QByteArray("A")) << when;
        EXPECT_EQ(testsupport::readFile(target + QStringLiteral("/b.ttf")), QByteArray("B")) << when;
        EXPECT_EQ(testsupport::readFile(target + QStringLiteral("/sub/c.ttf")), QByteArray("C")) << when;
        EXPECT_EQ(testsupport::readFile(target + QStringLiteral("/mine.ttf")), QByteArray("the user's own")) << when;
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/d.ttf"))) << when;
    };

    // Refused before the server is asked: also when nothing changed there,
    // which would otherwise pass for a refresh that found nothing new.
    const std::size_t asked = requests().size();
    EXPECT_EQ(failureOf([&] { run(first.manifest); }), Failure::symbolicLink(folderURL(repo)).description());
    EXPECT_EQ(requests().size(), asked);
    targetUntouched("after an unchanged listing");

    // a changes, b is gone, d is new: Refresh writes and deletes nothing.
    files = {{"a.ttf", "A2"}, {"sub/c.ttf", "C"}, {"d.ttf", "D"}};
    treeEtag = "\"tree-2\"";
    EXPECT_EQ(failureOf([&] { run(first.manifest); }), Failure::symbolicLink(folderURL(repo)).description());
    EXPECT_TRUE(failureOf([&] { run(first.manifest); }).contains(folderURL(repo)));
    targetUntouched("after Refresh");

    // Remove takes the link and the manifest, never what the link points to.
    LibrarySource::remove(repo, tokens);
    EXPECT_FALSE(QFileInfo(folderURL(repo)).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(folderURL(repo)));
    EXPECT_FALSE(QFileInfo::exists(manifestURL(repo)));
    targetUntouched("after Remove");

    // Below a real folder, a folder that is a link is refused by name, and a
    // file that is a link is replaced, never written through.
    QDir().mkpath(folderURL(repo));
    ASSERT_TRUE(QFile::link(target + QStringLiteral("/sub"), folderURL(repo) + QStringLiteral("/sub")));
    ASSERT_TRUE(QFile::link(target + QStringLiteral("/a.ttf"), folderURL(repo) + QStringLiteral("/a.ttf")));
    // The made-up version "old" differs from what the server lists, so a.ttf is due for a
    // download, while sub/c.ttf is missing from the list and due for deletion.
    Manifest inside(repo);
    inside.files = {{QStringLiteral("a.ttf"), QStringLiteral("old")}, {QStringLiteral("sub/c.ttf"), QStringLiteral("old")}};
    files = {{"a.ttf", "A2"}, {"d.ttf", "D"}};
    EXPECT_EQ(failureOf([&] { run(inside); }),
              Failure::symbolicLink(folderURL(repo) + QStringLiteral("/sub")).description())
        << "sub/c.ttf is gone from the listing, and deleting it would delete the target's";
    targetUntouched("after a link inside");
    // A file listed below that folder is refused before any download: it
    // would land in the target.
    files = {{"a.ttf", "A2"}, {"sub/e.ttf", "E"}};
    EXPECT_EQ(failureOf([&] { run(Manifest(repo)); }),
              Failure::symbolicLink(folderURL(repo) + QStringLiteral("/sub")).description());
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/sub/e.ttf")));
    EXPECT_TRUE(QFileInfo(folderURL(repo) + QStringLiteral("/a.ttf")).isSymLink()) << "nothing was written";
    files = {{"a.ttf", "A2"}, {"d.ttf", "D"}};
    // Only the link goes, and with its entry out of the manifest as well nothing leads below it
    // any more, so the refresh can get as far as the file link a.ttf.
    QFile::remove(folderURL(repo) + QStringLiteral("/sub"));
    inside.files.erase(QStringLiteral("sub/c.ttf"));
    const Outcome replaced = run(inside);
    EXPECT_EQ(replaced.changed, 1);
    EXPECT_FALSE(QFileInfo(folderURL(repo) + QStringLiteral("/a.ttf")).isSymLink());
    EXPECT_EQ(testsupport::readFile(folderURL(repo) + QStringLiteral("/a.ttf")), QByteArray("A2"));
    targetUntouched("after a file link was replaced");

    // A folder that becomes a link while the files download is refused when
    // its file is written.
    files = {{"f.ttf", "F"}, {"sub/e.ttf", "E"}};
    treeEtag = "\"tree-3\"";
    // This file waits at the server while f.ttf gets through, which gives the progress report a
    // moment to put the link in place between the first check and the write.
    held = {"sub/e.ttf"};
    const auto linkThenRelease = [&](const Progress& p) {
        // One file is done, so it must be f.ttf: the other is still held. The link is made before
        // the release, so it is there when sub/e.ttf arrives.
        if (p.done == 1) {
            EXPECT_TRUE(QFile::link(target + QStringLiteral("/sub"), folderURL(repo) + QStringLiteral("/sub")));
            {
                std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
        }
    };
    EXPECT_EQ(failureOf([&] { refresh(replaced.manifest, std::nullopt, Limits{}, live, linkThenRelease); }),
              Failure::symbolicLink(folderURL(repo) + QStringLiteral("/sub")).description());
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/sub/e.ttf")));
    targetUntouched("after a folder became a link mid-refresh");

    // A file gone from the listing whose place a link to a folder took loses
    // only the link.
    ASSERT_TRUE(QFile::link(target, folderURL(repo) + QStringLiteral("/gone.ttf")));
    Manifest withGone(repo);
    withGone.files = {{QStringLiteral("gone.ttf"), QStringLiteral("old")}};
    files = {{"f.ttf", "F"}};
    treeEtag = "\"tree-4\"";
    // The link bears a file's name but leads to a folder. Removing it has to take the link itself
    // and must not treat it as a folder to be emptied.
    EXPECT_EQ(run(withGone).removed, 1);
    EXPECT_FALSE(QFileInfo(folderURL(repo) + QStringLiteral("/gone.ttf")).isSymLink());
    targetUntouched("after a file that became a link to a folder was removed");

    // A folder that becomes a link while the files download is not emptied
    // through it: a file below it gone from the listing stays where the
    // link points.
    Manifest withOld = run(withGone).manifest;
    // Adds a file the server does not list, so it waits for deletion until the downloads are
    // through.
    withOld.files.emplace(QStringLiteral("sub/c.ttf"), QStringLiteral("old"));
    // The link of the case before goes; a real folder takes its place.
    ASSERT_TRUE(QFile::remove(folderURL(repo) + QStringLiteral("/sub")));
    testsupport::writeFile(folderURL(repo) + QStringLiteral("/sub/c.ttf"), "old C");
    files = {{"f.ttf", "F"}, {"g.ttf", "G"}};
    treeEtag = "\"tree-5\"";
    held = {"g.ttf"};
    {
        std::lock_guard lock(mutex);
        // The flag is still set from the earlier case, and g.ttf would not be held without this.
        released = false;
    }
    const auto linkSubThenRelease = [&](const Progress& p) {
        // The first report has no total yet. The one with none of one file done comes just before
        // the download, when the folder was already checked as a real one.
        if (p.done == 0 && p.total == 1) {
            EXPECT_TRUE(QDir(folderURL(repo) + QStringLiteral("/sub")).removeRecursively());
            EXPECT_TRUE(QFile::link(target + QStringLiteral("/sub"), folderURL(repo) + QStringLiteral("/sub")));
            {
                std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
        }
    };
    // Unlike a write, a deletion below a new link does not fail the refresh: the call returns and
    // leaves the file alone.
    refresh(withOld, std::nullopt, Limits{}, live, linkSubThenRelease);
    EXPECT_TRUE(QFileInfo(folderURL(repo) + QStringLiteral("/sub")).isSymLink());
    targetUntouched("after a folder became a link while files gone below it waited to be removed");
    // The folder now holds a link called sub. Removing the library has to delete that link and not
    // go down into it.
    LibrarySource::remove(repo, tokens);
    targetUntouched("after removing a folder with links inside");
}

// Ten files are more than twice the limit. The server makes downloads wait for each other, so a
// client that ran fewer at once would show a lower peak, and one that ran more could show a higher
// one.
TEST_F(RefreshTest, AtMostFourFetchesAtOnce) {
    for (int i = 0; i < 10; ++i) {
        files["f" + std::to_string(i) + ".ttf"] = "font " + std::to_string(i);
    }
    waitForInFlight = 4;
    const Outcome outcome = run(Manifest(repo));
    EXPECT_EQ(outcome.added, 10);
    EXPECT_EQ(peak, 4);
}

// The order of steps is what matters: deletions come after the downloads, so a failure in between
// leaves old.ttf in place, on disk and in the manifest.
TEST_F(RefreshTest, AFailedFetchKeepsWhatWasWrittenAndDeletesNothing) {
    files = {{"a.ttf", "A"}, {"b.ttf", "B"}, {"old.ttf", "O"}};
    const Outcome first = run(Manifest(repo));
    ASSERT_EQ(first.added, 3);
    files = {{"a.ttf", "A2"}, {"b.ttf", "B2"}, {"c.ttf", "C"}};
    treeEtag = "\"tree-2\"";
    failing = {"b.ttf"};
    EXPECT_EQ(failureOf([&] { run(first.manifest); }), Failure::badResponse(QStringLiteral("HTTP 500")).description());
    EXPECT_TRUE(QFileInfo::exists(onDisk(QStringLiteral("old.ttf")))) << "no deletions after a failure";
    const std::vector<Manifest> saved = loadManifests();
    ASSERT_EQ(saved.size(), 1u);
    // Saving the new tag would make the next refresh get a 304 and miss what is still outstanding.
    // Without one it asks for the full list.
    EXPECT_EQ(saved[0].etag, std::nullopt);
    // The failed file keeps its old version, which still describes the bytes on disk and marks it
    // as changed at the next refresh.
    EXPECT_EQ(saved[0].files.at(QStringLiteral("b.ttf")), first.manifest.files.at(QStringLiteral("b.ttf")));
    EXPECT_TRUE(saved[0].files.contains(QStringLiteral("old.ttf")));
}

// A full disk fails the refresh: the files and the manifest written before
// keep their bytes, and nothing is left half written.
TEST_F(RefreshTest, AFullDiskFailsTheRefreshAndKeepsWhatWasWritten) {
    files = {{"a.ttf", "A"}};
    const Outcome first = run(Manifest(repo));
    ASSERT_EQ(first.added, 1);
    files = {{"a.ttf", "A2"}, {"b.ttf", "B"}};
    treeEtag = "\"tree-2\"";
    QString failure;
    {
        // The disk counts as full only within this block, so the checks that follow run under
        // normal conditions.
        const testsupport::FullDisk full;
        failure = failureOf([&] { run(first.manifest); });
    }
    EXPECT_TRUE(failure.contains(QStringLiteral("could not be written"))) << failure.toStdString();
    EXPECT_EQ(testsupport::readFile(onDisk(QStringLiteral("a.ttf"))), QByteArray("A"));
    EXPECT_FALSE(QFileInfo::exists(onDisk(QStringLiteral("b.ttf"))));
    const std::vector<Manifest> saved = loadManifests();
    ASSERT_EQ(saved.size(), 1u) << "the manifest was emptied";
    EXPECT_EQ(saved[0].files, first.manifest.files);
    // Hidden files are included, so a temporary file left behind by a broken write would show up
    // here.
    EXPECT_EQ(QDir(folderURL(repo)).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.ttf")});
}

// Stopping is not a failure that undoes work. What was written is recorded in the manifest, so the
// next refresh picks up from there.
TEST_F(RefreshTest, StoppingKeepsTheWrittenFilesForTheNextRefresh) {
    files = {{"1.ttf", "one"}, {"2.ttf", "two"}, {"3.ttf", "three"}, {"4.ttf", "four"}, {"5.ttf", "five"}};
    // Only the first two files can complete, so the count at which the test stops is certain
    // whatever order the downloads run in.
    held = {"3.ttf", "4.ttf", "5.ttf"};
    std::stop_source stop;
    reports.clear();
    const auto stopAfterTwo = [&](const Progress& p) {
        reports.push_back(p);
        if (p.done == 2) {
            // Asked for from within the progress report, while the other downloads hang at the
            // server. The refresh has to end without waiting for them to be answered.
            stop.request_stop();
        }
    };
    bool cancelled = false;
    try {
        refresh(Manifest(repo), std::nullopt, Limits{}, live, stopAfterTwo, stop.get_token());
    } catch (const Cancelled&) {
        cancelled = true;
    }
    EXPECT_TRUE(cancelled);
    const std::vector<Manifest> saved = loadManifests();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].files.size(), 2u);
    // No tag for a listing that was not carried out in full, or the next refresh would take the
    // three missing files for settled.
    EXPECT_EQ(saved[0].etag, std::nullopt);

    {
        std::lock_guard lock(mutex);
        // Handlers look at this set under the same lock, and some of them may still be waiting
        // from the stopped refresh.
        held.clear();
        released = true;
    }
    changed.notify_all();
    const Outcome rest = run(saved[0]);
    // Five files less the two in the saved manifest.
    EXPECT_EQ(rest.added, 3) << "only what is still missing";
}

} // namespace
