/*
 * Talks to the vision service over HTTP: it builds requests with the API key, sends them and turns
 * the replies into JSON objects, batch states or typed failures. Every operation passes through
 * one retry loop, which makes single tries and decides from the failure or status whether to wait
 * and try again. A single try gives back either a response or a transport failure as a value, and
 * throws only for a redirect to another origin, which thereby skips the loop. Parsing happens
 * after the loop, so an unreadable answer is not requested again.
 */
#include "vision/ClaudeClient.h"

#include "platform/Keyring.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <variant>

namespace {

using TransportKind = ClaudeClient::TransportFailure::Kind;

// The kind decides about another try: send() gives up at once on "other" and may repeat the rest.
TransportKind kindOf(QNetworkReply::NetworkError error) {
    switch (error) {
    // The transfer timeout aborts the request, which reads as cancelled; the
    // client cancels nothing else.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: return TransportKind::timedOut;
    case QNetworkReply::RemoteHostClosedError: return TransportKind::connectionLost;
    case QNetworkReply::ConnectionRefusedError: return TransportKind::cannotConnect;
    case QNetworkReply::HostNotFoundError: return TransportKind::hostNotFound;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return TransportKind::notConnected;
    default: return TransportKind::other;
    }
}

// Trims the network layer's text and ends it with one full stop; an empty text gets a sentence of
// its own.
QString asSentence(QString text) {
    text = text.trimmed();
    if (text.isEmpty()) {
        return QStringLiteral("The vision service could not be reached.");
    }
    return text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.');
}

// One try: the HTTP response, or why there was none.
using Attempt = std::variant<ClaudeClient::Response, ClaudeClient::TransportFailure>;

// Whole units of 1,048,576 bytes, rounded down: the reply limit of 4 << 20 reads "4 MB".
QString megabytes(qint64 bytes) {
    return QString::number(bytes >> 20) + QStringLiteral(" MB");
}

// Makes one try. The request is taken by value because the coroutine still uses it after it has
// been suspended; a session passed in must outlive the wait.
QCoro::Task<Attempt> exchange(QNetworkAccessManager* session, ClaudeClient::Request request,
                              std::chrono::milliseconds timeout, TransferFloor floor) {
    // Declared before the reply so that it is destroyed after it: a manager is the parent of its
    // replies and would delete this one a second time.
    std::unique_ptr<QNetworkAccessManager> own;
    if (session == nullptr) {
        own = std::make_unique<QNetworkAccessManager>();
        session = own.get();
    }
    QNetworkRequest http(request.url);
    // Counts silence, not total time: the timer starts again whenever bytes move.
    http.setTransferTimeout(int(timeout.count()));
    // A redirect may not carry the API key to another origin.
    http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto& [name, value] : request.extraHeaders) {
        http.setRawHeader(name, value);
    }
    // HTTP/1.1, whose replies keep to the read buffer below: an answer that
    // runs on is held a piece at a time until it passes the limit.
    http.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    std::unique_ptr<QNetworkReply> reply(session->sendCustomRequest(http, request.method, request.body));
    reply->setReadBufferSize(qint64(1) << 20);
    const TransferFloorGuard paced(*reply, floor);
    // The body is taken as it arrives and counted, so an answer that runs
    // on is dropped at the limit instead of being held whole.
    QByteArray body;
    // Set before each abort(), since abort() can emit signals that run the handlers below again;
    // the flag makes them do nothing.
    bool tooLarge = false;
    const auto isRedirect = [&reply] {
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return code >= 300 && code <= 399;
    };
    // Drops an answer whose announced length is over the limit before its body is read. An answer
    // that announces no length is caught by the count in drain.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!isRedirect() && length.isValid() && length.toLongLong() > request.maxBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    const auto drain = [&] {
        while (!tooLarge && reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(qint64(1) << 16);
            if (piece.isEmpty()) {
                break;
            }
            // A redirect's own body is not the answer.
            if (isRedirect()) {
                continue;
            }
            // Checked before appending, so the body never grows past the limit; an answer of
            // exactly maxBytes is still accepted.
            if (body.size() + piece.size() > request.maxBytes) {
                tooLarge = true;
                body.clear();
                reply->abort();
                break;
            }
            body.append(piece);
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), drain);
    // Waits only while the reply is running; one that has already finished goes straight to the
    // checks.
    if (!reply->isFinished()) {
        co_await qCoro(reply.get()).waitForFinished();
    }
    // Comes before the checks of the reply's error: the abort leaves it as cancelled, which kindOf
    // would read as a timeout, and send() could then fetch the same oversized answer again.
    if (tooLarge) {
        co_return ClaudeClient::TransportFailure(
            TransportKind::other, QStringLiteral("The vision service's answer was too large: Kestova stopped reading it "
                                                 "past ") + megabytes(request.maxBytes));
    }
    // Also ahead of the status check, because a stalled answer can already have a status of 200.
    if (paced.tripped()) {
        co_return ClaudeClient::TransportFailure(TransportKind::timedOut,
                                                 QStringLiteral("The vision service's answer stalled: ") +
                                                     floor.describe());
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() == QNetworkReply::InsecureRedirectError) {
        // Where the reply pointed, as its Location header says.
        const QUrl target = QUrl::fromEncoded(reply->rawHeader("Location"));
        // Thrown instead of returned, so send() does not see it as a transport failure to repeat.
        // A relative Location is resolved against the request's address.
        throw ClaudeClient::ForeignAddress(request.url.resolved(target), ClaudeClient::ForeignAddress::Way::redirect);
    }
    // Without a status no HTTP reply arrived, and the network error is all there is to report.
    if (!status.isValid()) {
        co_return ClaudeClient::TransportFailure(kindOf(reply->error()), reply->errorString());
    }
    // What is left once the reply finished.
    drain();
    if (tooLarge) {
        co_return ClaudeClient::TransportFailure(
            TransportKind::other, QStringLiteral("The vision service's answer was too large: Kestova stopped reading it "
                                                 "past ") + megabytes(request.maxBytes));
    }
    ClaudeClient::Response response;
    response.status = status.toInt();
    // A good status whose body broke off (the connection dropped, or the
    // silence timeout struck mid-body) is no answer.
    if (response.status >= 200 && response.status <= 299 && reply->error() != QNetworkReply::NoError) {
        co_return ClaudeClient::TransportFailure(kindOf(reply->error()), reply->errorString());
    }
    response.body = std::move(body);
    if (reply->hasRawHeader("retry-after")) {
        response.retryAfter = reply->rawHeader("retry-after");
    }
    co_return response;
}

