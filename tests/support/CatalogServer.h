#pragma once

#include "LoopbackHttps.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The font catalog service on this machine, for the tests and the screenshot
// harness: its metadata, each family's download list and the listed files,
// over HTTPS on 127.0.0.1 with the files at "localhost" (the file host
// setting). It starts serving and is trusted by this process once made.
// Requests can be held until let go, the metadata and single files can fail,
// and the requests made are recorded.
class CatalogServer final {
public:
    CatalogServer();
    // Lets every held request go, so the server can stop.
    ~CatalogServer();
    CatalogServer(const CatalogServer&) = delete;
    CatalogServer& operator=(const CatalogServer&) = delete;

    // Where the catalog is: the catalog origin setting.
    QString origin() const;
    // Where its files are: the file host setting.
    static QString fileHost();
    QUrl url(const QString& pathAndQuery, const QString& host = QStringLiteral("127.0.0.1")) const;

    // One family of the metadata as a JSON object, with one style (400) or
    // the ones given.
    static std::string entry(const std::string& family, int popularity, const std::string& category = "Sans Serif",
                             const QStringList& designers = {}, const QStringList& styles = {QStringLiteral("400")});
    // The families of the metadata, most popular first, as JSON objects.
    void setCatalog(const std::vector<std::string>& families);
    void setMetadataStatus(int status);

    // A family's listed files: the name in the list (it may start with a
    // folder) and the font on disk it serves. A path that cannot be read
    // answers 404.
    void setFiles(const std::string& family, const std::vector<std::pair<std::string, std::string>>& files);
    // A family's listed files with made-up contents: each serves the text
    // "bytes of " and its name without the folder.
    void setList(const std::string& family, const std::vector<std::string>& names);
    // Requests for this file (its name without the folder) get this status.
    void failFile(const std::string& name, int status);
    // Requests for this file are sent on to another address with a 302.
    void redirectFile(const std::string& name, const QUrl& target);
    // This file never ends: its bytes come until the client hangs up, with
    // a length announced up front (a huge one) or none.
    void endlessFile(const std::string& name, bool announced);
    // This file is answered by the handler (a body that trickles, or comes
    // slowly but steadily).
    void serveFile(const std::string& name, httplib::Server::Handler handler);

    // Holds requests of the metadata and of the download lists until let go.
    void hold(bool metadata, bool lists);
    // Lets this many held list requests go.
    void pass(int count);

    int metadataCount();
    // The families whose download lists were asked for, in order.
    std::vector<std::string> lists();
    // Every request's path and user agent, in order.
    std::vector<std::string> requestedPaths();
    std::vector<std::string> userAgents();

private:
    struct Served {
        std::string listed;
        // The font on disk, or empty for made-up contents.
        std::string path;
    };
    void remember(const std::string& path, const std::string& agent);
    std::string listBody(const std::vector<Served>& files) const;

    LoopbackHttps fake_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string metadata_ = R"({"familyMetadataList": []})";
    int metadataStatus_ = 200;
    bool holdMetadata_ = false;
    bool holdLists_ = false;
    int metadataRequests_ = 0;
    int listPasses_ = 0;
    std::vector<std::string> listRequests_;
    std::vector<std::string> paths_;
    std::vector<std::string> agents_;
    std::map<std::string, std::vector<Served>> files_;
    std::map<std::string, int> failing_;
    std::map<std::string, std::string> redirects_;
    std::map<std::string, bool> endless_;
    std::map<std::string, httplib::Server::Handler> handlers_;
};

} // namespace testsupport
