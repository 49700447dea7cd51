/*
 * Fetches the Google Fonts catalog, downloads font files into folders on disk, and keeps the
 * cached catalog and the previews. Every network request runs through fetchInPieces, which
 * enforces https, same-host redirects, a byte limit and time limits; fetch collects its pieces in
 * memory and fetchToFile writes them to a file. The downloads first check the endpoints, then
 * fetch a family's file list, pick from it, make the folder and store the files. Preview folders
 * are named by safeName, and that name is what previewFiles, touchPreviews and trimPreviews work
 * with. A preview folder's modification time records its last use: touchPreviews renews it and
 * trimPreviews removes the oldest first.
 */
#include "catalog/GoogleFonts.h"

#include "fonts/FontReader.h"
#include "paths/AppPaths.h"
#include "platform/AtomicFile.h"
#include "store/DataFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <qcoro/qcoronetworkreply.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

namespace GoogleFonts {

namespace {

// The shared client of the main thread, living as long as the application;
// any other thread gets a client per request.
QNetworkAccessManager* sharedClient(std::unique_ptr<QNetworkAccessManager>& own) {
    QCoreApplication* app = QCoreApplication::instance();
    // A network manager belongs to the thread it lives on, so the shared one is handed out on the
    // application's thread alone. Without an application object there is no such thread, and the
    // caller gets its own.
    if (app != nullptr && QThread::currentThread() == app->thread()) {
        // The application owns the client and deletes it on its way out. The QPointer then reads
        // null, so a later application object gets a new client, not a dangling pointer.
        static QPointer<QNetworkAccessManager> shared;
        if (shared.isNull()) {
            shared = new QNetworkAccessManager(app);
        }
        return shared.data();
    }
    own = std::make_unique<QNetworkAccessManager>();
    return own.get();
}

TransportFailure::Kind kindOf(QNetworkReply::NetworkError error, bool timedOut) {
    // The idle timer ends a request with abort(), which Qt reports as OperationCanceledError. The
    // flag has to be looked at first, or a time-out would be told as a cancellation.
    if (timedOut) {
        return TransportFailure::Kind::timeout;
    }
    switch (error) {
    case QNetworkReply::HostNotFoundError: return TransportFailure::Kind::host;
    case QNetworkReply::TimeoutError: return TransportFailure::Kind::timeout;
    case QNetworkReply::OperationCanceledError: return TransportFailure::Kind::cancelled;
    case QNetworkReply::SslHandshakeFailedError: return TransportFailure::Kind::tls;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return TransportFailure::Kind::connection;
    default: return TransportFailure::Kind::other;
    }
}

// Makes an error text fit to show: "Connection refused" becomes "Connection refused.", a text that
// already ends in a full stop keeps it, and a blank one gets a general sentence.
QString sentence(QString text) {
    text = text.trimmed();
    if (text.isEmpty()) {
        return QStringLiteral("The request failed.");
    }
    if (!text.endsWith(QLatin1Char('.'))) {
        text += QLatin1Char('.');
    }
    return text;
}

} // namespace

TransportFailure::TransportFailure(Kind kind, const QString& description)
    : ::Failure(sentence(description)), kind_(kind) {}

// Each setting falls back to its default on its own, so one may be overridden without the other.
// The values are not checked here; checkEndpoints does that before a request.
Endpoints endpoints(const UserDefaults& defaults) {
    return {defaults.stringValue(catalogOriginKey).value_or(defaultCatalogOrigin),
            defaults.stringValue(fileHostKey).value_or(defaultFileHost)};
}

Endpoints endpoints() { return endpoints(AppPaths::defaults()); }

void checkEndpoints(const Endpoints& endpoints) {
    // Strict parsing makes a malformed address invalid, where the tolerant mode would try to
    // repair it.
    const QUrl origin(endpoints.catalogOrigin, QUrl::StrictMode);
    if (!origin.isValid() || origin.scheme() != QStringLiteral("https") || origin.host().isEmpty()) {
        throw ::Failure(QStringLiteral("The Google Fonts address ") + endpoints.catalogOrigin +
                        QStringLiteral(" is refused: it must be an https address."));
    }
    // A plain host name: the files are fetched over https from it alone.
    const QUrl host(QStringLiteral("https://") + endpoints.fileHost, QUrl::StrictMode);
    // The text must be equal to the host parsed out of it. A port, path or user name would parse
    // as another part of the address and leave the two unequal. QUrl gives hosts in lower case,
    // hence toLower.
    if (endpoints.fileHost.isEmpty() || !host.isValid() || host.host() != endpoints.fileHost.toLower()) {
        throw ::Failure(QStringLiteral("The Google Fonts file host ") + endpoints.fileHost +
                        QStringLiteral(" is refused: it must be a host name, reached over https."));
    }
}

QUrl metadataURL(const Endpoints& endpoints) {
    return QUrl(endpoints.catalogOrigin + QStringLiteral("/metadata/fonts"));
}

QUrl downloadListURL(const QString& family, const Endpoints& endpoints) {
    QUrl url(endpoints.catalogOrigin + QStringLiteral("/download/list"));
    QUrlQuery query;
    // Encoded fully, so that "&", "+", "=" and "#" in a name stay in the value.
    query.addQueryItem(QStringLiteral("family"), QString::fromLatin1(QUrl::toPercentEncoding(family)));
    // The value is already percent-encoded, and strict mode takes it as it stands: the name "A&B"
    // gives family=A%26B, one item and not two.
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

QString folder() { return AppPaths::supportFolder() + QStringLiteral("/google-fonts"); }
QString catalogFile() { return folder() + QStringLiteral("/catalog.json"); }
QString previewsFolder() { return folder() + QStringLiteral("/previews"); }

namespace {

// A body is taken from the network layer in pieces, so the layer holds no
// more than this of a reply at any time.
constexpr qint64 readBufferBytes = downloadHeldBytesMax;

// GET as `fetch` describes, handing the body to `take` piece by piece as it
// arrives; `take` gives false when it cannot keep a piece, which ends the
// request (its reason is the caller's to tell).
QCoro::Task<void> fetchInPieces(QUrl url, qint64 maxBytes, std::chrono::milliseconds timeout, TransferFloor floor,
                                std::function<bool(const QByteArray&)> take) {
    const QString host = url.host().isEmpty() ? QStringLiteral("server") : url.host();
    if (url.scheme() != QStringLiteral("https")) {
        throw ::Failure(QStringLiteral("The Google Fonts address ") + url.toDisplayString() +
                        QStringLiteral(" is refused: it must be an https address."));
    }
    // Declared before the reply so that it is destroyed after it. A manager is the parent of its
    // replies, and one that went first would delete the reply that the unique_ptr still owns.
    std::unique_ptr<QNetworkAccessManager> own;
    QNetworkAccessManager* client = sharedClient(own);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Kestova"));
    // Every redirect is looked at before it is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // HTTP/1.1, whose replies keep to the read buffer below: a body is held
    // a piece at a time, however long it runs.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    std::unique_ptr<QNetworkReply> reply(client->get(request));
    // Set before control goes back to the event loop, so the limit holds from the first bytes of
    // the body. Once the buffer is full, Qt takes more from the connection only as drain reads.
    reply->setReadBufferSize(readBufferBytes);
    const TransferFloorGuard paced(*reply, floor);

    // Why the reply was abandoned, when it was: the detail of badResponse.
    QString refused;
    // Set when the take callback gave false. It is kept apart from the refused text because it
    // ends the coroutine without a throw.
    bool notTaken = false;
    // Under the user-verified policy a redirect waits until redirectAllowed is emitted. Only https
    // to the same host and port is let through; a missing port counts as 443, so an address with
    // ":443" and one without it match.
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&refused, &reply, url](const QUrl& target) {
        if (target.scheme() == QStringLiteral("https") && target.host() == url.host() &&
            target.port(443) == url.port(443)) {
            emit reply->redirectAllowed();
            return;
        }
        refused = QStringLiteral("a redirect to ") + (target.host().isEmpty() ? target.toDisplayString() : target.host());
        reply->abort();
    });
    // The shift gives whole binary megabytes, rounded down: 5242880 >> 20 is 5.
    const QString tooLarge = QStringLiteral("more than ") + QString::number(maxBytes >> 20) +
                             QStringLiteral(" MB from ") + host;
    // A length announced over the limit ends the request before the body;
    // a body that grows past it ends it as soon as it does.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&refused, &reply, maxBytes, tooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // The first reason stands: once the request has been refused, a later signal does not
        // replace the text. A reply that announces no length is left to the count in drain.
        if (length.isValid() && length.toLongLong() > maxBytes && refused.isEmpty()) {
            refused = tooLarge;
            reply->abort();
        }
    });
    qint64 received = 0;
    const auto drain = [&] {
        // Runs on each readyRead and once more after the end. Both flags are in the condition
        // because abort() is called inside the loop, and nothing may reach the callback after
        // that.
        while (refused.isEmpty() && !notTaken && reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(readBufferBytes);
            if (piece.isEmpty()) {
                break;
            }
            // The body of a redirect is not the answer.
            const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // The bytes are still read, which frees the buffer, but they neither count toward the
            // limit nor reach the callback.
            if (code >= 300 && code <= 399) {
                continue;
            }
            received += piece.size();
            // Counted before the piece is handed over, so the callback never gets more than
            // maxBytes in all. A body of exactly maxBytes is accepted.
            if (received > maxBytes) {
                refused = tooLarge;
                reply->abort();
            } else if (!take(piece)) {
                notTaken = true;
                reply->abort();
            }
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), drain);

    // The time-out is the longest silence, as for a URL session's request.
    bool timedOut = false;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(timeout);
    QObject::connect(&idle, &QTimer::timeout, reply.get(), [&timedOut, &reply] {
        timedOut = true;
        reply->abort();
    });
    // Any sign of progress starts the full interval again. With a time-out of 30 seconds, a body
    // that brings a piece every 20 seconds does not trip this timer however long it takes; the
    // transfer floor is the separate check on pace.
    const auto restart = [&idle] { idle.start(); };
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &idle, restart);
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &idle, restart);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &idle, restart);
    // Started before the first wait, so the time until the server first answers is limited too.
    idle.start();
    // A reply may have finished already, and then there is nothing to wait for.
    if (!reply->isFinished()) {
        co_await qCoro(reply.get()).waitForFinished();
    }
    idle.stop();
    // The order of the checks from here on matters. An abort leaves a cancellation error on the
    // reply, so the program's own reasons for aborting come before anything read from the reply.
    // Here the caller knows that its callback failed and reports it.
    if (notTaken) {
        co_return;
    }
    if (!refused.isEmpty()) {
        throw Failure::badResponse(refused);
    }
    // Comes before the general error mapping so that the message names the floor that was missed.
    // Callers see the same kind as for a silent connection.
    if (paced.tripped()) {
        throw TransportFailure(TransportFailure::Kind::timeout,
                               QStringLiteral("The download from ") + host + QStringLiteral(" stalled: ") + floor.describe());
    }
    // Where the answer came from, after redirects: still the same host.
    if (reply->url().host() != url.host() || reply->url().scheme() != QStringLiteral("https")) {
        throw Failure::badResponse(QStringLiteral("a redirect to ") + reply->url().host());
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer arrived, as with an unknown host, a failed handshake or
    // a time-out before the headers. The network error is then all there is to report.
    if (!status.isValid()) {
        throw TransportFailure(kindOf(reply->error(), timedOut), reply->errorString());
    }
    const int code = status.toInt();
    // Qt also sets a network error for statuses such as 404, so the status is checked before
    // error(); otherwise "HTTP 404" would be reported as a transport failure.
    if (code < 200 || code > 299) {
        throw Failure::badResponse(QStringLiteral("HTTP ") + QString::number(code) + QStringLiteral(" from ") + host);
    }
    // A good status whose body was cut off (the connection dropped, or the
    // time-out struck mid-body) is a transport failure, not a short file.
    if (reply->error() != QNetworkReply::NoError) {
        throw TransportFailure(kindOf(reply->error(), timedOut), reply->errorString());
    }
    // What is left once the reply finished.
    drain();
    // The last drain can itself cross the limit, so the reason is checked again. A piece the
    // callback turned down there is not reported here; the caller has to look at its own result,
    // as fetchToFile does.
    if (!refused.isEmpty()) {
        throw Failure::badResponse(refused);
    }
}

} // namespace

