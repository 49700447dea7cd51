#include "catalog/GoogleFonts.h"
#include "catalog/ProviderFamilies.h"
#include "platform/UserDefaults.h"
#include "store/DataFile.h"

#include "AwaitTask.h"
#include "CatalogFake.h"
#include "FullDisk.h"
#include "LoopbackHttps.h"
#include "PeakMemory.h"
#include "ServedBodies.h"
#include "TestHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorotask.h>

#include <gmock/gmock.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using GoogleFonts::TransportFailure;
using testing::ElementsAre;
using testsupport::LoopbackHttps;


TEST_F(CatalogService, FetchesAndParsesTheCatalogWithItsHeader) {
    // `await` runs the coroutine to its end and either returns its value or lets its exception
    // through, so an unexpected failure ends the test here.
    const auto families = testsupport::await(GoogleFonts::fetchCatalog(endpoints));
    ASSERT_EQ(families.size(), 2u);
    EXPECT_EQ(families[0].family, QStringLiteral("Inter"));
    // ElementsAre matches the whole recorded list in order, so a second request, or one to another
    // path, fails too.
    EXPECT_THAT(fake.requestedPaths(), ElementsAre("/metadata/fonts"));
    EXPECT_THAT(fake.userAgents(), ElementsAre("Kestova"));
}

// A family listed again, in the same or another letter case, is one family:
// the first listing stands, and the catalog's rows keep ids of their own.
TEST_F(CatalogService, AFamilyListedTwiceIsOneFamilyAsFirstListed) {
    using testsupport::CatalogServer;
    // Four listings make two families. Lora comes three times, and the later ones differ in
    // category, designer and weight, so a merge or an overwrite would show in the fields compared
    // below; "LORA" differs in letter case alone.
    fake.setCatalog({CatalogServer::entry("Lora", 3, "Serif", {"Ann"}, {QStringLiteral("400")}),
                     CatalogServer::entry("Inter", 1),
                     CatalogServer::entry("Lora", 2, "Display", {"Bob"}, {QStringLiteral("700")}),
                     CatalogServer::entry("LORA", 4)});
    const std::vector<GoogleFonts::Family> families = testsupport::await(GoogleFonts::fetchCatalog(endpoints));
    ASSERT_EQ(families.size(), 2u);
    // Inter comes out first although Lora was listed first, so the result does not follow the
    // order of the listings.
    EXPECT_EQ(families[0].family, "Inter");
    EXPECT_EQ(families[1].family, "Lora");
    EXPECT_EQ(families[1].category, "Serif");
    EXPECT_EQ(families[1].fonts, QStringList{"400"});
    EXPECT_EQ(families[1].designers, QStringList{"Ann"});
    // Each row's id is looked up before it is stored, so a repeated id is reported at the second
    // row that carries it, with that row's name.
    QSet<std::int64_t> ids;
    for (const FamilySummary& row : ProviderFamilies::summaries(families, {}, {}, {})) {
        EXPECT_FALSE(ids.contains(row.id)) << row.name.toStdString();
        ids.insert(row.id);
    }
}

TEST_F(CatalogService, AnHttpErrorNamesItsStatusAndHost) {
    // `failureOf` runs the task and gives the text of its failure, or "no failure" when it
    // succeeds. The server did answer here, so the message carries a status where a transport
    // failure would carry none.
    EXPECT_EQ(failureOf(GoogleFonts::fetch(fake.url(QStringLiteral("/nothing/here")), GoogleFonts::catalogBytesMax)),
              QStringLiteral("Google Fonts sent something Kestova could not read (HTTP 404 from 127.0.0.1)."));
    EXPECT_EQ(failureOf(GoogleFonts::downloadPreview(QStringLiteral("Unknown"), endpoints, home().path("p"))),
              QStringLiteral("Google Fonts sent something Kestova could not read (HTTP 404 from 127.0.0.1)."));
}

TEST_F(CatalogService, TransportErrorsAreToldApartFromHttpErrors) {
    // Turns a task's outcome into the kind of its transport failure. Success and other failures
    // both give nullopt, which equals no kind, so a connection or TLS problem reported as an
    // unreadable answer fails the comparisons below.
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
    // An https address on a loopback port where nothing listens: the connection is refused before
    // TLS or HTTP begins, which has to count as `connection`.
    const QUrl closed(QStringLiteral("https://127.0.0.1:") + QString::number(testsupport::closedLoopbackPort()) +
                      QStringLiteral("/metadata/fonts"));
    EXPECT_EQ(kindOf(GoogleFonts::fetch(closed, GoogleFonts::catalogBytesMax)), TransportFailure::Kind::connection);

    // This server is started but never passed to `trustInThisProcess`, so its certificate is
    // rejected in the handshake. The handler would answer properly, which leaves the certificate
    // as the one reason to fail, and the kind must be `tls`.
    LoopbackHttps untrusted;
    untrusted.server().Get("/", [](const httplib::Request&, httplib::Response& response) { response.set_content("x", "text/plain"); });
    untrusted.start();
    EXPECT_EQ(kindOf(GoogleFonts::fetch(untrusted.url(QStringLiteral("/")), GoogleFonts::catalogBytesMax)), TransportFailure::Kind::tls);
}

