/*
 * Exercises a JSON-backed settings store through the file it leaves behind. Most tests write
 * through one UserDefaults object, or plant a file by hand, then look at the result through a
 * second object, the raw bytes or Qt's own JSON parser. The later ones put something damaged,
 * special, unsavable or unfamiliar at the path and check that a save neither loses what was there
 * nor leaves stray files beside it.
 */
#include "platform/UserDefaults.h"

#include "SpecialFiles.h"
#include "TestHome.h"
#include "FullDisk.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <vector>

using testsupport::IsolatedTest;

// Objects opened on file() within one test share one path, which is what lets a second object
// stand for the next start of the program.
class UserDefaultsTest : public IsolatedTest {
protected:
    QString file() { return home().path(QStringLiteral("settings/test.json")); }
};

TEST_F(UserDefaultsTest, ValuesKeepTheirTypesAcrossAReopen) {
    {
        // The inner scope destroys this object before the next is opened, so the values read below
        // were handed over by the first one's complete life, its destructor included.
        UserDefaults defaults(file());
        defaults.setValue(QStringLiteral("flag"), false);
        defaults.setValue(QStringLiteral("size"), 48.5);
        defaults.setValue(QStringLiteral("count"), 3);
        // Text that spells a Boolean, to catch a store that guesses types from the spelling: it
        // must come back as text and give no Boolean.
        defaults.setValue(QStringLiteral("name"), QStringLiteral("true"));
        defaults.setValue(QStringLiteral("list"), QStringList{QStringLiteral("/a"), QStringLiteral("/b")});
        defaults.setValue(QStringLiteral("theme.seed"), QStringLiteral("#ff0000"));
    }
    UserDefaults reopened(file());
    EXPECT_EQ(reopened.boolValue(QStringLiteral("flag")), std::optional<bool>(false));
    EXPECT_EQ(reopened.doubleValue(QStringLiteral("size")), std::optional<double>(48.5));
    EXPECT_EQ(reopened.doubleValue(QStringLiteral("count")), std::optional<double>(3));
    EXPECT_EQ(reopened.stringValue(QStringLiteral("name")), std::optional<QString>(QStringLiteral("true")));
    EXPECT_FALSE(reopened.boolValue(QStringLiteral("name")).has_value()) << "text is not a Boolean";
    EXPECT_EQ(reopened.stringListValue(QStringLiteral("list")),
              std::optional<QStringList>(QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
    EXPECT_EQ(reopened.stringValue(QStringLiteral("theme.seed")), std::optional<QString>(QStringLiteral("#ff0000")));
}

TEST_F(UserDefaultsTest, TheFileIsPlainJson) {
    {
        UserDefaults defaults(file());
        defaults.setValue(QStringLiteral("welcomeSeen"), true);
    }
    // Read with Qt's parser rather than UserDefaults, so a flag stored as 1 or as the text "true"
    // would fail here even if boolValue accepted it.
    const QJsonDocument document = QJsonDocument::fromJson(testsupport::readFile(file()));
    ASSERT_TRUE(document.isObject());
    EXPECT_TRUE(document.object().value(QStringLiteral("welcomeSeen")).isBool());
}

TEST_F(UserDefaultsTest, AMistypedListIsNoList) {
    // One entry that is not text voids the whole list, and a lone text is not promoted to a list
    // of one. An empty list is still a value, distinct from no list.
    testsupport::writeFile(file(), R"({"mixed": ["/a", 3], "single": "/a", "empty": []})");
    UserDefaults defaults(file());
    EXPECT_FALSE(defaults.stringListValue(QStringLiteral("mixed")).has_value());
    EXPECT_FALSE(defaults.stringListValue(QStringLiteral("single")).has_value());
    EXPECT_EQ(defaults.stringListValue(QStringLiteral("empty")), std::optional<QStringList>(QStringList{}));
    EXPECT_FALSE(defaults.value(QStringLiteral("absent")).isValid());
}

TEST_F(UserDefaultsTest, RemoveForgetsTheKey) {
    UserDefaults defaults(file());
    defaults.setValue(QStringLiteral("k"), 1);
    defaults.remove(QStringLiteral("k"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("k")));
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    UserDefaults defaults(file());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread writes keys of its own, 4 times 25 making 100, so none may overwrite
        // another's. A write based on a stale copy of the settings would show up below as a
        // missing key.
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < 25; ++i) {
                defaults.setValue(QStringLiteral("t%1-%2").arg(t).arg(i), i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    UserDefaults reopened(file());
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 25; ++i) {
            EXPECT_EQ(reopened.doubleValue(QStringLiteral("t%1-%2").arg(t).arg(i)), std::optional<double>(i));
        }
    }
}

TEST_F(UserDefaultsTest, AnUnreadableFileIsKeptAsideAndNotOverwritten) {
    // A typo at open, and a file another tool truncates while we run: in both
    // cases the bytes survive the next write, beside the new file.
    const QByteArray typo = R"({"libraryRoot": "/home/me/Fonts", "watched": ["/a"],})";
    const QByteArray truncated = R"({"libraryRoot": "/home/me/Fo)";
    for (const bool atOpen : {true, false}) {
        SCOPED_TRACE(atOpen ? "at open" : "while open");
        // Clears the file and the copy set aside in the previous pass, so that what is found below
        // belongs to this one.
        QDir(home().path(QStringLiteral("settings"))).removeRecursively();
        if (atOpen) {
            testsupport::writeFile(file(), typo);
        }
        UserDefaults defaults(file());
        if (!atOpen) {
            // This save leaves a good file that the object knows; the next line damages it behind
            // the object's back. The setValue after that must notice the change instead of writing
            // over the truncated bytes.
            defaults.setValue(QStringLiteral("first"), 1);
            testsupport::writeFile(file(), truncated);
        }
        defaults.setValue(QStringLiteral("welcomeSeen"), true);

        const std::optional<QString> aside = defaults.setAsideCopy();
        ASSERT_TRUE(aside.has_value());
        EXPECT_EQ(QFileInfo(*aside).absolutePath(), QFileInfo(file()).absolutePath());
        EXPECT_TRUE(aside->endsWith(QStringLiteral(".json"))) << aside->toStdString();
        EXPECT_EQ(testsupport::readFile(*aside), atOpen ? typo : truncated);
        EXPECT_EQ(defaults.boolValue(QStringLiteral("welcomeSeen")), std::optional<bool>(true));
        EXPECT_TRUE(QJsonDocument::fromJson(testsupport::readFile(file())).isObject());
    }
}

