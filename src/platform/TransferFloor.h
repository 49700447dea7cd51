#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <memory>

class QNetworkReply;

// The slowest pace at which a reply's body may come: fewer than `bytes` in
// any `window` once its headers are in, and the reply is given up. A silence
// timeout alone never ends a server that sends one byte every few seconds;
// this does. Before the headers the caller's own timeout rules, since a
// server may think a long while before it answers.
struct TransferFloor {
    qint64 bytes = qint64(32) << 10;
    std::chrono::milliseconds window{std::chrono::seconds(30)};

    // "fewer than 32 KB came in 30 seconds", for the failure's sentence.
    QString describe() const;
};

// Watches one reply and aborts it when its body falls below the floor. Made
// right after the request is sent, on the reply's thread, and kept as long
// as the reply runs.
class TransferFloorGuard final {
public:
    TransferFloorGuard(QNetworkReply& reply, TransferFloor floor);
    ~TransferFloorGuard();
    TransferFloorGuard(const TransferFloorGuard&) = delete;
    TransferFloorGuard& operator=(const TransferFloorGuard&) = delete;

    // True once the guard aborted the reply.
    bool tripped() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