// The status and headers arrive intact, so the missing bytes are the only sign of trouble. A fetch
// that looked at the status alone would return ten bytes as a complete file.
TEST_F(CatalogService, ABodyCutOffAfterAGoodStatusIsATransportFailure) {
    testsupport::LoopbackHttps cut;
    cut.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
        // Promises 1000 bytes, sends 10, then gives up on the connection.
        response.set_content_provider(1000, "font/ttf", [](size_t offset, size_t, httplib::DataSink& sink) {
            // The provider is called again with the count of bytes already sent: offset 0 writes
            // ten bytes, offset 10 returns false, which makes the server drop the connection with
            // 990 bytes still owed.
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
        testsupport::await(GoogleFonts::fetch(cut.url(QStringLiteral("/")), GoogleFonts::catalogBytesMax));
        // Reached only if the fetch returns normally. ADD_FAILURE records the failure without
        // throwing, so the handler below does not mistake it for the expected outcome.
        ADD_FAILURE() << "a short body was taken for the whole";
    } catch (const TransportFailure& failure) {
        EXPECT_EQ(failure.kind(), TransportFailure::Kind::connection);
    }
}

// The time-out has to cover both phases of a request: waiting for the headers and waiting for more
// of the body. The two paths below fall silent in one phase each.
TEST_F(CatalogService, ASilentServerTimesOut) {
    // Handlers that fall silent until the client has given up: one before
    // its headers, one after its headers and the first bytes of its body.
    std::mutex gate;
    std::condition_variable released;
    // Guarded by `gate`. It is the condition the handlers wait for, so a spurious wake-up sends
    // them back to waiting.
    bool done = false;
    // Made after what its handlers wait on, so it stops (and they end)
    // before that goes.
    LoopbackHttps slow;
    slow.server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        // Bounded, so a client that never gives up fails instead of hanging.
        std::unique_lock lock(gate);
        released.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
        response.set_content("late", "text/plain");
    });
    slow.server().Get("/stalls", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(1000, "font/ttf", [&](size_t offset, size_t, httplib::DataSink& sink) {
            // The first call delivers ten of the promised 1000 bytes, so the client has its
            // headers and part of the body before the silence begins at offset 10.
            if (offset == 0) {
                sink.write("0123456789", 10);
                return true;
            }
            // Bounded, so a client that never gives up fails instead of hanging.
            std::unique_lock lock(gate);
            released.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
            return false;
        });
    });
    slow.start();
    slow.trustInThisProcess();
    for (const char* path : {"/", "/stalls"}) {
        try {
            // 200 ms replaces the default time-out. The handlers hold out for up to 30 seconds, so
            // the client is the side that gives up first.
            testsupport::await(GoogleFonts::fetch(slow.url(QString::fromLatin1(path)), GoogleFonts::catalogBytesMax,
                                                  std::chrono::milliseconds(200)));
            ADD_FAILURE() << path << ": no time-out";
        } catch (const TransportFailure& failure) {
            EXPECT_EQ(failure.kind(), TransportFailure::Kind::timeout) << path;
        }
    }
    {
        // `done` is set under the lock so that a handler cannot test it, find it false and then
        // start to wait just after the notification has gone out.
        std::lock_guard lock(gate);
        done = true;
    }
    // Wakes both handlers at once. Without it they would sit out their 30 seconds, and stopping
    // `slow` at the end of the test would have to wait for them.
    released.notify_all();
}

TEST_F(CatalogService, ATricklingFileIsCutOffAndASlowSteadyOneIsWritten) {
    // A font file that comes a byte at a time, and one of 768 kB that comes
    // in 8 kB pieces every 25 ms: slow, but far above the floor, over more
    // than two of its windows.
    const std::string steady(std::size_t(768) << 10, 's');
    fake.setList("Trickle", {"Trickle-Regular.ttf"});
    fake.serveFile("Trickle-Regular.ttf", testsupport::trickleBody('t'));
    fake.setList("Steady", {"Steady-Regular.ttf"});
    fake.serveFile("Steady-Regular.ttf", testsupport::steadyBody(steady, 8192, std::chrono::milliseconds(25)));
    // A floor pairs a number of bytes with a window of time: fewer than 1024 bytes within 300 ms
    // ends the transfer. The short window keeps the test quick, and both numbers come back in the
    // message below as 1 KB and 0.3 seconds.
    const TransferFloor impatient{1024, std::chrono::milliseconds(300)};
    const QString stalled = QStringLiteral("The download from localhost stalled: fewer than 1 KB came in 0.3 seconds.");
    GoogleFonts::Family family;
    family.family = QStringLiteral("Trickle");

    // Takes any task, since `download` and `downloadPreview` yield a QString and `fetch` a
    // QByteArray. Each stalled transfer must carry the same text, and a failure of another type is
    // recorded with its description so that the cause can be read from the log.
    const auto kindOf = [&stalled](auto&& task) -> std::optional<TransportFailure::Kind> {
        try {
            testsupport::await(std::move(task));
        } catch (const TransportFailure& failure) {
            EXPECT_EQ(failure.description(), stalled);
            return failure.kind();
        } catch (const Failure& failure) {
            ADD_FAILURE() << failure.description().toStdString();
        }
        return std::nullopt;
    };
    // The same trickling file goes through the three ways to get it, family download, preview
    // download and plain fetch, to show that the floor holds in each of them.
    EXPECT_EQ(kindOf(GoogleFonts::download(family, home().path("tmp"), endpoints, impatient)),
              TransportFailure::Kind::timeout);
    EXPECT_TRUE(QDir(home().path("tmp/Trickle")).isEmpty()) << "nothing half written is left";
    const QString previews = home().path("support/previews");
    EXPECT_EQ(kindOf(GoogleFonts::downloadPreview(QStringLiteral("Trickle"), endpoints, previews, impatient)),
              TransportFailure::Kind::timeout);
    // The address names localhost, as the file host does, because the expected text contains that
    // host. The floor is a separate argument after the silence time-out, which a steady trickle of
    // single bytes keeps restarting and so may never reach.
    EXPECT_EQ(kindOf(GoogleFonts::fetch(fake.url(QStringLiteral("/files/Trickle-Regular.ttf"), QStringLiteral("localhost")),
                                        GoogleFonts::catalogBytesMax, GoogleFonts::requestTimeout, impatient)),
              TransportFailure::Kind::timeout);
    EXPECT_TRUE(GoogleFonts::previewFiles(previews).isEmpty());

    // With a window of 1000 ms the 2.4 second download is measured more than twice, and each full
    // window sees about 40 pieces, far above 1024 bytes. A floor judged wrongly after its first
    // window would cut this file off.
    const TransferFloor patient{1024, std::chrono::milliseconds(1000)};
    const QString path = testsupport::await(GoogleFonts::downloadPreview(QStringLiteral("Steady"), endpoints, previews, patient));
    EXPECT_EQ(testsupport::readFile(path), QByteArray::fromStdString(steady));
    // Each piece starts the silence anew: a time-out shorter than the whole
    // download never strikes while the bytes come.
    EXPECT_EQ(testsupport::await(GoogleFonts::fetch(fake.url(QStringLiteral("/files/Steady-Regular.ttf"), QStringLiteral("localhost")),
                                                    GoogleFonts::catalogBytesMax, std::chrono::milliseconds(1000), patient)),
              QByteArray::fromStdString(steady));
}

