/*
 * Aborts a network reply whose body comes too slowly. The timer starts with a response's headers,
 * and each tick compares the bytes received since the tick before with the floor. The reply's
 * signals and the timer share one heap-held State, whose address the lambdas capture.
 */
#include "platform/TransferFloor.h"

#include <QNetworkReply>
#include <QTimer>

QString TransferFloor::describe() const {
    const QString amount = bytes >= 1024 ? QString::number(bytes / 1024) + QStringLiteral(" KB")
                                         : QString::number(bytes) + QStringLiteral(" bytes");
    // 30000 ms gives "30 seconds", 1500 ms gives "1.5 seconds".
    const qint64 ms = window.count();
    const QString span = ms % 1000 == 0 ? QString::number(ms / 1000) + QStringLiteral(" seconds")
                                        : QString::number(double(ms) / 1000.0, 'g', 3) + QStringLiteral(" seconds");
    return QStringLiteral("fewer than ") + amount + QStringLiteral(" came in ") + span;
}

struct TransferFloorGuard::State {
    QNetworkReply* reply = nullptr;
    TransferFloor floor;
    QTimer tick;
    // Body bytes of the current response so far, and at the last tick.
    qint64 received = 0;
    qint64 atTick = 0;
    bool tripped = false;
};

TransferFloorGuard::TransferFloorGuard(QNetworkReply& reply, TransferFloor floor) : state_(std::make_unique<State>()) {
    State* state = state_.get();
    state->reply = &reply;
    state->floor = floor;
    state->tick.setInterval(floor.window);
    QObject::connect(&state->tick, &QTimer::timeout, &reply, [state] {
        if (state->received - state->atTick < state->floor.bytes) {
            // Set before abort, which emits finished, so that handlers of that signal already see
            // tripped() true. State is not touched after abort.
            state->tripped = true;
            state->tick.stop();
            state->reply->abort();
            return;
        }
        state->atTick = state->received;
    });
    // Every response's headers (a redirect's too) start a fresh count.
    QObject::connect(&reply, &QNetworkReply::metaDataChanged, &state->tick, [state] {
        state->received = 0;
        state->atTick = 0;
        state->tick.start();
    });
    QObject::connect(&reply, &QNetworkReply::downloadProgress, &state->tick,
                     [state](qint64 received, qint64) { state->received = received; });
    QObject::connect(&reply, &QNetworkReply::finished, &state->tick, [state] { state->tick.stop(); });
}

// Defined here because unique_ptr needs the complete State to delete it.
TransferFloorGuard::~TransferFloorGuard() = default;

bool TransferFloorGuard::tripped() const { return state_->tripped; }
