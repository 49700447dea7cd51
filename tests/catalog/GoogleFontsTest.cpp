#include "catalog/GoogleFonts.h"
#include "platform/UserDefaults.h"

#include "AwaitTask.h"
#include "CatalogFake.h"
#include "LoopbackHttps.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorotask.h>

#include <gmock/gmock.h>

#include <condition_variable>
#include <mutex>

using GoogleFonts::TransportFailure;
using testing::ElementsAre;
using testsupport::LoopbackHttps;


TEST_F(CatalogService, FetchesAndParsesTheCatalogWithItsHeader) {
    const auto families = testsupport::await(GoogleFonts::fetchCatalog(endpoints));
    ASSERT_EQ(families.size(), 2u);
    EXPECT_EQ(families[0].family, QStringLiteral("Inter"));
    EXPECT_THAT(fake.requestedPaths(), ElementsAre("/metadata/fonts"));
    EXPECT_THAT(fake.userAgents(), ElementsAre("Kestova"));
}

TEST_F(CatalogService, AnHttpErrorNamesItsStatusAndHost) {
    EXPECT_EQ(failureOf(GoogleFonts::fetch(fake.url(QStringLiteral("/nothing/here")))),
              QStringLiteral("Google Fonts sent something Kestova could not read (HTTP 404 from 127.0.0.1)."));
    EXPECT_EQ(failureOf(GoogleFonts::downloadPreview(QStringLiteral("Unknown"), endpoints, home().path("p"))),
              QStringLiteral("Google Fonts sent something Kestova could not read (HTTP 404 from 127.0.0.1)."));
}

TEST_F(CatalogService, TransportErrorsAreToldApartFromHttpErrors) {
    const auto kindOf = [](QCoro::Task<QByteArray>&& task) -> std::optional<TransportFailure::Kind> {
        try {
            testsupport::await(std::move(task));
        } catch (const TransportFailure& failure) {
            EXPECT_FALSE(failure.description().isEmpty());
            return failure.kind();
        } catch (const Failure&) {
        }
        return std::nullopt;
    };
    const QUrl closed(QStringLiteral("https://127.0.0.1:") + QString::number(testsupport::closedLoopbackPort()) +
                      QStringLiteral("/metadata/fonts"));
    EXPECT_EQ(kindOf(GoogleFonts::fetch(closed)), TransportFailure::Kind::connection);

    LoopbackHttps untrusted;
    untrusted.server().Get("/", [](const httplib::Request&, httplib::Response& response) { response.set_content("x", "text/plain"); });
    untrusted.start();
    EXPECT_EQ(kindOf(GoogleFonts::fetch(untrusted.url(QStringLiteral("/")))), TransportFailure::Kind::tls);
}

TEST_F(CatalogService, ABodyCutOffAfterAGoodStatusIsATransportFailure) {
    testsupport::LoopbackHttps cut;
    cut.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
        // Promises 1000 bytes, sends 10, then gives up on the connection.
        response.set_content_provider(1000, "font/ttf", [](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0) {
                sink.write("0123456789", 10);
                return true;
            }
            return false;
        });
    });
    cut.start();
    cut.trustInThisProcess();
    try {
        testsupport::await(GoogleFonts::fetch(cut.url(QStringLiteral("/"))));
        ADD_FAILURE() << "a short body was taken for the whole";
    } catch (const TransportFailure& failure) {
        EXPECT_EQ(failure.kind(), TransportFailure::Kind::connection);
    }
}

TEST_F(CatalogService, ASilentServerTimesOut) {
    // A handler that answers only once the client has given up.
    LoopbackHttps slow;
    std::mutex gate;
    std::condition_variable released;
    bool done = false;
    slow.server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(gate);
        released.wait(lock, [&] { return done; });
        response.set_content("late", "text/plain");
    });
    slow.start();
    slow.trustInThisProcess();
    try {
        testsupport::await(GoogleFonts::fetch(slow.url(QStringLiteral("/")), std::chrono::milliseconds(200)));
        ADD_FAILURE() << "no time-out";
    } catch (const TransportFailure& failure) {
        EXPECT_EQ(failure.kind(), TransportFailure::Kind::timeout);
    }
    {
        std::lock_guard lock(gate);
        done = true;
    }
    released.notify_all();
}

