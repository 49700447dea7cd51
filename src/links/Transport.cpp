/*
 * Lists a remote collection from GitHub, a bucket or a zip link, and hands back the entries
 * together with a function that fetches one of them. Each lister builds its address, sends it
 * through a Transport, turns error statuses into failures and parses the answer; the fetch
 * function it returns runs later, possibly on several threads at once. The live transport does one
 * blocking HTTP exchange at a time in a local event loop, with a network manager for each thread.
 * A zip link is downloaded whole while it is listed, and its fetches then read the shared
 * temporary file.
 */
#include "links/Transport.h"

#include "records/Text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QTimer>
#include <QXmlStreamReader>

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <set>

namespace LibrarySource {

namespace {

// Takes no cookies, so no request carries one.
class NoCookies final : public QNetworkCookieJar {
public:
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

QNetworkAccessManager& threadManager() {
    // One manager per thread: a manager belongs to the thread that made it,
    // and the refresh fetches on several threads at once.
    thread_local std::unique_ptr<QNetworkAccessManager> manager;
    if (!manager) {
        manager = std::make_unique<QNetworkAccessManager>();
        manager->setCookieJar(new NoCookies); // owned by the manager
    }
    return *manager;
}

// A port left out counts as the default, 443 for https and 80 otherwise, so an https address
// without a port equals the same host with port 443 written out. The answer decides whether a
// token may travel along a redirect.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().toLower() == b.scheme().toLower() && a.host().toLower() == b.host().toLower() &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// 304 is not among them: it means not modified and has to reach the listers as an answer.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void checkStop(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw Cancelled();
    }
}

// Encodes everything but letters, digits and - . _ ~, so a name or page token cannot end its
// parameter early: "a&b" becomes "a%26b" and a plus sign becomes "%2B".
QString encodedQueryValue(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

QByteArray bearer(const std::optional<QString>& token) {
    return "Bearer " + token->toUtf8();
}

// An empty token counts as none: no header is sent, and a refusal is then read as that of a
// request without a token.
bool hasToken(const std::optional<QString>& token) {
    return token && !token->isEmpty();
}

bool succeeded(const Response& response) {
    return response.status >= 200 && response.status <= 299;
}

// Reads the header as seconds since 1970, with a fraction allowed: "1.5" gives 1500 ms. A header
// that is missing, empty, not finite or followed by other text gives no date, and the rate-limit
// failure is then raised without one.
std::optional<QDateTime> resetDate(const Response& response) {
    const std::optional<QByteArray> text = response.header("X-RateLimit-Reset");
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    const char* begin = text->constData();
    const char* end = begin + text->size();
    if (*begin == '+') {
        ++begin;
    }
    double seconds = 0;
    const auto [ptr, error] = std::from_chars(begin, end, seconds);
    if (error != std::errc() || ptr != end || !std::isfinite(seconds)) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000)), Qt::UTC);
}

std::int64_t jsonInteger(const QJsonValue& value, std::int64_t fallback) {
    if (!value.isDouble()) {
        return fallback;
    }
    const double number = value.toDouble();
    if (number != std::floor(number) || std::fabs(number) > 9.2e18) {
        return fallback;
    }
    return std::int64_t(number);
}

// Strict mode makes an address with a stray character such as a space invalid instead of repairing
// it, so callers must test isValid.
QUrl strictURL(const QString& text) {
    return QUrl(text, QUrl::StrictMode);
}

// Room past a file's listed size for an error page sent in its place.
constexpr std::int64_t errorPageRoom = std::int64_t{1} << 20;

// Fetches one listed file from an address built for it: an address that does
// not parse names the entry's path as unsafe, a reply outside 200 to 299 is
// the failure of the table. The token goes only where the caller sends one.
// A body that runs past the file's size (and room for an error page) is not
// that file, and is dropped before it is held.
QByteArray download(Transport& transport, const QString& address, const Entry& entry, std::int64_t size,
                    const std::optional<QString>& token, const std::stop_token& stop) {
    const QUrl url = strictURL(address);
    if (!url.isValid() || url.host().isEmpty()) {
        throw Failure::unsafePath(entry.path);
    }
    Request request = Request::get(url);
    if (hasToken(token)) {
        request.setHeader("Authorization", bearer(token));
    }
    // A negative size counts as 0, and the sum stops at the largest value instead of overflowing.
    // A file listed with 5000 bytes may answer with up to 1,053,576.
    size = std::max<std::int64_t>(size, 0);
    request.bodyLimit = size > std::numeric_limits<std::int64_t>::max() - errorPageRoom
                            ? std::numeric_limits<std::int64_t>::max()
                            : size + errorPageRoom;
    Reply reply;
    try {
        reply = transport.send(request, stop);
    } catch (const Failure& failure) {
        if (failure.kind() != Failure::Kind::tooBig) {
            throw;
        }
        throw Failure::badResponse(entry.path + QStringLiteral(", longer than listed"));
    }
    if (!succeeded(reply.response)) {
        throw httpFailure(reply.response, token);
    }
    return std::move(reply.body);
}

// The longest listing answer read: a repository's tree stops at a few MB,
// and a bucket's page of 1000 names is far shorter.
constexpr std::int64_t listingBytesMax = std::int64_t{32} << 20;

// Sends a listing request; an answer longer than listingBytesMax is dropped
// before it is held.
Reply sendListing(Transport& transport, Request request, const std::stop_token& stop, const QString& what) {
    request.bodyLimit = listingBytesMax;
    try {
        return transport.send(request, stop);
    } catch (const Failure& failure) {
        if (failure.kind() != Failure::Kind::tooBig) {
            throw;
        }
        throw Failure::badResponse(what + QStringLiteral(" longer than 32 MB"));
    }
}