TEST_F(CatalogService, PreviewDownloadWritesTheChosenFileIntoItsFolder) {
    // The list offers a variable file, a bold and a regular. The preview has to be the regular
    // one, although it is listed last, and is saved under its bare name without the "static/"
    // part.
    fake.setList("Open Sans", {"OpenSans[wdth,wght].ttf", "static/OpenSans-Bold.ttf", "static/OpenSans-Regular.ttf"});
    const QString previews = home().path("support/previews");
    const QString path = testsupport::await(GoogleFonts::downloadPreview(QStringLiteral("Open Sans"), endpoints, previews));
    EXPECT_EQ(path, previews + QStringLiteral("/Open Sans/OpenSans-Regular.ttf"));
    // The fake answers for a listed file with "bytes of " and its name, so the content proves
    // which file was asked for.
    EXPECT_EQ(testsupport::readFile(path), QByteArray("bytes of OpenSans-Regular.ttf"));

    // The map takes the first font file of each folder and skips folders
    // without one.
    testsupport::writeFile(previews + QStringLiteral("/Empty/readme.txt"), "text");
    // Mixed holds a text file beside its font, so the font has to be picked by its extension, and
    // .otf counts as well as .ttf. The stray font lies directly in the previews folder, belongs to
    // no family folder and must not appear.
    testsupport::writeFile(previews + QStringLiteral("/Mixed/OFL.txt"), "text");
    testsupport::writeFile(previews + QStringLiteral("/Mixed/Mixed.otf"), "font");
    testsupport::writeFile(previews + QStringLiteral("/stray.ttf"), "font");
    const QHash<QString, QString> map = GoogleFonts::previewFiles(previews);
    EXPECT_EQ(map, (QHash<QString, QString>{{QStringLiteral("Open Sans"), path},
                                            {QStringLiteral("Mixed"), previews + QStringLiteral("/Mixed/Mixed.otf")}}));
    // A previews folder that does not exist gives an empty map and no failure, which is the state
    // before the first preview is fetched.
    EXPECT_TRUE(GoogleFonts::previewFiles(home().path("missing")).isEmpty());

    // The list request succeeds here but names no file. That is told apart from an HTTP error by a
    // message that names the family.
    fake.setList("Nothing", {});
    EXPECT_EQ(failureOf(GoogleFonts::downloadPreview(QStringLiteral("Nothing"), endpoints, previews)),
              QStringLiteral("Google Fonts has no downloadable files for Nothing."));
}

// Families whose names clean to one folder name keep their previews apart:
// each row shows its own family's file, and trimming one family's preview
// leaves the others'.
TEST_F(CatalogService, FamiliesWhoseNamesCleanAlikeKeepTheirOwnPreviews) {
    const QString previews = home().path("support/previews");
    // Three names that differ only in a separator. Each has a file name of its own, so the bytes
    // read back tell whose preview a row is showing.
    const std::vector<std::pair<std::string, std::string>> listed = {
        {"A-B", "Dash-Regular.ttf"}, {"A:B", "Colon-Regular.ttf"}, {"A/B", "Slash-Regular.ttf"}};
    std::vector<GoogleFonts::Family> catalog;
    for (const auto& [name, file] : listed) {
        fake.setList(name, {file});
        GoogleFonts::Family record;
        record.family = QString::fromStdString(name);
        record.category = QStringLiteral("Sans Serif");
        record.fonts = {QStringLiteral("400")};
        catalog.push_back(record);
    }
    using Shown = std::map<std::string, std::string>;
    // Maps each family name to the content its row would show. Reading through `summaries` and
    // `previewFiles` covers the way back from folder to family as well as the writing, and
    // "(none)" stands for a row without a preview path.
    const auto shown = [&] {
        Shown files;
        for (const FamilySummary& row :
             ProviderFamilies::summaries(catalog, {}, {}, GoogleFonts::previewFiles(previews))) {
            files[row.name.toStdString()] =
                row.repPath.isEmpty() ? std::string("(none)") : testsupport::readFile(row.repPath).toStdString();
        }
        return files;
    };
    const auto download = [&](const char* name) {
        testsupport::await(GoogleFonts::downloadPreview(QString::fromUtf8(name), endpoints, previews));
    };

    // The middle family goes first and alone: if two names shared a folder, another row would now
    // show Colon's bytes in place of "(none)".
    download("A:B");
    EXPECT_EQ(shown(), (Shown{{"A-B", "(none)"}, {"A:B", "bytes of Colon-Regular.ttf"}, {"A/B", "(none)"}}));
    download("A-B");
    download("A/B");
    EXPECT_EQ(shown(), (Shown{{"A-B", "bytes of Dash-Regular.ttf"},
                              {"A:B", "bytes of Colon-Regular.ttf"},
                              {"A/B", "bytes of Slash-Regular.ttf"}}));

    // A limit of 0 bytes would remove every preview folder, so only the kept names save the other
    // two. Both the names to keep and the names returned are folder names, hence `safeName` around
    // each family name.
    const QStringList removed = GoogleFonts::trimPreviews(
        previews, 0, {GoogleFonts::safeName(QStringLiteral("A-B")), GoogleFonts::safeName(QStringLiteral("A/B"))});
    EXPECT_EQ(removed, QStringList{GoogleFonts::safeName(QStringLiteral("A:B"))});
    EXPECT_EQ(shown(), (Shown{{"A-B", "bytes of Dash-Regular.ttf"},
                              {"A:B", "(none)"},
                              {"A/B", "bytes of Slash-Regular.ttf"}}));
}

