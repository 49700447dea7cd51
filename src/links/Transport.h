#pragma once

#include "links/LibrarySource.h"
#include "platform/TransferFloor.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QUrl>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>

namespace LibrarySource {

// One GET of the subsystem: every request carries "User-Agent: Kestova" and
// a timeout of 120 seconds.
struct Request {
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    int timeoutSeconds = 120;
    // When set, a body longer than this is refused with tooBig: on its
    // Content-Length before any of it is read, else as soon as the bytes
    // read pass it.
    std::optional<std::int64_t> bodyLimit;
    // When set, the body is written here piece by piece and the reply's body
    // stays empty, so a large body is never held in memory.
    QIODevice* bodySink = nullptr;

    // A request with the common shape.
    static Request get(const QUrl& url);
    void setHeader(const QByteArray& name, const QByteArray& value);
    std::optional<QByteArray> header(const QByteArray& name) const;
};

struct Response {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;

    // The first header of that name, compared without regard to case.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

struct Reply {
    QByteArray body;
    Response response;
};

// A network failure below HTTP: no connection, no such host, a timeout, a
// refused certificate. Passed to the caller unchanged.
class TransportError final : public ::Failure {
public:
    using ::Failure::Failure;
};

// One HTTP exchange. Conformers are shared between the threads of a refresh.
class Transport {
public:
    virtual ~Transport() = default;
    // Throws TransportError, or Cancelled once the stop is requested.
    virtual Reply send(const Request& request, std::stop_token stop = {}) = 0;
};

// The network. Keeps no cache and no cookies. Follows redirects itself so a
// token never travels to another host: the Authorization header goes only to
// the origin it was meant for, and a redirect from https to http is refused.
// A body that comes slower than the floor once its headers are in is given
// up as a TransportError: a trickling server never holds a refresh.
class Live final : public Transport {
public:
    explicit Live(TransferFloor floor = {}) : floor_(floor) {}
    Reply send(const Request& request, std::stop_token stop = {}) override;

private:
    TransferFloor floor_;
};

// The failure for a reply outside 200 to 299; token is what the caller sent.
Failure httpFailure(const Response& response, const std::optional<QString>& token);

// Each "/"-separated piece percent-encoded, keeping only the unreserved
// characters; empty pieces stay.
QString encodePath(const QString& text);
// The git blob id of the bytes, as 40 lowercase hexadecimal digits.
QString gitBlobSHA1(const QByteArray& bytes);
QString hexDigest(const QByteArray& digest);

// ----- GitHub -----

Listing treeEntries(const QByteArray& body);
Listed listGitHub(const Link& link, const std::optional<QString>& token, const std::optional<QString>& etag,
                  Transport& transport, std::stop_token stop = {});

// ----- Buckets -----

// A whole decimal integer with an optional sign; nothing for anything else.
std::optional<std::int64_t> parseInt(const QString& text);

// One page of a Cloud Storage object listing: the entries under the prefix
// and the next page's token. Throws badResponse("object list").
struct GCSPage {
    std::vector<Entry> entries;
    std::optional<QString> nextPageToken;
};
GCSPage parseGCSPage(const QByteArray& body, const QString& prefix);

Listed listGCS(const Link& link, const std::optional<QString>& token, Transport& transport,
               std::stop_token stop = {});
Listed listS3(const Link& link, Transport& transport, std::stop_token stop = {});

// One page of an S3 object listing, read element by element.
struct S3ListParser {
    struct Item {
        QString key;
        std::int64_t size = 0;
        QString etag;
    };

    std::vector<Item> items;
    bool truncated = false;
    std::optional<QString> next;
    std::optional<Item> current;
    QString text;

    void startElement(const QString& name);
    void characters(const QString& chars);
    void endElement(const QString& name);

    // Feeds a whole page through a streaming reader; false when the page is
    // not well-formed XML.
    bool parse(const QByteArray& page);
};

// ----- Zip links -----

struct ZipArchive {
    struct Member {
        QString name;
        int method = 0;
        std::uint32_t crc = 0;
        std::int64_t compressed = 0;
        std::int64_t size = 0;
        std::int64_t offset = 0;
    };

    std::vector<Member> members;

    // Reads the central directory of an archive held in memory; throws
    // badResponse("zip file") and the zip64 refusal.
    explicit ZipArchive(QByteArray data);
    // The same for an archive in an open file, which the archive keeps and
    // reads piece by piece as members are asked for.
    explicit ZipArchive(std::shared_ptr<QIODevice> file);

    // The uncompressed bytes of the first member of that name. Inflating
    // stops past the member's declared size, and a member declared larger
    // than maxSize is refused, so a small archive cannot unpack into
    // gigabytes of memory.
    QByteArray extract(const QString& name,
                       std::int64_t maxSize = std::numeric_limits<std::int64_t>::max()) const;
    // The member's uncompressed bytes handed to the sink in pieces of at
    // most 64 KiB, with the same checks; nothing of the member is held
    // whole. Safe to call from several threads at once.
    using Sink = std::function<void(const char* bytes, qsizetype length)>;
    void extract(const Member& member, std::int64_t maxSize, const Sink& sink) const;

    static std::uint32_t readUInt16(const QByteArray& data, std::int64_t offset);
    static std::uint32_t readUInt32(const QByteArray& data, std::int64_t offset);

    class Source;

private:
    void readDirectory();
    std::shared_ptr<const Source> source_;
};

Listed listZip(const Link& link, const std::optional<QString>& etag, const Limits& limits, Transport& transport,
               std::stop_token stop = {});

} // namespace LibrarySource
