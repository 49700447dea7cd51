#pragma once

#include "platform/Failure.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <vector>

class TokenStore;

// Linked libraries: remote collections of font files mirrored into a folder
// of their own inside the support folder, each with a JSON manifest beside
// it, and indexed like any watched folder.
namespace LibrarySource {

// ----- Links -----

struct Link {
    enum class Kind { github, gcs, s3, zip };

    Kind kind = Kind::github;
    // github: "owner/repo"; gcs and s3: the bucket; zip: the archive's address.
    QString location;
    // gcs and s3: empty or ending in "/"; github and zip: empty.
    QString prefix;
    // github: the branch, tag or commit of the address, else "HEAD".
    QString ref = QStringLiteral("HEAD");
    // s3: the host that serves the bucket; empty for every other kind.
    QString host;

    bool operator==(const Link&) const = default;

    // The link a pasted address names; nothing for any other text.
    static std::optional<Link> parse(const QString& text);

    QString owner() const;
    QString repo() const;
    QString displayName() const;
};

QString toString(Link::Kind kind);
std::optional<Link::Kind> linkKindFromString(const QString& text);

// The services' public host names, and the endpoints the transports talk
// to. Settings rather than constants so tests can point the real clients at
// servers on this machine.
struct Hosts {
    QString githubWeb = QStringLiteral("github.com");
    QString storageAPI = QStringLiteral("storage.googleapis.com");
    QString storageBrowser = QStringLiteral("storage.cloud.google.com");
    QString cloudConsole = QStringLiteral("console.cloud.google.com");
    QString s3Global = QStringLiteral("s3.amazonaws.com");
    QString awsDomain = QStringLiteral("amazonaws.com");

    // Endpoints, as "scheme://host[:port]" without a final "/".
    QString githubAPI = QStringLiteral("https://api.github.com");
    QString githubRaw = QStringLiteral("https://raw.githubusercontent.com");
    QString githubMedia = QStringLiteral("https://media.githubusercontent.com");
    QString storageJSON = QStringLiteral("https://storage.googleapis.com");
    QString storageDownload = QStringLiteral("https://storage.googleapis.com");
};

// The hosts in force for the whole process (a copy, so a change made
// meanwhile never tears a reader's view).
Hosts hosts();
void setHosts(const Hosts& hosts);

// ----- Entries, listings, plans -----

// One remote file: a font, or a licence file of at most 1,000,000 bytes.
struct Entry {
    QString path;
    QString version;
    std::int64_t size = 0;
    bool isFont = false;
    QString key;

    bool operator==(const Entry&) const = default;

    // Nothing for a file that is neither a font nor a small licence file.
    static std::optional<Entry> make(const QString& path, const QString& version, std::int64_t size,
                                     const QString& key = {});
};

bool isLicenseFile(const QString& path);
// True when the path's extension, lowercased, is a font file extension.
bool isFontPath(const QString& path);

struct Listing {
    std::vector<Entry> entries;
    bool truncated = false;
};

// Downloads one listed file, already checked against its checksum where the
// service gives one. Safe to call from several threads at once; throws
// Cancelled once the stop is requested.
using Fetch = std::function<QByteArray(const Entry&, std::stop_token)>;

struct Listed {
    std::vector<Entry> entries;
    std::optional<QString> etag;
    bool notModified = false;
    bool truncated = false;
    Fetch fetch = [](const Entry&, std::stop_token) { return QByteArray(); };
};

struct Plan {
    std::vector<Entry> added;
    std::vector<Entry> changed;
    QStringList removed;
};

struct Progress {
    int done = 0;
    int total = 0;
    QString message;

    bool operator==(const Progress&) const = default;
};

struct Limits {
    std::int64_t maxFontFiles = 100000;
    std::int64_t maxBytes = 20000000000;
    std::int64_t maxZipBytes = 1000000000;
};

// ----- Manifests -----

struct Manifest {
    Link link;
    // Every file of the link on disk, with the version it was fetched at.
    std::map<QString, QString> files;
    std::optional<QString> etag;
    std::optional<QDateTime> lastRefresh;
    std::int64_t fontCount = 0;
    // Shortest first.
    QStringList licenseFiles;
    std::optional<QString> licenseName;
    bool usesToken = false;

