/*
 * Saves, reads and removes tokens through a real KeychainTokens to pin down how keys behave, then
 * checks that removing a link also takes the token kept under that link's folder name.
 */
#include "links/LibrarySource.h"
#include "links/TokenStore.h"

#include "SecretService.h"
#include "TestHome.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

class TokenStoreTest : public testsupport::KeyringTest {
protected:
    KeychainTokens tokens;
};

TEST_F(TokenStoreTest, SaveReplacesReadGivesBackDeleteForgets) {
    EXPECT_EQ(tokens.read(QStringLiteral("a--b")), std::nullopt);
    ASSERT_TRUE(tokens.save(QStringLiteral("first"), QStringLiteral("a--b")));
    // The token comes first and its key second. The spaces around this one must survive, so
    // nothing may trim it on the way.
    ASSERT_TRUE(tokens.save(QStringLiteral(" second "), QStringLiteral("a--b")));
    EXPECT_EQ(tokens.read(QStringLiteral("a--b")), QStringLiteral(" second ")) << "stored exactly as given";
    ASSERT_TRUE(tokens.save(QStringLiteral("other"), QStringLiteral("c--d")));

    tokens.remove(QStringLiteral("a--b"));
    EXPECT_EQ(tokens.read(QStringLiteral("a--b")), std::nullopt);
    EXPECT_EQ(tokens.read(QStringLiteral("c--d")), QStringLiteral("other")) << "tokens of links are independent";
    // Removing a key without a token has to return quietly.
    tokens.remove(QStringLiteral("never-saved"));
}

TEST_F(TokenStoreTest, RemovingALinkDeletesItsToken) {
    const LibrarySource::Link link{LibrarySource::Link::Kind::github, QStringLiteral("Owner/Repo"), QString(),
                                   QStringLiteral("HEAD"), QString()};
    // The link's folder name is the key, owner--repo for Owner/Repo.
    ASSERT_TRUE(tokens.save(QStringLiteral("tok"), LibrarySource::folderName(link)));
    LibrarySource::remove(link);
    EXPECT_EQ(tokens.read(QStringLiteral("owner--repo")), std::nullopt);
}

} // namespace