TEST_F(CatalogService, FamilyDownloadFetchesVariableFilesOneAfterAnother) {
    // In a query a bare "&" would end the value and a bare "+" can be read as a space. Either
    // would ask for another family, for which the fake has no list.
    fake.setList("A & B+C", {"static/AB-Regular.ttf", "AB[wght].ttf", "AB-Italic[wght].ttf"});
    GoogleFonts::Family family;
    family.family = QStringLiteral("A & B+C");
    const QString folder = testsupport::await(GoogleFonts::download(family, home().path("tmp"), endpoints));
    EXPECT_EQ(folder, home().path("tmp") + QStringLiteral("/A & B+C"));
    // The static regular file is left out because the family has variable ones. This listing is
    // sorted by name, while the requests below follow the order of the service's list, upright
    // before italic.
    EXPECT_THAT(QDir(folder).entryList(QDir::Files, QDir::Name), ElementsAre("AB-Italic[wght].ttf", "AB[wght].ttf"));
    // The name reached the service whole, as one query value.
    EXPECT_THAT(fake.requestedPaths(), ElementsAre("/download/list", "/files/AB[wght].ttf", "/files/AB-Italic[wght].ttf"));
}

TEST_F(CatalogService, AFailingFileEndsTheDownloadAndKeepsTheFilesBeforeIt) {
    // The broken file stands in the middle, so the one before it shows what is kept and the one
    // after it shows that the download stops.
    fake.setList("Two", {"Two-Regular.ttf", "Two-Broken.ttf", "Two-Bold.ttf"});
    fake.failFile("Two-Broken.ttf", 500);
    GoogleFonts::Family family;
    family.family = QStringLiteral("Two");
    EXPECT_EQ(failureOf(GoogleFonts::download(family, home().path("tmp"), endpoints)),
              QStringLiteral("Google Fonts sent something Kestova could not read (HTTP 500 from localhost)."));
    EXPECT_THAT(QDir(home().path("tmp/Two")).entryList(QDir::Files), ElementsAre("Two-Regular.ttf"));
    // The list, the regular file and the broken one make three requests. The bold file is never
    // asked for.
    EXPECT_EQ(fake.requestedPaths().size(), 3u);
}

TEST_F(CatalogService, EndpointsAreSettingsWithTheRealServiceAsDefault) {
    UserDefaults defaults(home().path("settings.json"));
    // Nothing has been set in these defaults yet, so both values come from the built-in fallback.
    // The keys set below replace them one by one.
    EXPECT_EQ(GoogleFonts::endpoints(defaults),
              (GoogleFonts::Endpoints{QStringLiteral("https://fonts.google.com"), QStringLiteral("fonts.gstatic.com")}));
    defaults.setValue(GoogleFonts::catalogOriginKey, fake.origin());
    defaults.setValue(GoogleFonts::fileHostKey, QStringLiteral("localhost"));
    EXPECT_EQ(GoogleFonts::endpoints(defaults), endpoints);
    // Inside the query value the space becomes %20 and the ampersand %26, so "A & B" stays one
    // value.
    EXPECT_EQ(GoogleFonts::downloadListURL(QStringLiteral("A & B"), endpoints).toString(QUrl::FullyEncoded),
              fake.origin() + QStringLiteral("/download/list?family=A%20%26%20B"));
}

TEST_F(CatalogService, ARedirectIsFollowedOnlyToHttpsOnTheSameHost) {
    // The listed files are on "localhost"; 127.0.0.1 is the same machine
    // under another host name.
    fake.setList("Target", {"Target.ttf"});
    // The fake picks its port at run time. The plain http case reuses it so that only the scheme
    // differs from an allowed target.
    const QString port = QString::number(fake.url(QStringLiteral("/")).port());
    struct Case {
        const char* family;
        QUrl target;
        QString failure;
    };
    // One redirect that must be followed and three that each break one condition: another host
    // name, http in place of https, and another port. Nothing listens on that last port, so
    // following the redirect would give a connection failure and not the refusal expected here.
    const Case cases[] = {
        {"Near", fake.url(QStringLiteral("/files/Target.ttf"), QStringLiteral("localhost")),
         QStringLiteral("no failure")},
        {"Away", fake.url(QStringLiteral("/files/Target.ttf"), QStringLiteral("127.0.0.1")),
         QStringLiteral("Google Fonts sent something Kestova could not read (a redirect to 127.0.0.1).")},
        {"Plain", QUrl(QStringLiteral("http://localhost:") + port + QStringLiteral("/files/Target.ttf")),
         QStringLiteral("Google Fonts sent something Kestova could not read (a redirect to localhost).")},
        {"Other port", QUrl(QStringLiteral("https://localhost:") + QString::number(testsupport::closedLoopbackPort()) +
                            QStringLiteral("/files/Target.ttf")),
         QStringLiteral("Google Fonts sent something Kestova could not read (a redirect to localhost).")},
    };
    for (const Case& c : cases) {
        const std::string file = std::string(c.family) + ".ttf";
        fake.setList(c.family, {file});
        fake.redirectFile(file, c.target);
        GoogleFonts::Family family;
        family.family = QString::fromUtf8(c.family);
        // The fake's record of requests grows over the whole test, so each case is judged by what
        // it adds to the count.
        const std::size_t before = fake.requestedPaths().size();
        EXPECT_EQ(failureOf(GoogleFonts::download(family, home().path("tmp"), endpoints)), c.failure) << c.family;
        // The expected text doubles as the marker for the one case that succeeds, "no failure"
        // being what `failureOf` returns then.
        const bool followed = c.failure == QStringLiteral("no failure");
        const QString written = home().path("tmp/") + c.family + QStringLiteral("/") + QString::fromStdString(file);
        EXPECT_EQ(QFileInfo::exists(written), followed) << c.family;
        if (followed) {
            EXPECT_EQ(testsupport::readFile(written), QByteArray("bytes of Target.ttf"));
        }
        // A refused redirect is never asked for.
        EXPECT_EQ(fake.requestedPaths().size(), before + (followed ? 3 : 2)) << c.family;
    }
}

