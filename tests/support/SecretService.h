#pragma once

#include "TestHome.h"

#include <QString>

#include <optional>

namespace testsupport {

// A real Secret Service for the tests of one test program: a private D-Bus
// session bus and a keyring daemon on it, with an unlocked login keyring
// kept in a temporary home of the program's own.
//
// The bus is started once, on first use, and lives until the program ends:
// the keyring library keeps one connection to the session bus for the whole
// process and ends the process when that bus goes away, so a bus per test
// would end the program at its second test. The daemons end with the
// program, however it ends.
//
// DBUS_SESSION_BUS_ADDRESS points at the bus from the first start() on. Call
// start() after the test's home is set up and before anything in the process
// uses the session bus.
class PrivateSecretService final {
public:
    PrivateSecretService() = default;
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    // Nothing when the service runs with no item stored, so every test
    // starts from an empty keyring; else why it could not start.
    std::optional<QString> start();
};

// A private session bus on which the keyring daemon starts only when the
// test says so, as for a person who started the program before the keyring.
// The bus activates nothing, so no daemon or password prompt starts on its
// own. Like the shared service, the bus lives until the program ends: a
// test program that uses this uses nothing else of the keyring.
class LateSecretService final {
public:
    LateSecretService();
    ~LateSecretService();
    LateSecretService(const LateSecretService&) = delete;
    LateSecretService& operator=(const LateSecretService&) = delete;

    // Starts the bus and points DBUS_SESSION_BUS_ADDRESS at it; nothing when
    // it runs, else why not.
    std::optional<QString> startBus();
    // Starts a keyring daemon on the bus: unlocked, with a login keyring, or
    // locked with no keyring and nothing to unlock one with, so that nothing
    // can be stored. Nothing once it owns the Secret Service name.
    std::optional<QString> startKeyring(bool unlocked);
    // Ends the daemon and waits until its name has left the bus.
    std::optional<QString> stopKeyring();

private:
    struct State;
    State* state_;
};

// Fixture base for tests of the keyring: a private home and an empty secret
// service; the test is skipped where no service can start.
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
