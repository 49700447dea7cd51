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

} // namespace Keyring