TEST_F(CatalogService, AnAnswerPastItsLimitIsAbandonedAndSaysSo) {
    fake.setList("Small", {"Small.ttf"});
    // Both bodies go on without end. The flag tells whether a length is announced, so that the
    // limit is tested against the header in one case and against the bytes received in the other.
    fake.endlessFile("Announced.ttf", true);
    fake.endlessFile("Streamed.ttf", false);
    const QString host = QStringLiteral("localhost");
    // Builds addresses on localhost, the host the expected messages name.
    const auto file = [&](const char* name) { return fake.url(QStringLiteral("/files/") + name, host); };
    const QString tooLarge = QStringLiteral("Google Fonts sent something Kestova could not read (more than 1 MB from "
                                            "localhost).");
    EXPECT_EQ(testsupport::await(GoogleFonts::fetch(file("Small.ttf"), qint64(1) << 20)), "bytes of Small.ttf");
    EXPECT_EQ(failureOf(GoogleFonts::fetch(file("Announced.ttf"), qint64(1) << 20)), tooLarge);
    // No length up front: the body is read up to the limit and no further.
    EXPECT_EQ(failureOf(GoogleFonts::fetch(file("Streamed.ttf"), qint64(1) << 20)), tooLarge);
    // The 18 bytes of "bytes of Small.ttf" exceed a limit of 4. The message gives the limit in
    // whole megabytes, so 4 bytes appear as 0 MB.
    EXPECT_EQ(failureOf(GoogleFonts::fetch(file("Small.ttf"), 4)),
              QStringLiteral("Google Fonts sent something Kestova could not read (more than 0 MB from localhost)."));
    // A megabyte without a length is read whole and one byte more is not;
    // a length announced past the limit is refused before any of the body,
    // which here comes a byte at a time and would stall.
    const std::string megabyte(std::size_t(1) << 20, 'm');
    fake.serveFile("Megabyte.ttf", testsupport::steadyBody(megabyte, 65536, std::chrono::milliseconds(0)));
    fake.serveFile("MegabyteAndOne.ttf", testsupport::steadyBody(megabyte + "m", 65536, std::chrono::milliseconds(0)));
    fake.serveFile("Trickled.ttf", testsupport::trickleBody('t', std::chrono::seconds(30), std::size_t(1) << 40));
    EXPECT_EQ(testsupport::await(GoogleFonts::fetch(file("Megabyte.ttf"), qint64(1) << 20)).size(), qint64(1) << 20);
    EXPECT_EQ(failureOf(GoogleFonts::fetch(file("MegabyteAndOne.ttf"), qint64(1) << 20)), tooLarge);
    // The announced length is 2 to the power 40 bytes, while hardly any bytes arrive. If the body
    // were read first, the 300 ms floor would strike and report a stall; the size message proves
    // that the length was judged before that.
    EXPECT_EQ(failureOf(GoogleFonts::fetch(file("Trickled.ttf"), qint64(1) << 20, GoogleFonts::requestTimeout,
                                           TransferFloor{1024, std::chrono::milliseconds(300)})),
              tooLarge);

    // A family download holds each font file to its limit.
    fake.setList("Huge", {"Announced.ttf"});
    GoogleFonts::Family family;
    family.family = QStringLiteral("Huge");
    // No limit is passed in here, so the 128 MB in the message is the one `download` applies by
    // itself.
    EXPECT_EQ(failureOf(GoogleFonts::download(family, home().path("tmp"), endpoints)),
              QStringLiteral("Google Fonts sent something Kestova could not read (more than 128 MB from localhost)."));
    EXPECT_FALSE(QFileInfo::exists(home().path("tmp/Huge/Announced.ttf")));
}

TEST_F(CatalogService, PreviewsStopAtTheirOwnLimitAndDownloadsHoldLittleAtOnce) {
    // Three rows of a search whose preview bodies never end, fetched at once
    // as the list asks for them, and one that announces its endless length.
    const std::vector<std::pair<std::string, bool>> families{
        {"Endless One", false}, {"Endless Two", false}, {"Endless Three", false}, {"Endless Four", true}};
    for (const auto& [family, announced] : families) {
        // Spaces are dropped to form the file name: "Endless One" gets "EndlessOne-Regular.ttf".
        const std::string file = QString::fromStdString(family).remove(QLatin1Char(' ')).toStdString() + "-Regular.ttf";
        fake.setList(family, {file});
        fake.endlessFile(file, announced);
    }
    const QString previews = home().path("support/previews");
    std::vector<QString> failures;
    // Measures how far peak memory climbs while the lambda runs. Both the start of the downloads
    // and their end have to lie inside it, or part of what they hold would go uncounted.
    const qint64 rise = testsupport::peakRise([&] {
        // A QCoro task starts running when it is called, so by the time the first one is awaited
        // all four are under way and overlap. Awaiting each inside the first loop would measure
        // them one at a time.
        std::vector<QCoro::Task<QString>> running;
        for (const auto& [family, announced] : families) {
            running.push_back(GoogleFonts::downloadPreview(QString::fromStdString(family), endpoints, previews));
        }
        for (QCoro::Task<QString>& task : running) {
            failures.push_back(failureOf(std::move(task)));
        }
    });
    for (const QString& failure : failures) {
        // A preview's limit is 32 MB, well short of a font file's.
        EXPECT_EQ(failure,
                  QStringLiteral("Google Fonts sent something Kestova could not read (more than 32 MB from localhost)."));
    }
    // Together they held less than one preview's limit: each goes to disk
    // as it comes, and nothing half written is left there.
    EXPECT_LT(rise, GoogleFonts::previewFileBytesMax) << "peak rise " << rise;
    RecordProperty("peak_rise_endless_previews", std::to_string(rise));
    EXPECT_TRUE(GoogleFonts::previewFiles(previews).isEmpty());
    // The family folders may stay behind, but each must be empty: a partial file with a font
    // extension would be taken for a preview.
    for (const QString& folder : QDir(previews).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        EXPECT_TRUE(QDir(previews + QLatin1Char('/') + folder).isEmpty()) << folder.toStdString();
    }
    // Keeps the two limits in order, so that the 32 MB seen above is the preview's own and not the
    // larger one for family downloads.
    EXPECT_LT(GoogleFonts::previewFileBytesMax, GoogleFonts::fontFileBytesMax);
}

