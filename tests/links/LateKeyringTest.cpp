// A keyring that starts after the program: the program reaches it once it is
// there, also when an earlier attempt found no keyring or a locked one.

#include "links/TokenStore.h"

#include "SecretService.h"
#include "TestHome.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

class LateKeyringTest : public testsupport::IsolatedTest {};

TEST_F(LateKeyringTest, AKeyringStartedAfterTheProgramIsUsed) {
    // The bus lives as long as the program; the keyring library keeps its
    // connection to it.
    static testsupport::LateSecretService service;
    if (const std::optional<QString> why = service.startBus()) {
        GTEST_SKIP() << "no private bus here: " << why->toStdString();
    }
    KeychainTokens tokens;
    EXPECT_FALSE(tokens.save(QStringLiteral("early"), QStringLiteral("o--r"))) << "no keyring yet";

    if (const std::optional<QString> why = service.startKeyring(false)) {
        GTEST_SKIP() << "no keyring daemon here: " << why->toStdString();
    }
    EXPECT_FALSE(tokens.save(QStringLiteral("early"), QStringLiteral("o--r"))) << "a locked keyring stores nothing";
    EXPECT_EQ(tokens.read(QStringLiteral("o--r")), std::nullopt);

    // The keyring started again, unlocked, while the program runs on.
    ASSERT_EQ(service.stopKeyring(), std::nullopt);
    ASSERT_EQ(service.startKeyring(true), std::nullopt);
    EXPECT_TRUE(tokens.save(QStringLiteral("tok"), QStringLiteral("o--r")));
    EXPECT_EQ(tokens.read(QStringLiteral("o--r")), QStringLiteral("tok"));
    tokens.remove(QStringLiteral("o--r"));
    EXPECT_EQ(tokens.read(QStringLiteral("o--r")), std::nullopt);
    ASSERT_EQ(service.stopKeyring(), std::nullopt);
}

} // namespace
