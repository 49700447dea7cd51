#include "platform/AtomicFile.h"

#include "FullDisk.h"
#include "QtPrinters.h"
#include "SpecialFiles.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

using testsupport::IsolatedTest;
using Mode = AtomicFile::Mode;

namespace {

const QString fileTooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));

} // namespace

class AtomicFileTest : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        folder_ = home().path(QStringLiteral("out"));
        QDir().mkpath(folder_);
    }
    QString at(const QString& name) const { return folder_ + QLatin1Char('/') + name; }
    // Everything in the folder, hidden entries too.
    QStringList entries() const {
        return QDir(folder_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                       QDir::Name);
    }
    static mode_t permissions(const QString& path) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        return info.st_mode & 07777;
    }

    QString folder_;
};

// Saved bytes replace the file whole; the file keeps the permissions it was
// given, a new one gets the usual ones, and nothing else is left behind.
TEST_F(AtomicFileTest, ASaveReplacesTheFileWholeAndKeepsItsPermissions) {
    const QString path = at(QStringLiteral("data.json"));
    EXPECT_EQ(AtomicFile::save(path, "first"), std::nullopt);
    EXPECT_EQ(testsupport::readFile(path), QByteArray("first"));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(permissions(path), 0666 & ~mask);

    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    const QByteArray large(3 << 20, 'x');
    EXPECT_EQ(AtomicFile::save(path, large), std::nullopt);
    EXPECT_EQ(testsupport::readFile(path), large);
    EXPECT_EQ(permissions(path), 0640u);
    EXPECT_EQ(AtomicFile::save(path, QByteArray()), std::nullopt);
    EXPECT_EQ(testsupport::readFile(path), QByteArray());
    EXPECT_EQ(entries(), QStringList{QStringLiteral("data.json")});
}

// Written piece by piece, the file shows nowhere until it is committed, and
// a writer dropped before that leaves the file as it was.
TEST_F(AtomicFileTest, PiecesShowOnlyOnceCommitted) {
    const QString path = at(QStringLiteral("font.ttf"));
    testsupport::writeFile(path, "old");
    {
        AtomicFile file(path);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write("new "));
        ASSERT_TRUE(file.write("bytes"));
        EXPECT_EQ(entries(), QStringList{QStringLiteral("font.ttf")});
        EXPECT_EQ(testsupport::readFile(path), QByteArray("old"));
    }
    EXPECT_EQ(testsupport::readFile(path), QByteArray("old"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("font.ttf")});

    AtomicFile file(path);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("new "));
    ASSERT_TRUE(file.write("bytes"));
    ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
    EXPECT_EQ(testsupport::readFile(path), QByteArray("new bytes"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("font.ttf")});
}

// A batch whose disk sync waits for its end shows each file only whole,
// fails on a full disk as a synced file does, and is synced in one call.
TEST_F(AtomicFileTest, ABatchSyncedAtItsEndShowsOnlyWholeFiles) {
    for (const QString& name : {QStringLiteral("a.ttf"), QStringLiteral("b.ttf")}) {
        AtomicFile file(at(name), Mode::create, AtomicFile::Sync::later);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write("glyphs"));
        EXPECT_FALSE(QFileInfo::exists(at(name)));
        ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
        EXPECT_EQ(testsupport::readFile(at(name)), QByteArray("glyphs"));
    }
    {
        const testsupport::FullDisk full;
        AtomicFile file(at(QStringLiteral("c.ttf")), Mode::create, AtomicFile::Sync::later);
        ASSERT_TRUE(file.open());
        EXPECT_FALSE(file.write("glyphs"));
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.errorString(), fileTooLarge);
    }
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("a.ttf"), QStringLiteral("b.ttf")}));
    EXPECT_EQ(AtomicFile::syncFileSystem(folder_), std::nullopt);
    EXPECT_EQ(AtomicFile::syncFileSystem(at(QStringLiteral("missing"))),
              QString::fromLocal8Bit(std::strerror(ENOENT)));
}