TEST_F(CatalogService, ABodyIsTakenFromTheNetworkOnlyAsFastAsItIsRead) {
    // 96 MB without a length, half of it well past what the sockets of a
    // loopback connection buffer; the server gives up on a write that cannot
    // go on for a second.
    const std::int64_t total = std::int64_t(96) << 20;
    // `gate` guards `sent` and `ended`, which the server's thread writes and this thread reads.
    // They are declared before the server so that they outlive its handler.
    std::mutex gate;
    std::condition_variable changed;
    std::int64_t sent = 0;
    bool ended = false;
    LoopbackHttps server;
    // One second and zero microseconds. A write blocked by full buffers fails after that, which is
    // how the handler ends once the client has stopped reading.
    server.server().set_write_timeout(1, 0);
    server.server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("font/ttf", [&](size_t offset, httplib::DataSink& sink) {
            static const std::string piece(65536, 'x');
            // `offset` is the number of body bytes already handed over. Below 96 MB another 64 kB
            // piece is written; at the total `done` closes the chunked body and counts as success.
            const bool more = std::int64_t(offset) < total;
            const bool written = more ? sink.write(piece.data(), piece.size()) : (sink.done(), true);
            std::lock_guard lock(gate);
            // A piece counts only if its write succeeded: at offset 131072 a good write gives
            // 196608 and a failed one leaves 131072.
            sent = std::int64_t(offset) + (more && written ? std::int64_t(piece.size()) : 0);
            // Set when the body is complete or a write has failed, and never cleared, so the
            // waiting thread cannot miss it.
            ended = ended || !more || !written;
            changed.notify_all();
            return written;
        });
    });
    server.start();
    server.trustInThisProcess();

    // The task is kept and not awaited. It has already started, and from here it advances only
    // while this thread processes events.
    QCoro::Task<QByteArray> fetching = GoogleFonts::fetch(server.url(QStringLiteral("/")), GoogleFonts::catalogBytesMax);
    // The body starts to flow; then this thread stops reading it.
    const QDeadlineTimer guard(std::chrono::seconds(60));
    // Events are processed in short turns until the first piece has been sent. The lock is taken
    // after each turn and released at its end, so the handler can record its progress in between.
    while (!guard.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::lock_guard lock(gate);
        if (sent > 0) {
            break;
        }
    }
    {
        std::unique_lock lock(gate);
        // Waiting on the condition variable blocks this thread without processing events, so the
        // fetch takes no bytes meanwhile. The handler then ends in one of two ways: a write times
        // out, or the whole body has gone out and the limit below fails.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(120), [&] { return ended; }));
        // The network layer stops at its small buffer, so the server is held
        // back by the sockets long before the end.
        EXPECT_LT(sent, total / 2) << "the network layer read on while nothing took the bytes";
    }
    // Lets the fetch finish before the server goes. How it ends does not matter here, so the text
    // is ignored.
    failureOf(std::move(fetching));
}

TEST_F(CatalogService, AFontFileThatCannotBeWrittenSaysSoAndLeavesNothing) {
    fake.setList("Open Sans", {"static/OpenSans-Regular.ttf"});
    const QString previews = home().path("support/previews");
    const QString folder = previews + QStringLiteral("/Open Sans");
    // The folder is made beforehand so that its permissions can be changed: reading and entering
    // stay allowed, creating files does not.
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // A process with enough privileges, such as one run by root, can write regardless of
    // permissions. The probe finds that out, and the test is skipped because the failure it needs
    // cannot be brought about.
    if (QFile(folder + QStringLiteral("/probe")).open(QIODevice::WriteOnly)) {
        GTEST_SKIP() << "permissions do not hold for this process";
    }
    const QString failure = failureOf(GoogleFonts::downloadPreview(QStringLiteral("Open Sans"), endpoints, previews));
    // Only the start is compared, up to the opening bracket; the reason that follows is left open.
    EXPECT_TRUE(failure.startsWith(QStringLiteral("OpenSans-Regular.ttf could not be saved ("))) << failure.toStdString();
    // Write permission is given back because removing a folder's entries requires it.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(QDir(folder).isEmpty());
}

TEST_F(CatalogService, AFontFileOnAFullDiskSaysSoAndLeavesNothing) {
    fake.setList("Open Sans", {"static/OpenSans-Regular.ttf"});
    const QString previews = home().path("support/previews");
    QString failure;
    {
        // The disk counts as full for as long as this object lives. The block ends right after the
        // download, so the checks below run under normal conditions.
        const testsupport::FullDisk full;
        failure = failureOf(GoogleFonts::downloadPreview(QStringLiteral("Open Sans"), endpoints, previews));
    }
    EXPECT_TRUE(failure.startsWith(QStringLiteral("OpenSans-Regular.ttf could not be saved ("))) << failure.toStdString();
    EXPECT_TRUE(QDir(previews + QStringLiteral("/Open Sans")).isEmpty());
    EXPECT_TRUE(GoogleFonts::previewFiles(previews).isEmpty()) << "an empty file would pass for the preview";
}

