/*
 * Drives the model's linked libraries from end to end, with a loopback HTTPS server standing in
 * for GitHub. A test fills repos, saves manifests if it needs libraries from the start, calls
 * started() and then adds, refreshes or removes links. The link task runs while the test spins in
 * idle(); the outcome is then read from the toast, the families, the files on disk and the
 * in-memory tokens. The server's handlers run on threads of their own, so they take the mutex
 * before they touch the fixture's state, and TearDown lets a held download go before the rest is
 * taken down.
 */
#include "LibraryFolderTest.h"

#include "links/Refresh.h"

#include "LoopbackHttps.h"
#include "QtPrinters.h"
#include "GitTree.h"

#include <QDir>
#include <QFile>

#include <condition_variable>
#include <mutex>

namespace {

using namespace modelfixtures;
using LibrarySource::Link;
using LibrarySource::Manifest;

// Keeps tokens in memory, so tests see what the model saved and can refuse
// a save.
class MemoryTokens final : public TokenStore {
public:
    // Keyed by library, with the slash of its name replaced: the token of o/one lies under
    // "o--one".
    std::map<QString, QString> items;
    bool refuse = false;
    std::optional<QString> read(const QString& key) override {
        const auto found = items.find(key);
        return found == items.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    bool save(const QString& token, const QString& key) override {
        // The old token goes before the refusal is checked, so a refused save leaves the key empty
        // rather than holding its former token.
        items.erase(key);
        if (refuse) {
            return false;
        }
        items[key] = token;
        return true;
    }
    void remove(const QString& key) override { items.erase(key); }
};

// GitHub stand-in serving repositories "o/<name>" from fixture fonts.
class AppModelLinksTest : public LibraryFolderTest {
protected:
    // The routes are registered before start(), so no handler is added while requests come in, and
    // the origin is read only once the server is up.
    void SetUp() override {
        LibraryFolderTest::SetUp();
        // For /repos/o/one/git/trees/HEAD the first group is "one" and the second, the ref, is
        // "HEAD".
        fake.server().Get(R"(/repos/o/([^/]+)/git/trees/([^?]+))",
                          [this](const httplib::Request& request, httplib::Response& reply) {
                              const std::string repo = request.matches[1];
                              std::lock_guard lock(mutex);
                              // Recorded before the repository is looked up, so a listing that
                              // ends in 404 counts as well.
                              seenRefs.push_back(request.matches[2]);
                              if (!repos.contains(repo)) {
                                  reply.status = 404;
                                  return;
                              }
                              reply.set_content(testsupport::gitTreeJson(repos.at(repo)), "application/json");
                          });
        // /raw/o/one/HEAD/fonts/basic.ttf gives the repository "one" and the path
        // "fonts/basic.ttf", which must match a key in repos exactly. The segment between them is
        // matched but not checked.
        fake.server().Get(R"(/raw/o/([^/]+)/[^/]+/(.+))", [this](const httplib::Request& request, httplib::Response& reply) {
            const std::string repo = request.matches[1];
            const std::string path = request.matches[2];
            std::unique_lock lock(mutex);
            if (holdRepo == repo) {
                // Tells the test that the download has reached the server. The wait gives up the
                // mutex, so the test can read held and other requests are still answered; the 60
                // seconds bound the wait if nobody releases it.
                held = true;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(60), [this] { return released; });
            }
            if (!repos.contains(repo) || !repos.at(repo).contains(path)) {
                reply.status = 404;
                return;
            }
            reply.set_content(repos.at(repo).at(path), "application/octet-stream");
        });
        fake.start();
        fake.trustInThisProcess();
        LibrarySource::Hosts hosts;
        hosts.githubAPI = fake.origin();
        hosts.githubRaw = fake.origin() + QStringLiteral("/raw");
        // The hosts are set for the whole process, so TearDown has to put the defaults back or
        // later tests would ask a server that is gone.
        LibrarySource::setHosts(hosts);
    }
    void TearDown() override {
        {
            // Set under the mutex, so a handler about to wait cannot miss it. The block ends
            // before the notify, so the woken handler does not run into a lock still held here.
            // Without the release a held handler would sit out its 60 seconds.
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        LibrarySource::setHosts(LibrarySource::Hosts{});
        LibraryFolderTest::TearDown();
    }

    static std::string fixtureBytes(const char* name) {
        // Both byte types carry their length, so the zero bytes inside a font survive the
        // conversion.
        return testsupport::readFile(testsupport::fixture(QString::fromUtf8(name))).toStdString();
    }

    // Call it after the manifests are saved and the fonts placed that the model should find at its
    // start. The model owns the token store; tokens only borrows it and is null until this has
    // run.
    AppModel& started() {
        AppModel& model = start();
        auto store = std::make_unique<MemoryTokens>();
        tokens = store.get();
        model.setTokens(std::move(store));
        return model;
    }
    // Waits for three things at once: the link task has ended, no sync is running and a toast is
    // up. A toast left from an earlier step satisfies the last one, so a test that reads a second
    // message clears the first beforehand.
    bool idle(AppModel& model) {
        return spinUntil([&] { return !model.linkTask.isHeld() && model.syncsRunning == 0 && model.toast(); },
                         std::chrono::milliseconds(20000));
    }
    // Only builds the manifest, for "o/<repo>" at HEAD; the caller writes it with saveManifest.
    static Manifest saved(const char* repo) {
        Manifest manifest(Link{Link::Kind::github, QStringLiteral("o/") + QString::fromUtf8(repo), QString(),
                               QStringLiteral("HEAD"), QString()});
        return manifest;
    }

    testsupport::LoopbackHttps fake;
    std::mutex mutex;
    std::condition_variable changed;
    // Repository name, then path, then file bytes. Tests change it only while no link task runs; a
    // name that is absent is answered with 404.
    std::map<std::string, std::map<std::string, std::string>> repos;
    // The refs of the tree listings in the order they were asked for, which shows which libraries
    // were reached.
    std::vector<std::string> seenRefs;
    // The repository whose raw downloads are to wait; set it before the task starts.
    std::string holdRepo;
    bool held = false;
    // Goes up once, in TearDown, and stays up, so a download cannot be held again after that.
    bool released = false;
    MemoryTokens* tokens = nullptr;
};

TEST_F(AppModelLinksTest, ANewLinkBringsItsFamiliesSelectedAndRevealed) {
    repos["one"] = {{"fonts/basic.ttf", fixtureBytes("basic-regular.ttf")}, {"OFL.txt", "SIL Open Font License"}};
    AppModel& model = started();
    ASSERT_TRUE(model.linkedLibraries().empty());

    // The blanks and the line break around both texts check that they are trimmed before use.
    model.addLink(QStringLiteral("  o/one \n"), QStringLiteral("  tok  "));
    EXPECT_EQ(model.linkProgress(), QStringLiteral("Starting"));
    // Called while the first task is held, so it must be ignored: the list below ends with one
    // library, not two.
    model.addLink(QStringLiteral("o/other"), QString());
    ASSERT_TRUE(idle(model));

    EXPECT_EQ(model.linkProgress(), std::nullopt);
    ASSERT_EQ(model.linkedLibraries().size(), 1u) << "the second add did nothing while the first ran";
    EXPECT_TRUE(model.linkedLibraries()[0].usesToken);
    EXPECT_EQ(tokens->items.at(QStringLiteral("o--one")), QStringLiteral("tok")) << "trimmed";
    EXPECT_EQ(model.toast(), QStringLiteral("Added 1 family. o/one: 2 added, 0 updated, 0 removed."));
    ASSERT_EQ(model.selection().size(), 1);
    const FamilyID added = *model.selection().begin();
    // With a single new family the model focuses and reveals it; with two, as in the next test, it
    // selects both and focuses none.
    EXPECT_EQ(model.focusedID(), added);
    EXPECT_EQ(model.revealFamilyID(), added);
    EXPECT_EQ(model.status(), QStringLiteral("1 families, 1 files")) << "licence files are no fonts";

    // A folder change after the task has ended starts a sync again.
    EXPECT_FALSE(model.linkTask.isHeld());
    place("monospaced.ttf", QStringLiteral("mono.ttf"));
    EXPECT_TRUE(spinUntil([&] { return model.families().size() == 2; }));
}

TEST_F(AppModelLinksTest, OneFailingLibraryDoesNotStopTheOthers) {
    repos["a"] = {{"a.ttf", fixtureBytes("basic-regular.ttf")}};
    repos["c"] = {{"c.ttf", fixtureBytes("monospaced.ttf")}};
    // "b" has a manifest but no repository, so its listing fails with 404 between two that
    // succeed.
    for (const char* name : {"a", "b", "c"}) {
        LibrarySource::saveManifest(saved(name));
    }
    AppModel& model = started();
    ASSERT_EQ(model.linkedLibraries().size(), 3u);
    model.refreshLinks();
    ASSERT_TRUE(idle(model));
    // One toast carries the total and then a sentence for each library in turn, the failure in its
    // place between the two results.
    EXPECT_EQ(model.toast(),
              QStringLiteral("Added 2 families. o/a: 1 added, 0 updated, 0 removed. ") +
                  LibrarySource::Failure::notFound(false).description() +
                  QStringLiteral(" o/c: 1 added, 0 updated, 0 removed."));
    EXPECT_EQ(model.linkedLibraries().size(), 3u) << "a library that was there stays";
    EXPECT_EQ(model.selection().size(), 2);
    EXPECT_EQ(model.focusedID(), std::nullopt);
}

TEST_F(AppModelLinksTest, StoppingDuringTheSecondLeavesTheThirdUntouched) {
    repos["a"] = {{"a.ttf", fixtureBytes("basic-regular.ttf")}};
    repos["b"] = {{"b.ttf", fixtureBytes("monospaced.ttf")}};
    repos["c"] = {{"c.ttf", fixtureBytes("cff-bold-italic.otf")}};
    // Set before the refresh, so a runs through, b stops in its download and c is still waiting
    // its turn.
    holdRepo = "b";
    for (const char* name : {"a", "b", "c"}) {
        LibrarySource::saveManifest(saved(name));
    }
    AppModel& model = started();
    model.refreshLinks();
    // The second library's download is under way, and its progress shows.
    ASSERT_TRUE(spinUntil([&] {
        // The lock is taken anew for each poll, so the handler can get in between to set held.
        // Both conditions are needed: the request has arrived and the progress text is the one for
        // b.
        std::lock_guard lock(mutex);
        return held && model.linkProgress() == QStringLiteral("o/b: Downloading 1 files");
    })) << model.linkProgress().value_or(QStringLiteral("none")).toStdString();
    model.stopLinkTask();
    // Nothing has released the download yet, and idle() gives up after 20 seconds while the
    // handler waits up to 60. So this passes only if stopping breaks off the download instead of
    // waiting for it.
    ASSERT_TRUE(idle(model));
    EXPECT_EQ(model.toast(),
              QStringLiteral("Added 1 family. o/a: 1 added, 0 updated, 0 removed. Stopped. Run Refresh to finish."));
    std::lock_guard lock(mutex);
    // Listings by the ref HEAD are counted: one for a and one for b. A listing of c would make
    // three.
    EXPECT_EQ(std::count(seenRefs.begin(), seenRefs.end(), "HEAD"), 2) << "the third was never listed";
}

TEST_F(AppModelLinksTest, AFailedNewLinkLeavesNothingBehind) {
    AppModel& model = started();
    // repos is empty, so the listing gets a 404. A token was given, hence notFound(true) below,
    // where the refresh without tokens expects notFound(false).
    model.addLink(QStringLiteral("https://github.com/o/missing"), QStringLiteral("secret"));
    ASSERT_TRUE(idle(model));
    EXPECT_EQ(model.toast(), LibrarySource::Failure::notFound(true).description());
    EXPECT_TRUE(model.linkedLibraries().empty());
    // Built by hand to work out where the folder and the manifest would lie; the address names no
    // branch, so the ref is HEAD.
    const Link link{Link::Kind::github, QStringLiteral("o/missing"), QString(), QStringLiteral("HEAD"), QString()};
    EXPECT_FALSE(QFileInfo::exists(LibrarySource::folderURL(link)));
    EXPECT_FALSE(QFileInfo::exists(LibrarySource::manifestURL(link)));
    EXPECT_TRUE(tokens->items.empty()) << "its token went too";
}

TEST_F(AppModelLinksTest, AKnownFolderKeepsItsStoredLink) {
    repos["one"] = {{"basic.ttf", fixtureBytes("basic-regular.ttf")}};
    Manifest stored(Link{Link::Kind::github, QStringLiteral("o/one"), QString(), QStringLiteral("main"), QString()});
    LibrarySource::saveManifest(stored);
    AppModel& model = started();
    // The same repository with another branch: the stored manifest wins, so the one listing asks
    // for main and not dev.
    model.addLink(QStringLiteral("https://github.com/o/one/tree/dev"), QString());
    ASSERT_TRUE(idle(model));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seenRefs, std::vector<std::string>{"main"});
    EXPECT_FALSE(model.linkedLibraries().at(0).usesToken);
}

TEST_F(AppModelLinksTest, RefusalsThatStartNothing) {
    AppModel& model = started();
    model.refreshLinks();
    EXPECT_EQ(model.linkProgress(), std::nullopt) << "no libraries, no task";
    EXPECT_FALSE(model.linkTask.isHeld());

    model.addLink(QStringLiteral("not a link"), QString());
    EXPECT_EQ(model.toast(), LibrarySource::Failure::badLink().description());
    // The save fails before a task exists, so the message is up as soon as addLink returns and no
    // idle() is needed.
    tokens->refuse = true;
    model.addLink(QStringLiteral("o/one"), QStringLiteral("tok"));
    EXPECT_EQ(model.toast(), QStringLiteral("Kestova could not save the token to the keyring."));
    EXPECT_FALSE(model.linkTask.isHeld());
    tokens->refuse = false;
    model.addLink(QStringLiteral("o/one"), QStringLiteral(" \n "));
    EXPECT_TRUE(model.linkTask.isHeld()) << "a blank token is no token";
    // o/one is not in repos, so this task ends in a 404. It has to end before the test does.
    ASSERT_TRUE(idle(model));
    EXPECT_TRUE(tokens->items.empty());
}

TEST_F(AppModelLinksTest, RemovingALibraryTakesItsFontsOffTheList) {
    // A library folder with a font of its own: an index that would lose
    // every font is kept as it is, in case the drives are not ready.
    place("monospaced.ttf", QStringLiteral("mono.ttf"));
    repos["one"] = {{"basic.ttf", fixtureBytes("basic-regular.ttf")}};
    AppModel& model = started();
    model.addLink(QStringLiteral("o/one"), QStringLiteral("tok"));
    ASSERT_TRUE(idle(model));
    ASSERT_EQ(model.families().size(), 2u);
    // A copy, because removing the link empties the list that at(0) refers into.
    const Manifest manifest = model.linkedLibraries().at(0);
    model.removeLink(manifest);
    // The message and the shorter list of libraries are there at once; the fonts leave only with
    // the sync that follows, so the family count is waited for.
    EXPECT_EQ(model.toast(), QStringLiteral("Removed o/one. Its fonts left the list."));
    EXPECT_TRUE(model.linkedLibraries().empty());
    EXPECT_TRUE(tokens->items.empty());
    EXPECT_TRUE(spinUntil([&] { return model.families().size() == 1 && model.syncsRunning == 0; },
                          std::chrono::milliseconds(20000)));
}


TEST_F(AppModelLinksTest, ALibraryFolderMovedBehindASymbolicLinkIsNeverWrittenThroughNorEmptied) {
    // Gives the index a font that outlives the linked library, so that the last sync is free to
    // drop the others.
    place("monospaced.ttf", QStringLiteral("mono.ttf"));
    repos["one"] = {{"basic.ttf", fixtureBytes("basic-regular.ttf")}};
    AppModel& model = started();
    model.addLink(QStringLiteral("o/one"), QStringLiteral("tok"));
    ASSERT_TRUE(idle(model));
    const Manifest manifest = model.linkedLibraries().at(0);
    const QString folder = LibrarySource::folderURL(manifest.link);

    // The user moves the library to another disk and leaves a link in its
    // place; a file of their own lies beside the listed one.
    const QString target = QDir::homePath() + QStringLiteral("/Other Disk/one");
    QDir().mkpath(QDir::homePath() + QStringLiteral("/Other Disk"));
    ASSERT_TRUE(QDir().rename(folder, target));
    ASSERT_TRUE(QFile::link(target, folder));
    ASSERT_TRUE(QFile::copy(testsupport::fixture(QStringLiteral("cff-bold-italic.otf")), target + QStringLiteral("/mine.otf")));
    // Compares the exact file list and the bytes of basic.ttf, so a file added, deleted or
    // rewritten through the link would show. It is asked again after the refresh, after the
    // removal and after the last sync.
    const auto targetUntouched = [&] {
        return QDir(target).entryList(QDir::Files, QDir::Name) == QStringList{QStringLiteral("basic.ttf"), QStringLiteral("mine.otf")} &&
               testsupport::readFile(target + QStringLiteral("/basic.ttf")) ==
                   QByteArray::fromStdString(fixtureBytes("basic-regular.ttf"));
    };

    // The listed file is gone upstream and another is new: Refresh refuses,
    // names the folder and writes and deletes nothing; the sync after it ends.
    repos["one"] = {{"new.ttf", fixtureBytes("width-condensed.ttf")}};
    // The toast of addLink is still up and would satisfy idle(); cleared, the text read below can
    // only come from this refresh.
    model.toast.set(std::nullopt);
    model.refreshLinks(manifest);
    ASSERT_TRUE(idle(model));
    // The sync lists what lies behind the link, the user's file too.
    ASSERT_TRUE(model.toast());
    // Only the end is compared, because the families that the sync found may be announced in front
    // of it.
    EXPECT_TRUE(model.toast()->endsWith(LibrarySource::Failure::symbolicLink(folder).description())) << model.toast()->toStdString();
    EXPECT_TRUE(targetUntouched());
    EXPECT_EQ(model.syncsRunning, 0);

    // Remove takes the link and the manifest, never what it points to.
    model.removeLink(manifest);
    // Both checks are needed: exists() follows a link and is also false for one whose target is
    // missing, while isSymLink() looks at the link itself.
    EXPECT_FALSE(QFileInfo(folder).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(LibrarySource::manifestURL(manifest.link)));
    EXPECT_TRUE(targetUntouched());
    EXPECT_TRUE(spinUntil([&] { return model.syncsRunning == 0 && model.families().size() == 1; },
                          std::chrono::milliseconds(20000)));
    EXPECT_TRUE(targetUntouched());
}

} // namespace
