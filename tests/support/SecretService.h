#pragma once

#include "TestHome.h"

#include <QProcess>
#include <QString>

#include <optional>

namespace testsupport {

// A real Secret Service for one test process: a private D-Bus session bus
// and a keyring daemon on it, with an unlocked login keyring kept in the
// test's private home. DBUS_SESSION_BUS_ADDRESS points at the bus from
// start() on, so the keyring layer talks to it. Start it after the test's
// home is set up and before anything in the process uses the session bus.
class PrivateSecretService final {
public:
    PrivateSecretService() = default;
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    // Nothing when the service runs; else why it could not start.
    std::optional<QString> start();

private:
    QProcess bus_;
    QProcess keyring_;
};

// Fixture base for tests of the keyring: a private home and a secret
// service in it; the test is skipped where no service can start.
class KeyringTest : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        if (const std::optional<QString> why = service_.start()) {
            GTEST_SKIP() << "no secret service here: " << why->toStdString();
        }
    }

private:
    PrivateSecretService service_;
};

} // namespace testsupport
