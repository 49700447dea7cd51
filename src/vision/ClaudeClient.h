#pragma once

#include "platform/Failure.h"
#include "platform/TransferFloor.h"
#include "vision/VisionRequest.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;

// The client of the vision model service: single Messages requests, Message
// Batches and their results. A plain value that keeps nothing between
// calls; every request goes through one retry core. Requests run on the
// calling thread's event loop (the main thread's, in the program); each
// operation works on its own copy of the client, so the caller need not keep
// it alive while the task runs.
class ClaudeClient final {
public:
    // A wait between tries, in seconds.
    using Sleep = std::function<QCoro::Task<>(double seconds)>;

    // The state of one Message Batch as the service reported it.
    struct BatchStatus {
        QString id;
        QString processingStatus = QStringLiteral("unknown");
        std::optional<QUrl> resultsURL;
        QHash<QString, qint64> counts;

        bool operator==(const BatchStatus&) const = default;

        // Reads a batch reply; absent or mistyped fields keep their defaults.
        static BatchStatus fromJson(const QJsonObject& json);
    };

    // A request that got no HTTP reply. Its sentence is the network layer's.
    class TransportFailure final : public ::Failure {
    public:
        // The first five are passing trouble, worth another try.
        enum class Kind { timedOut, connectionLost, cannotConnect, hostNotFound, notConnected, other };
        TransportFailure(Kind kind, const QString& description);
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    // A reply that is not JSON: the parser's own reason.
    class JsonFailure final : public ::Failure {
    public:
        explicit JsonFailure(const QString& reason);
    };

    // An address outside the service's own origin, which the API key is not
    // sent to: a batch's results address, or where the service redirected a
    // request. Never worth another try.
    class ForeignAddress final : public ::Failure {
    public:
        enum class Way { results, redirect };
        explicit ForeignAddress(const QUrl& address, Way way = Way::results);
        Way way() const { return way_; }

    private:
        Way way_;
    };

    // The longest answers read, in bytes; a longer one is abandoned as soon
    // as it is announced or received, as a TransportFailure (other) that is
    // not tried again. A reply is one JSON object of at most a few tens of
    // kB (8000 output tokens); a results file holds at most 250 of them.
    static constexpr qint64 replyBytesMax = qint64(4) << 20;
    static constexpr qint64 resultsBytesMax = qint64(32) << 20;

    // The service's public endpoint; the paths are appended to it.
    static const QUrl defaultBase;
    static const QByteArray apiVersion;
    static const QByteArray fallbackBeta;

    explicit ClaudeClient(QString apiKey);

    QString apiKey;
    QUrl base = defaultBase;
    // The session that sends the requests; none gives each request a
    // session of its own.
    QNetworkAccessManager* session = nullptr;
    double backoffBase = 2.0;
    int maxRetries = 3;
    // The longest silence of the service before a request times out.
    std::chrono::milliseconds timeout = std::chrono::seconds(300);
    // The slowest an answer may come once its headers are in; slower, the
    // try ends as timed out.
    TransferFloor floor;
    // Waits between tries; a timer by default.
    Sleep sleep = timerSleep;

    // Sends a Messages request and gives the reply object.
    QCoro::Task<QJsonObject> message(QJsonObject body) const;
    // Creates a Message Batch of (custom id, params) requests and gives its id.
    QCoro::Task<QString> createBatch(std::vector<std::pair<QString, QJsonObject>> requests) const;
    QCoro::Task<BatchStatus> batchStatus(QString id) const;
    // Custom id to that request's "result" object; nothing, without a
    // request, while the batch has no results address.
    QCoro::Task<QHash<QString, QJsonObject>> batchResults(BatchStatus status) const;

    // One HTTP request of the client.
    struct Request {
        QByteArray method;
        QUrl url;
        QByteArray body;
        // Sent besides the three that every request carries.
        QList<QPair<QByteArray, QByteArray>> extraHeaders;
        // The longest body read.
        qint64 maxBytes = replyBytesMax;
    };
    struct Response {
        int status = 0;
        QByteArray body;
        std::optional<QByteArray> retryAfter;
    };
    // The retry core: the first response with a status of 200 to 299.
    // Throws VisionRequest::Failure (http) when the tries run out or the
    // status is not worth another, TransportFailure as the network gave it,
    // and ForeignAddress for a redirect to another origin, which is not
    // followed.
    QCoro::Task<Response> send(Request request, bool retryNetworkErrors, bool oneServerErrorRetry) const;

    // The error text of an error reply: the service's "error"."message",
    // else the first 300 bytes of the body, or nothing when those bytes are
    // not whole UTF-8.
    static QString errorMessage(const QByteArray& body);
    // The wait that a "retry-after" value asks for, clamped to 0 to 120
    // seconds; nothing unless the whole value is a decimal number.
    static std::optional<double> retryAfterSeconds(const QByteArray& value);
    // A results file in JSON Lines: custom id to "result" object, the later
    // of two lines for one id winning; unreadable lines are skipped.
    static QHash<QString, QJsonObject> parseResults(const QByteArray& lines);
    // True when the address is https on the very scheme, host and port of
    // the base, so the API key may go there.
    static bool sameOrigin(const QUrl& address, const QUrl& base);

    static QCoro::Task<> timerSleep(double seconds);

private:
    Request request(const QByteArray& method, const QUrl& url, const QByteArray& body = {}) const;
    QUrl endpoint(const QString& path) const;
};

// The user's API key for the vision model service, kept in the keyring
// (service "kestova", account "anthropic-api-key"), never anywhere
// else. Call from the main thread.
namespace KeychainKey {

inline const QString service = QStringLiteral("kestova");
inline const QString account = QStringLiteral("anthropic-api-key");

// The saved key; none when there is none, the keyring cannot be reached, or
// the item is not UTF-8.
std::optional<QString> read();
// Replaces the saved key with this one, exactly as given; true only when
// the new item was stored (an old one is gone either way).
bool save(const QString& key);
void remove();

} // namespace KeychainKey
