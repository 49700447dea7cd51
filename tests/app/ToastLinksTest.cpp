// A long toast measured against its window: the outcome of refreshing four
// linked libraries, served over loopback by a stand-in of the hosting
// service, fits the results column on as many lines as it needs.

#include "LibraryFolderTest.h"

#include "app/MainWindow.h"
#include "app/ToastView.h"
#include "links/LibrarySource.h"
#include "links/Refresh.h"
#include "links/Transport.h"
#include "links/TokenStore.h"
#include "paths/AppPaths.h"
#include "theme/ActiveTheme.h"
#include "theme/Typography.h"

#include "LoopbackHttps.h"
#include "QtPrinters.h"
#include "GitTree.h"
#include "WindowWaits.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QTest>

#include <map>
#include <mutex>

namespace {

using namespace modelfixtures;

// Stands up a loopback server that plays the hosting service, points the library links at it, and
// checks how the toast from a refresh of four libraries is laid out. The fixture registers two
// routes, a tree listing and raw files, and both answer from one shared map of repositories under
// a mutex. The test fills that map and saves one manifest per library before it starts the model,
// then shows the window, refreshes, and measures the finished toast. The token store here holds
// nothing, so reads come back empty and saves report failure.
class NoTokens final : public TokenStore {
public:
    std::optional<QString> read(const QString&) override { return std::nullopt; }
    bool save(const QString&, const QString&) override { return false; }
    void remove(const QString&) override {}
};

class ToastLinksTest : public LibraryFolderTest {
protected:
    void SetUp() override {
        LibraryFolderTest::SetUp();
        // The hosting service: a repository's tree, then its raw files.
        fake.server().Get(R"(/repos/o/([^/]+)/git/trees/([^?]+))",
                          [this](const httplib::Request& request, httplib::Response& reply) {
                              // Request handlers run on the server's own threads, so the map is
                              // read under the lock.
                              std::lock_guard lock(mutex);
                              // Only the repository name is looked up. The second capture, the
                              // ref, is ignored, so any ref gets the same tree.
                              const auto repo = repos.find(request.matches[1]);
                              if (repo == repos.end()) {
                                  reply.status = 404;
                                  return;
                              }
                              reply.set_content(testsupport::gitTreeJson(repo->second), "application/json");
                          });
        // For /raw/o/studio-text-fonts/HEAD/fonts/studio-text-fonts.ttf the captures are
        // "studio-text-fonts" and "fonts/studio-text-fonts.ttf"; the ref between them is matched
        // but not captured.
        fake.server().Get(R"(/raw/o/([^/]+)/[^/]+/(.+))", [this](const httplib::Request& request, httplib::Response& reply) {
            std::lock_guard lock(mutex);
            const auto repo = repos.find(request.matches[1]);
            if (repo == repos.end() || !repo->second.contains(request.matches[2])) {
                reply.status = 404;
                return;
            }
            reply.set_content(repo->second.at(request.matches[2]), "application/octet-stream");
        });
        fake.start();
        fake.trustInThisProcess();
        LibrarySource::Hosts hosts;
        hosts.githubAPI = fake.origin();
        // One server plays both hosts; the prefix must match the raw route registered above.
        hosts.githubRaw = fake.origin() + QStringLiteral("/raw");
        LibrarySource::setHosts(hosts);
    }
    void TearDown() override {
        // The hosts were set through a static call and outlast this fixture, so the defaults go
        // back.
        LibrarySource::setHosts(LibrarySource::Hosts{});
        LibraryFolderTest::TearDown();
    }

    testsupport::LoopbackHttps fake;
    std::mutex mutex;
    // Repository name, then path within it, to the file's bytes.
    std::map<std::string, std::map<std::string, std::string>> repos;
};

TEST_F(ToastLinksTest, TheOutcomeOfFourLibrariesFitsItsWindowOnSeveralLines) {
    const char* names[] = {"studio-display-fonts", "studio-text-fonts", "archive-of-old-faces", "workshop-sketches"};
    const char* fonts[] = {"basic-regular.ttf", "monospaced.ttf", "basic-regular.ttf", "monospaced.ttf"};
    for (int i = 0; i < 4; ++i) {
        repos[names[i]] = {{std::string("fonts/") + names[i] + ".ttf",
                            testsupport::readFile(testsupport::fixture(QString::fromUtf8(fonts[i]))).toStdString()}};
        // Saved before start(); the count of four below confirms that the model picked them all
        // up.
        LibrarySource::saveManifest(LibrarySource::Manifest(
            LibrarySource::Link{LibrarySource::Link::Kind::github, QStringLiteral("o/") + QString::fromUtf8(names[i]),
                                QString(), QStringLiteral("HEAD"), QString()}));
    }
    AppModel& model = start();
    model.setTokens(std::make_unique<NoTokens>());
    ASSERT_EQ(model.linkedLibraries().size(), 4u);
    AppPaths::markWelcomeSeen(defaults());
    MainWindow window(model);
    window.resize(1366, 768);
    window.show();
    ASSERT_TRUE(testsupport::exposed(&window));

    model.refreshLinks();
    // The toast is tested last and must be present, which makes the dereference below valid.
    ASSERT_TRUE(spinUntil([&] { return !model.linkTask.isHeld() && model.syncsRunning == 0 && model.toast(); },
                          std::chrono::milliseconds(30000)));
    const QString text = *model.toast();
    ASSERT_TRUE(text.contains(QStringLiteral("o/studio-display-fonts:")) && text.contains(QStringLiteral("o/workshop-sketches:")))
        << text.toStdString();

    auto* toast = window.findChild<ToastView*>();
    ASSERT_NE(toast, nullptr);
    ASSERT_EQ(toast->shownText(), text);
    const QRect area = toast->rect();
    const QRect capsule = ToastView::capsuleRect(area.size(), toast->capsuleSize());
    // At least 16 px from either side of the window.
    EXPECT_TRUE(area.adjusted(16, 0, -16, 0).contains(capsule))
        << "the capsule keeps inside its column: " << capsule.width() << " of " << area.width();
    // The capsule is in the toast's coordinates, so its corner is mapped before comparing with the
    // window.
    EXPECT_TRUE(window.rect().contains(QRect(toast->mapTo(&window, capsule.topLeft()), capsule.size())));

    // Every word is on a line, and every line fits the capsule's text width.
    const QStringList lines = toast->shownLines();
    EXPECT_GT(lines.size(), 1) << "wrapped";
    // Wrapping may drop the space at a break, so whitespace is removed from both sides: "a b" and
    // the lines "a", "b" both give "ab". Lost or shortened text still shows up.
    const auto letters = [](QString s) { return s.remove(QRegularExpression(QStringLiteral("\\s"))); };
    EXPECT_EQ(letters(lines.join(QString())), letters(text));
    // The widths below mean something only while this is the font the toast draws with.
    const QFontMetrics metrics(Typography::uiFont(TextStyle::body, QFont::DemiBold, ActiveTheme::isDark()));
    const int textWidth = capsule.width() - 2 * ToastView::horizontalPadding;
    for (const QString& line : lines) {
        EXPECT_LE(metrics.horizontalAdvance(line), textWidth) << line.toStdString();
    }
    EXPECT_GE(capsule.height(), int(lines.size()) * metrics.height()) << "tall enough for its lines";
}

} // namespace
