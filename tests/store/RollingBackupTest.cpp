/*
 * Checks when RollingBackup::backup copies a data file into a backup folder, what the copy is
 * called and which older copies it deletes. The current time is passed in as an argument, and
 * existing backups are made by writing files whose names carry a stamp computed from t0, so the
 * tests do not wait on the real clock. Calls to backup use a keep count of 20 and a minimum age of
 * 600 seconds. Outcomes are read from the returned path, from the backups listing and from the
 * bytes on disk.
 */
#include "store/RollingBackup.h"

#include "TestHome.h"

#include <QDir>
#include <QFileInfo>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Stamps stop at whole seconds, so a t0 with milliseconds would not equal the date read back from
// a backup's name.
const QDateTime t0(QDate(2026, 1, 5), QTime(14, 30, 0));

QStringList names(const QStringList& paths) {
    QStringList result;
    for (const QString& path : paths) {
        result.append(QFileInfo(path).fileName());
    }
    return result;
}

// Mirrors the naming that backup is expected to use: "tags" at t0 gives
// "tags-20260105-143000.json". The fields run from year to second at a fixed width, so text order
// is also time order.
QString stampName(const char* base, const QDateTime& time) {
    return QString::fromUtf8(base) + QLatin1Char('-') + time.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
           QStringLiteral(".json");
}

class RollingBackupTest : public testsupport::IsolatedTest {
protected:
    QString data() { return home().path("support/tags.json"); }
    QString folder() { return home().root() + "/support/backups"; }
};

} // namespace

TEST_F(RollingBackupTest, FirstBackupCreatesTheFolderAndCopiesTheBytes) {
    const QByteArray bytes(100, 'x');
    writeFile(data(), bytes);
    ASSERT_FALSE(QFileInfo::exists(folder()));

    const auto made = RollingBackup::backup(data(), folder(), 20, 600, t0);
    ASSERT_TRUE(made);
    EXPECT_EQ(QFileInfo(*made).fileName(), "tags-20260105-143000.json");
    EXPECT_EQ(readFile(*made), bytes);
    EXPECT_EQ(RollingBackup::backups(data(), folder()), QStringList{*made});
    EXPECT_EQ(RollingBackup::backupDate(*made), t0);
}

struct WhenCase {
    const char* name;
    // The text "stamp" is a marker that the loop swaps for a name computed from newestAgeSeconds;
    // other text is used as the file name as it stands.
    const char* newestName; // nullptr: no backup yet; otherwise a stamp offset is ignored
    // Subtracted from t0, so a negative age lies in the future: -100 gives a stamp of 14:31:40.
    qint64 newestAgeSeconds;
    bool newestSameBytes;
    QByteArray data;
    bool dataExists;
    bool expectBackup;
};