// The rest of an object name below the prefix, as the server wrote it; the
// prefix is compared in composed form, piece by piece, so a name written
// decomposed still lies below it.
std::optional<QString> underPrefix(const QString& name, const QString& prefix) {
    if (name.startsWith(prefix)) {
        return name.mid(prefix.size());
    }
    // Slashes are counted rather than characters, because the same name can have different
    // lengths. For the prefix "é/" a decomposed name has 3 characters up to and including its
    // slash and a composed one 2; cutting after the first slash fits both. A prefix that does not
    // end in a slash can match only by the exact start above.
    const qsizetype depth = prefix.count(QLatin1Char('/'));
    qsizetype cut = 0;
    for (qsizetype i = 0; i < depth; ++i) {
        cut = name.indexOf(QLatin1Char('/'), cut);
        if (cut < 0) {
            return std::nullopt;
        }
        ++cut;
    }
    if (Text::nfc(name.left(cut)) != Text::nfc(prefix)) {
        return std::nullopt;
    }
    return name.mid(cut);
}

// The forms a bucket's prefix is asked for in: servers match a prefix byte
// for byte, and the names under it may have been written with their accents
// composed or decomposed. An ASCII prefix has one form.
QStringList prefixForms(const QString& prefix) {
    QStringList forms{prefix};
    for (const QString::NormalizationForm form : {QString::NormalizationForm_C, QString::NormalizationForm_D}) {
        const QString other = prefix.normalized(form);
        if (!forms.contains(other)) {
            forms.append(other);
        }
    }
    return forms;
}

// The size a large-file pointer gives its file, when it gives one.
std::optional<std::int64_t> pointerSize(const QByteArray& pointer) {
    // The line "size 12345" gives 12345. Only the first such line is read, and a number that does
    // not parse gives nothing, which leaves the caller to its own fallback.
    for (const QByteArray& line : pointer.split('\n')) {
        if (line.startsWith("size ")) {
            return parseInt(QString::fromLatin1(line.mid(5)));
        }
    }
    return std::nullopt;
}

// Base64 rather than hex, because that is how Google Cloud Storage writes the md5Hash this is
// compared with.
QString md5Base64(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toBase64());
}

} // namespace

// ----- Requests -----

Request Request::get(const QUrl& url) {
    Request request;
    request.url = url;
    // GitHub's API turns away requests that carry no user agent.
    request.setHeader("User-Agent", "Kestova");
    return request;
}

