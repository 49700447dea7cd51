/*
 * Checks how a problem report is put together: which crash file it names, the text of its details
 * and body, and the mail link that carries that text. The file tests build small folders with set
 * modification times, then ask for the newest name. The text tests compare details and body with
 * what CrashLog reports on the same machine, so they hold on any computer. The link test encodes a
 * body and decodes it again, expecting the same text back.
 */
#include "app/ProblemReport.h"

#include "app/CrashLog.h"

#include "TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <QUrlQuery>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

using testsupport::writeFile;

namespace {

class ProblemReportTest : public testsupport::IsolatedTest {};

// Qt sets a file's time only through an open file, hence the ReadWrite open. A failed assertion
// here returns from this helper alone; the calling test goes on, marked as failed.
void setModified(const QString& path, qint64 secondsSinceEpoch) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, QTimeZone::utc()),
                                 QFileDevice::FileModificationTime));
}

} // namespace

TEST_F(ProblemReportTest, NewestCrashReport) {
    struct Item {
        const char* name;
        qint64 modified;
    };
    struct Case {
        const char* title;
        std::vector<Item> items;
        // The bare file name, without its folder; nullopt when nothing counts as a report.
        std::optional<QString> newest;
    };
    const std::vector<Case> cases = {
        {"empty folder", {}, std::nullopt},
        {"one report", {{"a.txt", 100}}, QStringLiteral("a.txt")},
        {"the later one wins", {{"2026-exception.txt", 100}, {"signal-6-100.txt", 200}},
         QStringLiteral("signal-6-100.txt")},
        {"a copied system report later than both",
         {{"2026-exception.txt", 100}, {"kestova-x.ips", 300}, {"signal-6-100.txt", 200}},
         QStringLiteral("kestova-x.ips")},
        {"a tie keeps the first listed", {{"b.txt", 100}, {"a.txt", 100}, {"c.txt", 50}}, QStringLiteral("a.txt")},
        {"hidden files never count", {{".hidden", 900}, {"a.txt", 100}}, QStringLiteral("a.txt")},
    };
    // Numbers a fresh folder for each case, so files left by an earlier case can't win a later
    // one.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const QString folder = home().path(QStringLiteral("crashes-%1").arg(round++));
        QDir().mkpath(folder);
        for (const Item& item : c.items) {
            const QString path = folder + QLatin1Char('/') + QString::fromLatin1(item.name);
            writeFile(path, "report");
            // Set after the write, since writing would itself move the time to now.
            setModified(path, item.modified);
        }
        EXPECT_EQ(ProblemReport::newestCrashReportIn(folder), c.newest);
    }
    EXPECT_EQ(ProblemReport::newestCrashReportIn(home().path(QStringLiteral("missing"))), std::nullopt);
    // Must run before the folder is made below.
    EXPECT_EQ(ProblemReport::newestCrashReport(), std::nullopt) << "no crash folder yet";
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QDir().mkpath(CrashLog::folder());
    // writeIn's result is taken as a path and cut to its file name, the form newestCrashReport
    // gives.
    const QString written = CrashLog::writeIn(CrashLog::folder(), QStringLiteral("exception"), QStringLiteral("x"), now);
    EXPECT_EQ(ProblemReport::newestCrashReport(), QFileInfo(written).fileName());
}

TEST_F(ProblemReportTest, DetailsAndBody) {
    const QStringList lines = ProblemReport::details(std::nullopt).split(QLatin1Char('\n'));
    // Stops the test here on a wrong count, as the lines are indexed next.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Kestova: %1 (build %2)")
                            .arg(*CrashLog::buildInfo().version, *CrashLog::buildInfo().build));
    EXPECT_EQ(lines[1], QStringLiteral("Linux: ") + CrashLog::systemVersion());
    EXPECT_EQ(lines[2], QStringLiteral("Computer: ") + CrashLog::hardwareModel());
    EXPECT_EQ(lines[3], QStringLiteral("Latest crash report: none"));
    EXPECT_TRUE(ProblemReport::details(QStringLiteral("signal-11-5.txt"))
                    .endsWith(QStringLiteral("\nLatest crash report: signal-11-5.txt")));

    // Only the two ends are pinned; the details tested above fill the middle.
    const QString body = ProblemReport::body(std::nullopt);
    EXPECT_TRUE(body.startsWith(QStringLiteral("## What happened\n\n(Describe what you did and what you expected.)"
                                               "\n\n## Steps to reproduce\n\n1.\n2.\n\n## Details\n\nKestova: ")));
    EXPECT_TRUE(body.endsWith(QStringLiteral(
        "Latest crash report: none\n\nIf Kestova crashed, attach the newest file from Help > Show Crash Reports.\n"
        "Crash reports hold your computer model and the app's file paths. Delete any line you do not want to "
        "send.")));
}

TEST_F(ProblemReportTest, TheMailLinkCarriesEveryCharacterThrough) {
    // A report name with the characters that a query would otherwise take
    // for its own.
    const QString name = QStringLiteral("a#b&c+d=e f%20\u00e9.txt");
    const QUrl url = ProblemReport::mailURL(name);
    ASSERT_TRUE(url.isValid()) << url.errorString().toStdString();
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), ProblemReport::supportAddress());

    const QByteArray encoded = url.toEncoded();
    const QByteArray query = encoded.mid(encoded.indexOf('?') + 1);
    // The two raw '=' belong to "subject=" and "body="; the one in the name must appear as %3D. A
    // raw '+' matters because some readers turn it into a space.
    for (const char raw : {'#', '+', '\n', ' ', '='}) {
        EXPECT_EQ(query.count(raw), raw == '=' ? 2 : 0) << "raw '" << raw << "' in " << query.toStdString();
    }
    EXPECT_EQ(query.count('&'), 1);
    EXPECT_TRUE(query.startsWith("subject=Kestova%20problem%20report&body=%23%23%20What%20happened%0A%0A"));

    const QUrlQuery items(url);
    EXPECT_EQ(items.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Kestova problem report"));
    // The name's own "%20" shows whether the percent sign is escaped: sent as "%2520" it comes
    // back as "%20", while sent as it stands it would come back as a space.
    EXPECT_EQ(items.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), ProblemReport::body(name));
}
