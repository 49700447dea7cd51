#include "platform/RegularFile.h"

#include "QtPrinters.h"
#include "SpecialFiles.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>

#include <cerrno>

using testsupport::IsolatedTest;

class RegularFileTest : public IsolatedTest {
protected:
    QString at(const QString& name) { return home().path(QStringLiteral("files/") + name); }
    QString write(const QString& name, qsizetype size) {
        const QString path = at(name);
        testsupport::writeFile(path, QByteArray(size, 'x'));
        return path;
    }
    // Adds bytes to the file's end through a handle of its own, as another
    // program writing it would.
    static void append(const QString& path, qsizetype count) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(QByteArray(count, 'y')), count);
    }
};

// A reader's limit is the most it is given: a file of exactly the limit is
// read whole, one byte more is refused, also when the file grows between the
// opening and the reading (the size seen at opening is old by then).
TEST_F(RegularFileTest, AFileIsReadUpToItsReadersLimitAndNoFurther) {
    constexpr std::int64_t limit = 100;
    const struct {
        const char* what;
        qsizetype atOpen;
        qsizetype grownBy;
        std::optional<qsizetype> read;
    } cases[] = {
        {"empty", 0, 0, 0},
        {"one byte below", limit - 1, 0, limit - 1},
        {"exactly the limit", limit, 0, limit},
        {"one byte past", limit + 1, 0, std::nullopt},
        {"far past", 4 * limit, 0, std::nullopt},
        {"grown within the limit", 10, 40, 50},
        {"grown to exactly the limit", 10, limit - 10, limit},
        {"grown one byte past", 10, limit - 9, std::nullopt},
        {"grown from the limit by one byte", limit, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = write(QString::fromUtf8(c.what), c.atOpen);
        RegularFile file = RegularFile::open(path);
        ASSERT_TRUE(file.isOpen()) << file.reason().toStdString();
        if (c.grownBy > 0)
            append(path, c.grownBy);
        const std::optional<QByteArray> bytes = file.readAll(limit);
        if (c.read) {
            ASSERT_TRUE(bytes.has_value()) << file.reason().toStdString();
            EXPECT_EQ(bytes->size(), *c.read);
            EXPECT_EQ(*bytes, testsupport::readFile(path));
            EXPECT_EQ(file.outcome(), RegularFile::Outcome::opened);
        } else {
            EXPECT_FALSE(bytes.has_value()) << bytes->size() << " bytes read";
            EXPECT_EQ(file.outcome(), RegularFile::Outcome::tooLarge);
            EXPECT_EQ(file.reason(), QStringLiteral("it is larger than Kestova reads"));
        }
    }
}

// A link at the last component is followed only when the caller allows it;
// links in the folders above are the caller's business and stay followed.
TEST_F(RegularFileTest, ALinkIsFollowedOnlyWhereTheCallerAllowsIt) {
    const QString target = write(QStringLiteral("target.ttf"), 10);
    testsupport::makeLink(at(QStringLiteral("link.ttf")), QFile::encodeName(target).constData());
    QDir().mkpath(at(QStringLiteral("real")));
    testsupport::writeFile(at(QStringLiteral("real/inner.ttf")), "inner");
    testsupport::makeLink(at(QStringLiteral("folder")), QFile::encodeName(at(QStringLiteral("real"))).constData());

    const RegularFile followed = RegularFile::open(at(QStringLiteral("link.ttf")), RegularFile::Links::follow);
    EXPECT_TRUE(followed.isOpen()) << followed.reason().toStdString();

    RegularFile::Outcome outcome = RegularFile::Outcome::opened;
    EXPECT_EQ(RegularFile::read(at(QStringLiteral("link.ttf")), 100, RegularFile::Links::refuse, &outcome),
              std::nullopt);
    EXPECT_EQ(outcome, RegularFile::Outcome::notRegular);
    const RegularFile refused = RegularFile::open(at(QStringLiteral("link.ttf")), RegularFile::Links::refuse);
    EXPECT_FALSE(refused.isOpen());
    EXPECT_EQ(refused.error(), ELOOP);
    EXPECT_EQ(refused.reason(), QStringLiteral("it is not a regular file"));

    EXPECT_EQ(RegularFile::read(at(QStringLiteral("folder/inner.ttf")), 100, RegularFile::Links::refuse),
              std::optional<QByteArray>("inner"));
}

// Whatever stands at the path, opening returns at once: a FIFO without a
// writer, a socket, a device or a folder is no regular file; a missing file
// cannot be opened.
TEST_F(RegularFileTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    QDir().mkpath(at(QStringLiteral("folder")));
    testsupport::makeFifo(at(QStringLiteral("fifo.ttf")));
    const testsupport::SocketFile socket(at(QStringLiteral("socket.ttf")));
    testsupport::makeLink(at(QStringLiteral("zero.ttf")), "/dev/zero");
    const struct {
        QString path;
        RegularFile::Outcome outcome;
        QString reason;
    } cases[] = {
        {at(QStringLiteral("fifo.ttf")), RegularFile::Outcome::notRegular, QStringLiteral("it is not a regular file")},
        {at(QStringLiteral("socket.ttf")), RegularFile::Outcome::notRegular,
         QStringLiteral("it is not a regular file")},
        {at(QStringLiteral("zero.ttf")), RegularFile::Outcome::notRegular, QStringLiteral("it is not a regular file")},
        {at(QStringLiteral("folder")), RegularFile::Outcome::notRegular, QStringLiteral("it is not a regular file")},
        {at(QStringLiteral("missing.ttf")), RegularFile::Outcome::cannotOpen,
         QStringLiteral("it is no longer there")},
    };
    const testsupport::HangGuard guard("opening files that are no regular file");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        RegularFile file = RegularFile::open(c.path);
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(file.outcome(), c.outcome);
        EXPECT_EQ(file.reason(), c.reason);
        EXPECT_EQ(file.readAll(1 << 20), std::nullopt);
    }
}