// The arguments are taken by value because the coroutine outlives the call expression that starts
// it. The callback may refer to the body since both stay in this coroutine's frame until the
// request ends, and it accepts every piece, so a return means a complete body.
QCoro::Task<QByteArray> fetch(QUrl url, qint64 maxBytes, std::chrono::milliseconds timeout, TransferFloor floor) {
    QByteArray body;
    co_await fetchInPieces(url, maxBytes, timeout, floor, [&body](const QByteArray& piece) {
        body.append(piece);
        return true;
    });
    co_return body;
}

// Writes the pieces as they arrive, so a large font is not held in memory. The commit is reached
// only after the whole body was accepted and written: a network failure throws past it, and a
// failed write skips it and gives SaveFailure.
QCoro::Task<void> fetchToFile(QUrl url, qint64 maxBytes, QString path, TransferFloor floor) {
    AtomicFile file(path);
    if (!file.open()) {
        throw SaveFailure(path, file.errorString());
    }
    bool written = true;
    co_await fetchInPieces(url, maxBytes, requestTimeout, floor, [&](const QByteArray& piece) {
        written = file.write(piece);
        return written;
    });
    if (!written || !file.commit()) {
        throw SaveFailure(path, file.errorString());
    }
}

QCoro::Task<std::vector<Family>> fetchCatalog(Endpoints endpoints) {
    checkEndpoints(endpoints);
    const QByteArray body = co_await fetch(metadataURL(endpoints), catalogBytesMax);
    co_return parseCatalog(body);
}

