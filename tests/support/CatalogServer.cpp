/*
 * Plays a font catalog over HTTPS from tables the test fills in. The constructor registers three
 * routes, for metadata, download lists and files, then starts the server and makes this process
 * trust it. Each route records the request first, then answers from the tables as they stand at
 * that moment, so a test can change them between requests. Test threads and server threads meet in
 * those tables, which mutex_ guards; changed_ wakes requests parked by hold() when hold() or
 * pass() changes the state.
 */
#include "CatalogServer.h"

#include <QFile>
#include <optional>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace testsupport {

namespace {

// The service puts this before every JSON answer.
const std::string guard = ")]}'\n";

// Gives the part after the last slash: "static/A.ttf" becomes "A.ttf", and a name without a slash
// comes back whole.
std::string baseName(const std::string& listed) {
    const auto slash = listed.rfind('/');
    return slash == std::string::npos ? listed : listed.substr(slash + 1);
}

} // namespace

CatalogServer::CatalogServer() {
    fake_.server().Get("/metadata/fonts", [this](const httplib::Request& request, httplib::Response& response) {
        // This must come before the lock below: remember() takes mutex_ itself, and a std::mutex
        // cannot be locked twice by one thread.
        remember(request.path, request.get_header_value("User-Agent"));
        std::unique_lock lock(mutex_);
        // Counted before the wait, so a test can see through metadataCount() that a request has
        // arrived while it is still held.
        metadataRequests_ += 1;
        changed_.notify_all();
        // The wait gives mutex_ up, so setters and counters still work during a hold. Status and
        // body are read only afterwards, so a held request answers with what was set meanwhile.
        changed_.wait(lock, [this] { return !holdMetadata_; });
        if (metadataStatus_ != 200) {
            response.status = metadataStatus_;
            return;
        }
        response.set_content(guard + metadata_, "application/json");
    });
    fake_.server().Get("/download/list", [this](const httplib::Request& request, httplib::Response& response) {
        remember(request.path, request.get_header_value("User-Agent"));
        const std::string family = request.get_param_value("family");
        std::unique_lock lock(mutex_);
        listRequests_.push_back(family);
        changed_.notify_all();
        // A held list request leaves when the hold ends or a pass is there to take. After pass(2)
        // with three requests waiting, two take a pass each and the third sees zero and waits on.
        changed_.wait(lock, [this] { return !holdLists_ || listPasses_ > 0; });
        // A pass is used up only while the hold is on; requests that were free to go leave the
        // count alone.
        if (holdLists_) {
            listPasses_ -= 1;
        }
        const auto found = files_.find(family);
        if (found == files_.end()) {
            response.status = 404;
            return;
        }
        response.set_content(guard + listBody(found->second), "application/json");
    });
    // The special tables are asked in a fixed order and the first match answers: failure,
    // redirect, handler, endless body, then the listed files. A name given to both failFile() and
    // serveFile() therefore fails.
    fake_.server().Get(R"(/files/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
        remember(request.path, request.get_header_value("User-Agent"));
        const std::string name = request.matches[1];
        // A copy taken under the lock, so that the font is read from disk after the lock is gone
        // and other requests need not wait for it.
        std::optional<Served> served;
        {
            std::lock_guard lock(mutex_);
            if (const auto failing = failing_.find(name); failing != failing_.end()) {
                response.status = failing->second;
                return;
            }
            if (const auto redirect = redirects_.find(name); redirect != redirects_.end()) {
                response.set_redirect(redirect->second, 302);
                return;
            }
            if (const auto handler = handlers_.find(name); handler != handlers_.end()) {
                // Set up the body here; the handler's provider runs after the lock goes.
                handler->second(request, response);
                return;
            }
            if (const auto endless = endless_.find(name); endless != endless_.end()) {
                // Sends the same 64 KiB block each time it is asked, whatever the offset. A failed
                // write returns false, which ends the response once the client has hung up.
                const auto provide = [](size_t, httplib::DataSink& sink) {
                    static const std::string chunk(64 * 1024, 'x');
                    return sink.write(chunk.data(), chunk.size());
                };
                // The announced length is 2 to the power 40 bytes, one TiB. The other branch sends
                // chunks, which carry no total length.
                if (endless->second) {
                    response.set_content_provider(
                        size_t(1) << 40, "font/ttf",
                        [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
                } else {
                    response.set_chunked_content_provider(
                        "font/ttf", [provide](size_t offset, httplib::DataSink& sink) { return provide(offset, sink); });
                }
                return;
            }
            // The search does not stop at a match, so when two families list the same base name,
            // the family later in the map's order supplies the file.
            for (const auto& [family, files] : files_) {
                for (const Served& file : files) {
                    if (baseName(file.listed) == name) {
                        served = file;
                    }
                }
            }
        }
        if (!served) {
            response.status = 404;
            return;
        }
        if (served->path.empty()) {
            response.set_content("bytes of " + name, "font/ttf");
            return;
        }
        QFile file(QString::fromStdString(served->path));
        if (!file.open(QIODevice::ReadOnly)) {
            response.status = 404;
            return;
        }
        response.set_content(file.readAll().toStdString(), "font/ttf");
    });
    // The routes are all registered by now, as start() requires.
    fake_.start();
    fake_.trustInThisProcess();
}

CatalogServer::~CatalogServer() { hold(false, false); }

QString CatalogServer::origin() const { return fake_.origin(); }

QString CatalogServer::fileHost() { return QStringLiteral("localhost"); }

QUrl CatalogServer::url(const QString& pathAndQuery, const QString& host) const { return fake_.url(pathAndQuery, host); }

// Each style becomes a key with an empty object, so the default gives "fonts": {"400": {}}, and a
// style named twice appears once.
std::string CatalogServer::entry(const std::string& family, int popularity, const std::string& category,
                                 const QStringList& designers, const QStringList& styles) {
    QJsonObject fonts;
    for (const QString& style : styles) {
        fonts.insert(style, QJsonObject());
    }
    const QJsonObject object{{QStringLiteral("family"), QString::fromStdString(family)},
                             {QStringLiteral("category"), QString::fromStdString(category)},
                             {QStringLiteral("popularity"), popularity},
                             {QStringLiteral("fonts"), fonts},
                             {QStringLiteral("designers"), QJsonArray::fromStringList(designers)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// The entries are joined with commas as they are, without parsing, so each must already be valid
// JSON, such as entry() returns.
void CatalogServer::setCatalog(const std::vector<std::string>& families) {
    std::string list;
    for (const std::string& family : families) {
        list += (list.empty() ? "" : ",") + family;
    }
    std::lock_guard lock(mutex_);
    metadata_ = R"({"familyMetadataList": [)" + list + "]}";
}

void CatalogServer::setMetadataStatus(int status) {
    std::lock_guard lock(mutex_);
    metadataStatus_ = status;
}

// Replaces the family's earlier list as a whole. An empty vector still answers 200 with no files,
// while a family never set answers 404.
void CatalogServer::setFiles(const std::string& family, const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<Served> served;
    for (const auto& [listed, path] : files) {
        served.push_back({listed, path});
    }
    std::lock_guard lock(mutex_);
    files_[family] = std::move(served);
}

void CatalogServer::setList(const std::string& family, const std::vector<std::string>& names) {
    std::vector<Served> served;
    for (const std::string& listed : names) {
        // The empty path is the mark that makes the file route send made-up contents.
        served.push_back({listed, {}});
    }
    std::lock_guard lock(mutex_);
    files_[family] = std::move(served);
}

void CatalogServer::failFile(const std::string& name, int status) {
    std::lock_guard lock(mutex_);
    failing_[name] = status;
}

void CatalogServer::redirectFile(const std::string& name, const QUrl& target) {
    std::lock_guard lock(mutex_);
    // Fully encoded because the text goes into the Location header as it stands.
    redirects_[name] = target.toString(QUrl::FullyEncoded).toStdString();
}

void CatalogServer::endlessFile(const std::string& name, bool announced) {
    std::lock_guard lock(mutex_);
    endless_[name] = announced;
}

// The handler is called with mutex_ held, so it must not call this object's locking methods, or it
// would deadlock. A content provider it sets up runs later, without the lock.
void CatalogServer::serveFile(const std::string& name, httplib::Server::Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[name] = std::move(handler);
}

// Sets both holds at once: hold(true, false) also frees any held list requests. Passes not yet
// used are kept.
void CatalogServer::hold(bool metadata, bool lists) {
    std::lock_guard lock(mutex_);
    holdMetadata_ = metadata;
    holdLists_ = lists;
    changed_.notify_all();
}

void CatalogServer::pass(int count) {
    std::lock_guard lock(mutex_);
    listPasses_ += count;
    changed_.notify_all();
}

int CatalogServer::metadataCount() {
    std::lock_guard lock(mutex_);
    return metadataRequests_;
}

std::vector<std::string> CatalogServer::lists() {
    std::lock_guard lock(mutex_);
    return listRequests_;
}

std::vector<std::string> CatalogServer::requestedPaths() {
    std::lock_guard lock(mutex_);
    return paths_;
}

std::vector<std::string> CatalogServer::userAgents() {
    std::lock_guard lock(mutex_);
    return agents_;
}

// Both entries are added under one lock, so the same index in paths_ and agents_ belongs to the
// same request.
void CatalogServer::remember(const std::string& path, const std::string& agent) {
    std::lock_guard lock(mutex_);
    paths_.push_back(path);
    agents_.push_back(agent);
}

// Called with the lock held.
std::string CatalogServer::listBody(const std::vector<Served>& files) const {
    std::string refs;
    for (const Served& file : files) {
        // The address uses only the base name, which is what the file route looks up:
        // "static/A.ttf" keeps its folder in "filename" but is fetched from "/files/A.ttf".
        const std::string url =
            fake_.url(QStringLiteral("/files/") + QString::fromStdString(baseName(file.listed)), fileHost())
                .toString(QUrl::FullyEncoded)
                .toStdString();
        // The listed name is inserted without JSON escaping, so it must hold no quotes or
        // backslashes.
        refs += (refs.empty() ? "" : ",") + (R"({"filename": ")" + file.listed + R"(", "url": ")" + url + R"("})");
    }
    return R"({"manifest": {"fileRefs": [)" + refs + "]}}";
}

} // namespace testsupport