void Request::setHeader(const QByteArray& name, const QByteArray& value) {
    for (auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

std::optional<QByteArray> Request::header(const QByteArray& name) const {
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return std::nullopt;
}

// Names are compared without regard to case, since HTTP gives case no meaning and servers differ;
// the first match wins.
std::optional<QByteArray> Response::header(const QByteArray& name) const {
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return std::nullopt;
}

// Blocks the calling thread in a local event loop until the reply finishes, once for each hop.
// Bytes go to the request's sink if it has one and to the returned body otherwise. An HTTP error
// status is returned like a good one; what throws is a stop, a passed limit, a failed write, a
// server that cannot be reached, a download that stalls or breaks off, or a redirect that is not
// followed.
Reply Live::send(const Request& request, std::stop_token stop) {
    QNetworkAccessManager& manager = threadManager();
    QUrl url = request.url;
    // Allows the first request and ten redirects.
    for (int hop = 0; hop <= 10; ++hop) {
        checkStop(stop);
        QNetworkRequest outgoing(url);
        // Redirects are followed by this loop, not by Qt, so each hop can drop the token and
        // refuse to leave https.
        outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        outgoing.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        outgoing.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        outgoing.setTransferTimeout(request.timeoutSeconds * 1000);
        for (const auto& [name, value] : request.headers) {
            // A token belongs to the host it was meant for, never to where
            // that host sends us.
            if (name.compare("Authorization", Qt::CaseInsensitive) == 0 && !sameOrigin(url, request.url)) {
                continue;
            }
            outgoing.setRawHeader(name, value);
        }
        std::unique_ptr<QNetworkReply> reply(manager.get(outgoing));
        const TransferFloorGuard paced(*reply, floor_);
        // The body is taken as it arrives, so Qt keeps only a small buffer
        // and a body past the limit is dropped before it is all read.
        reply->setReadBufferSize(1 << 20);
        QByteArray body;
        std::int64_t received = 0;
        std::optional<std::int64_t> refusedAt;
        // Refused on its stated length, or while read without one.
        bool refusedOnLength = false;
        bool sinkFailed = false;
        const auto statusNow = [&] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
        // Runs when the headers are in, so a body whose stated length is over the limit is refused
        // before it is read. A redirect is let through, as its body is thrown away.
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (request.bodyLimit && !isRedirect(statusNow()) && length.isValid() &&
                length.toLongLong() > *request.bodyLimit) {
                refusedAt = length.toLongLong();
                refusedOnLength = true;
                reply->abort();
            }
        });
        const auto drain = [&] {
            while (!refusedAt && !sinkFailed && reply->bytesAvailable() > 0) {
                const QByteArray piece = reply->read(65536);
                if (piece.isEmpty()) {
                    break;
                }
                // The page sent with a redirect is read and dropped. The sink is the same for each
                // hop, so writing the page there would put it ahead of the real file's bytes.
                if (isRedirect(statusNow())) {
                    continue;
                }
                // Counted before it is stored, so what is kept does not exceed the limit.
                received += piece.size();
                if (request.bodyLimit && received > *request.bodyLimit) {
                    refusedAt = received;
                    reply->abort();
                } else if (request.bodySink) {
                    sinkFailed = request.bodySink->write(piece) != piece.size();
                    if (sinkFailed) {
                        reply->abort();
                    }
                } else {
                    body.append(piece);
                }
            }
        };
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), drain);
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The stop token does not wake the event loop by itself, so it is asked every 50 ms;
        // aborting finishes the reply, which ends the loop.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, reply.get(), [&] {
            if (stop.stop_requested()) {
                reply->abort();
            }
        });
        poll.start(50);
        // A reply that has already finished would not emit finished again, and the loop would wait
        // for good.
        if (!reply->isFinished()) {
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        // An abort made above also looks like a network error, so the reasons this function knows
        // are tested first, a stop before the others, and only then the reply's own status.
        checkStop(stop);
        if (paced.tripped()) {
            throw TransportError(QStringLiteral("The download from ") + url.host() + QStringLiteral(" stalled: ") +
                                 floor_.describe() + QLatin1Char('.'));
        }
        if (refusedAt) {
            throw refusedOnLength ? Failure::tooBig(*refusedAt, *request.bodyLimit)
                                  : Failure::tooBigAfter(*refusedAt, *request.bodyLimit);
        }
        if (sinkFailed) {
            throw ::Failure(QStringLiteral("The download could not be saved: ") + request.bodySink->errorString() +
                            QLatin1Char('.'));
        }

        // No status means that no HTTP answer came at all, for example after a failed name lookup
        // or a refused connection.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            throw TransportError(QStringLiteral("Could not reach ") + url.host() + QStringLiteral(": ") +
                                 reply->errorString() + QLatin1Char('.'));
        }
        Reply result;
        result.response.status = status.toInt();
        result.response.headers = reply->rawHeaderPairs();
        // Location may be relative and is resolved against the current hop. A redirect without one
        // is returned as it is, and its status then fails the callers' success test.
        if (isRedirect(result.response.status) && reply->hasRawHeader("Location")) {
            const QUrl next = url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
            if (url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https")) {
                throw TransportError(QStringLiteral("The server at ") + url.host() +
                                     QStringLiteral(" sent the download to an address that is not secure."));
            }
            url = next;
            continue;
        }
        // What is left once the reply finished.
        drain();
        // Tested again because the last drain can itself pass the limit or fail to write.
        if (refusedAt) {
            throw refusedOnLength ? Failure::tooBig(*refusedAt, *request.bodyLimit)
                                  : Failure::tooBigAfter(*refusedAt, *request.bodyLimit);
        }
        if (sinkFailed) {
            throw ::Failure(QStringLiteral("The download could not be saved: ") + request.bodySink->errorString() +
                            QLatin1Char('.'));
        }
        // A good status whose body broke off (the connection dropped, or no
        // bytes came within the timeout) is not the whole file.
        if (succeeded(result.response) && reply->error() != QNetworkReply::NoError) {
            throw TransportError(QStringLiteral("The download from ") + url.host() + QStringLiteral(" broke off: ") +
                                 reply->errorString() + QLatin1Char('.'));
        }
        result.body = std::move(body);
        return result;
    }
    throw TransportError(QStringLiteral("The server at ") + request.url.host() +
                         QStringLiteral(" redirected the download too many times."));
}

// Expects a status that has already failed: one it does not know, even 200, becomes a bad
// response. A 403 has three readings: a used-up quota when the remaining count is "0", a bad token
// when one was sent, and otherwise something not found. GitHub answers 404 for a private
// repository the caller may not see, so that failure carries whether a token was sent.
Failure httpFailure(const Response& response, const std::optional<QString>& token) {
    const bool tokenSent = hasToken(token);
    switch (response.status) {
    case 401: return Failure::badToken();
    case 403:
        if (response.header("X-RateLimit-Remaining") == QByteArray("0")) {
            return Failure::rateLimited(resetDate(response));
        }
        return tokenSent ? Failure::badToken() : Failure::notFound(false);
    case 429: return Failure::rateLimited(resetDate(response));
    case 404: return Failure::notFound(tokenSent);
    default: return Failure::badResponse(QStringLiteral("HTTP ") + QString::number(response.status));
    }
}

// Encodes each piece by itself so that the slashes between them stay: "a b/c#d" becomes
// "a%20b/c%23d".
QString encodePath(const QString& text) {
    QStringList pieces = text.split(QLatin1Char('/'));
    for (QString& piece : pieces) {
        piece = QString::fromLatin1(piece.toUtf8().toPercentEncoding());
    }
    return pieces.join(QLatin1Char('/'));
}

QString hexDigest(const QByteArray& digest) {
    return QString::fromLatin1(digest.toHex());
}

// Git names a file's content by the SHA-1 of a short header and the bytes, so the result can be
// compared with the id in the tree listing. For "hello" the hash runs over "blob 5", a zero byte
// and "hello".
QString gitBlobSHA1(const QByteArray& bytes) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData("blob " + QByteArray::number(bytes.size()));
    // The length is given because the zero byte would otherwise end the text and nothing would be
    // added.
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(bytes);
    return hexDigest(hash.result());
}

// ----- GitHub -----