    bool operator==(const Manifest&) const = default;

    Manifest() = default;
    explicit Manifest(Link link) : link(std::move(link)) {}
};

struct Outcome {
    Manifest manifest;
    int added = 0;
    int changed = 0;
    int removed = 0;
    bool unchanged = false;
};

// ----- Failures -----

class Failure final : public ::Failure {
public:
    enum class Kind {
        notFound,
        rateLimited,
        badResponse,
        tooMany,
        tooBig,
        unsafePath,
        checksumMismatch,
        badLink,
        badToken,
        truncated,
        noFonts,
        symbolicLink
    };

    static Failure notFound(bool isPrivate);
    static Failure rateLimited(std::optional<QDateTime> resetsAt);
    static Failure badResponse(const QString& text);
    static Failure tooMany(std::int64_t fonts, std::int64_t limit);
    static Failure tooBig(std::int64_t bytes, std::int64_t limit);
    // A body without a length, given up once `bytesRead` passed the limit: its
    // whole size is not known.
    static Failure tooBigAfter(std::int64_t bytesRead, std::int64_t limit);
    static Failure unsafePath(const QString& path);
    static Failure checksumMismatch(const QString& name);
    static Failure badLink();
    static Failure badToken();
    static Failure truncated();
    static Failure noFonts();
    // The link's folder, or one inside it, is a symbolic link.
    static Failure symbolicLink(const QString& folder);

    Kind kind() const { return kind_; }
    bool isPrivate() const { return flag_; }
    const std::optional<QDateTime>& resetsAt() const { return date_; }
    const QString& text() const { return text_; }
    std::int64_t count() const { return count_; }
    std::int64_t limit() const { return limit_; }

    bool operator==(const Failure& other) const {
        return kind_ == other.kind_ && flag_ == other.flag_ && date_ == other.date_ && text_ == other.text_ &&
               count_ == other.count_ && limit_ == other.limit_;
    }

private:
    Failure(Kind kind, QString sentence) : ::Failure(std::move(sentence)), kind_(kind) {}

    Kind kind_;
    bool flag_ = false;
    std::optional<QDateTime> date_;
    QString text_;
    std::int64_t count_ = 0;
    std::int64_t limit_ = 0;
};

// Thrown when the caller stops a refresh.
class Cancelled final : public ::Failure {
public:
    Cancelled() : ::Failure(QStringLiteral("The refresh was stopped.")) {}
};

// ----- Places on disk -----

// The name of the link's folder, of its manifest (with ".json") and the key
// of its access token.
QString folderName(const Link& link);
// True when the link's folder name is one entry directly inside "Linked
// Libraries"; nothing is written or deleted for a link without one.
bool hasOwnFolder(const Link& link);
// "Linked Libraries" in the support folder; an older "GitHub Sources" folder
// is moved there first. Creates nothing.
QString linkedLibrariesFolder();
QString folderURL(const Link& link);
QString manifestURL(const Link& link);

// Every readable manifest, by lowercased display name. Never fails.
std::vector<Manifest> loadManifests();
// Throws a Failure when the folder cannot be made or the file written.
void saveManifest(const Manifest& manifest);
// The manifest's file contents, and the manifest in such contents.
QByteArray encodeManifest(const Manifest& manifest);
std::optional<Manifest> decodeManifest(const QByteArray& bytes);

// Deletes the link's folder, its manifest and its token; never fails. A
// folder that is a symbolic link loses the link itself, never what it points
// to.
void remove(const Link& link, TokenStore& tokens);
void remove(const Link& link);

// The licence line of a link's row.
QString licenseSummary(const Manifest& manifest);

} // namespace LibrarySource
