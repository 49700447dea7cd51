#include "SecretService.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>

namespace testsupport {

PrivateSecretService::~PrivateSecretService() {
    for (QProcess* process : {&keyring_, &bus_}) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

std::optional<QString> PrivateSecretService::start() {
    bus_.setProgram(QStringLiteral("dbus-daemon"));
    bus_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                       QStringLiteral("--print-address=1")});
    bus_.start();
    if (!bus_.waitForStarted(10000)) {
        return QStringLiteral("dbus-daemon could not start: ") + bus_.errorString();
    }
    QByteArray address;
    while (!address.contains('\n')) {
        if (!bus_.waitForReadyRead(30000)) {
            return QStringLiteral("dbus-daemon printed no address");
        }
        address += bus_.readAllStandardOutput();
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.left(address.indexOf('\n')).trimmed());

    keyring_.setProgram(QStringLiteral("gnome-keyring-daemon"));
    keyring_.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                           QStringLiteral("--components=secrets")});
    keyring_.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    keyring_.start();
    if (!keyring_.waitForStarted(10000)) {
        return QStringLiteral("gnome-keyring-daemon could not start: ") + keyring_.errorString();
    }
    keyring_.write("kestova-test-password");
    keyring_.closeWriteChannel();

    // Ready once the daemon owns the Secret Service name on the bus.
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                                        QStringLiteral("kestova-test-probe"));
    const QDeadlineTimer limit(30000);
    while (!bus.isConnected() || !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))) {
        if (limit.hasExpired() || keyring_.state() == QProcess::NotRunning) {
            QDBusConnection::disconnectFromBus(QStringLiteral("kestova-test-probe"));
            return QStringLiteral("the keyring daemon did not take the Secret Service name: ") +
                   QString::fromUtf8(keyring_.readAllStandardError());
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        keyring_.waitForFinished(20);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("kestova-test-probe"));
    return std::nullopt;
}

} // namespace testsupport
