#pragma once

#include "catalog/CatalogRecord.h"
#include "platform/TransferFloor.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <vector>

class UserDefaults;

// The client of the free font catalog: the metadata fetch, the cache of the
// catalog list, the per-family download list, preview files and family
// downloads. Keeps no state; requests run on the calling thread's event loop
// (the main thread's, in the program).
namespace GoogleFonts {

// Where the service lives. Settings, so that another deployment (or a test's
// server on this machine) can stand in; absent keys give the real service.
struct Endpoints {
    // Scheme, host and port of the service that answers "/metadata/fonts"
    // and "/download/list".
    QString catalogOrigin;
    // The only host that listed font files may be fetched from.
    QString fileHost;

    bool operator==(const Endpoints&) const = default;
};

inline const QString catalogOriginKey = QStringLiteral("googleFonts.catalogOrigin");
inline const QString fileHostKey = QStringLiteral("googleFonts.fileHost");
inline const QString defaultCatalogOrigin = QStringLiteral("https://fonts.google.com");
inline const QString defaultFileHost = QStringLiteral("fonts.gstatic.com");

Endpoints endpoints(const UserDefaults& defaults);
// Throws ::Failure when the catalog origin is not an https address or the
// file host is not a plain host name: the service is reached only over https.
void checkEndpoints(const Endpoints& endpoints);
// The endpoints of the process's settings.
Endpoints endpoints();

QUrl metadataURL(const Endpoints& endpoints);
// The download list of one family: the single query item "family".
QUrl downloadListURL(const QString& family, const Endpoints& endpoints);

inline constexpr std::chrono::seconds requestTimeout{60};
// The longest answers read, in bytes; a longer one is abandoned as soon as
// it is announced or received. The catalog's metadata is a few MB, a
// family's file list a few kB, and the largest font files tens of MB.
inline constexpr qint64 catalogBytesMax = qint64(64) << 20;
inline constexpr qint64 fileListBytesMax = qint64(4) << 20;
inline constexpr qint64 fontFileBytesMax = qint64(128) << 20;
// A preview is one upright file of a family: well under 2 MB for nearly
// every family, and under 32 MB for the variable files of the largest
// (CJK) ones. A longer one is not worth its download.
inline constexpr qint64 previewFileBytesMax = qint64(32) << 20;
// Font files, previews included, go to disk as they arrive: a download
// holds at most 256 kB of its body in memory, so all that run at once
// (four previews, a catalog add) hold a few MB together, however long
// their bodies run.
inline constexpr qint64 downloadHeldBytesMax = qint64(256) << 10;
// The age below which the cached catalog counts as fresh.
inline constexpr double catalogMaxAge = 86400;

// The support folder's "google-fonts", its "catalog.json" and "previews".
QString folder();
QString catalogFile();
QString previewsFolder();

// A request that got no HTTP response: no connection, host not found, time
// out, cancelled, or a failed TLS handshake. Its sentence is the network
// layer's own.
class TransportFailure final : public ::Failure {
public:
    enum class Kind { connection, host, timeout, cancelled, tls, other };
    TransportFailure(Kind kind, const QString& description);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// A folder that could not be made. (A file that could not be written is a
// SaveFailure of store/DataFile.h.)
class FileFailure final : public ::Failure {
public:
    using ::Failure::Failure;
};

// GET with "User-Agent: Kestova", giving the body of a 2xx response. Throws
// Failure (badResponse "HTTP <code> from <host>") for any other response and
// TransportFailure when there is none. The timeout is the longest wait for
// the next bytes. Only https addresses are fetched; a redirect is followed
// only to https on the same host and port, and a body over maxBytes is
// abandoned (both badResponse). A body that comes slower than the floor is
// given up as a timeout.
QCoro::Task<QByteArray> fetch(QUrl url, qint64 maxBytes, std::chrono::milliseconds timeout = requestTimeout,
                              TransferFloor floor = {});

// Fetches a font file straight into a file at `path`, which appears only
// once the whole body is in; throws as `fetch` does, or SaveFailure.
QCoro::Task<void> fetchToFile(QUrl url, qint64 maxBytes, QString path, TransferFloor floor = {});

// The catalog, sorted by popularity.
QCoro::Task<std::vector<Family>> fetchCatalog(Endpoints endpoints);

struct CachedCatalog {
    std::vector<Family> families;
    // Seconds since the file was written.
    double age = 0;
};
// The cached catalog list; nothing when it is missing, unreadable, not in
// the strict form, or empty. Never fails.
std::optional<CachedCatalog> loadCachedCatalog(const QString& file = catalogFile());
// Writes the list compactly and atomically; failures are ignored.
void saveCatalog(const std::vector<Family>& families, const QString& file = catalogFile());

// Downloads the preview file of a family (at most previewFileBytesMax) into
// previewsFolder/<safe name> and gives the written file's path. The file
// appears only once it is whole.
QCoro::Task<QString> downloadPreview(QString name, Endpoints endpoints, QString previews = previewsFolder(),
                                     TransferFloor floor = {});
// Downloads a family's files (the variable ones when there are any), one
// after another, into directory/<safe name>, and gives that folder. The
// first failing file ends it and is not left half written; files written
// before stay.
QCoro::Task<QString> download(Family family, QString directory, Endpoints endpoints, TransferFloor floor = {});

// Preview folder name to the path of the first font file in it. Never fails.
QHash<QString, QString> previewFiles(const QString& previews = previewsFolder());

// The most the previews folder keeps, in bytes: a few hundred families'
// previews, so that browsing the whole catalog over many sessions does not
// fill the disk.
inline constexpr qint64 previewsBytesMax = qint64(256) << 20;
// Marks these preview folders as just used. Never fails.
void touchPreviews(const QString& previews, const QSet<QString>& names);
// Brings the previews folder down to at most maxBytes by removing whole
// family folders, least recently used first (a folder's modification time:
// when its file was written or it was last touched), never one named in
// `keep`. Only the files the folders hold directly count and go; links are
// removed as links and never followed, and anything that is not a folder
// is left alone. Gives the names of the folders removed. Never fails; what
// cannot be removed stays.
QStringList trimPreviews(const QString& previews, qint64 maxBytes, const QSet<QString>& keep);

// Creates a folder with its parents; throws FileFailure.
void makeFolder(const QString& folder);
// Writes a file in one step (atomic) or in place; throws SaveFailure.
void writeFile(const QString& path, const QByteArray& bytes, bool atomic);

} // namespace GoogleFonts