std::optional<CachedCatalog> loadCachedCatalog(const QString& file) {
    const std::optional<QByteArray> bytes = DataFile::read(file);
    if (!bytes) {
        return std::nullopt;
    }
    std::optional<std::vector<Family>> families = decodeList(*bytes);
    // A catalog with no families counts as no cache, just like one that cannot be decoded.
    if (!families || families->empty()) {
        return std::nullopt;
    }
    const QDateTime modified = QFileInfo(file).lastModified();
    // The age in seconds: a file changed 90000 ms ago gives 90.0. Without a readable time it is
    // the largest double, so the cache looks as old as can be. A file time ahead of the clock
    // gives a negative age.
    const double age = modified.isValid()
                           ? double(modified.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0
                           : std::numeric_limits<double>::max();
    return CachedCatalog{std::move(*families), age};
}

// The folder is made first because it may not exist before the first save. Neither result is
// passed on to the caller.
void saveCatalog(const std::vector<Family>& families, const QString& file) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    DataFile::writeAtomically(file, encodeList(families));
}

void makeFolder(const QString& path) {
    // mkpath also succeeds when the folder is already there, so repeated downloads of a family
    // pass.
    if (!QDir().mkpath(path)) {
        throw FileFailure(QStringLiteral("The folder ") + path + QStringLiteral(" could not be created."));
    }
}

