/*
 * Tests crash capture from end to end and then its parts one by one. The end-to-end cases start a
 * helper program that installs the capture and dies in the way its argument names, since a fatal
 * signal would otherwise take the test program with it. The parent waits for it, notes how it
 * ended and reads the reports from CrashLog::folder(), which works because the child inherits the
 * test's environment. The other cases call the path, number, text, firmware and copying functions
 * directly with fixed input.
 */
#include "app/CrashLog.h"

#include "paths/AppPaths.h"

#include "SpecialFiles.h"
#include "TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <string>

using testsupport::readFile;
using testsupport::writeFile;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// How the helper ended. The two times are whole seconds since the epoch, taken around the run, and
// signal is 0 unless signalled is true.
struct ChildEnd {
    bool signalled = false;
    int signal = 0;
    long long startedAt = 0;
    long long endedAt = 0;
};

// Runs the crashing helper with the test's environment (and another data
// folder when given) and waits for it to end.
ChildEnd runChild(const char* mode, const QByteArray& dataHome = {}) {
    ChildEnd end;
    // Read before the fork, and endedAt after the wait, so any time the child records must lie
    // between the two.
    end.startedAt = static_cast<long long>(std::time(nullptr));
    const pid_t pid = ::fork();
    // The child must leave this branch through exec or _exit; if it fell through, a second copy
    // would go on running the tests. When exec fails, status 127 is a normal exit, so the callers'
    // check of signalled fails.
    if (pid == 0) {
        if (!dataHome.isEmpty()) {
            ::setenv("XDG_DATA_HOME", dataHome.constData(), 1);
        }
        // Under the address sanitizer, leave the fatal signals to the
        // program, as in a normal build.
        QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
        // Appended, so that options already set for the test run are passed on. A helper built
        // without the sanitizer ignores the variable.
        sanitizer += ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
        ::setenv("ASAN_OPTIONS", sanitizer.constData(), 1);
        ::execl(KESTOVA_CRASH_CHILD, KESTOVA_CRASH_CHILD, mode, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    end.endedAt = static_cast<long long>(std::time(nullptr));
    end.signalled = WIFSIGNALED(status);
    // WTERMSIG has a meaning only when the child was ended by a signal, hence the condition.
    end.signal = end.signalled ? WTERMSIG(status) : 0;
    return end;
}

// Hidden files are included so that a leftover temporary file would change the counts. A missing
// folder gives an empty list.
QStringList reports() {
    return QDir(CrashLog::folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The dash after the number is part of the match, so a search for signal 1 does not find a report
// of signal 11. An empty string means no report, which expectSignalReport turns into a failure.
QString signalReport(int signal) {
    for (const QString& name : reports()) {
        if (name.startsWith(QStringLiteral("signal-%1-").arg(signal))) {
            return name;
        }
    }
    return {};
}

// The launch time of a signal report's header, checked against the run.
void expectSignalReport(const QString& name, int signal, const ChildEnd& end) {
    ASSERT_FALSE(name.isEmpty()) << "reports: " << reports().join(QLatin1Char(' ')).toStdString();
    // Cutting the four characters of ".txt" turns "signal-11-1765944000.txt" into the parts
    // signal, 11 and 1765944000. A numbered repeat such as "signal-6-0-3.txt" has four parts and
    // fails the next check.
    const QStringList parts = name.chopped(4).split(QLatin1Char('-'));
    ASSERT_EQ(parts.size(), 3) << name.toStdString();
    EXPECT_EQ(parts[1].toInt(), signal);
    const long long seconds = parts[2].toLongLong();
    EXPECT_GE(seconds, end.startedAt);
    EXPECT_LE(seconds, end.endedAt);
    EXPECT_TRUE(name.endsWith(QStringLiteral(".txt")));

    const QString text = QString::fromUtf8(readFile(CrashLog::folder() + QLatin1Char('/') + name));
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Four lines at least: the header, the signal, "Stack:" and one frame. The assertion guards
    // the indexes used below.
    ASSERT_GE(lines.size(), 4);
    EXPECT_THAT(lines[0].toStdString(), StartsWith("Kestova "));
    EXPECT_THAT(lines[0].toStdString(), HasSubstr(" on Linux "));
    const qsizetype launched = lines[0].indexOf(QStringLiteral(", launched "));
    ASSERT_GE(launched, 0) << lines[0].toStdString();
    // The offset 11 is the length of ", launched ", so the time is what remains of the line. The
    // quoted Z is matched as a plain letter and sets no time zone, which does no harm because the
    // check is only whether the text parses.
    const QDateTime launchTime =
        QDateTime::fromString(lines[0].mid(launched + 11), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    EXPECT_TRUE(launchTime.isValid()) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("Fatal signal %1").arg(signal));
    EXPECT_EQ(lines[2], QStringLiteral("Stack:"));
    EXPECT_FALSE(lines[3].isEmpty()) << "at least one frame";
}

class CrashCaptureTest : public testsupport::IsolatedTest {};

} // namespace

TEST_F(CrashCaptureTest, AFatalSignalLeavesAReportAndEndsTheProgramAsBefore) {
    struct Case {
        const char* mode;
        int signal;
    };
    // A stack overflow is a SIGSEGV too; its report is written on a stack
    // of the handler's own.
    for (const Case& c : {Case{"segv", SIGSEGV}, Case{"overflow", SIGSEGV}}) {
        SCOPED_TRACE(c.mode);
        // Clears the report of the case before, so that the count of one below belongs to this
        // run. The helper makes the folder again when it installs the capture.
        QDir(CrashLog::folder()).removeRecursively();
        const ChildEnd end = runChild(c.mode);
        ASSERT_TRUE(end.signalled);
        EXPECT_EQ(end.signal, c.signal);
        // Exactly one report also shows that the overflow case did not fault a second time while
        // writing and leave another file.
        EXPECT_EQ(reports().size(), 1) << reports().join(QLatin1Char(' ')).toStdString();
        expectSignalReport(signalReport(c.signal), c.signal, end);
    }
}

// An exception ends the program through abort, so two files are expected: one that names the
// exception and one for SIGABRT. An empty text and a thrown int, which has no text at all, both
// give the reason "none". The slot case throws inside the Qt event loop and gets a first line of
// its own.
TEST_F(CrashCaptureTest, AnUncaughtExceptionLeavesAnExceptionReportAndASignalReport) {
    struct Case {
        const char* mode;
        const char* text;
    };
    for (const Case& c : {Case{"throw", "Uncaught exception: std::runtime_error\nReason: boom & bust\nStack:\n"},
                          Case{"throw-empty", "Uncaught exception: std::runtime_error\nReason: none\nStack:\n"},
                          Case{"throw-int", "Uncaught exception: int\nReason: none\nStack:\n"},
                          Case{"slot", "Exception caught by Qt: std::runtime_error\nReason: slot failed\nStack:\n"}}) {
        SCOPED_TRACE(c.mode);
        QDir(CrashLog::folder()).removeRecursively();
        const ChildEnd end = runChild(c.mode);
        ASSERT_TRUE(end.signalled);
        EXPECT_EQ(end.signal, SIGABRT);
        const QStringList names = reports();
        ASSERT_EQ(names.size(), 2) << names.join(QLatin1Char(' ')).toStdString();
        expectSignalReport(signalReport(SIGABRT), SIGABRT, end);
        // value(0) gives an empty string when no name matches, so the assertion below reports the
        // problem instead of an index out of range.
        const QString exception = names.filter(QStringLiteral("-exception.txt")).value(0);
        ASSERT_FALSE(exception.isEmpty());
        const QString text = QString::fromUtf8(readFile(CrashLog::folder() + QLatin1Char('/') + exception));
        // The stamp is taken from the file name and used to rebuild the header, so the name and
        // the header must carry the same time.
        const QString stampText = exception.chopped(QStringLiteral("-exception.txt").size());
        // Only the start is compared, because the stack frames that follow differ between builds.
        EXPECT_THAT(text.toStdString(), StartsWith(CrashLog::header(stampText).toStdString() + "\n" + c.text));
    }
}

TEST_F(CrashCaptureTest, ACrashFolderTooLongForTheHandlerGetsNoReport) {
    // Build a data folder whose crash folder is longer than the handler's
    // limit; the program still ends by its signal.
    QString deep = home().root();
    // Each turn adds a slash and 200 letters, 201 bytes, until the crash folder's path is over the
    // limit. Going up in steps keeps each added folder name below the 255 bytes that Linux file
    // systems commonly allow.
    while (deep.toUtf8().size() + QStringLiteral("/kestova/crashes").size() <= int(CrashLog::maxFolderBytes)) {
        deep += QStringLiteral("/") + QString(200, QLatin1Char('d'));
    }
    ASSERT_TRUE(QDir().mkpath(deep));
    // The path is passed as encoded bytes, the form in which it goes into the environment.
    const ChildEnd end = runChild("segv", QFile::encodeName(deep));
    ASSERT_TRUE(end.signalled);
    EXPECT_EQ(end.signal, SIGSEGV);
    const QString crashFolder = deep + QStringLiteral("/kestova/crashes");
    EXPECT_TRUE(QFileInfo(crashFolder).isDir()) << "install still makes the folder";
    EXPECT_TRUE(QDir(crashFolder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(CrashLogPath, SignalReportPaths) {
    char out[CrashLog::pathBufferBytes];
    // The last argument is the report's number: 1 adds nothing to the name, while 3 below adds
    // "-3". A negative time is written as 0.
    ASSERT_TRUE(CrashLog::signalReportPath(out, sizeof out, "/c", 11, 1765944000, 1));
    EXPECT_STREQ(out, "/c/signal-11-1765944000.txt");
    ASSERT_TRUE(CrashLog::signalReportPath(out, sizeof out, "/c", 6, -4, 3));
    EXPECT_STREQ(out, "/c/signal-6-0-3.txt");

    // The longest folder allowed together with the largest time and a two-digit number:
    // pathBufferBytes has to hold all of it. One more byte in the folder is refused.
    const std::string longest(CrashLog::maxFolderBytes, 'x');
    ASSERT_TRUE(CrashLog::signalReportPath(out, sizeof out, longest.c_str(), 11, LLONG_MAX, 99));
    EXPECT_EQ(std::string(out), longest + "/signal-11-9223372036854775807-99.txt");
    const std::string tooLong(CrashLog::maxFolderBytes + 1, 'x');
    EXPECT_FALSE(CrashLog::signalReportPath(out, sizeof out, tooLong.c_str(), 11, 1, 1));
    // The path "/c/signal-11-1.txt" is 18 characters and would fit into 40 bytes. It is refused
    // all the same, because room is required for the largest numbers and not for those given.
    EXPECT_FALSE(CrashLog::signalReportPath(out, 40, "/c", 11, 1, 1)) << "a buffer without room for any number";
}

TEST(CrashLogPath, DecimalNumbers) {
    struct Case {
        long long value;
        const char* text;
    };
    for (const Case& c : {Case{0, "0"}, Case{-5, "0"}, Case{LLONG_MIN, "0"}, Case{7, "7"}, Case{10, "10"},
                          Case{1765944000, "1765944000"}, Case{LLONG_MAX, "9223372036854775807"}}) {
        // The largest value has 19 digits, so 21 bytes are enough. The string is built from the
        // returned length and does not rely on a terminating zero.
        char out[21] = {};
        const std::size_t length = CrashLog::formatDecimal(out, c.value);
        EXPECT_EQ(std::string(out, length), c.text) << c.value;
    }
}

TEST_F(CrashCaptureTest, ExceptionReportsAreNamedByTheirStampAndNeverReplaceEachOther) {
    const QString folder = home().path(QStringLiteral("crashes"));
    QDir().mkpath(folder);
    // One fixed time for three reports, so their names collide and the second and third must get
    // "-2" and "-3".
    const QDateTime now(QDate(2026, 12, 17), QTime(4, 17, 8), QTimeZone::utc());
    const QString first = CrashLog::writeIn(folder, QStringLiteral("exception"), QStringLiteral("one"), now);
    const QString second = CrashLog::writeIn(folder, QStringLiteral("exception"), QStringLiteral("two"), now);
    const QString third = CrashLog::writeIn(folder, QStringLiteral("exception"), QStringLiteral("three"), now);
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("2026-12-17T04-17-08Z-exception.txt"));
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("2026-12-17T04-17-08Z-exception-2.txt"));
    EXPECT_EQ(QFileInfo(third).fileName(), QStringLiteral("2026-12-17T04-17-08Z-exception-3.txt"));
    // The header already ends with a line break, so the extra one leaves a blank line before the
    // text.
    EXPECT_EQ(QString::fromUtf8(readFile(first)), CrashLog::header(QStringLiteral("2026-12-17T04-17-08Z")) +
                                                      QStringLiteral("\none\n"));
    // The header of the second report ends in the plain stamp; the "-2" belongs to the file name
    // alone.
    EXPECT_THAT(readFile(second).toStdString(), testing::EndsWith("-08Z\n\ntwo\n"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no temporary file is left";

    // A report into a folder that is gone is lost without a trace.
    EXPECT_TRUE(CrashLog::writeIn(home().path(QStringLiteral("gone")) + QStringLiteral("/x"),
                                  QStringLiteral("exception"), QStringLiteral("lost"), now)
                    .isEmpty());
}

TEST(CrashLogText, HeaderAndExceptionText) {
    // All parts are passed in, so the text does not depend on the machine that runs the test. A
    // version or build number that is absent shows as "?".
    EXPECT_EQ(CrashLog::header(QStringLiteral("tail"), {QStringLiteral("1.2"), QStringLiteral("42")},
                               QStringLiteral("6.1.0 (Debian)"), QStringLiteral("ThinkPad")),
              QStringLiteral("Kestova 1.2 (build 42) on Linux 6.1.0 (Debian), ThinkPad, tail\n"));
    EXPECT_EQ(CrashLog::header(QStringLiteral("t"), {std::nullopt, std::nullopt}, QStringLiteral("s"),
                               QStringLiteral("m")),
              QStringLiteral("Kestova ? (build ?) on Linux s, m, t\n"));
    // The frames are joined by line breaks with none after the last one, and an absent reason
    // becomes "none".
    EXPECT_EQ(CrashLog::exceptionText(QStringLiteral("Uncaught exception: "), QStringLiteral("E"), std::nullopt,
                                      {QStringLiteral("a"), QStringLiteral("b")}),
              QStringLiteral("Uncaught exception: E\nReason: none\nStack:\na\nb"));
    // The zone is 7200 seconds, two hours, ahead of UTC, so 05:06:07 becomes 03:06:07Z. The stamp
    // has dashes in place of the colons, which makes it fit for a file name.
    const QDateTime plus2(QDate(2026, 1, 2), QTime(5, 6, 7), QTimeZone(7200));
    EXPECT_EQ(CrashLog::isoTime(plus2), QStringLiteral("2026-01-02T03:06:07Z"));
    EXPECT_EQ(CrashLog::stamp(plus2), QStringLiteral("2026-01-02T03-06-07Z"));
}

TEST_F(CrashCaptureTest, HardwareModelFromTheFirmwareName) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool present;
        QString model;
    };
    // The length 8 is given for "Box\0junk" because the array would otherwise end at the NUL and
    // the cut would go untested. An empty name falls back to the same text as a missing file.
    const Case cases[] = {
        {"named", "ThinkPad X1 Carbon\n", true, QStringLiteral("ThinkPad X1 Carbon")},
        {"cut at NUL", QByteArray("Box\0junk", 8), true, QStringLiteral("Box")},
        {"bad UTF-8 replaced", "Mod\xff", true, QStringLiteral("Mod\uFFFD")},
        {"empty", "\n", true, QStringLiteral("unknown computer")},
        {"missing", "", false, QStringLiteral("unknown computer")},
        {"read no further than 256 bytes", QByteArray(300, 'M'), true, QString(256, QLatin1Char('M'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home().path(QStringLiteral("dmi/%1").arg(QString::fromLatin1(c.name)));
        if (c.present) {
            writeFile(path, c.bytes);
        }
        EXPECT_EQ(CrashLog::hardwareModelFrom(path), c.model);
    }
    // A FIFO in its place is refused rather than waited on.
    const QString fifo = home().path(QStringLiteral("dmi/fifo"));
    testsupport::makeFifo(fifo);
    // Opening a FIFO for reading waits until a writer comes, and here none does, so the guard is
    // set up before the call.
    testsupport::HangGuard guard("reading the firmware name from a FIFO");
    EXPECT_EQ(CrashLog::hardwareModelFrom(fifo), "unknown computer");
}

TEST_F(CrashCaptureTest, OwnSystemReports) {
    const QString id = QStringLiteral("com.quorvantile.kestova");
    struct Case {
        const char* name;
        QByteArray bytes;
        bool own;
    };
    // Only the first line is read as JSON: the "not JSON" case has the right id in its second line
    // and is still refused. In the last case 9000 filler bytes push the id beyond the 8192 that
    // are looked at. The line breaks stand in separate literals because a raw string would keep \n
    // as two characters.
    const Case cases[] = {
        {"ours", R"({"bundleID":"com.quorvantile.kestova","app_name":"Kestova"})"
                 "\n{\"body\":1}",
         true},
        {"ours, one line", R"({"bundleID":"com.quorvantile.kestova"})", true},
        {"another program", R"({"bundleID":"com.example.other"})"
                            "\n{}",
         false},
        {"id not text", "{\"bundleID\":7}\n", false},
        {"not JSON", "Process: Kestova\n{\"bundleID\":\"com.quorvantile.kestova\"}", false},
        {"JSON array", "[\"com.quorvantile.kestova\"]\n", false},
        {"empty", "", false},
        {"first line beyond 8192 bytes",
         "{\"pad\":\"" + QByteArray(9000, 'p') + "\",\"bundleID\":\"com.quorvantile.kestova\"}\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home().path(QStringLiteral("reports/%1.ips").arg(QString::fromLatin1(c.name)));
        writeFile(path, c.bytes);
        EXPECT_EQ(CrashLog::isOwnReport(path, id), c.own);
    }
    // ours.ips was written by the loop above and matches the real id, so it is the empty id that
    // causes the refusal.
    EXPECT_FALSE(CrashLog::isOwnReport(home().path(QStringLiteral("reports/ours.ips")), QString()))
        << "no id, no report";
    EXPECT_FALSE(CrashLog::isOwnReport(home().path(QStringLiteral("reports/missing.ips")), id));
}

TEST_F(CrashCaptureTest, CopyingSystemReports) {
    const QString id = QStringLiteral("com.quorvantile.kestova");
    const QString reportsFolder = home().path(QStringLiteral("DiagnosticReports"));
    const QString crashFolder = home().path(QStringLiteral("crashes"));
    QDir().mkpath(reportsFolder);
    QDir().mkpath(crashFolder);
    const QByteArray ours = R"({"bundleID":"com.quorvantile.kestova"})"
                            "\nbody";
    writeFile(reportsFolder + QStringLiteral("/kestova-2026-12-17-041708.ips"), ours);
    // Its content differs from the file of the same name placed in the crash folder below, so an
    // overwrite would be noticed.
    writeFile(reportsFolder + QStringLiteral("/kestova-2026-12-17-041709.ips"), ours + "2");
    // This file and the three after it must stay behind, one reason each: a foreign id, a first
    // line that is not JSON, a name without the program's prefix, and an ending other than .ips.
    writeFile(reportsFolder + QStringLiteral("/kestova-other.ips"), R"({"bundleID":"com.example.other"})");
    writeFile(reportsFolder + QStringLiteral("/kestova-notjson.ips"), "Process: kestova\n");
    writeFile(reportsFolder + QStringLiteral("/other-2026.ips"), ours);
    writeFile(reportsFolder + QStringLiteral("/kestova-2026.crash"), ours);
    // One is already there, and stays as it is.
    writeFile(crashFolder + QStringLiteral("/kestova-2026-12-17-041709.ips"), "kept");

    CrashLog::copySystemReports(reportsFolder, crashFolder, QStringLiteral("kestova"), QString());
    // The single file is the one put there beforehand.
    EXPECT_EQ(QDir(crashFolder).entryList(QDir::Files).size(), 1) << "without an id nothing is copied";

    CrashLog::copySystemReports(reportsFolder, crashFolder, QStringLiteral("kestova"), id);
    // Of the six files two have the right prefix, ending and id. One is copied and the other is
    // already present, which makes two.
    EXPECT_EQ(QDir(crashFolder).entryList(QDir::Files, QDir::Name),
              (QStringList{"kestova-2026-12-17-041708.ips", "kestova-2026-12-17-041709.ips"}));
    EXPECT_EQ(readFile(crashFolder + QStringLiteral("/kestova-2026-12-17-041708.ips")), ours);
    EXPECT_EQ(readFile(crashFolder + QStringLiteral("/kestova-2026-12-17-041709.ips")), "kept");

    // A copy the user deleted comes back while the system's report remains.
    QFile::remove(crashFolder + QStringLiteral("/kestova-2026-12-17-041708.ips"));
    // No record is kept of what was copied before: whether the file exists in the crash folder
    // decides, so a deleted copy is made again.
    CrashLog::copySystemReports(reportsFolder, crashFolder, QStringLiteral("kestova"), id);
    EXPECT_TRUE(QFileInfo::exists(crashFolder + QStringLiteral("/kestova-2026-12-17-041708.ips")));
    EXPECT_EQ(QDir(reportsFolder).entryList(QDir::Files).size(), 6) << "nothing is deleted from the source";

    // A missing reports folder is no error.
    CrashLog::copySystemReports(home().path(QStringLiteral("none")), crashFolder, QStringLiteral("kestova"), id);
}