// Written in one step or in place, a file on a full disk fails and keeps
// the bytes it had.
TEST(CatalogFiles, AWriteOnAFullDiskFailsAndKeepsTheFile) {
    const testsupport::TestHome home;
    const QString path = home.path(QStringLiteral("support/file.bin"));
    // Covers both ways `writeFile` can work; SCOPED_TRACE adds the flag to a failure's output to
    // tell them apart.
    for (const bool atomic : {true, false}) {
        SCOPED_TRACE(atomic);
        // Restores the starting content for each round and has to come before the FullDisk object,
        // since this write must succeed.
        testsupport::writeFile(path, "before");
        bool failed = false;
        {
            const testsupport::FullDisk full;
            try {
                // A write that cannot be completed has to throw SaveFailure. Another exception
                // would not be caught here and would end the test.
                GoogleFonts::writeFile(path, "after", atomic);
            } catch (const SaveFailure&) {
                failed = true;
            }
        }
        EXPECT_TRUE(failed) << "the write was reported as done";
        if (atomic) {
            EXPECT_EQ(testsupport::readFile(path), QByteArray("before"));
        }
    }
}

TEST_F(CatalogService, TheServiceIsReachedOnlyOverHttps) {
    // The fake's own address with the scheme changed to http, so the scheme is the only thing
    // wrong with it.
    const QString plainOrigin = QStringLiteral("http://127.0.0.1:") + QString::number(fake.url("/").port());
    struct Case {
        GoogleFonts::Endpoints endpoints;
        QString failure;
    };
    // One valid pair, two bad catalog origins (http, and no scheme at all) and three bad file
    // hosts (with a scheme, with a path, and empty). For the empty host the message simply has two
    // spaces where the name would stand.
    const Case cases[] = {
        {endpoints, QStringLiteral("no failure")},
        {{plainOrigin, QStringLiteral("localhost")},
         QStringLiteral("The Google Fonts address ") + plainOrigin + QStringLiteral(" is refused: it must be an https address.")},
        {{QStringLiteral("127.0.0.1"), QStringLiteral("localhost")},
         QStringLiteral("The Google Fonts address 127.0.0.1 is refused: it must be an https address.")},
        {{fake.origin(), QStringLiteral("http://localhost")},
         QStringLiteral("The Google Fonts file host http://localhost is refused: it must be a host name, reached over https.")},
        {{fake.origin(), QStringLiteral("localhost/files")},
         QStringLiteral("The Google Fonts file host localhost/files is refused: it must be a host name, reached over https.")},
        {{fake.origin(), QString()},
         QStringLiteral("The Google Fonts file host  is refused: it must be a host name, reached over https.")},
    };
    for (const Case& c : cases) {
        // A bad file host stops the catalog fetch as well, although that fetch loads no font file:
        // both endpoints are checked before anything is sent, and both calls give the same
        // message.
        EXPECT_EQ(failureOf(GoogleFonts::fetchCatalog(c.endpoints)), c.failure) << c.endpoints.catalogOrigin.toStdString();
        GoogleFonts::Family family;
        family.family = QStringLiteral("Lora");
        fake.setList("Lora", {"Lora-Regular.ttf"});
        EXPECT_EQ(failureOf(GoogleFonts::download(family, home().path("tmp"), c.endpoints)), c.failure)
            << c.endpoints.fileHost.toStdString();
    }
    // Nothing refused was asked for.
    EXPECT_EQ(fake.metadataCount(), 1);
    EXPECT_EQ(fake.lists().size(), 1u);
    // A plain address is refused by the request routine itself.
    EXPECT_EQ(failureOf(GoogleFonts::fetch(QUrl(plainOrigin + QStringLiteral("/metadata/fonts")), GoogleFonts::catalogBytesMax)),
              QStringLiteral("The Google Fonts address ") + plainOrigin +
                  QStringLiteral("/metadata/fonts is refused: it must be an https address."));
}