// A FIFO or a link to an endless device at the settings file's name would
// hold the program at its start for good: it is set aside like a bad file,
// and the settings start afresh beside it.
TEST_F(UserDefaultsTest, AFileThatIsNoRegularFileIsSetAside) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "fifo" : "link to /dev/zero");
        QDir(home().path(QStringLiteral("settings"))).removeRecursively();
        // The folder was just removed, and neither a FIFO nor a link can be made without its
        // parent.
        QDir().mkpath(QFileInfo(file()).absolutePath());
        if (fifo)
            testsupport::makeFifo(file());
        else
            testsupport::makeLink(file(), "/dev/zero");
        // Made before the UserDefaults object so that its constructor, where a blocking open would
        // happen, is already under guard.
        const testsupport::HangGuard guard("opening settings that are no regular file");
        UserDefaults defaults(file());
        defaults.setValue(QStringLiteral("welcomeSeen"), true);
        const std::optional<QString> aside = defaults.setAsideCopy();
        ASSERT_TRUE(aside.has_value());
        // For /dev/zero the link itself must have been moved, not its content copied, which would
        // have no end.
        EXPECT_EQ(QFileInfo(*aside).isSymLink(), !fifo);
        EXPECT_EQ(defaults.boolValue(QStringLiteral("welcomeSeen")), std::optional<bool>(true));
    }
}