void writeFile(const QString& path, const QByteArray& bytes, bool atomic) {
    QString error;
    bool written = false;
    if (atomic) {
        written = DataFile::writeAtomically(path, bytes, &error);
    } else {
        QFile file(path);
        // QFile buffers its writes, so a full count from write() does not show that the bytes left
        // the program; flush() brings out a late error such as a full disk. Opening truncates, so
        // a failure on this path can leave a partial file where the atomic path is meant for
        // replacing one.
        written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
        if (!written) {
            error = file.errorString();
        }
    }
    if (!written) {
        throw SaveFailure(path, error);
    }
}

QCoro::Task<QString> downloadPreview(QString name, Endpoints endpoints, QString previews, TransferFloor floor) {
    checkEndpoints(endpoints);
    const QByteArray list = co_await fetch(downloadListURL(name, endpoints), fileListBytesMax, requestTimeout, floor);
    const std::optional<FontFile> chosen = previewFile(parseFileList(list, endpoints.fileHost), name);
    // Checked before the folder is made, so a family without a usable file leaves no empty folder
    // behind.
    if (!chosen) {
        throw Failure::noFiles(name);
    }
    // The folder name is the key under which previewFiles lists this preview, and the name to pass
    // to touchPreviews and to the keep set of trimPreviews.
    const QString target = previews + QLatin1Char('/') + safeName(name);
    makeFolder(target);
    const QString path = target + QLatin1Char('/') + diskName(*chosen);
    co_await fetchToFile(chosen->url, previewFileBytesMax, path, floor);
    co_return path;
}

QCoro::Task<QString> download(Family family, QString directory, Endpoints endpoints, TransferFloor floor) {
    checkEndpoints(endpoints);
    const QByteArray list = co_await fetch(downloadListURL(family.family, endpoints), fileListBytesMax, requestTimeout, floor);
    const std::vector<FontFile> files = downloadFiles(list, endpoints.fileHost);
    if (files.empty()) {
        throw Failure::noFiles(family.family);
    }
    const QString target = directory + QLatin1Char('/') + safeName(family.family);
    makeFolder(target);
    // One file after another. The first failure ends the download with its exception, and files
    // already stored stay in the folder.
    for (const FontFile& file : files) {
        co_await fetchToFile(file.url, fontFileBytesMax, target + QLatin1Char('/') + diskName(file), floor);
    }
    co_return target;
}

// Maps each folder name to one font file inside it. A folder without a font file has no entry, and
// a missing previews folder gives an empty map. The names are safeName results, so a caller looks
// a family up by that and not by its plain name.
QHash<QString, QString> previewFiles(const QString& previews) {
    QHash<QString, QString> map;
    const QDir root(previews);
    if (!root.exists()) {
        return map;
    }
    const QStringList entries = root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    for (const QString& entry : entries) {
        const QDir folder(root.filePath(entry));
        if (!QFileInfo(folder.path()).isDir()) {
            continue;
        }
        const QStringList names = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
        for (const QString& name : names) {
            // The first match wins, and the listing is unsorted, so with several fonts in a folder
            // the choice among them is not fixed.
            if (FontReader::fontExtensions().contains(DataFile::extension(name).toLower())) {
                map.insert(entry, folder.filePath(name));
                break;
            }
        }
    }
    return map;
}

