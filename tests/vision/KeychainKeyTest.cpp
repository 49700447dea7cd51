/*
 * Checks that the stored API key survives a save unchanged, that a second save replaces the first,
 * and that removal or undecodable bytes leave no key.
 */
#include "vision/ClaudeClient.h"

#include "platform/Keyring.h"

#include "SecretService.h"
#include "TestHome.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using KeychainKeyTest = testsupport::KeyringTest;

TEST_F(KeychainKeyTest, SavingTwiceKeepsOneItemWithTheSecondKey) {
    EXPECT_EQ(KeychainKey::read(), std::nullopt);
    ASSERT_TRUE(KeychainKey::save(QStringLiteral("sk-first")));
    ASSERT_TRUE(KeychainKey::save(QStringLiteral(" sk-second\n")));
    EXPECT_EQ(KeychainKey::read(), QStringLiteral(" sk-second\n")) << "stored exactly as given";
    EXPECT_EQ(Keyring::read(QStringLiteral("kestova"), QStringLiteral("anthropic-api-key")), QByteArray(" sk-second\n"));

    KeychainKey::remove();
    EXPECT_EQ(KeychainKey::read(), std::nullopt);
    // Nothing is stored any more, so this covers removing an absent item.
    KeychainKey::remove();
}

TEST_F(KeychainKeyTest, AnItemThatIsNotUtf8ReadsAsNoKey) {
    // Written through Keyring because a QString cannot carry these two raw bytes.
    ASSERT_TRUE(Keyring::save(KeychainKey::service, KeychainKey::account, QByteArray("sk-\xff\xfe")));
    EXPECT_EQ(KeychainKey::read(), std::nullopt);
}

} // namespace
