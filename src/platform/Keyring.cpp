#include "platform/Keyring.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QLibrary>

namespace Keyring {

namespace {

// The keychain library talks to the keyring through libsecret, which keeps
// one connection to the Secret Service for the whole process, with the
// session it opened there. A keyring daemon that starts, or starts again,
// after that connection was made is never reached through it: the kept
// session is the old daemon's. The kept connection is dropped whenever the
// service's name has another owner than at the last request (none then: the
// earlier attempt failed), so the request reaches the keyring afresh.
void forgetKeyringConnection() {
    using Disconnect = void (*)();
    static const Disconnect disconnect = [] {
        QLibrary secret(QStringLiteral("secret-1"), 0);
        return secret.load() ? reinterpret_cast<Disconnect>(secret.resolve("secret_service_disconnect")) : nullptr;
    }();
    if (disconnect) {
        disconnect();
    }
}

void forgetAnEarlierKeyring() {
    // The unique bus name of the daemon that answered the last request.
    static QString answered;
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const QDBusReply<QString> owner = bus ? bus->serviceOwner(QStringLiteral("org.freedesktop.secrets"))
                                          : QDBusReply<QString>();
    const QString now = owner.isValid() ? owner.value() : QString();
    if (now != answered) {
        forgetKeyringConnection();
        answered = now;
    }
}

// Runs a keychain job to its end and tells whether it succeeded.
bool run(QKeychain::Job& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    forgetAnEarlierKeyring();
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return job.error() == QKeychain::NoError;
}

} // namespace

std::optional<QByteArray> read(const QString& service, const QString& account) {
    QKeychain::ReadPasswordJob job(service);
    job.setKey(account);
    if (!run(job)) {
        return std::nullopt;
    }
    return job.binaryData();
}

bool save(const QString& service, const QString& account, const QByteArray& secret) {
    remove(service, account);
    QKeychain::WritePasswordJob job(service);
    job.setKey(account);
    job.setBinaryData(secret);
    return run(job);
}

void remove(const QString& service, const QString& account) {
    QKeychain::DeletePasswordJob job(service);
    job.setKey(account);
    run(job);
}

std::optional<QString> readText(const QString& service, const QString& account) {
    const std::optional<QByteArray> bytes = read(service, account);
    if (!bytes) {
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(*bytes);
    // Invalid bytes come back as replacement characters, so they do not
    // survive the round trip.
    if (text.toUtf8() != *bytes) {
        return std::nullopt;
    }
    return text;
}

bool saveText(const QString& service, const QString& account, const QString& secret) {
    return save(service, account, secret.toUtf8());
}

} // namespace Keyring