// On a full disk (writes past nothing fail, as they do there), or one with
// room for the settings' lock but not for the settings, they cannot be
// saved: the save says so, and the file keeps what it held, so the next start
// still finds the library folder and every other choice made before.
TEST_F(UserDefaultsTest, SettingsSavedOnAFullDiskKeepTheFileAsItWas) {
    const QString notes(3000, QLatin1Char('n'));
    // With 0 not even the first byte fits; with 1024 a small file does, but the settings, holding
    // 3000 characters of notes, do not. The size check below makes sure of that.
    for (const rlim_t room : {rlim_t(0), rlim_t(1024)}) {
        SCOPED_TRACE(room);
        QFile::remove(file());
        {
            UserDefaults defaults(file());
            defaults.setValue(QStringLiteral("libraryRoot"), QStringLiteral("/home/me/Fonts"));
            defaults.setValue(QStringLiteral("notes"), notes);
        }
        const QByteArray before = testsupport::readFile(file());
        ASSERT_GT(before.size(), qsizetype(room));
        bool saved = true;
        {
            // Declared before defaults, so it is destroyed after it: a save attempted by the
            // destructor still meets the full disk. The closing brace then lifts the limit before
            // the file is checked and reopened.
            const testsupport::FullDisk full(room);
            UserDefaults defaults(file());
            defaults.setValue(QStringLiteral("welcomeSeen"), true);
            saved = defaults.sync();
        }
        EXPECT_FALSE(saved) << "the failure is not seen";
        EXPECT_EQ(testsupport::readFile(file()), before);
        // Hidden files are counted too, since a temporary file may have a name starting with a
        // dot. The one entry is the settings file.
        EXPECT_EQ(QDir(home().path(QStringLiteral("settings"))).entryList(QDir::Files | QDir::Hidden).size(), 1)
            << "nothing half written is left beside it";
        UserDefaults reopened(file());
        EXPECT_EQ(reopened.stringValue(QStringLiteral("libraryRoot")), std::optional<QString>(QStringLiteral("/home/me/Fonts")));
        EXPECT_EQ(reopened.stringValue(QStringLiteral("notes")), std::optional<QString>(notes));
    }
}

TEST_F(UserDefaultsTest, AGoodOrEmptyFileIsNeverSetAside) {
    // Empty and blank files are not valid JSON, yet hold nothing worth keeping, so they count as
    // no settings rather than as damage.
    for (const QByteArray& bytes : {QByteArray(R"({"a": 1})"), QByteArray(""), QByteArray("  \n")}) {
        testsupport::writeFile(file(), bytes);
        UserDefaults defaults(file());
        defaults.setValue(QStringLiteral("b"), 2);
        EXPECT_FALSE(defaults.setAsideCopy().has_value()) << bytes.toStdString();
        EXPECT_EQ(QDir(home().path(QStringLiteral("settings"))).entryList(QDir::Files).size(), 1);
    }
}

// A settings file written by a newer version holds keys and values this one
// does not know: a save keeps every one of them as it was, so going back
// and forth between versions loses no choice the newer one made.
TEST_F(UserDefaultsTest, KeysOfANewerVersionAreKeptAsTheyWereOnASave) {
    // The values are picked to break a careless save. 9007199254740993 is 2^53 + 1, which a double
    // would round to ...992; null and {} are easily dropped as empty; a slash or backslash in a
    // key could be taken for a separator. In the raw string, the doubled backslash is JSON's
    // escape for a single one.
    const QByteArray newer = R"({
        "welcomeSeen": false,
        "future.panel": {"width": 320.5, "open": true, "tabs": ["a", {"b": null}], "nested": {"deep": [1, 2.5, -3]}},
        "future.count": 9007199254740993,
        "future.none": null,
        "future.empty": {},
        "future/slash": "s",
        "future\\back": "b",
        "Upper.Case": 1,
        "ünïcode ключ": "välue"
    })";
    testsupport::writeFile(file(), newer);
    {
        UserDefaults defaults(file());
        defaults.setValue(QStringLiteral("welcomeSeen"), true);
    }
    // Expected is the original with just the one changed key. Objects are compared rather than
    // bytes, so key order and spacing may differ after a save.
    QJsonObject expected = QJsonDocument::fromJson(newer).object();
    expected.insert(QStringLiteral("welcomeSeen"), true);
    const QJsonDocument saved = QJsonDocument::fromJson(testsupport::readFile(file()));
    ASSERT_TRUE(saved.isObject());
    EXPECT_EQ(saved.object(), expected) << testsupport::readFile(file()).toStdString();
}
