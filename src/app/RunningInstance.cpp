/*
 * Lets a later start of the program pass its activation to the one already running, over a local
 * socket. The later start calls handOff(), which connects, writes one fixed word and waits. The
 * running one calls listen() and emits activated() when a connection delivers exactly that word.
 * handOff() has to come first and fail, because listen() removes whatever socket is at the path
 * before it binds.
 */
#include "app/RunningInstance.h"

#include "kestova/config.h"

#include <QByteArray>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

namespace {

const QByteArray message = QByteArrayLiteral("activate\n");
constexpr int waitMilliseconds = 5000;

} // namespace

RunningInstance::RunningInstance(QString socketPath, QObject* parent) : QObject(parent), path_(std::move(socketPath)) {}

RunningInstance::~RunningInstance() = default;

QString RunningInstance::defaultPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset, relative or missing folder gives an empty path, on which handOff() and listen()
    // both return false at once.
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime) || !QDir(runtime).exists())
        return {};
    return QDir(runtime).filePath(QStringLiteral(KESTOVA_APP_ID ".activate"));
}

bool RunningInstance::handOff() const {
    if (path_.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(waitMilliseconds))
        return false;
    socket.write(message);
    if (!socket.waitForBytesWritten(waitMilliseconds))
        return false;
    // The running program closes the connection once it has read the word.
    socket.waitForDisconnected(waitMilliseconds);
    // The result of the last wait is not looked at: once the word is written, the hand-off counts
    // as done.
    return true;
}

bool RunningInstance::listen() {
    if (path_.isEmpty())
        return false;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // No program answered handOff(), so a socket left there is stale.
    QLocalServer::removeServer(path_);
    if (!server_->listen(path_)) {
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            QPointer<QLocalSocket> guard(socket);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
                if (!guard)
                    return;
                // Only the one word is read, and no more than its length.
                if (guard->bytesAvailable() < message.size())
                    return;
                // The word is nine bytes long. If only four have arrived, the slot has returned
                // above, and the next readyRead finds them still buffered.
                const QByteArray word = guard->read(message.size());
                guard->disconnectFromServer();
                if (word == message)
                    emit activated();
            });
        }
    });
    return true;
}