// On a full disk (writes past nothing fail, as they do there) every form
// of writing fails with the system's reason, whatever the size: the file
// keeps its bytes and nothing half written is left beside it.
TEST_F(AtomicFileTest, AFullDiskFailsTheWriteAndKeepsTheFile) {
    const QString path = at(QStringLiteral("tags.json"));
    for (const qsizetype size : {qsizetype(1), qsizetype(100), qsizetype(5 << 20)}) {
        SCOPED_TRACE(size);
        testsupport::writeFile(path, "before");
        const QByteArray bytes(size, 'n');
        std::optional<QString> saved;
        bool pieceWritten = true;
        bool committed = true;
        QString streamError;
        {
            const testsupport::FullDisk full;
            saved = AtomicFile::save(path, bytes);
            AtomicFile file(path);
            ASSERT_TRUE(file.open()) << "preparing takes no room";
            pieceWritten = file.write(bytes);
            // Later pieces and the commit do not hide the failure.
            file.write(QByteArray());
            committed = file.commit();
            streamError = file.errorString();
        }
        EXPECT_EQ(saved, fileTooLarge);
        EXPECT_FALSE(pieceWritten);
        EXPECT_FALSE(committed);
        EXPECT_EQ(streamError, fileTooLarge);
        EXPECT_EQ(testsupport::readFile(path), QByteArray("before"));
        EXPECT_EQ(entries(), QStringList{QStringLiteral("tags.json")});
    }
    // A new file is not made at all.
    {
        const testsupport::FullDisk full;
        EXPECT_EQ(AtomicFile::save(at(QStringLiteral("new.json")), "x"), fileTooLarge);
    }
    EXPECT_EQ(entries(), QStringList{QStringLiteral("tags.json")});
}

// A folder that may not be written, or a file made read-only, is left as it
// is, with the system's reason.
TEST_F(AtomicFileTest, ALockedFolderOrFileIsLeftAlone) {
    const QString path = at(QStringLiteral("kept.txt"));
    testsupport::writeFile(path, "kept");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    EXPECT_EQ(AtomicFile::save(path, "changed"), QString::fromLocal8Bit(std::strerror(EACCES)));
    EXPECT_EQ(testsupport::readFile(path), QByteArray("kept"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);

    ASSERT_EQ(::chmod(QFile::encodeName(folder_).constData(), 0555), 0);
    for (const Mode mode : {Mode::replace, Mode::replaceLink, Mode::create}) {
        const QString target = mode == Mode::create ? at(QStringLiteral("new.txt")) : path;
        EXPECT_EQ(AtomicFile::save(target, "changed", mode), QString::fromLocal8Bit(std::strerror(EACCES)));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(folder_).constData(), 0755), 0);
    EXPECT_EQ(testsupport::readFile(path), QByteArray("kept"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("kept.txt")});
}

// A link at the path: followed (through every link on the way, to a file
// that may not exist yet), replaced itself, or refused, as the writer asks.
TEST_F(AtomicFileTest, ALinkIsFollowedReplacedOrRefusedAsAsked) {
    const QString real = home().path(QStringLiteral("elsewhere/real.conf"));
    const QString link = at(QStringLiteral("link.conf"));
    const auto reset = [&] {
        testsupport::writeFile(real, "real");
        testsupport::makeLink(at(QStringLiteral("step.conf")), QFile::encodeName(real).constData());
        testsupport::makeLink(link, "step.conf");
    };

    reset();
    EXPECT_EQ(AtomicFile::save(link, "through", Mode::replace), std::nullopt);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(testsupport::readFile(real), QByteArray("through"));

    reset();
    EXPECT_EQ(AtomicFile::save(link, "instead", Mode::replaceLink), std::nullopt);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(testsupport::readFile(link), QByteArray("instead"));
    EXPECT_EQ(testsupport::readFile(real), QByteArray("real"));

    reset();
    EXPECT_EQ(AtomicFile::save(link, "never", Mode::create), QString::fromLocal8Bit(std::strerror(EEXIST)));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(testsupport::readFile(real), QByteArray("real"));

    // A dangling link names the file to be made.
    ASSERT_TRUE(QFile::remove(real));
    EXPECT_EQ(AtomicFile::save(link, "made", Mode::replace), std::nullopt);
    EXPECT_EQ(testsupport::readFile(real), QByteArray("made"));

    // Links in a loop end in a clear failure.
    testsupport::makeLink(at(QStringLiteral("a")), "b");
    testsupport::makeLink(at(QStringLiteral("b")), "a");
    EXPECT_EQ(AtomicFile::save(at(QStringLiteral("a")), "x"), QString::fromLocal8Bit(std::strerror(ELOOP)));
}