Listing treeEntries(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject() || !document.object().value(QLatin1String("tree")).isArray()) {
        throw Failure::badResponse(QStringLiteral("file list"));
    }
    const QJsonObject top = document.object();
    const QJsonArray tree = top.value(QLatin1String("tree")).toArray();
    Listing listing;
    // An element that is no object fails the whole list before an entry is made; an object that
    // merely lacks a path or id is skipped below.
    for (const QJsonValue& value : tree) {
        if (!value.isObject()) {
            throw Failure::badResponse(QStringLiteral("file list"));
        }
    }
    for (const QJsonValue& value : tree) {
        const QJsonObject element = value.toObject();
        // Leaves out folders, which are listed as trees, and submodules, which are listed as
        // commits.
        if (element.value(QLatin1String("type")) != QJsonValue(QStringLiteral("blob"))) {
            continue;
        }
        const QJsonValue path = element.value(QLatin1String("path"));
        const QJsonValue sha = element.value(QLatin1String("sha"));
        if (!path.isString() || !sha.isString()) {
            continue;
        }
        // Git marks a symbolic link with this mode, and its blob holds the target's path, not a
        // file's content.
        if (element.value(QLatin1String("mode")) == QJsonValue(QStringLiteral("120000"))) {
            continue;
        }
        const std::int64_t size = jsonInteger(element.value(QLatin1String("size")), 0);
        // The name stays as the server wrote it: it is the name to fetch.
        const QString name = path.toString();
        if (std::optional<Entry> entry = Entry::make(name, sha.toString(), size, name)) {
            listing.entries.push_back(std::move(*entry));
        }
    }
    const QJsonValue truncated = top.value(QLatin1String("truncated"));
    listing.truncated = truncated.isBool() && truncated.toBool();
    return listing;
}

// The returned fetch captures the transport by reference, so the transport must outlive the Listed
// and bear calls from several threads; the addresses and the token are copied in. The token goes
// to the API and to both download hosts.
Listed listGitHub(const Link& link, const std::optional<QString>& token, const std::optional<QString>& etag,
                  Transport& transport, std::stop_token stop) {
    const Hosts& h = hosts();
    const QString owner = link.owner();
    const QString repo = link.repo();
    const QUrl address = strictURL(h.githubAPI + QStringLiteral("/repos/") + owner + QLatin1Char('/') + repo +
                                   QStringLiteral("/git/trees/") + link.ref + QStringLiteral("?recursive=1"));
    if (!address.isValid() || address.host().isEmpty()) {
        throw Failure::badLink();
    }
    Request request = Request::get(address);
    request.setHeader("Accept", "application/vnd.github+json");
    if (etag) {
        request.setHeader("If-None-Match", etag->toUtf8());
    }
    if (hasToken(token)) {
        request.setHeader("Authorization", bearer(token));
    }
    const Reply reply = sendListing(transport, request, stop, QStringLiteral("file list"));
    // Tested before the success check, which would turn 304 into a failure.
    if (reply.response.status == 304) {
        Listed listed;
        listed.notModified = true;
        return listed;
    }
    if (!succeeded(reply.response)) {
        throw httpFailure(reply.response, token);
    }
    Listing listing = treeEntries(reply.body);
    const QString rawBase = h.githubRaw + QLatin1Char('/') + owner + QLatin1Char('/') + repo + QLatin1Char('/') +
                            encodePath(link.ref) + QLatin1Char('/');
    const QString mediaBase = h.githubMedia + QStringLiteral("/media/") + owner + QLatin1Char('/') + repo +
                              QLatin1Char('/') + encodePath(link.ref) + QLatin1Char('/');

    Listed listed;
    listed.entries = std::move(listing.entries);
    if (const std::optional<QByteArray> tag = reply.response.header("ETag")) {
        listed.etag = QString::fromUtf8(*tag);
    }
    listed.truncated = listing.truncated;
    listed.fetch = [rawBase, mediaBase, token, &transport](const Entry& entry, std::stop_token stop) {
        QByteArray body = download(transport, rawBase + encodePath(entry.key), entry, entry.size, token, stop);
        // The version of a GitHub entry is its blob id, so the body is checked before it is handed
        // on to be written. For a large file the id is that of the pointer, so a pointer passes
        // here too.
        if (gitBlobSHA1(body) != entry.version) {
            throw Failure::checksumMismatch(entry.path);
        }
        // A pointer is a few lines of text, so the body must be short, open with the pointer's
        // first words and be UTF-8. The size it names sets the limit of the next download, and the
        // default zip limit stands in when it names none.
        if (entry.isFont && body.size() < 1024 && body.startsWith("version https://git-lfs") &&
            QString::fromUtf8(body).toUtf8() == body) {
            // A large-file pointer: the font itself is on the media host, and
            // the listed id is the pointer's, so nothing to compare it with.
            return download(transport, mediaBase + encodePath(entry.key), entry,
                            pointerSize(body).value_or(Limits{}.maxZipBytes), token, stop);
        }
        return body;
    };
    return listed;
}

// ----- Buckets -----