TEST_F(RollingBackupTest, WhenABackupIsTaken) {
    // The age limit is inclusive: 599 seconds blocks a backup and 600 allows it. Age is not enough
    // by itself, since identical bytes block even at 86400 seconds. A name without a readable
    // stamp has no age, so there the content decides.
    const WhenCase cases[] = {
        {"no backup yet", nullptr, 0, false, "{}", true, true},
        {"newest five minutes old", "stamp", 300, false, "{\"a\":1}", true, false},
        {"newest just under ten minutes old", "stamp", 599, false, "{\"a\":1}", true, false},
        {"newest ten minutes old", "stamp", 600, false, "{\"a\":1}", true, true},
        {"newest old but identical bytes", "stamp", 86400, true, "{\"a\":1}", true, false},
        {"newest in the future", "stamp", -100, false, "{\"a\":1}", true, false},
        {"newest 500 seconds in the future", "stamp", -500, false, "{\"a\":1}", true, false},
        {"unparsable newest, different bytes", "tags-old.json", 0, false, "{\"a\":1}", true, true},
        {"unparsable newest, identical bytes", "tags-old.json", 0, true, "{\"a\":1}", true, false},
        {"empty data file", nullptr, 0, false, "", true, false},
        {"missing data file", nullptr, 0, false, "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A backup left over from the previous row would count as the newest one, so the folder
        // and the data file are cleared first.
        QDir(folder()).removeRecursively();
        QFile::remove(data());
        if (c.dataExists) {
            writeFile(data(), c.data);
        }
        QStringList before;
        if (c.newestName) {
            const QString name = QString::fromUtf8(c.newestName) == "stamp"
                                     ? stampName("tags", t0.addSecs(-c.newestAgeSeconds))
                                     : QString::fromUtf8(c.newestName);
            // An older backup too, so that only the newest decides.
            writeFile(folder() + "/" + stampName("tags", t0.addDays(-30)), "old");
            // In text order "tags-old.json" follows the stamped name, because letters come after
            // digits, so the unparsable rows do have their file last.
            writeFile(folder() + "/" + name, c.newestSameBytes ? c.data : QByteArray("different"));
            before = RollingBackup::backups(data(), folder());
        }
        const auto made = RollingBackup::backup(data(), folder(), 20, 600, t0);
        EXPECT_EQ(made.has_value(), c.expectBackup);
        if (c.expectBackup) {
            ASSERT_TRUE(made);
            EXPECT_EQ(readFile(*made), c.data);
            // At most two backups exist beforehand, far below the 20 to keep, so pruning cannot
            // disturb this count.
            EXPECT_EQ(RollingBackup::backups(data(), folder()).size(), before.size() + 1);
        } else {
            EXPECT_EQ(RollingBackup::backups(data(), folder()), before);
        }
    }
}

TEST_F(RollingBackupTest, FutureStampBlocksUntilTenMinutesAfterIt) {
    // The data differs from the backup's bytes, so the two refusals below can only come from the
    // age.
    writeFile(data(), "{\"v\":2}");
    writeFile(folder() + "/" + stampName("tags", t0.addSecs(3600)), "{\"v\":1}");
    EXPECT_FALSE(RollingBackup::backup(data(), folder(), 20, 600, t0));
    // Measured from the stamp one hour ahead, the age is -3600 seconds in the first call, 599 here
    // and 600 in the last.
    EXPECT_FALSE(RollingBackup::backup(data(), folder(), 20, 600, t0.addSecs(3600 + 599)));
    EXPECT_TRUE(RollingBackup::backup(data(), folder(), 20, 600, t0.addSecs(3600 + 600)));
}

TEST_F(RollingBackupTest, PrunesTheOldestBeyondTheKeepCount) {
    struct Case {
        int existing;
        // Existing backups plus the new one, less the 20 that stay: 24 + 1 - 20 = 5, and 19 + 1 -
        // 20 = 0.
        int expectDeleted;
    };
    for (const Case c : {Case{19, 0}, Case{20, 1}, Case{24, 5}}) {
        SCOPED_TRACE(c.existing);
        QDir(folder()).removeRecursively();
        writeFile(data(), "{\"new\":true}");
        QStringList existing;
        for (int i = 0; i < c.existing; ++i) {
            // One backup a day with rising dates, so the list runs from oldest to newest. Even the
            // last of 24 is 77 days old, which leaves the age rule satisfied.
            const QString name = stampName("tags", t0.addDays(-100 + i));
            writeFile(folder() + "/" + name, QByteArray::number(i));
            existing.append(name);
        }
        // The other data file's backups and unrelated files are not counted.
        for (int i = 0; i < 25; ++i) {
            // There are 25 of these, above the keep count, so pruning that ignored the base name
            // would show as a smaller number below.
            writeFile(folder() + "/" + stampName("collections", t0.addDays(-200 + i)), "c");
        }
        writeFile(folder() + "/notes.txt", "n");

        const auto made = RollingBackup::backup(data(), folder(), 20, 600, t0);
        ASSERT_TRUE(made);
        // Drops the oldest names from the front. With 24 existing, 19 remain and the new backup
        // brings the list to 20.
        QStringList expected = existing.mid(c.expectDeleted);
        expected.append(QFileInfo(*made).fileName());
        EXPECT_EQ(names(RollingBackup::backups(data(), folder())), expected);
        EXPECT_EQ(RollingBackup::backups(home().path("support/collections.json"), folder()).size(), 25);
        EXPECT_TRUE(QFileInfo::exists(folder() + "/notes.txt"));
    }
}

TEST_F(RollingBackupTest, NoPruningWithoutANewBackup) {
    writeFile(data(), "{}");
    for (int i = 0; i < 25; ++i) {
        // The file for i = 0 is stamped t0 itself, so its age is zero and no backup is due. With
        // 25 files over a keep count of 20, pruning that ran regardless would be noticed.
        writeFile(folder() + "/" + stampName("tags", t0.addSecs(-i)), "x");
    }
    EXPECT_FALSE(RollingBackup::backup(data(), folder(), 20, 600, t0));
    EXPECT_EQ(RollingBackup::backups(data(), folder()).size(), 25);
}

TEST_F(RollingBackupTest, BackupDateReadsTheStamp) {
    // The test creates none of these files, so the date has to come from the name. The rejected
    // stamps have a date of seven digits, a month 13 and letters among the seconds.
    const std::pair<const char*, std::optional<QDateTime>> cases[] = {
        {"/b/tags-20260105-143000.json", t0},
        {"/b/collections-20251231-235959.json", QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59))},
        {"/b/tags-old.json", std::nullopt},
        {"/b/tags-2026010-143000.json", std::nullopt},
        {"/b/tags-20261305-143000.json", std::nullopt},
        {"/b/tags-20260105-1430xx.json", std::nullopt},
        {"/b/x.json", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(RollingBackup::backupDate(QString::fromUtf8(path)), expected) << path;
    }
}

TEST_F(RollingBackupTest, UnwritableFolderEndsQuietly) {
    writeFile(data(), "{}");
    QDir().mkpath(home().root() + "/locked");
    // Without write permission the folder can be entered but "backups" cannot be created in it.
    // This works for an ordinary user; root is not held back by these bits.
    QFile::setPermissions(home().root() + "/locked", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(RollingBackup::backup(data(), home().root() + "/locked/backups", 20, 600, t0));
    EXPECT_FALSE(QFileInfo::exists(home().root() + "/locked/backups"));
}

TEST_F(RollingBackupTest, DirectoryLiesInTheSupportFolder) {
    EXPECT_EQ(RollingBackup::directory(), home().dataHome() + "/kestova/backups");
    // Asking for the path must not create the folder; that is left to the first backup.
    EXPECT_FALSE(QFileInfo::exists(RollingBackup::directory()));
}