namespace {

// lstat of a path; nothing when it cannot be read.
std::optional<struct stat> linkStatus(const QString& path) {
    struct stat status {};
    // lstat describes a link itself and not its target. The touching and trimming below rely on
    // this to pass over links that stand where a folder is expected.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    return status;
}

// What trimming needs to know of one preview: its folder name, the summed size of the regular
// files directly inside, and the modification time that decides its turn.
struct PreviewFolder {
    QString name;
    qint64 bytes = 0;
    struct timespec modified {};
};

} // namespace

void touchPreviews(const QString& previews, const QSet<QString>& names) {
    for (const QString& name : names) {
        const QString path = previews + QLatin1Char('/') + name;
        const std::optional<struct stat> status = linkStatus(path);
        // Only a real folder directly under the previews is touched. A name with a slash would
        // point deeper, and names without a preview on disk are passed over silently.
        if (name.contains(QLatin1Char('/')) || !status || !S_ISDIR(status->st_mode)) {
            continue;
        }
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, AT_SYMLINK_NOFOLLOW);
    }
}

// Deletes whole previews, oldest modification time first, until the total is at most maxBytes, and
// returns the names of those removed. With folders of 12, 15 and 23 bytes from oldest to newest
// and a limit of 30, the total goes from 50 to 38 to 23, and the newest stays.
QStringList trimPreviews(const QString& previews, qint64 maxBytes, const QSet<QString>& keep) {
    std::vector<PreviewFolder> folders;
    qint64 total = 0;
    // Hidden and System are included so that dot files, broken links and special files are listed
    // as well; one left unseen would make the later rmdir fail.
    const QStringList names =
        QDir(previews).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names) {
        const QString path = previews + QLatin1Char('/') + name;
        const std::optional<struct stat> status = linkStatus(path);
        if (!status || !S_ISDIR(status->st_mode)) {
            continue;
        }
        PreviewFolder folder{name, 0, status->st_mtim};
        const QStringList files =
            QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
        for (const QString& file : files) {
            const std::optional<struct stat> inside = linkStatus(path + QLatin1Char('/') + file);
            if (inside && S_ISREG(inside->st_mode)) {
                folder.bytes += qint64(inside->st_size);
            }
        }
        // Folders in the keep set count too. They are not removed, so the total can still be over
        // the limit at the end.
        total += folder.bytes;
        folders.push_back(std::move(folder));
    }
    QStringList removed;
    if (total <= maxBytes) {
        return removed;
    }
    std::sort(folders.begin(), folders.end(), [](const PreviewFolder& a, const PreviewFolder& b) {
        // Seconds decide first and nanoseconds break the tie, so previews touched within the same
        // second keep their order.
        if (a.modified.tv_sec != b.modified.tv_sec) {
            return a.modified.tv_sec < b.modified.tv_sec;
        }
        return a.modified.tv_nsec < b.modified.tv_nsec;
    });
    for (const PreviewFolder& folder : folders) {
        if (total <= maxBytes) {
            break;
        }
        if (keep.contains(folder.name)) {
            continue;
        }
        const QString path = previews + QLatin1Char('/') + folder.name;
        const QStringList files =
            QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
        // Becomes true with the first file deleted. The folder is then reported as removed even if
        // rmdir, which takes only an empty folder, fails.
        bool gone = false;
        for (const QString& file : files) {
            const QString inside = path + QLatin1Char('/') + file;
            const std::optional<struct stat> status = linkStatus(inside);
            // A folder inside is not the program's; a link goes as a link.
            if (status && !S_ISDIR(status->st_mode) && ::unlink(QFile::encodeName(inside).constData()) == 0) {
                gone = true;
                // Only regular files were added to the total, so only they are taken off it; the
                // size of a deleted link was not counted.
                if (S_ISREG(status->st_mode)) {
                    total -= qint64(status->st_size);
                }
            }
        }
        // The preview is gone once its files are, even when something of
        // another's keeps the folder.
        if (::rmdir(QFile::encodeName(path).constData()) == 0 || gone) {
            removed.append(folder.name);
        }
    }
    return removed;
}

} // namespace GoogleFonts
