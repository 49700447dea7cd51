/*
 * Turns a pasted address into a Link, decides which listed files belong to a linked library, words
 * the failures of loading one, and keeps each library's manifest on disk. Link::parse hands web
 * addresses to fromURL, which picks the parser for a repo, a bucket or a zip file; decodeManifest
 * holds stored links to matching rules. folderName ties a link's font folder, manifest and token
 * together, so changing its result cuts off what is already saved. The host names are shared state
 * behind a mutex and are handed out as copies.
 */
#include "links/LibrarySource.h"

#include "duplicates/ByteCount.h"
#include "fonts/FontReader.h"
#include "links/TokenStore.h"
#include "paths/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "records/Text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

namespace LibrarySource {

namespace {

std::mutex hostsMutex;

// Gives access without locking, so the caller has to hold hostsMutex, as hosts and setHosts do.
Hosts& currentHosts() {
    static Hosts shared;
    return shared;
}

const QRegularExpression& bucketPattern() {
    // A lower-case letter or digit and then 1 to 220 more characters, so "a" is too short and
    // "My-fonts" is refused for its capital. A slash cannot pass, which keeps a bucket to one
    // piece of a path.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9._-]{1,220}$"));
    return pattern;
}

bool isBucketName(const QString& bucket) {
    return bucketPattern().match(bucket).hasMatch();
}

// Percent-decoding that fails on a malformed escape or bytes that are not
// UTF-8, as the address's own decoding would.
std::optional<QString> percentDecoded(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        // Two hex digits must follow the percent sign. In "%4" the index is 0 and the size 2, so 0
        // + 2 reaches the end and decoding fails. The casts are needed because isxdigit is
        // undefined for negative char values.
        if (i + 2 >= utf8.size() || !std::isxdigit(static_cast<unsigned char>(utf8[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(utf8[i + 2]))) {
            return std::nullopt;
        }
        // For "a%2Fb" this takes "2F", which is 47, the slash; skipping two more bytes goes on at
        // "b", and the result is "a/b".
        const int value = utf8.mid(i + 1, 2).toInt(nullptr, 16);
        bytes.append(char(value));
        i += 2;
    }
    const QString decoded = QString::fromUtf8(bytes);
    // fromUtf8 puts a replacement character where bytes are not UTF-8, so encoding again gives
    // other bytes. "%FF" decodes to one byte but comes back as three, and is refused.
    if (decoded.toUtf8() != bytes) {
        return std::nullopt;
    }
    return decoded;
}

// The prefix of a bucket link from the path pieces after the bucket; nothing
// when a piece would lead out of it.
std::optional<QString> prefixOf(const QStringList& pieces) {
    QStringList kept;
    for (const QString& piece : pieces) {
        // A piece that cannot be decoded is used as it stands, so a folder called "100%" still
        // works.
        const QString decoded = percentDecoded(piece).value_or(piece);
        if (decoded.isEmpty()) {
            continue;
        }
        // Tested after decoding, so "%2E%2E" is refused just as ".." is.
        if (decoded == QLatin1String(".") || decoded == QLatin1String("..") || decoded.contains(QChar(0))) {
            return std::nullopt;
        }
        kept.append(decoded);
    }
    // No pieces means the whole bucket, written as an empty prefix. The pieces "ofl" and "lato"
    // give "ofl/lato/"; the final slash keeps the prefix from also matching names such as
    // "ofl/latolatin".
    if (kept.isEmpty()) {
        return QString();
    }
    return kept.join(QLatin1Char('/')) + QLatin1Char('/');
}

std::optional<Link> bucketLink(Link::Kind kind, const QString& bucket, const QStringList& rest, const QString& host) {
    if (!isBucketName(bucket)) {
        return std::nullopt;
    }
    const std::optional<QString> prefix = prefixOf(rest);
    if (!prefix) {
        return std::nullopt;
    }
    // A bucket has no branches, so ref is fixed to "HEAD"; isValidLink expects that same value in
    // a stored bucket link.
    return Link{kind, bucket, *prefix, QStringLiteral("HEAD"), host};
}

bool isNameCharacter(QChar c, bool slash) {
    // Compared with ASCII ranges by hand, because QChar's own letter test accepts letters of other
    // alphabets too.
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
           u == '_' || (slash && u == '/');
}

bool allNameCharacters(const QString& text, bool slash) {
    // An empty text passes, which is why validName below tests for emptiness by itself.
    return std::all_of(text.begin(), text.end(), [slash](QChar c) { return isNameCharacter(c, slash); });
}

std::optional<Link> githubLink(const QStringList& pieces) {
    if (pieces.size() < 2) {
        return std::nullopt;
    }
    const QString owner = pieces[0];
    QString repo = pieces[1];
    // The ending comes off before the name is checked, so "owner/fonts.git" and "owner/fonts"
    // become the same link.
    if (repo.endsWith(QLatin1String(".git"), Qt::CaseInsensitive)) {
        repo.chop(4);
    }
    // The pieces "owner", "fonts", "tree", "v2" give the ref "v2". With fewer pieces, or another
    // word in third place, the link follows HEAD.
    const QString ref =
        pieces.size() >= 4 && pieces[2] == QLatin1String("tree") ? pieces[3] : QStringLiteral("HEAD");
    const auto validName = [](const QString& name) {
        return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
               allNameCharacters(name, false);
    };
    // A slash is allowed in ref but not in the names, as isValidLink passes a stored ref as one
    // piece. A ".." anywhere in ref is refused.
    if (!validName(owner) || !validName(repo) || !allNameCharacters(ref, true) || ref.contains(QLatin1String(".."))) {
        return std::nullopt;
    }
    return Link{Link::Kind::github, owner + QLatin1Char('/') + repo, QString(), ref, QString()};
}

QStringList nonEmptyPieces(const QString& text) {
    return text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Chooses the kind of link by host and path. The order matters: the zip test comes before the
// hosts are looked at, so an archive address on GitHub's host is a zip link and not a repo.
// Nothing is returned for a host that matches none of the cases.
std::optional<Link> fromURL(const QUrl& url) {
    const Hosts& h = hosts();
    const QString host = url.host().toLower();
    const QStringList parts = nonEmptyPieces(url.path(QUrl::FullyDecoded));

    if (QFileInfo(url.path(QUrl::FullyDecoded)).suffix().toLower() == QLatin1String("zip")) {
        // A zip address has to use https and carry no user name; plain http is accepted for the
        // other kinds.
        if (url.scheme().toLower() != QLatin1String("https") || !url.userName().isEmpty()) {
            return std::nullopt;
        }
        // The fragment is not sent to a server, so dropping it lets addresses that differ in
        // nothing else become one library. The encoded form is what isValidLink later expects to
        // get back unchanged.
        const QUrl bare = url.adjusted(QUrl::RemoveFragment);
        return Link{Link::Kind::zip, bare.toString(QUrl::FullyEncoded), QString(), QStringLiteral("HEAD"), QString()};
    }
    if (host == h.githubWeb.toLower() || host == QStringLiteral("www.") + h.githubWeb.toLower()) {
        return githubLink(parts);
    }
    if (host == h.storageAPI.toLower() || host == h.storageBrowser.toLower()) {
        if (parts.isEmpty()) {
            return std::nullopt;
        }
        return bucketLink(Link::Kind::gcs, parts[0], parts.mid(1), QString());
    }
    const QString storageSuffix = QLatin1Char('.') + h.storageAPI.toLower();
    // Here the bucket is part of the host name: what stands before the suffix is the bucket, and
    // the whole path is the prefix.
    if (host.endsWith(storageSuffix)) {
        return bucketLink(Link::Kind::gcs, host.chopped(storageSuffix.size()), parts, QString());
    }
    if (host == h.cloudConsole.toLower()) {
        // A console path such as "storage/browser/fonts/ofl" holds the bucket in its third piece,
        // here "fonts", and the prefix "ofl/" after it.
        if (parts.size() >= 3 && parts[0] == QLatin1String("storage") && parts[1] == QLatin1String("browser")) {
            return bucketLink(Link::Kind::gcs, parts[2], parts.mid(3), QString());
        }
        return std::nullopt;
    }
    if (host.endsWith(QLatin1Char('.') + h.awsDomain.toLower())) {
        // These hosts name no bucket, so it is the first piece of the path. It is then put in
        // front of the host, which makes the link equal to the one from the form with the bucket
        // in the host name.
        if (host == h.s3Global.toLower() || host.startsWith(QLatin1String("s3.")) ||
            host.startsWith(QLatin1String("s3-"))) {
            if (parts.isEmpty()) {
                return std::nullopt;
            }
            return bucketLink(Link::Kind::s3, parts[0], parts.mid(1), parts[0] + QLatin1Char('.') + host);
        }
        // In a host that begins "fonts.s3." the index is 5, so the bucket is "fonts". The whole
        // host is kept, with the region it may name. A host without ".s3" belongs to another
        // service.
        const qsizetype s3 = host.indexOf(QLatin1String(".s3"));
        if (s3 < 0) {
            return std::nullopt;
        }
        return bucketLink(Link::Kind::s3, host.left(s3), parts, host);
    }
    return std::nullopt;
}

// A stored prefix as a bucket link makes it: empty, or pieces that are
// neither empty, "." nor ".." and end in "/".
bool isPrefix(const QString& prefix) {
    if (prefix.isEmpty()) {
        return true;
    }
    if (!prefix.endsWith(QLatin1Char('/')) || prefix.contains(QChar(0))) {
        return false;
    }
    // The final slash is removed first, or the split would end in an empty piece and refuse each
    // prefix. A lone "/" leaves one empty piece and is refused.
    const QStringList pieces = prefix.chopped(1).split(QLatin1Char('/'));
    return std::none_of(pieces.begin(), pieces.end(), [](const QString& piece) {
        return piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String("..");
    });
}

bool isHostName(const QString& host) {
    // Checks the characters and not the form of the name; the colon leaves room for a port.
    return !host.isEmpty() && std::all_of(host.begin(), host.end(), [](QChar c) {
        const ushort u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
               u == ':';
    });
}

// A link read from a file, checked by the rules its kind's addresses follow
// when pasted, so a damaged manifest cannot name a folder or an address
// that no pasted link could.
bool isValidLink(const Link& link) {
    switch (link.kind) {
    case Link::Kind::github: {
        const QStringList pieces = link.location.split(QLatin1Char('/'));
        if (pieces.size() != 2 || !link.prefix.isEmpty() || !link.host.isEmpty()) {
            return false;
        }
        // Rebuilds the pieces a pasted address would have had. "HEAD" is the ref githubLink fills
        // in when there is no "tree" part, so none is added for it.
        QStringList address = pieces;
        if (link.ref != QLatin1String("HEAD")) {
            address << QStringLiteral("tree") << link.ref;
        }
        const std::optional<Link> parsed = githubLink(address);
        // The parser may accept a text and still change it: a stored "owner/fonts.git" comes back
        // as "owner/fonts", differs, and is refused.
        return parsed && parsed->location == link.location && parsed->ref == link.ref;
    }
    case Link::Kind::gcs:
        // The host has to be empty for this kind, while an S3 link needs one: its bucket address
        // is made with the host.
        return isBucketName(link.location) && isPrefix(link.prefix) && link.host.isEmpty() &&
               link.ref == QLatin1String("HEAD");
    case Link::Kind::s3:
        return isBucketName(link.location) && isPrefix(link.prefix) && isHostName(link.host) &&
               link.ref == QLatin1String("HEAD");
    case Link::Kind::zip: {
        // The address has to parse to exactly the stored link, so one in another spelling, or with
        // a prefix or host beside it, is refused.
        const std::optional<Link> parsed = Link::parse(link.location);
        return parsed && *parsed == link;
    }
    }
    return false;
}

// True when the folder name is one entry directly inside the folder of
// linked libraries.
bool isChildName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString hexOf(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

QString linkedFolderName() {
    return QStringLiteral("Linked Libraries");
}

// ----- manifest coding -----

const QRegularExpression& internetDate() {
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    return pattern;
}

QString dateText(const QDateTime& date) {
    // Written in whole seconds, so a date loses its milliseconds when it is saved and loaded
    // again.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> dateFrom(const QString& text) {
    // The pattern fixes the number of digits and the final "Z"; whether the day and time exist is
    // left to the parsing below.
    if (!internetDate().match(text).hasMatch()) {
        return std::nullopt;
    }
    QDateTime date = QDateTime::fromString(text.chopped(1), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (!date.isValid()) {
        return std::nullopt;
    }
    // The text was parsed as local time. This relabels the same digits as UTC, where toUTC would
    // shift them by the local offset.
    date.setTimeSpec(Qt::UTC);
    return date;
}

// A key whose value is null counts as absent.
bool present(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    return !value.isUndefined() && !value.isNull();
}

std::optional<QString> requiredText(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing key gives an undefined value, which is no string either, so absent and wrongly
    // typed both return nothing. An empty string is accepted.
    if (!value.isString()) {
        return std::nullopt;
    }
    return Text::nfc(value.toString());
}

// An integer as JSON holds it: a number without a fraction, in range.
std::optional<std::int64_t> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // The bounds lie just inside the 64-bit range, which ends near 9.223e18, because casting a
    // larger double is undefined. A number such as 3.5 differs from its floor and is refused.
    if (number != std::floor(number) || number < -9.2e18 || number > 9.2e18) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
}

} // namespace

// ----- Links -----

QString toString(Link::Kind kind) {
    // These words are stored in manifests and, for buckets and zip files, begin the folder name.
    // Changing one makes saved libraries unreadable or leaves their folders behind.
    switch (kind) {
    case Link::Kind::github: return QStringLiteral("github");
    case Link::Kind::gcs: return QStringLiteral("gcs");
    case Link::Kind::s3: return QStringLiteral("s3");
    case Link::Kind::zip: return QStringLiteral("zip");
    }
    return {};
}

std::optional<Link::Kind> linkKindFromString(const QString& text) {
    // Compares against toString, so both directions use one spelling. Case counts: "GitHub" is not
    // a kind. A new kind has to be added to this list to be read back.
    for (Link::Kind kind : {Link::Kind::github, Link::Kind::gcs, Link::Kind::s3, Link::Kind::zip}) {
        if (toString(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

Hosts hosts() {
    // The lock lasts until the return value has been copied, so a caller holds a complete set of
    // names even if setHosts runs right after.
    std::lock_guard lock(hostsMutex);
    return currentHosts();
}

void setHosts(const Hosts& value) {
    std::lock_guard lock(hostsMutex);
    currentHosts() = value;
}

// Tries the forms of a link from the most to the least explicit: bucket schemes, then the ssh and
// scheme-less forms of a GitHub address, which are rewritten to https, then web addresses, and
// last the short "owner/repo". Text that fits none gives nothing.
std::optional<Link> Link::parse(const QString& input) {
    const Hosts& h = hosts();
    QString text = input.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QString lower = text.toLower();
    if (lower.startsWith(QLatin1String("gs://")) || lower.startsWith(QLatin1String("s3://"))) {
        const QStringList pieces = text.mid(5).split(QLatin1Char('/'));
        const QString bucket = pieces[0];
        if (lower.startsWith(QLatin1String("gs://"))) {
            return bucketLink(Kind::gcs, bucket, pieces.mid(1), QString());
        }
        // This form names no region, so the host is built from the bucket and the global S3 host.
        return bucketLink(Kind::s3, bucket, pieces.mid(1), bucket + QLatin1Char('.') + h.s3Global);
    }

    const QString web = h.githubWeb.toLower();
    const QString ssh = QStringLiteral("git@") + web + QLatin1Char(':');
    if (lower.startsWith(ssh)) {
        // The ssh form separates host and path with a colon; a slash takes its place. A ".git" at
        // the end is left for githubLink to remove.
        text = QStringLiteral("https://") + h.githubWeb + QLatin1Char('/') + text.mid(ssh.size());
    }
    const QString rewritten = text.toLower();
    // Without a scheme QUrl would find no host, so one is added, but just for GitHub's own host.
    // The slash after the host keeps a longer host name that merely begins the same from matching.
    if (!text.contains(QLatin1String("://")) &&
        (rewritten.startsWith(web + QLatin1Char('/')) ||
         rewritten.startsWith(QStringLiteral("www.") + web + QLatin1Char('/')))) {
        text = QStringLiteral("https://") + text;
    }

    // Strict mode refuses a malformed address where the tolerant mode would repair it into
    // something the user did not paste.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))) {
        return fromURL(url);
    }

    // A colon or dot here suggests an address that was not understood, so it is not taken for
    // "owner/repo". A repo with a dot in its name therefore needs its full address.
    if (text.contains(QLatin1Char(':')) || text.contains(QLatin1Char('.'))) {
        return std::nullopt;
    }
    const QStringList pieces = nonEmptyPieces(text);
    if (pieces.size() != 2) {
        return std::nullopt;
    }
    return githubLink(pieces);
}

QString Link::owner() const {
    // "owner/fonts" gives "owner" here and "fonts" in repo(). Location has that form for GitHub
    // links; for a bucket the first piece is the bucket itself.
    const QStringList pieces = nonEmptyPieces(location);
    return pieces.size() >= 1 ? pieces[0] : QString();
}

QString Link::repo() const {
    const QStringList pieces = nonEmptyPieces(location);
    return pieces.size() >= 2 ? pieces[1] : QString();
}

// More than a label: folderName builds the folder names of buckets and zip files from it, and
// loadManifests sorts by it. A change here moves where those libraries are looked for.
QString Link::displayName() const {
    switch (kind) {
    case Kind::github: return location;
    case Kind::gcs: return QStringLiteral("gs://") + location + QLatin1Char('/') + prefix;
    case Kind::s3: return QStringLiteral("s3://") + location + QLatin1Char('/') + prefix;
    case Kind::zip: {
        const QUrl url(location, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty()) {
            return location;
        }
        // A zip link shows the last piece of its path, such as "Lato.zip", or "/" when the path
        // has no pieces.
        const QStringList pieces = nonEmptyPieces(url.path(QUrl::FullyDecoded));
        return pieces.isEmpty() ? QStringLiteral("/") : pieces.last();
    }
    }
    return location;
}

// ----- Entries -----

bool isFontPath(const QString& path) {
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // At -1 there is no extension, and at 0 the name is something like ".ttf", a hidden file with
    // no stem; neither counts as a font.
    if (dot <= 0) {
        return false;
    }
    return FontReader::fontExtensions().contains(name.mid(dot + 1).toLower());
}

bool isLicenseFile(const QString& path) {
    const QString name = path.section(QLatin1Char('/'), -1).toLower();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    static const char* const beginnings[] = {"license", "licence", "copying", "unlicense", "ofl"};
    const auto passes = [](const QString& text) {
        for (const char* beginning : beginnings) {
            const QLatin1String word(beginning);
            // The word has to be the whole name or be followed by a separator or digit:
            // "license-mit.txt" passes, "licensed.txt" does not.
            if (!text.startsWith(word)) {
                continue;
            }
            if (text.size() == word.size()) {
                return true;
            }
            const QChar next = text[word.size()];
            // The first matching word decides and later ones are not tried. That works while no
            // word in the list begins with another; a longer variant would have to stand before
            // the shorter one.
            return next == QLatin1Char('-') || next == QLatin1Char('_') || next == QLatin1Char('.') ||
                   (next >= QLatin1Char('0') && next <= QLatin1Char('9'));
        }
        return false;
    };
    return passes(name) || passes(stem);
}

std::optional<Entry> Entry::make(const QString& path, const QString& version, std::int64_t size, const QString& key) {
    const bool font = isFontPath(path);
    // Fonts are taken at any size, since limits on them are separate failures, but a licence file
    // above 1000000 is left out. Files that are neither give nothing, and so are not part of the
    // library.
    if (!font && !(isLicenseFile(path) && size <= 1000000)) {
        return std::nullopt;
    }
    // Without a key of its own, an entry uses its path as the key.
    return Entry{path, version, size, font, key.isEmpty() ? path : key};
}

// ----- Failures -----

Failure Failure::notFound(bool isPrivate) {
    Failure failure(Kind::notFound,
                    isPrivate ? QStringLiteral("Nothing was found at that link with this token. Check the link and "
                                               "that the token can read it.")
                              : QStringLiteral("Nothing public was found at that link. If it is private, add a token "
                                               "that can read it."));
    // The meaning of flag_ depends on the kind: here it says whether a token was in use, in
    // tooBigAfter that the count is not the full size.
    failure.flag_ = isPrivate;
    return failure;
}

Failure Failure::rateLimited(std::optional<QDateTime> resetsAt) {
    QString sentence = QStringLiteral("The server's limit on requests is used up.");
    if (resetsAt) {
        sentence += QStringLiteral(" It resets at ") +
                    Text::userLocale().toString(resetsAt->toLocalTime().time(), QLocale::ShortFormat) +
                    QLatin1Char('.');
    }
    sentence += QStringLiteral(" For GitHub, a token raises the limit.");
    Failure failure(Kind::rateLimited, sentence);
    // The move comes last, since the sentence above still reads the value.
    failure.date_ = std::move(resetsAt);
    return failure;
}

Failure Failure::badResponse(const QString& text) {
    Failure failure(Kind::badResponse,
                    QStringLiteral("The server sent something Kestova could not read (") + text + QStringLiteral(")."));
    failure.text_ = text;
    return failure;
}

Failure Failure::tooMany(std::int64_t fonts, std::int64_t limit) {
    Failure failure(Kind::tooMany, QStringLiteral("This library has %1 font files. Kestova loads up to %2 from one link.")
                                       .arg(fonts)
                                       .arg(limit));
    failure.count_ = fonts;
    failure.limit_ = limit;
    return failure;
}

Failure Failure::tooBig(std::int64_t bytes, std::int64_t limit) {
    Failure failure(Kind::tooBig, QStringLiteral("This library has ") + ByteCount::fileStyle(bytes) +
                                      QStringLiteral(" of fonts. Kestova loads up to ") + ByteCount::fileStyle(limit) +
                                      QStringLiteral(" from one link."));
    failure.count_ = bytes;
    failure.limit_ = limit;
    return failure;
}

Failure Failure::tooBigAfter(std::int64_t bytesRead, std::int64_t limit) {
    // The total is unknown in this case, so the sentence says "more than" the limit, and bytesRead
    // is kept in count_ without being shown.
    Failure failure(Kind::tooBig, QStringLiteral("This library has more than ") + ByteCount::fileStyle(limit) +
                                      QStringLiteral(" of fonts. Kestova loads up to ") + ByteCount::fileStyle(limit) +
                                      QStringLiteral(" from one link."));
    failure.flag_ = true;
    failure.count_ = bytesRead;
    failure.limit_ = limit;
    return failure;
}

Failure Failure::unsafePath(const QString& path) {
    Failure failure(Kind::unsafePath,
                    QStringLiteral("The library lists a file path Kestova will not write (") + path + QStringLiteral(")."));
    failure.text_ = path;
    return failure;
}

Failure Failure::checksumMismatch(const QString& name) {
    Failure failure(Kind::checksumMismatch,
                    QStringLiteral("A download of ") + name + QStringLiteral(" did not match its checksum. Refresh again."));
    failure.text_ = name;
    return failure;
}

Failure Failure::badLink() {
    return Failure(Kind::badLink, QStringLiteral("Kestova cannot read that link. Use a GitHub repo, a Google Cloud "
                                                 "Storage or S3 bucket, or a link to a zip file."));
}

Failure Failure::badToken() {
    return Failure(Kind::badToken, QStringLiteral("The server did not accept the token. Make a new one and try again."));
}

Failure Failure::truncated() {
    return Failure(Kind::truncated,
                   QStringLiteral("This library has too many files to list in one go, so Kestova will not load it."));
}

Failure Failure::noFonts() {
    return Failure(Kind::noFonts, QStringLiteral("This link has no font files."));
}

Failure Failure::symbolicLink(const QString& folder) {
    Failure failure(Kind::symbolicLink, QStringLiteral("Kestova did not refresh this library because the folder ") +
                                            folder +
                                            QStringLiteral(" is a symbolic link, and it writes and deletes a linked "
                                                           "library's files only in a real folder of its own."));
    failure.text_ = folder;
    return failure;
}

// ----- Places on disk -----

QString folderName(const Link& link) {
    if (link.kind == Link::Kind::github) {
        // "Owner/Fonts" becomes "owner--fonts", as GitHub ignores case in names. The ref is not
        // part of it, so two branches of one repo share a folder, a manifest and a token.
        return QString(link.location).replace(QLatin1Char('/'), QLatin1String("--")).toLower();
    }
    QString slug;
    int count = 0;
    // Goes by code points, so a character outside the basic plane counts once towards the 48 and
    // is not cut in half.
    for (const char32_t c : link.displayName().toLower().toUcs4()) {
        if (count == 48) {
            break;
        }
        const bool kept = QChar::isLetterOrNumber(c) || c == U'-' || c == U'.' || c == U'_';
        slug += kept ? QString::fromUcs4(&c, 1) : QStringLiteral("-");
        ++count;
    }
    // The slug is shortened and loses characters, so different links can share one. Four bytes of
    // the digest, eight hex digits, tell them apart. The joined fields and their order have to
    // stay, or saved libraries get new names.
    const QByteArray identity = (toString(link.kind) + link.location + link.prefix + link.host).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(identity, QCryptographicHash::Sha256).left(4);
    return toString(link.kind) + QStringLiteral("--") + slug + QStringLiteral("--") + hexOf(digest);
}

QString linkedLibrariesFolder() {
    const QDir support(AppPaths::supportFolder());
    const QString folder = support.filePath(linkedFolderName());
    const QString legacy = support.filePath(QStringLiteral("GitHub Sources"));
    const QFileInfo folderInfo(folder);
    const QFileInfo legacyInfo(legacy);
    // Asking for the folder may move it: the old one is renamed while nothing stands under the new
    // name. A symbolic link with a missing target fails exists(), so links are tested separately.
    // The path is returned whether or not the rename worked, and the folder may not exist yet.
    if (!folderInfo.exists() && !folderInfo.isSymLink() && (legacyInfo.exists() || legacyInfo.isSymLink())) {
        QDir().rename(legacy, folder);
    }
    return folder;
}

bool hasOwnFolder(const Link& link) {
    // To be asked before the name is used as a path: remove deletes a whole folder by it.
    return isChildName(folderName(link));
}

QString folderURL(const Link& link) {
    return QDir(linkedLibrariesFolder()).filePath(folderName(link));
}

QString manifestURL(const Link& link) {
    // The manifest lies beside the font folder and not in it, as "owner--fonts.json" next to
    // "owner--fonts", so deleting the folder does not delete it.
    return QDir(linkedLibrariesFolder()).filePath(folderName(link) + QStringLiteral(".json"));
}

QByteArray encodeManifest(const Manifest& manifest) {
    QJsonObject link;
    link.insert(QStringLiteral("kind"), toString(manifest.link.kind));
    link.insert(QStringLiteral("location"), manifest.link.location);
    link.insert(QStringLiteral("prefix"), manifest.link.prefix);
    link.insert(QStringLiteral("ref"), manifest.link.ref);
    link.insert(QStringLiteral("host"), manifest.link.host);
    QJsonObject files;
    for (const auto& [path, version] : manifest.files) {
        files.insert(path, version);
    }
    QJsonObject object;
    object.insert(QStringLiteral("link"), link);
    object.insert(QStringLiteral("files"), files);
    // Absent optionals leave their key out, and decodeManifest reads a missing key as absent
    // again.
    if (manifest.etag) {
        object.insert(QStringLiteral("etag"), *manifest.etag);
    }
    if (manifest.lastRefresh) {
        object.insert(QStringLiteral("lastRefresh"), dateText(*manifest.lastRefresh));
    }
    object.insert(QStringLiteral("fontCount"), qint64(manifest.fontCount));
    object.insert(QStringLiteral("licenseFiles"), QJsonArray::fromStringList(manifest.licenseFiles));
    if (manifest.licenseName) {
        object.insert(QStringLiteral("licenseName"), *manifest.licenseName);
    }
    object.insert(QStringLiteral("usesToken"), manifest.usesToken);
    // Compact, with "/" written as "\/" as the format has always had it; in
    // compact JSON a "/" can only stand inside a text.
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    bytes.replace("/", "\\/");
    return bytes;
}

// Reads a manifest strictly: an optional key that is missing or null keeps its default, but one
// with the wrong type makes the whole manifest invalid. Keys it does not know are ignored.
std::optional<Manifest> decodeManifest(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    Manifest manifest;

    if (present(object, "link")) {
        const QJsonValue value = object.value(QLatin1String("link"));
        if (!value.isObject()) {
            return std::nullopt;
        }
        const QJsonObject link = value.toObject();
        const auto kindText = requiredText(link, "kind");
        const auto location = requiredText(link, "location");
        const auto prefix = requiredText(link, "prefix");
        const auto ref = requiredText(link, "ref");
        const auto host = requiredText(link, "host");
        // All five have to be there as strings, though prefix and host may be empty.
        if (!kindText || !location || !prefix || !ref || !host) {
            return std::nullopt;
        }
        const std::optional<Link::Kind> kind = linkKindFromString(*kindText);
        if (!kind) {
            return std::nullopt;
        }
        manifest.link = Link{*kind, *location, *prefix, *ref, *host};
    } else {
        // Without "link", the manifest has to name a GitHub repo under "repo", by owner and name;
        // here a missing ref means HEAD.
        const QJsonValue value = object.value(QLatin1String("repo"));
        if (!value.isObject()) {
            return std::nullopt;
        }
        const QJsonObject repo = value.toObject();
        const auto owner = requiredText(repo, "owner");
        const auto name = requiredText(repo, "name");
        if (!owner || !name) {
            return std::nullopt;
        }
        QString ref = QStringLiteral("HEAD");
        if (present(repo, "ref")) {
            const auto stored = requiredText(repo, "ref");
            if (!stored) {
                return std::nullopt;
            }
            ref = *stored;
        }
        manifest.link = Link{Link::Kind::github, *owner + QLatin1Char('/') + *name, QString(), ref, QString()};
    }
    // Checked before the rest is read, because the folder name made from this link is later used
    // for writing and deleting.
    if (!isValidLink(manifest.link) || !isChildName(folderName(manifest.link))) {
        return std::nullopt;
    }

    if (present(object, "files")) {
        const QJsonValue value = object.value(QLatin1String("files"));
        if (!value.isObject()) {
            return std::nullopt;
        }
        const QJsonObject files = value.toObject();
        for (auto it = files.begin(); it != files.end(); ++it) {
            if (!it.value().isString()) {
                return std::nullopt;
            }
            // Kept as the server wrote it: the file on disk has that name.
            manifest.files[it.key()] = it.value().toString();
        }
    }
    if (present(object, "etag")) {
        const auto etag = requiredText(object, "etag");
        if (!etag) {
            return std::nullopt;
        }
        // requiredText served as the type check; the value is read again without normalising,
        // because an ETag counts character by character.
        manifest.etag = object.value(QLatin1String("etag")).toString();
    }
    if (present(object, "lastRefresh")) {
        const QJsonValue value = object.value(QLatin1String("lastRefresh"));
        // A value that is not a string and a date that does not parse end the same way: the
        // manifest is refused.
        const std::optional<QDateTime> date = value.isString() ? dateFrom(value.toString()) : std::nullopt;
        if (!date) {
            return std::nullopt;
        }
        manifest.lastRefresh = date;
    }
    if (present(object, "fontCount")) {
        const std::optional<std::int64_t> count = wholeNumber(object.value(QLatin1String("fontCount")));
        if (!count) {
            return std::nullopt;
        }
        manifest.fontCount = *count;
    }
    if (present(object, "licenseFiles")) {
        const QJsonValue value = object.value(QLatin1String("licenseFiles"));
        if (!value.isArray()) {
            return std::nullopt;
        }
        for (const QJsonValue& element : value.toArray()) {
            if (!element.isString()) {
                return std::nullopt;
            }
            // Also kept as written, since these are paths of files on disk.
            manifest.licenseFiles.append(element.toString());
        }
    }
    if (present(object, "licenseName")) {
        const auto name = requiredText(object, "licenseName");
        if (!name) {
            return std::nullopt;
        }
        manifest.licenseName = name;
    }
    if (present(object, "usesToken")) {
        const QJsonValue value = object.value(QLatin1String("usesToken"));
        if (!value.isBool()) {
            return std::nullopt;
        }
        manifest.usesToken = value.toBool();
    }
    return manifest;
}

// Far more than the manifest of the largest linked library.
constexpr std::int64_t manifestLimit = std::int64_t{64} << 20;

std::vector<Manifest> loadManifests() {
    const QDir folder(linkedLibrariesFolder());
    std::vector<Manifest> manifests;
    for (const QFileInfo& info : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (info.suffix() != QLatin1String("json")) {
            continue;
        }
        // Only a regular file: a FIFO or a device here is never waited on.
        const std::optional<QByteArray> bytes = RegularFile::read(info.filePath(), manifestLimit);
        // A file that cannot be read, like one that does not decode, is passed over, so it does
        // not hide the other libraries.
        if (!bytes) {
            continue;
        }
        std::optional<Manifest> manifest = decodeManifest(*bytes);
        // The name has to be the one this link would be saved under. A renamed or copied manifest
        // would otherwise list a library twice. The name is normalised first because a file system
        // may return it in decomposed form.
        if (!manifest || Text::nfc(info.fileName()) != folderName(manifest->link) + QStringLiteral(".json")) {
            continue;
        }
        manifests.push_back(std::move(*manifest));
    }
    // Ordered by lower-cased display name. The sort is stable, so equal names keep the file name
    // order of the directory listing.
    std::stable_sort(manifests.begin(), manifests.end(), [](const Manifest& a, const Manifest& b) {
        return Text::codePointLess(a.link.displayName().toLower(), b.link.displayName().toLower());
    });
    return manifests;
}

void saveManifest(const Manifest& manifest) {
    // Checked first, so that nothing is created on disk for a link that cannot have a folder of
    // its own.
    if (!hasOwnFolder(manifest.link)) {
        throw Failure::badLink();
    }
    const QString folder = linkedLibrariesFolder();
    if (!QDir().mkpath(folder)) {
        // The leading :: is needed: inside this namespace Failure alone means the class for link
        // failures, which has fixed kinds.
        throw ::Failure(QStringLiteral("The folder ") + folder + QStringLiteral(" could not be created."));
    }
    const QString path = manifestURL(manifest.link);
    // save returns a text when it fails and nothing when it succeeds, hence the throw inside the
    // condition.
    if (const std::optional<QString> error = AtomicFile::save(path, encodeManifest(manifest))) {
        throw ::Failure(QStringLiteral("The file ") + path + QStringLiteral(" could not be written: ") + *error +
                        QLatin1Char('.'));
    }
}

void remove(const Link& link, TokenStore& tokens) {
    // Without this check a link with an unusable name could lead the recursive delete below to a
    // folder other than its own.
    if (!hasOwnFolder(link)) {
        return;
    }
    // A folder moved elsewhere and replaced by a symbolic link loses only
    // the link: what it points to was never Kestova's to delete. Below a
    // real folder, links are removed without being followed.
    const QString folder = folderURL(link);
    if (QFileInfo(folder).isSymLink()) {
        QFile::remove(folder);
    } else {
        QDir(folder).removeRecursively();
    }
    // The manifest goes after the folder. If the work stops in between, the library is still
    // listed and can be removed again.
    QFile::remove(manifestURL(link));
    // The token is stored under the folder name, not under the link.
    tokens.remove(folderName(link));
}

void remove(const Link& link) {
    KeychainTokens tokens;
    remove(link, tokens);
}

QString licenseSummary(const Manifest& manifest) {
    // Decided by the files alone: a licence name without a file still gives this sentence.
    if (manifest.licenseFiles.isEmpty()) {
        return QStringLiteral("No license found. Check that you may use these fonts.");
    }
    // Shows the name without its folders. With three files, the first being "fonts/OFL.txt", the
    // text is "OFL.txt and 2 more".
    const QString first = manifest.licenseFiles.first().section(QLatin1Char('/'), -1);
    const QString more = manifest.licenseFiles.size() >= 2
                             ? QStringLiteral(" and %1 more").arg(manifest.licenseFiles.size() - 1)
                             : QString();
    if (manifest.licenseName) {
        return QStringLiteral("License: ") + *manifest.licenseName + QStringLiteral(", in ") + first + more +
               QLatin1Char('.');
    }
    return QStringLiteral("License file: ") + first + more + QStringLiteral(". Read it before you use the fonts.");
}

} // namespace LibrarySource