// A folder, a FIFO, a socket or a device at the path (itself or behind a
// link) is refused at once: nothing waits on it, nothing replaces it.
TEST_F(AtomicFileTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    const testsupport::HangGuard guard("writing over a special file");
    QDir().mkpath(at(QStringLiteral("folder")));
    testsupport::writeFile(at(QStringLiteral("folder/inside")), "inside");
    testsupport::makeFifo(at(QStringLiteral("fifo")));
    const testsupport::SocketFile socket(at(QStringLiteral("socket")));
    testsupport::makeLink(at(QStringLiteral("device")), "/dev/null");
    const QStringList before = entries();
    const QString notRegular = QStringLiteral("Not a regular file");
    const struct {
        const char* name;
        Mode mode;
        QString error;
    } cases[] = {
        {"folder", Mode::replace, QString::fromLocal8Bit(std::strerror(EISDIR))},
        {"folder", Mode::replaceLink, QString::fromLocal8Bit(std::strerror(EISDIR))},
        {"folder", Mode::create, QString::fromLocal8Bit(std::strerror(EEXIST))},
        {"fifo", Mode::replace, notRegular},
        {"fifo", Mode::replaceLink, notRegular},
        {"socket", Mode::replace, notRegular},
        {"device", Mode::replace, notRegular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AtomicFile::save(at(QString::fromLatin1(c.name)), "bytes", c.mode), c.error);
        AtomicFile file(at(QString::fromLatin1(c.name)), c.mode);
        EXPECT_FALSE(file.open());
        EXPECT_FALSE(file.write("bytes"));
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.errorString(), c.error);
    }
    EXPECT_EQ(entries(), before);
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("folder"))).isDir());
    EXPECT_EQ(testsupport::readFile(at(QStringLiteral("folder/inside"))), QByteArray("inside"));
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(at(QStringLiteral("fifo"))).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// A new file never replaces one: a name taken while the bytes were being
// written keeps what its writer put there.
TEST_F(AtomicFileTest, ANewFileNeverReplacesOneMadeMeanwhile) {
    const QString path = at(QStringLiteral("Font.otf"));
    AtomicFile file(path, Mode::create);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("copy"));
    testsupport::writeFile(path, "theirs");
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.errorString(), QString::fromLocal8Bit(std::strerror(EEXIST)));
    EXPECT_EQ(testsupport::readFile(path), QByteArray("theirs"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Font.otf")});

    const QString free = at(QStringLiteral("Font 2.otf"));
    EXPECT_EQ(AtomicFile::save(free, "copy", Mode::create), std::nullopt);
    EXPECT_EQ(testsupport::readFile(free), QByteArray("copy"));
}

// Without /proc (a file system without unnamed files takes the same path)
// the bytes go to a hidden named file that takes the target's name at the
// end, with the same guarantees. Needs a mount namespace of its own, which
// only root can make.
TEST_F(AtomicFileTest, WithoutUnnamedFilesAHiddenNamedOneServes) {
    if (::unshare(CLONE_NEWNS) != 0) {
        GTEST_SKIP() << "no mount namespace: " << std::strerror(errno);
    }
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::mount("none", "/proc", "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    struct Unmount {
        ~Unmount() { ::umount2("/proc", MNT_DETACH); }
    } unmount;
    ASSERT_FALSE(QFileInfo::exists(QStringLiteral("/proc/self/fd")));

    const QString path = at(QStringLiteral("file.css"));
    testsupport::writeFile(path, "before");
    {
        AtomicFile file(path);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write("after"));
        const QStringList during = entries();
        ASSERT_EQ(during.size(), 2);
        EXPECT_TRUE(during[0].startsWith(QStringLiteral(".file.css."))) << during[0].toStdString();
        ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
    }
    EXPECT_EQ(testsupport::readFile(path), QByteArray("after"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("file.css")});

    {
        const testsupport::FullDisk full;
        EXPECT_EQ(AtomicFile::save(path, "full"), fileTooLarge);
        EXPECT_EQ(AtomicFile::save(at(QStringLiteral("new.css")), "full", Mode::create), fileTooLarge);
    }
    EXPECT_EQ(AtomicFile::save(path, "again", Mode::create), QString::fromLocal8Bit(std::strerror(EEXIST)));
    EXPECT_EQ(AtomicFile::save(at(QStringLiteral("new.css")), "made", Mode::create), std::nullopt);
    EXPECT_EQ(testsupport::readFile(path), QByteArray("after"));
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("file.css"), QStringLiteral("new.css")}));
}