std::optional<std::int64_t> parseInt(const QString& text) {
    // Takes an optional sign and then ASCII digits to the very end. "+12" gives 12; "", "-", " 5"
    // and "1e3" give nothing, and neither does a number outside 64 bits.
    const QByteArray bytes = text.toUtf8();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    bool negative = false;
    if (begin != end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    if (begin == end) {
        return std::nullopt;
    }
    for (const char* c = begin; c != end; ++c) {
        if (*c < '0' || *c > '9') {
            return std::nullopt;
        }
    }
    // Read the digits as a negative number, which reaches one further.
    std::int64_t value = 0;
    for (const char* c = begin; c != end; ++c) {
        const int digit = *c - '0';
        // Asks before the step whether it would fall below the minimum, -9223372036854775808. From
        // -922337203685477580 the digit 8 still fits and lands exactly on it; for the digit 9 the
        // bound is -922337203685477579, so the number is refused.
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 without a minus is
        // refused.
        if (value == std::numeric_limits<std::int64_t>::min()) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

GCSPage parseGCSPage(const QByteArray& body, const QString& prefix) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) {
        throw Failure::badResponse(QStringLiteral("object list"));
    }
    GCSPage page;
    const QJsonObject top = document.object();
    const QJsonValue items = top.value(QLatin1String("items"));
    if (items.isArray()) {
        for (const QJsonValue& value : items.toArray()) {
            if (!value.isObject()) {
                continue;
            }
            const QJsonObject item = value.toObject();
            const QJsonValue nameValue = item.value(QLatin1String("name"));
            if (!nameValue.isString()) {
                continue;
            }
            const QString name = nameValue.toString();
            const std::optional<QString> path = underPrefix(name, prefix);
            // A name ending in a slash is a folder placeholder, not a file.
            if (!path || name.endsWith(QLatin1Char('/'))) {
                continue;
            }
            const QJsonValue sizeValue = item.value(QLatin1String("size"));
            std::int64_t size = 0;
            // Google Cloud Storage writes sizes as JSON strings; a plain number is taken as well,
            // and anything unreadable counts as 0.
            if (const std::optional<std::int64_t> parsed =
                    sizeValue.isString() ? parseInt(sizeValue.toString()) : std::nullopt) {
                size = *parsed;
            } else {
                size = jsonInteger(sizeValue, 0);
            }
            // Not every object has an MD5, composite ones for instance; the version is then empty
            // and the fetch has nothing to compare the body with.
            const QJsonValue md5 = item.value(QLatin1String("md5Hash"));
            const QString version = md5.isString() ? md5.toString() : QString();
            if (std::optional<Entry> entry = Entry::make(*path, version, size, name)) {
                page.entries.push_back(std::move(*entry));
            }
        }
    }
    const QJsonValue next = top.value(QLatin1String("nextPageToken"));
    if (next.isString()) {
        page.nextPageToken = next.toString();
    }
    return page;
}

Listed listGCS(const Link& link, const std::optional<QString>& token, Transport& transport, std::stop_token stop) {
    const Hosts& h = hosts();
    Listed listed;
    // The full names listed so far, so an object returned for two forms of the prefix is listed
    // once.
    std::set<QString> keys;
    for (const QString& prefix : prefixForms(link.prefix)) {
        std::optional<QString> pageToken;
        for (int page = 1;; ++page) {
            QString query = QStringLiteral("prefix=") + encodedQueryValue(prefix) +
                            QStringLiteral("&maxResults=1000&fields=") +
                            encodedQueryValue(QStringLiteral("items(name,size,md5Hash),nextPageToken"));
            if (pageToken) {
                query += QStringLiteral("&pageToken=") + encodedQueryValue(*pageToken);
            }
            const QUrl address = strictURL(h.storageJSON + QStringLiteral("/storage/v1/b/") + link.location +
                                           QStringLiteral("/o?") + query);
            if (!address.isValid() || address.host().isEmpty()) {
                throw Failure::badLink();
            }
            Request request = Request::get(address);
            if (hasToken(token)) {
                request.setHeader("Authorization", bearer(token));
            }
            const Reply reply = sendListing(transport, request, stop, QStringLiteral("object list"));
            if (!succeeded(reply.response)) {
                throw httpFailure(reply.response, token);
            }
            GCSPage parsed = parseGCSPage(reply.body, link.prefix);
            for (Entry& entry : parsed.entries) {
                if (keys.insert(entry.key).second) {
                    listed.entries.push_back(std::move(entry));
                }
            }
            if (!parsed.nextPageToken) {
                break;
            }
            // With 1000 names a page this allows 100,000 under one form of the prefix. If a
            // further page is due, the list is marked truncated, and the refresh refuses it rather
            // than delete what was left out.
            if (page == 100) {
                listed.truncated = true;
                break;
            }
            pageToken = parsed.nextPageToken;
        }
    }
    const QString bucket = link.location;
    const QString base = h.storageDownload;
    listed.fetch = [bucket, base, token, &transport](const Entry& entry, std::stop_token stop) {
        QByteArray body =
            download(transport, base + QLatin1Char('/') + bucket + QLatin1Char('/') + encodePath(entry.key), entry,
                     entry.size, token, stop);
        if (!entry.version.isEmpty() && md5Base64(body) != entry.version) {
            throw Failure::checksumMismatch(entry.path);
        }
        return body;
    };
    return listed;
}

// The three handlers work as a small state machine: text gathers the characters since the last
// opening tag, current is the item of an open Contents, and a closing tag files the text where it
// belongs. Key, Size and ETag outside Contents are ignored.
void S3ListParser::startElement(const QString& name) {
    text.clear();
    if (name == QLatin1String("Contents")) {
        current = Item{};
    }
}

void S3ListParser::characters(const QString& chars) {
    text += chars;
}

void S3ListParser::endElement(const QString& name) {
    if (name == QLatin1String("Key")) {
        if (current) {
            current->key = text;
        }
    } else if (name == QLatin1String("Size")) {
        if (current) {
            current->size = parseInt(text).value_or(0);
        }
    } else if (name == QLatin1String("ETag")) {
        if (current) {
            // S3 sends the tag in double quotes. Quotes and spaces are cut from both ends but kept
            // inside, and a text of nothing else gives an empty tag.
            qsizetype first = 0;
            qsizetype last = text.size();
            const auto trimmed = [](QChar c) { return c == QLatin1Char('"') || c == QLatin1Char(' '); };
            while (first < last && trimmed(text[first])) {
                ++first;
            }
            while (last > first && trimmed(text[last - 1])) {
                --last;
            }
            current->etag = text.mid(first, last - first);
        }
    } else if (name == QLatin1String("Contents")) {
        if (current) {
            items.push_back(std::move(*current));
            // Moving out of the optional leaves it engaged, so it is emptied by hand; otherwise it
            // would still count as an open item.
            current.reset();
        }
    } else if (name == QLatin1String("IsTruncated")) {
        truncated = text == QLatin1String("true");
    } else if (name == QLatin1String("NextContinuationToken")) {
        next = text;
    }
}

bool S3ListParser::parse(const QByteArray& page) {
    QXmlStreamReader reader(page);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: startElement(reader.qualifiedName().toString()); break;
        case QXmlStreamReader::Characters: characters(reader.text().toString()); break;
        case QXmlStreamReader::EndElement: endElement(reader.qualifiedName().toString()); break;
        default: break;
        }
    }
    // Items read before an error stay in the parser, so a caller must drop them when this is
    // false. Each page needs a new parser, as items and flags are not cleared here.
    return !reader.hasError();
}