TEST_F(CatalogService, ListedNamesWithControlCharactersAreNeverWritten) {
    // The service's list names a file with a NUL before a font extension and
    // one that climbs out of the folder; the first is skipped, the second
    // lands inside the family's folder under its last part.
    fake.setList("Odd", {R"(Odd.sh\u0000.ttf)", "../../Odd-Regular.ttf"});
    GoogleFonts::Family family;
    family.family = QStringLiteral("Odd");
    const QString folder = testsupport::await(GoogleFonts::download(family, home().path("tmp"), endpoints));
    // Hidden files are listed too, so that a leftover with a leading dot would show up.
    EXPECT_THAT(QDir(folder).entryList(QDir::Files | QDir::Hidden), ElementsAre("Odd-Regular.ttf"));
    EXPECT_THAT(QDir(home().path("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), ElementsAre("Odd"));
}

TEST(CatalogCache, SavesCompactlyAndLoadsWithItsAge) {
    testsupport::TestHome home;
    const QString file = home.path("support/google-fonts/catalog.json");
    // Only the name is filled in. The other fields must come back as they were, including the
    // missing popularity, which returns as `noPopularity`.
    GoogleFonts::Family lora;
    lora.family = QStringLiteral("Lora");
    GoogleFonts::saveCatalog({lora}, file);
    const auto cached = GoogleFonts::loadCachedCatalog(file);
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->families, std::vector<GoogleFonts::Family>{lora});
    EXPECT_EQ(cached->families[0].popularity, GoogleFonts::noPopularity);
    EXPECT_GE(cached->age, 0);
    EXPECT_LT(cached->age, GoogleFonts::catalogMaxAge);

    // The age is taken from the file's modification time. Setting that two days back makes the
    // cache older than `catalogMaxAge` without any waiting.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-2);
    QFile handle(file);
    // The file must be open for its time to be set. ReadWrite leaves the content in place, whereas
    // WriteOnly would empty it and the load below would find no catalog.
    ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
    ASSERT_TRUE(handle.setFileTime(old, QFileDevice::FileModificationTime));
    handle.close();
    // An old catalog is still returned, with its age. Whether it is too old is for the caller to
    // decide.
    EXPECT_GT(GoogleFonts::loadCachedCatalog(file)->age, GoogleFonts::catalogMaxAge);

    // An empty array, text that is not JSON, and valid JSON whose record is not accepted: each
    // counts as having no cache, the same as the absent file below, and none of them throws.
    for (const QByteArray& bad : {QByteArrayLiteral("[]"), QByteArrayLiteral("not json"),
                                  QByteArrayLiteral(R"([{"family": "A", "category": "", "lastModified": "", "fonts": [], "designers": []}])")}) {
        testsupport::writeFile(file, bad);
        EXPECT_FALSE(GoogleFonts::loadCachedCatalog(file).has_value()) << bad.constData();
    }
    EXPECT_FALSE(GoogleFonts::loadCachedCatalog(home.path("none.json")).has_value());
}

// Builds a previews folder on disk whose sizes and ages are known, for the trimming cases. `make`
// has to run before `setAge` and `left`, as it sets the paths they use. The functions that use
// ASSERT_ macros return void because those macros leave the function with a plain return.
class PreviewsFolder : public testsupport::IsolatedTest {
protected:
    // Folders of one file each, with modification times one second apart in
    // this order, a folder holding only a link to a large file outside, a
    // link to a folder outside, and a stray file.
    void make(const std::vector<std::pair<QString, qint64>>& folders) {
        previews = home().path("support/previews");
        outside = home().path("elsewhere");
        // Clears what the previous case left, so that each case starts from the same tree.
        QDir(previews).removeRecursively();
        // At 5000 bytes this one file outweighs the four family folders together, so following
        // either link when adding up sizes would change which folders are removed.
        testsupport::writeFile(outside + QStringLiteral("/big.ttf"), QByteArray(5000, 'b'));
        ASSERT_TRUE(QDir().mkpath(previews));
        ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                            QFile::encodeName(previews + QStringLiteral("/Linked")).constData()),
                  0);
        testsupport::writeFile(previews + QStringLiteral("/stray.ttf"), QByteArray(3000, 's'));
        QDir().mkpath(previews + QStringLiteral("/Pointer"));
        ASSERT_EQ(::symlink(QFile::encodeName(outside + QStringLiteral("/big.ttf")).constData(),
                            QFile::encodeName(previews + QStringLiteral("/Pointer/Pointer.ttf")).constData()),
                  0);
        // The time is set after the link has been made, since adding an entry updates the folder's
        // own modification time. 500 makes Pointer the oldest folder.
        setAge(QStringLiteral("Pointer"), 500);
        for (const auto& [name, age] : folders) {
            testsupport::writeFile(previews + QLatin1Char('/') + name + QLatin1Char('/') + name + QStringLiteral(".ttf"),
                                   QByteArray(1000, 'f'));
            setAge(name, age);
        }
    }
    // Sets a folder's access and modification times to a fixed second since the epoch, so despite
    // the name a larger number means a newer folder.
    void setAge(const QString& folder, qint64 seconds) {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(previews + QLatin1Char('/') + folder).constData(), times, 0), 0);
    }
    QStringList left() const {
        // The System filter also lists links whose target is gone, so Linked would still be seen
        // if the outside folder had vanished.
        return QDir(previews).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    }

    QString previews;
    QString outside;
};

TEST_F(PreviewsFolder, TrimsTheLeastRecentlyUsedFoldersToTheLimitAndNothingElse) {
    // Each folder holds one file of 1000 bytes, so the total is 4000, and A is the oldest of the
    // four.
    const std::vector<std::pair<QString, qint64>> folders{
        {QStringLiteral("A"), 1000}, {QStringLiteral("B"), 2000}, {QStringLiteral("C"), 3000}, {QStringLiteral("D"), 4000}};
    // Removal goes from the oldest on until the total fits. With 3999, Pointer goes first and
    // frees nothing, then A brings the total to 3000. With 2000 and A kept, Pointer, B and C go.
    // At 4000 nothing is removed, which shows that neither the 3000 stray bytes nor the 5000
    // linked ones are counted.
    const struct {
        const char* what;
        qint64 limit;
        QSet<QString> keep;
        QSet<QString> touched;
        QStringList removed;
    } cases[] = {
        {"at the limit", 4000, {}, {}, {}},
        {"one byte over", 3999, {}, {}, {QStringLiteral("Pointer"), QStringLiteral("A")}},
        {"sparing what is kept", 2000, {QStringLiteral("A")}, {},
         {QStringLiteral("Pointer"), QStringLiteral("B"), QStringLiteral("C")}},
        {"a touched folder is the newest", 3000, {}, {QStringLiteral("A")}, {QStringLiteral("Pointer"), QStringLiteral("B")}},
        {"a name that leads out of the folder touches nothing", 3000, {}, {QStringLiteral("../previews/A")},
         {QStringLiteral("Pointer"), QStringLiteral("A")}},
        {"down to nothing", 0, {}, {},
         {QStringLiteral("Pointer"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        make(folders);
        // Touching comes before trimming because it renews the folder's time: with A touched, B is
        // the oldest family folder and goes in its place. The name "../previews/A" would lead to
        // the same folder, but is ignored, so A stays old and is removed.
        GoogleFonts::touchPreviews(previews, c.touched);
        EXPECT_EQ(GoogleFonts::trimPreviews(previews, c.limit, c.keep), c.removed);
        // Linked and stray.ttf are expected after every case, even with a limit of 0, because only
        // real folders are candidates for removal.
        QStringList expected{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                             QStringLiteral("Linked"), QStringLiteral("Pointer"), QStringLiteral("stray.ttf")};
        for (const QString& name : c.removed) {
            expected.removeOne(name);
        }
        EXPECT_EQ(left(), expected);
        // Nothing outside the folder went, through either link.
        EXPECT_EQ(QFileInfo(outside + QStringLiteral("/big.ttf")).size(), 5000);
        EXPECT_TRUE(QFileInfo(previews + QStringLiteral("/Linked")).isSymLink());
    }
    // A missing previews folder has nothing to trim and gives an empty list.
    EXPECT_TRUE(GoogleFonts::trimPreviews(home().path("missing"), 0, {}).isEmpty());
}