// Tells two failures apart: text that does not parse is a JsonFailure, while valid JSON of another
// shape, such as an array, is bad output.
QJsonObject parseObject(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        throw ClaudeClient::JsonFailure(error.errorString());
    }
    if (!document.isObject()) {
        throw VisionRequest::Failure::badOutput(QStringLiteral("response was not a JSON object"));
    }
    return document.object();
}

QByteArray serialise(const QJsonObject& body) {
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace

// ----- Failures -----

ClaudeClient::TransportFailure::TransportFailure(Kind kind, const QString& description)
    : ::Failure(asSentence(description)), kind_(kind) {}

ClaudeClient::JsonFailure::JsonFailure(const QString& reason)
    : ::Failure(QStringLiteral("The vision service's answer could not be read as JSON (") + reason +
                QStringLiteral(").")) {}

namespace {

// Only the host goes into the message, without the path or query of the address.
QString hostOf(const QUrl& address) {
    return address.host().isEmpty() ? QStringLiteral("no host") : address.host();
}

} // namespace

// The way picks the sentence: a results address was never contacted, while a redirect came as the
// answer to a request.
ClaudeClient::ForeignAddress::ForeignAddress(const QUrl& address, Way way)
    : ::Failure(way == Way::results
                    ? QStringLiteral("The batch results are at an address outside the vision service (") +
                          hostOf(address) + QStringLiteral("), so Kestova did not send the API key there.")
                    : QStringLiteral("The vision service redirected the request to an address outside it (") +
                          hostOf(address) + QStringLiteral("), so Kestova did not follow it with the API key.")),
      way_(way) {}

// ----- Client -----

const QUrl ClaudeClient::defaultBase(QStringLiteral("https://api.anthropic.com"));
const QByteArray ClaudeClient::apiVersion("2026-10-21");
const QByteArray ClaudeClient::fallbackBeta("server-side-fallback-2026-07-01");

ClaudeClient::ClaudeClient(QString apiKey) : apiKey(std::move(apiKey)) {}

QCoro::Task<> ClaudeClient::timerSleep(double seconds) {
    // Rounded to whole milliseconds: 2.0 seconds become 2000.
    co_await QCoro::sleepFor(std::chrono::milliseconds(std::llround(seconds * 1000.0)));
}

// Expects a path without a leading slash and keeps the path of the base: the default base gives
// /v1/messages, and a base ending in /proxy would give /proxy/v1/messages.
QUrl ClaudeClient::endpoint(const QString& path) const {
    QUrl url = base;
    QString basePath = url.path();
    if (!basePath.endsWith(QLatin1Char('/'))) {
        basePath += QLatin1Char('/');
    }
    url.setPath(basePath + path);
    return url;
}

// Puts the API key into the headers whatever the address is, so a caller with an address from
// outside must check its origin first, as batchResults does.
ClaudeClient::Request ClaudeClient::request(const QByteArray& method, const QUrl& url, const QByteArray& body) const {
    return Request{method,
                   url,
                   body,
                   {{"x-api-key", apiKey.toUtf8()},
                    {"anthropic-version", apiVersion},
                    {"content-type", "application/json"}}};
}

QCoro::Task<ClaudeClient::Response> ClaudeClient::send(Request request, bool retryNetworkErrors,
                                                       bool oneServerErrorRetry) const {
    // Taken before the first co_await, after which the caller's client may be gone; everything
    // below reads the copy.
    const ClaudeClient self = *this;
    int attempt = 0;
    double factor = 1.0;
    for (;;) {
        Attempt tried = co_await exchange(self.session, request, self.timeout, self.floor);
        // With the defaults the waits are 2, 4 and 8 seconds, so a request is tried at most four
        // times.
        double wait = self.backoffBase * factor;
        if (auto* lost = std::get_if<TransportFailure>(&tried)) {
            // Without retryNetworkErrors the first lost connection ends the call, whatever its
            // kind.
            if (!retryNetworkErrors || attempt >= self.maxRetries || lost->kind() == TransportFailure::Kind::other) {
                throw *lost;
            }
        } else {
            const Response& response = std::get<Response>(tried);
            if (response.status >= 200 && response.status <= 299) {
                co_return response;
            }
            const VisionRequest::Failure failure =
                VisionRequest::Failure::http(response.status, errorMessage(response.body));
            // Batch creation is not idempotent: only the statuses that say
            // nothing was made are worth the full retries.
            const bool fullRetries = !oneServerErrorRetry || response.status == 429 || response.status == 529;
            // With three retries allowed, a batch creation that gets a retryable server error
            // other than 529 is tried once more, while 429 and 529 get all three. The minimum
            // keeps a maxRetries of 0 at no retry.
            const int limit = fullRetries ? self.maxRetries : std::min(self.maxRetries, 1);
            if (!failure.isRetryable() || attempt >= limit) {
                throw failure;
            }
            // The service's own wait replaces the backoff for this round only; a value that cannot
            // be read leaves the backoff in place. The factor grows either way.
            if (response.retryAfter) {
                wait = retryAfterSeconds(*response.retryAfter).value_or(wait);
            }
        }
        co_await self.sleep(wait);
        ++attempt;
        factor = std::pow(2.0, attempt);
    }
}

QCoro::Task<QJsonObject> ClaudeClient::message(QJsonObject body) const {
    Request post = request("POST", endpoint(QStringLiteral("v1/messages")), serialise(body));
    // The beta header goes along only when the body uses the field it belongs to.
    if (body.contains(QStringLiteral("fallbacks"))) {
        post.extraHeaders.append({"anthropic-beta", fallbackBeta});
    }
    // Network errors are retried here, unlike in the batch calls below.
    const Response response = co_await send(std::move(post), true, false);
    co_return parseObject(response.body);
}

// A lost connection is not retried, because the batch may have been made although its reply never
// arrived, and a second try could create it twice.
QCoro::Task<QString> ClaudeClient::createBatch(std::vector<std::pair<QString, QJsonObject>> requests) const {
    QJsonArray list;
    for (const auto& [customID, params] : requests) {
        // The custom id is the key under which batchResults later gives this request's result, so
        // ids should differ within a batch.
        list.append(QJsonObject{{QStringLiteral("custom_id"), customID}, {QStringLiteral("params"), params}});
    }
    const QByteArray body = serialise(QJsonObject{{QStringLiteral("requests"), list}});
    const Response response = co_await send(request("POST", endpoint(QStringLiteral("v1/messages/batches")), body), false, true);
    const BatchStatus status = BatchStatus::fromJson(parseObject(response.body));
    // BatchStatus::fromJson keeps defaults for absent fields, so a reply without an id shows up as
    // an empty one; without it the batch could not be asked for again.
    if (status.id.isEmpty()) {
        throw VisionRequest::Failure::badOutput(QStringLiteral("the batch reply had no id"));
    }
    co_return status.id;
}

QCoro::Task<ClaudeClient::BatchStatus> ClaudeClient::batchStatus(QString id) const {
    // Error statuses get the full retries, but a lost connection goes straight to the caller.
    const Response response =
        co_await send(request("GET", endpoint(QStringLiteral("v1/messages/batches/") + id)), false, false);
    co_return BatchStatus::fromJson(parseObject(response.body));
}

QCoro::Task<QHash<QString, QJsonObject>> ClaudeClient::batchResults(BatchStatus status) const {
    if (!status.resultsURL) {
        co_return QHash<QString, QJsonObject>{};
    }
    // The address comes from the service's reply; the key goes only where
    // the service itself lives.
    if (!sameOrigin(*status.resultsURL, base)) {
        throw ForeignAddress(*status.resultsURL);
    }
    Request get = request("GET", *status.resultsURL);
    // A results file holds the answers of a whole batch, so the limit rises from 4 to 32 MB; the
    // default would cut off a long one.
    get.maxBytes = resultsBytesMax;
    const Response response = co_await send(std::move(get), false, false);
    co_return parseResults(response.body);
}

// ----- The key -----

namespace KeychainKey {

// The three functions share one service and account pair, so read() finds what save() stored;
// changing either name would leave saved keys behind.
std::optional<QString> read() {
    return Keyring::readText(service, account);
}

bool save(const QString& key) {
    return Keyring::saveText(service, account, key);
}

// Gives no result, unlike save(), so a caller that must know whether the key is gone has to call
// read().
void remove() {
    Keyring::remove(service, account);
}

} // namespace KeychainKey
