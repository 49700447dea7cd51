#include "settings/LaunchAtLogin.h"

#include "platform/Failure.h"

#include "TestHome.h"
#include "FullDisk.h"
#include "SpecialFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

class LaunchAtLoginTest : public testsupport::IsolatedTest {};

// desktop-file-validate's verdict on a file: empty when it passes.
QString validate(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("desktop-file-validate"), {path});
    if (!process.waitForFinished(30000)) {
        return QStringLiteral("desktop-file-validate did not run");
    }
    const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return process.exitCode() == 0 && !output.contains(QStringLiteral("error")) ? QString() : output;
}

} // namespace

TEST_F(LaunchAtLoginTest, OnWritesAValidEntryAndOffRemovesIt) {
    const QString path = LaunchAtLogin::entryPath();
    EXPECT_EQ(path, home().configHome() + QStringLiteral("/autostart/com.quorvantile.kestova.desktop"));
    EXPECT_EQ(LaunchAtLogin::state(), LaunchAtLogin::State::off);
    EXPECT_FALSE(LaunchAtLogin::isOn());

    LaunchAtLogin::set(true);
    EXPECT_EQ(LaunchAtLogin::state(), LaunchAtLogin::State::on);
    EXPECT_TRUE(LaunchAtLogin::isOn());
    EXPECT_EQ(validate(path), QString());
    const QString text = QString::fromUtf8(readFile(path));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"") + LaunchAtLogin::executable() + QStringLiteral("\"\n")))
        << text.toStdString();
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary file is left";

    // Already on: the entry is left as it is.
    writeFile(path, readFile(path) + "Comment=kept\n");
    LaunchAtLogin::set(true);
    EXPECT_TRUE(readFile(path).contains("Comment=kept"));

    LaunchAtLogin::set(false);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(LaunchAtLogin::state(), LaunchAtLogin::State::off);
    LaunchAtLogin::set(false);
    EXPECT_EQ(LaunchAtLogin::state(), LaunchAtLogin::State::off);
}