// The requests carry no token, so a bucket has to be open to the public to be listed.
Listed listS3(const Link& link, Transport& transport, std::stop_token stop) {
    Listed listed;
    std::set<QString> keys;
    for (const QString& prefix : prefixForms(link.prefix)) {
        std::optional<QString> continuation;
        for (int page = 1;; ++page) {
            QString query = QStringLiteral("list-type=2&prefix=") + encodedQueryValue(prefix);
            if (continuation) {
                query += QStringLiteral("&continuation-token=") + encodedQueryValue(*continuation);
            }
            const QUrl address = strictURL(QStringLiteral("https://") + link.host + QStringLiteral("/?") + query);
            if (!address.isValid() || address.host().isEmpty()) {
                throw Failure::badLink();
            }
            const Reply reply = sendListing(transport, Request::get(address), stop, QStringLiteral("object list"));
            if (!succeeded(reply.response)) {
                throw httpFailure(reply.response, std::nullopt);
            }
            S3ListParser parser;
            if (!parser.parse(reply.body)) {
                throw Failure::badResponse(QStringLiteral("object list"));
            }
            for (const S3ListParser::Item& item : parser.items) {
                const QString& key = item.key;
                const std::optional<QString> path = underPrefix(key, link.prefix);
                if (!path || key.endsWith(QLatin1Char('/')) || keys.contains(key)) {
                    continue;
                }
                if (std::optional<Entry> entry = Entry::make(*path, item.etag, item.size, key)) {
                    keys.insert(key);
                    listed.entries.push_back(std::move(*entry));
                }
            }
            if (!parser.truncated || !parser.next) {
                break;
            }
            if (page == 100) {
                listed.truncated = true;
                break;
            }
            continuation = parser.next;
        }
    }
    const QString host = link.host;
    // An S3 tag is not the MD5 of the body for every object, multipart uploads among them, so the
    // body is not compared with it here.
    listed.fetch = [host, &transport](const Entry& entry, std::stop_token stop) {
        return download(transport, QStringLiteral("https://") + host + QLatin1Char('/') + encodePath(entry.key), entry,
                        entry.size, std::nullopt, stop);
    };
    return listed;
}

// ----- Zip links -----

// Where an archive's bytes are: in memory, or in a file read a piece at a
// time under a lock, so several fetches can share it.
class ZipArchive::Source {
public:
    explicit Source(QByteArray bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}
    // size_ is declared after file_ and is set from the member, since the argument has been moved
    // from by then. The size is taken once, so the file must not change while the archive is in
    // use.
    explicit Source(std::shared_ptr<QIODevice> file) : file_(std::move(file)), size_(file_->size()) {}

    std::int64_t size() const { return size_; }

    // The bytes at offset, fewer when the archive ends first.
    QByteArray read(std::int64_t offset, std::int64_t length) const {
        if (offset < 0 || offset >= size_ || length <= 0) {
            return {};
        }
        length = std::min(length, size_ - offset);
        if (!file_) {
            return bytes_.mid(qsizetype(offset), qsizetype(length));
        }
        // Seek and read stay under one lock; between them another thread could move the file's
        // position.
        std::lock_guard lock(mutex_);
        if (!file_->seek(offset)) {
            return {};
        }
        return file_->read(length);
    }

private:
    QByteArray bytes_;
    std::shared_ptr<QIODevice> file_;
    std::int64_t size_ = 0;
    mutable std::mutex mutex_;
};

// Zip numbers are little-endian: the bytes 34 12 (hex) give 0x1234. The range is not checked, so
// callers make sure that both bytes lie within the data. The cast keeps bytes from 0x80 up from
// turning negative.
std::uint32_t ZipArchive::readUInt16(const QByteArray& data, std::int64_t offset) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    return std::uint32_t(bytes[offset]) | (std::uint32_t(bytes[offset + 1]) << 8);
}

std::uint32_t ZipArchive::readUInt32(const QByteArray& data, std::int64_t offset) {
    return readUInt16(data, offset) | (readUInt16(data, offset + 2) << 16);
}

ZipArchive::ZipArchive(QByteArray bytes) : source_(std::make_shared<const Source>(std::move(bytes))) {
    readDirectory();
}

ZipArchive::ZipArchive(std::shared_ptr<QIODevice> file) : source_(std::make_shared<const Source>(std::move(file))) {
    readDirectory();
}