TEST_F(CatalogService, PreviewDownloadWritesTheChosenFileIntoItsFolder) {
    fake.setList("Open Sans", {"OpenSans[wdth,wght].ttf", "static/OpenSans-Bold.ttf", "static/OpenSans-Regular.ttf"});
    const QString previews = home().path("support/previews");
    const QString path = testsupport::await(GoogleFonts::downloadPreview(QStringLiteral("Open Sans"), endpoints, previews));
    EXPECT_EQ(path, previews + QStringLiteral("/Open Sans/OpenSans-Regular.ttf"));
    EXPECT_EQ(testsupport::readFile(path), QByteArray("bytes of OpenSans-Regular.ttf"));

    // The map takes the first font file of each folder and skips folders
    // without one.
    testsupport::writeFile(previews + QStringLiteral("/Empty/readme.txt"), "text");
    testsupport::writeFile(previews + QStringLiteral("/Mixed/OFL.txt"), "text");
    testsupport::writeFile(previews + QStringLiteral("/Mixed/Mixed.otf"), "font");
    testsupport::writeFile(previews + QStringLiteral("/stray.ttf"), "font");
    const QHash<QString, QString> map = GoogleFonts::previewFiles(previews);
    EXPECT_EQ(map, (QHash<QString, QString>{{QStringLiteral("Open Sans"), path},
                                            {QStringLiteral("Mixed"), previews + QStringLiteral("/Mixed/Mixed.otf")}}));
    EXPECT_TRUE(GoogleFonts::previewFiles(home().path("missing")).isEmpty());

    fake.setList("Nothing", {});
    EXPECT_EQ(failureOf(GoogleFonts::downloadPreview(QStringLiteral("Nothing"), endpoints, previews)),
              QStringLiteral("Google Fonts has no downloadable files for Nothing."));
}

TEST_F(CatalogService, FamilyDownloadFetchesVariableFilesOneAfterAnother) {
    fake.setList("A & B+C", {"static/AB-Regular.ttf", "AB[wght].ttf", "AB-Italic[wght].ttf"});
    GoogleFonts::Family family;
    family.family = QStringLiteral("A & B+C");
    const QString folder = testsupport::await(GoogleFonts::download(family, home().path("tmp"), endpoints));
    EXPECT_EQ(folder, home().path("tmp") + QStringLiteral("/A & B+C"));
    EXPECT_THAT(QDir(folder).entryList(QDir::Files, QDir::Name), ElementsAre("AB-Italic[wght].ttf", "AB[wght].ttf"));
    // The name reached the service whole, as one query value.
    EXPECT_THAT(fake.requestedPaths(), ElementsAre("/download/list", "/files/AB[wght].ttf", "/files/AB-Italic[wght].ttf"));
}

TEST_F(CatalogService, AFailingFileEndsTheDownloadAndKeepsTheFilesBeforeIt) {
    fake.setList("Two", {"Two-Regular.ttf", "Two-Broken.ttf", "Two-Bold.ttf"});
    fake.failFile("Two-Broken.ttf", 500);
    GoogleFonts::Family family;
    family.family = QStringLiteral("Two");
    EXPECT_EQ(failureOf(GoogleFonts::download(family, home().path("tmp"), endpoints)),
              QStringLiteral("Google Fonts sent something Kestova could not read (HTTP 500 from localhost)."));
    EXPECT_THAT(QDir(home().path("tmp/Two")).entryList(QDir::Files), ElementsAre("Two-Regular.ttf"));
    EXPECT_EQ(fake.requestedPaths().size(), 3u);
}

TEST_F(CatalogService, EndpointsAreSettingsWithTheRealServiceAsDefault) {
    UserDefaults defaults(home().path("settings.json"));
    EXPECT_EQ(GoogleFonts::endpoints(defaults),
              (GoogleFonts::Endpoints{QStringLiteral("https://fonts.google.com"), QStringLiteral("fonts.gstatic.com")}));
    defaults.setValue(GoogleFonts::catalogOriginKey, fake.origin());
    defaults.setValue(GoogleFonts::fileHostKey, QStringLiteral("localhost"));
    EXPECT_EQ(GoogleFonts::endpoints(defaults), endpoints);
    EXPECT_EQ(GoogleFonts::downloadListURL(QStringLiteral("A & B"), endpoints).toString(QUrl::FullyEncoded),
              fake.origin() + QStringLiteral("/download/list?family=A%20%26%20B"));
}

TEST(CatalogCache, SavesCompactlyAndLoadsWithItsAge) {
    testsupport::TestHome home;
    const QString file = home.path("support/google-fonts/catalog.json");
    GoogleFonts::Family lora;
    lora.family = QStringLiteral("Lora");
    GoogleFonts::saveCatalog({lora}, file);
    const auto cached = GoogleFonts::loadCachedCatalog(file);
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->families, std::vector<GoogleFonts::Family>{lora});
    EXPECT_EQ(cached->families[0].popularity, GoogleFonts::noPopularity);
    EXPECT_GE(cached->age, 0);
    EXPECT_LT(cached->age, GoogleFonts::catalogMaxAge);

    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-2);
    QFile handle(file);
    ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
    ASSERT_TRUE(handle.setFileTime(old, QFileDevice::FileModificationTime));
    handle.close();
    EXPECT_GT(GoogleFonts::loadCachedCatalog(file)->age, GoogleFonts::catalogMaxAge);

    for (const QByteArray& bad : {QByteArrayLiteral("[]"), QByteArrayLiteral("not json"),
                                  QByteArrayLiteral(R"([{"family": "A", "category": "", "lastModified": "", "fonts": [], "designers": []}])")}) {
        testsupport::writeFile(file, bad);
        EXPECT_FALSE(GoogleFonts::loadCachedCatalog(file).has_value()) << bad.constData();
    }
    EXPECT_FALSE(GoogleFonts::loadCachedCatalog(home.path("none.json")).has_value());
}
