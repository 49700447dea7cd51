#include "platform/Keyring.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace Keyring {

namespace {

// Runs a keychain job to its end and tells whether it succeeded.
bool run(QKeychain::Job& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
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