namespace {

// A member's name: UTF-8 when its flag says so, or when its bytes are UTF-8
// anyway (many archivers write it without the flag); otherwise the code page
// the format names for names without the flag, 437. Taken as UTF-8 each
// stray byte would become the same replacement character, so two names that
// differ in one byte would be one name and one of the fonts lost.
QString zipMemberName(const QByteArray& bytes, std::uint32_t flags) {
    const QString utf8 = QString::fromUtf8(bytes);
    // Invalid bytes turn into replacement characters, which encode back to other bytes, so the
    // round trip tells whether the name was UTF-8.
    if ((flags & 0x0800) != 0 || utf8.toUtf8() == bytes) {
        return utf8;
    }
    static constexpr char16_t upperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
    };
    QString name;
    name.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // ASCII stands for itself; a byte from 0x80 up picks its entry by its distance from 0x80,
        // so 0x82 takes entry 2.
        name += byte < 0x80 ? QChar(byte) : QChar(upperHalf[byte - 0x80]);
    }
    return name;
}

} // namespace

// Finds the end record, then follows the central directory it points to and fills members in
// directory order. A damaged record or directory entry fails the whole archive.
void ZipArchive::readDirectory() {
    const std::int64_t length = source_->size();
    const auto broken = [] { return Failure::badResponse(QStringLiteral("zip file")); };
    if (length < 22) {
        throw broken();
    }
    // The end record is in the last 22 bytes plus at most a 65,535-byte
    // comment.
    const std::int64_t tailStart = std::max<std::int64_t>(0, length - 65557);
    const QByteArray tail = source_->read(tailStart, length - tailStart);
    if (tail.size() != length - tailStart) {
        throw broken();
    }
    std::int64_t record = -1;
    // Searches from the back, starting where a record without a comment would stand, so the same
    // four bytes earlier in the file do not win.
    for (std::int64_t p = tail.size() - 22; p >= 0; --p) {
        if (readUInt32(tail, p) == 0x06054b50u) {
            record = p;
            break;
        }
    }
    if (record < 0) {
        throw broken();
    }
    const std::uint32_t count = readUInt16(tail, record + 10);
    const std::uint32_t directory = readUInt32(tail, record + 16);
    // These all-ones values say that the real numbers are in a zip64 record, which is not read
    // here.
    if (count == 0xFFFF || directory == 0xFFFFFFFFu) {
        throw Failure::badResponse(QStringLiteral("zip64 files are not supported"));
    }
    std::int64_t h = directory;
    for (std::uint32_t n = 0; n < count; ++n) {
        // Each directory entry is 46 fixed bytes, then the name, the extra field and the comment.
        // With a name of 10 bytes and the others empty, the next entry starts 56 bytes on.
        const QByteArray header = source_->read(h, 46);
        if (header.size() != 46 || readUInt32(header, 0) != 0x02014b50u) {
            throw broken();
        }
        const std::uint32_t flags = readUInt16(header, 8);
        const std::int64_t nameLength = readUInt16(header, 28);
        const std::int64_t extraLength = readUInt16(header, 30);
        const std::int64_t commentLength = readUInt16(header, 32);
        const QByteArray nameBytes = source_->read(h + 46, nameLength);
        if (nameBytes.size() != nameLength) {
            throw broken();
        }
        const QString name = zipMemberName(nameBytes, flags);
        // Bit 0 marks an encrypted member; such members and folder entries are left out of the
        // list, though the walk still steps over them.
        if ((flags & 1) == 0 && !name.endsWith(QLatin1Char('/'))) {
            members.push_back(Member{name, int(readUInt16(header, 10)), readUInt32(header, 16),
                                     readUInt32(header, 20), readUInt32(header, 24), readUInt32(header, 42)});
        }
        h += 46 + nameLength + extraLength + commentLength;
    }
}

// Gives the member out in order, in pieces of at most 64 KB. The sink may have received part of it
// before a failure is thrown, so the caller must then discard what it got. Several fetches may run
// this at once, since its working state is local and the source locks its file.
void ZipArchive::extract(const Member& member, std::int64_t maxSize, const Sink& sink) const {
    const auto broken = [] { return Failure::badResponse(QStringLiteral("zip member")); };
    if (member.size > maxSize) {
        throw broken();
    }
    const std::int64_t length = source_->size();
    const std::int64_t offset = member.offset;
    const QByteArray local = source_->read(offset, 30);
    if (local.size() != 30 || readUInt32(local, 0) != 0x04034b50u) {
        throw broken();
    }
    // The local header has its own name and extra lengths, which can differ from the directory's,
    // so they are read here. At offset 100, with lengths of 8 and 4, the data starts at 142.
    const std::int64_t start = offset + 30 + readUInt16(local, 26) + readUInt16(local, 28);
    if (start + member.compressed > length) {
        throw broken();
    }
    if (member.method != 0 && member.method != 8) {
        throw Failure::badResponse(QStringLiteral("zip method ") + QString::number(member.method));
    }
    constexpr std::int64_t piece = 65536;
    std::int64_t written = 0;
    // Whatever a member declares, no more than its size and one piece is
    // ever given out: the length check then refuses it.
    const auto give = [&](const char* bytes, qsizetype count) {
        if (count > 0) {
            sink(bytes, count);
            written += count;
        }
    };
    if (member.method == 0) {
        for (std::int64_t at = 0; at < member.compressed && written <= member.size; at += piece) {
            const QByteArray bytes = source_->read(start + at, std::min(piece, member.compressed - at));
            if (bytes.isEmpty()) {
                throw broken();
            }
            give(bytes.constData(), bytes.size());
        }
    } else {
        z_stream stream{};
        // A negative window size asks zlib for raw deflate data, which is what a zip holds: there
        // is no zlib header or checksum around it.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            throw ::Failure(QStringLiteral("The zip member could not be decompressed."));
        }
        // Frees zlib's state on each way out, an exception from the sink included.
        struct End {
            z_stream* s;
            ~End() { inflateEnd(s); }
        } end{&stream};
        char chunk[piece];
        std::int64_t read = 0;
        QByteArray input;
        for (;;) {
            // Refilled only when zlib has used up the last piece. input lives outside the loop
            // because next_in points into it from one turn to the next.
            if (stream.avail_in == 0 && read < member.compressed) {
                input = source_->read(start + read, std::min(piece, member.compressed - read));
                if (input.isEmpty()) {
                    throw broken();
                }
                read += input.size();
                stream.next_in = reinterpret_cast<Bytef*>(input.data());
                stream.avail_in = uInt(input.size());
            }
            stream.next_out = reinterpret_cast<Bytef*>(chunk);
            stream.avail_out = sizeof chunk;
            const int status = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR with no input left only means that zlib could not go on this turn, so it
            // is left to the end test below.
            if (status != Z_OK && status != Z_STREAM_END && !(status == Z_BUF_ERROR && stream.avail_in == 0)) {
                throw ::Failure(QStringLiteral("The zip member could not be decompressed (") +
                                QString::fromLatin1(stream.msg ? stream.msg : "bad data") + QStringLiteral(")."));
            }
            give(chunk, qsizetype(sizeof chunk - stream.avail_out));
            if (written > member.size || status == Z_STREAM_END) {
                break;
            }
            // A chunk that was not filled, with no input left, shows that the data ended before
            // the stream did. A full chunk may leave output waiting in zlib, so another turn is
            // made.
            if (stream.avail_in == 0 && read >= member.compressed && stream.avail_out != 0) {
                throw ::Failure(QStringLiteral("The zip member could not be decompressed (the data ends early)."));
            }
        }
    }
    if (written != member.size) {
        throw Failure::checksumMismatch(member.name);
    }
}