TEST_F(LaunchAtLoginTest, TheStateIsReadBackFromTheEntry) {
    struct Case {
        const char* name;
        QByteArray text;
        LaunchAtLogin::State state;
    };
    const Case cases[] = {
        {"plain", "[Desktop Entry]\nType=Application\nName=Kestova\nExec=kestova\n", LaunchAtLogin::State::on},
        {"hidden", "[Desktop Entry]\nType=Application\nExec=kestova\nHidden=true\n", LaunchAtLogin::State::off},
        {"disabled", "[Desktop Entry]\nExec=kestova\nX-GNOME-Autostart-enabled=false\n", LaunchAtLogin::State::off},
        {"hidden in another group", "[Desktop Entry]\nExec=kestova\n[Desktop Action x]\nHidden=true\n",
         LaunchAtLogin::State::on},
        {"not a desktop entry", "Exec=kestova\n", LaunchAtLogin::State::off},
        {"empty", "", LaunchAtLogin::State::off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(LaunchAtLogin::entryPath(), c.text);
        EXPECT_EQ(LaunchAtLogin::state(), c.state);
    }
    // A hidden entry counts as off, and switching on replaces it.
    writeFile(LaunchAtLogin::entryPath(), "[Desktop Entry]\nExec=kestova\nHidden=true\n");
    LaunchAtLogin::set(true);
    EXPECT_EQ(LaunchAtLogin::state(), LaunchAtLogin::State::on);
    EXPECT_FALSE(readFile(LaunchAtLogin::entryPath()).contains("Hidden"));
}

// The autostart folder is the user's: whatever sits under the entry's name
// is read without waiting on it, and only a plain entry or a link (never
// what it points to, nor a folder or a special file) is ever taken away.
TEST_F(LaunchAtLoginTest, WhateverSitsUnderTheEntrysNameIsNeverWaitedOnNorFollowedAway) {
    const QString path = LaunchAtLogin::entryPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    const testsupport::HangGuard guard("reading the autostart entry");
    const QString elsewhere = home().path("dotfiles/kestova.desktop");
    writeFile(elsewhere, "[Desktop Entry]\nType=Application\nExec=kestova\n");

    // A FIFO without a writer and a link to a device read as off; turning on
    // says why it cannot put an entry there, and turning off leaves them.
    for (const char* what : {"fifo", "device"}) {
        SCOPED_TRACE(what);
        if (QByteArray(what) == "fifo") {
            testsupport::makeFifo(path);
        } else {
            testsupport::makeLink(path, "/dev/zero");
        }
        EXPECT_EQ(LaunchAtLogin::state(), LaunchAtLogin::State::off);
        EXPECT_THROW(LaunchAtLogin::set(true), Failure);
        LaunchAtLogin::set(false);
        const QFileInfo left(path);
        EXPECT_TRUE(QByteArray(what) == "fifo" ? !left.isFile() && left.exists() : left.isSymLink());
        ::unlink(QFile::encodeName(path).constData());
    }

    // A link to an entry kept elsewhere counts; turning off takes the link
    // and leaves the entry it names.
    testsupport::makeLink(path, QFile::encodeName(elsewhere).constData());
    EXPECT_EQ(LaunchAtLogin::state(), LaunchAtLogin::State::on);
    LaunchAtLogin::set(false);
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(readFile(elsewhere), QByteArray("[Desktop Entry]\nType=Application\nExec=kestova\n"));

    // An entry is read up to 1 MB and not a byte more.
    for (const qint64 size : {qint64(1) << 20, (qint64(1) << 20) + 1}) {
        QByteArray text("[Desktop Entry]\nType=Application\nExec=kestova\nComment=");
        text += QByteArray(size - text.size() - 1, 'x') + '\n';
        writeFile(path, text);
        EXPECT_EQ(LaunchAtLogin::state(), size == qint64(1) << 20 ? LaunchAtLogin::State::on : LaunchAtLogin::State::off)
            << size;
    }
    QFile::remove(path);

    // A folder under the entry's name is off, and turning on says why and
    // leaves the folder and what it holds.
    writeFile(path + QStringLiteral("/inside.txt"), "the user's");
    EXPECT_EQ(LaunchAtLogin::state(), LaunchAtLogin::State::off);
    EXPECT_THROW(LaunchAtLogin::set(true), Failure);
    LaunchAtLogin::set(false);
    EXPECT_EQ(readFile(path + QStringLiteral("/inside.txt")), QByteArray("the user's"));
}

TEST_F(LaunchAtLoginTest, AFolderThatCannotBeWrittenGivesTheFailureText) {
    const QString folder = QFileInfo(LaunchAtLogin::entryPath()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    try {
        LaunchAtLogin::set(true);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        const QString text = LaunchAtLogin::failureText(failure.description());
        EXPECT_TRUE(text.startsWith(QStringLiteral("The system would not change the login item: The autostart "
                                                   "entry could not be saved in ")))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(QLatin1Char('.')));
    }
    EXPECT_EQ(LaunchAtLogin::state(), LaunchAtLogin::State::off);

    // An entry that cannot be removed stays on.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    LaunchAtLogin::set(true);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_THROW(LaunchAtLogin::set(false), Failure);
    EXPECT_EQ(LaunchAtLogin::state(), LaunchAtLogin::State::on);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// On a full disk (writes past nothing fail, as they do there) turning it on
// fails and says so, and no empty entry is left in the autostart folder.
TEST_F(LaunchAtLoginTest, TurningOnWithAFullDiskFailsAndLeavesNoEntry) {
    bool failed = false;
    {
        const testsupport::FullDisk full;
        try {
            LaunchAtLogin::set(true);
        } catch (const Failure&) {
            failed = true;
        }
    }
    EXPECT_TRUE(failed) << "turning on was reported as done";
    EXPECT_FALSE(QFileInfo::exists(LaunchAtLogin::entryPath()));
    EXPECT_TRUE(QDir(QFileInfo(LaunchAtLogin::entryPath()).absolutePath()).isEmpty(QDir::AllEntries | QDir::Hidden |
                                                                               QDir::NoDotAndDotDot));
    EXPECT_EQ(LaunchAtLogin::state(), LaunchAtLogin::State::off);
}

TEST_F(LaunchAtLoginTest, ExecutablePathsAreQuotedSoNothingBecomesAnArgument) {
    struct Case {
        QString path;
        QString exec;
    };
    const Case cases[] = {
        {QStringLiteral("/usr/bin/kestova"), QStringLiteral("\"/usr/bin/kestova\"")},
        {QStringLiteral("/opt/My Apps/kestova"), QStringLiteral("\"/opt/My Apps/kestova\"")},
        {QStringLiteral("/opt/a\"b/k"), QStringLiteral("\"/opt/a\\\\\"b/k\"")},
        {QStringLiteral("/opt/$HOME/`id`/k"), QStringLiteral("\"/opt/\\\\$HOME/\\\\`id\\\\`/k\"")},
        {QStringLiteral("/opt/back\\slash/k"), QStringLiteral("\"/opt/back\\\\\\\\slash/k\"")},
        {QStringLiteral("/opt/100%u/k"), QStringLiteral("\"/opt/100%%u/k\"")},
        // A line break would start a key of its own, such as Hidden.
        {QStringLiteral("/opt/a\nHidden=true/k"), QStringLiteral("\"/opt/a\\nHidden=true/k\"")},
        {QStringLiteral("/opt/a\rb\tc/k"), QStringLiteral("\"/opt/a\\rb\\tc/k\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(LaunchAtLogin::quoteExecArgument(c.path), c.exec);
        const QString file = home().path(QStringLiteral("entries/kestova.desktop"));
        writeFile(file, LaunchAtLogin::entryText(c.path));
        EXPECT_EQ(validate(file), QString());
    }
}
