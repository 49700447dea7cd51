/*
 * Checks file hashing against SHA-256 values stored beside the fixtures, and checks the hex writer
 * and the extension set on their own. A file that cannot be read hashes to an empty string, which
 * keeps failure apart from any real digest.
 */
#include "fonts/FontReader.h"

#include "QtPrinters.h"
#include "TestHome.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using testsupport::fixture;

namespace {

class FontHash : public testsupport::IsolatedTest {};

} // namespace

TEST_F(FontHash, EveryFixtureHashesToItsSha256) {
    const QJsonObject fixtures =
        QJsonDocument::fromJson(testsupport::readFile(fixture("fixtures.json"))).object();
    // A missing or malformed fixtures.json parses to an empty object, and the loop below would
    // then pass without checking anything.
    ASSERT_FALSE(fixtures.isEmpty());
    for (auto it = fixtures.begin(); it != fixtures.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(FontReader::fileHash(fixture(it.key())),
                  it.value().toObject().value(QStringLiteral("sha256")).toString());
    }
}

TEST_F(FontHash, UnreadableThingsHashToNothing) {
    EXPECT_EQ(FontReader::fileHash(home().path("missing.ttf")), "");
    EXPECT_EQ(FontReader::fileHash(home().root()), "");
    const QString locked = home().path("locked.ttf");
    testsupport::writeFile(locked, "abc");
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    EXPECT_EQ(FontReader::fileHash(locked), "");
    // An empty file can still be read, so it gives the SHA-256 of zero bytes and not the empty
    // string of a failure.
    testsupport::writeFile(home().path("empty.ttf"), {});
    EXPECT_EQ(FontReader::fileHash(home().path("empty.ttf")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(FontReaderNames, HexDigestWritesTwoLowercaseDigitsPerByte) {
    std::array<std::uint8_t, 32> digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // The highest value is 31 * 8 + 7 = 255, which still fits a byte. For i = 1 it is 15,
        // written 0f, so a dropped leading zero would show.
        digest[i] = static_cast<std::uint8_t>(i * 8 + 7);
    }
    digest[0] = 0x00;
    digest[31] = 0xff;
    EXPECT_EQ(FontReader::hexDigest(digest),
              "000f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff");
}

TEST(FontReaderNames, FontExtensionsAreTheSevenLowercaseOnes) {
    const QSet<QString> expected{"ttf", "otf", "ttc", "otc", "dfont", "woff", "woff2"};
    EXPECT_EQ(FontReader::fontExtensions(), expected);
    EXPECT_FALSE(FontReader::fontExtensions().contains("TTF"));
}