QByteArray ZipArchive::extract(const QString& name, std::int64_t maxSize) const {
    const auto member = std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.name == name; });
    if (member == members.end()) {
        throw Failure::badResponse(QStringLiteral("zip member"));
    }
    QByteArray result;
    extract(*member, maxSize, [&result](const char* bytes, qsizetype length) { result.append(bytes, length); });
    return result;
}

Listed listZip(const Link& link, const std::optional<QString>& etag, const Limits& limits, Transport& transport,
               std::stop_token stop) {
    const QUrl address = strictURL(link.location);
    if (!address.isValid() || address.host().isEmpty()) {
        throw Failure::badLink();
    }
    Request request = Request::get(address);
    if (etag) {
        request.setHeader("If-None-Match", etag->toUtf8());
    }
    // The smaller limit governs the archive's download and, later, the size of each member taken
    // from it.
    const std::int64_t limit = std::min(limits.maxZipBytes, limits.maxBytes);
    request.bodyLimit = limit;
    // The archive goes to a temporary file, removed with the last fetch that
    // reads it; members are cut out of it a piece at a time.
    auto body = std::make_shared<QTemporaryFile>(QDir(QDir::tempPath()).filePath(QStringLiteral("kestova-zip-XXXXXX")));
    if (!body->open()) {
        throw ::Failure(QStringLiteral("A temporary file for the download could not be made: ") + body->errorString() +
                        QLatin1Char('.'));
    }
    request.bodySink = body.get();
    Reply reply = transport.send(request, stop);
    if (reply.response.status == 304) {
        Listed listed;
        listed.notModified = true;
        return listed;
    }
    if (!succeeded(reply.response)) {
        throw httpFailure(reply.response, std::nullopt);
    }
    // Flushed so that a write error shows now, and the size and the directory are read from
    // complete data.
    if (!body->flush()) {
        throw ::Failure(QStringLiteral("The download could not be saved: ") + body->errorString() + QLatin1Char('.'));
    }
    if (body->size() > limit) {
        throw Failure::tooBig(body->size(), limit);
    }
    auto archive = std::make_shared<const ZipArchive>(std::shared_ptr<QIODevice>(body));
    Listed listed;
    // A name an archive holds twice is listed once, as the first member of
    // that name: the one a fetch extracts.
    std::set<QString> names;
    for (const ZipArchive::Member& member : archive->members) {
        // macOS adds a __MACOSX folder and files beginning with "._" that hold metadata, so
        // "._Font.ttf" has a font's ending but no font in it. The name is recorded last, after
        // both of these tests.
        const QStringList pieces = member.name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (pieces.contains(QStringLiteral("__MACOSX")) ||
            (!pieces.isEmpty() && pieces.last().startsWith(QLatin1String("._"))) || !names.insert(member.name).second) {
            continue;
        }
        // The CRC as eight hex digits and the size serve as the version: CRC 0x1a2b and 500 bytes
        // give "00001a2b-500". A member packed again with the same content keeps its version.
        const QString version = QStringLiteral("%1-%2").arg(member.crc, 8, 16, QLatin1Char('0')).arg(member.size);
        if (std::optional<Entry> entry = Entry::make(member.name, version, member.size, member.name)) {
            listed.entries.push_back(std::move(*entry));
        }
    }
    if (const std::optional<QByteArray> tag = reply.response.header("ETag")) {
        listed.etag = QString::fromUtf8(*tag);
    }
    listed.fetch = [archive, limit](const Entry& entry, std::stop_token stop) {
        // No network is used here; a stop is noticed only before the member is unpacked, not
        // during it.
        checkStop(stop);
        return archive->extract(entry.key, limit);
    };
    return listed;
}

} // namespace LibrarySource
