/*
 * Answers the catalog's three kinds of request from data a test sets: the metadata, then a
 * family's list with a URL for each file, then the file's bytes, found again by the name in that
 * URL. The metadata and list handlers record a request, wake the waiters and then wait on the
 * shared condition until hold or pass lets them go. One mutex guards the settings, counters and
 * file table, so a test can change them while requests are held.
 */
#pragma once

#include "LoopbackHttps.h"

#include <QFile>
#include <QString>
#include <QUrl>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace modelfixtures {

// The catalog service on this machine: its metadata, each family's download
// list and the listed files (real font files read from disk), over HTTPS on
// 127.0.0.1 with the files at "localhost". Requests can be held until the
// test lets them go, and the metadata can fail.
class CatalogServer final {
public:
    CatalogServer() {
        fake_.server().Get("/metadata/fonts", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            // Counted before the wait, so a test can see that a request has arrived while it is
            // still held.
            metadataRequests += 1;
            changed_.notify_all();
            // Waiting gives up the mutex, so hold and the other setters can run meanwhile. The
            // status and the metadata are read afterwards, so changes made during the hold apply
            // to this request.
            changed_.wait(lock, [this] { return !holdMetadata; });
            if (metadataStatus != 200) {
                response.status = metadataStatus;
                return;
            }
            // This first line is not JSON, so a reader has to strip it before parsing.
            response.set_content(")]}'\n" + metadata, "application/json");
        });
        fake_.server().Get("/download/list", [this](const httplib::Request& request, httplib::Response& response) {
            const std::string family = request.get_param_value("family");
            std::unique_lock lock(mutex_);
            listRequests.push_back(family);
            changed_.notify_all();
            // Goes on when lists aren't held or a pass is left. With three requests held, pass(2)
            // lets two go and the third stays.
            changed_.wait(lock, [this] { return !holdLists || listPasses > 0; });
            // A pass is used up only while lists are held; any left over count again at the next
            // hold.
            if (holdLists) {
                listPasses -= 1;
            }
            // A lookup that adds nothing: a family without files set gets a 404.
            const auto found = files_.find(family);
            if (found == files_.end()) {
                response.status = 404;
                return;
            }
            std::string refs;
            for (const auto& [name, path] : found->second) {
                (void)path;
                const std::string url = fake_.url(QStringLiteral("/files/") + QString::fromStdString(name),
                                                  QStringLiteral("localhost"))
                                            .toString(QUrl::FullyEncoded)
                                            .toStdString();
                // The name and the URL go into the JSON unescaped, so a file name must hold no
                // quote or backslash.
                refs += (refs.empty() ? "" : ",") + (R"({"filename": ")" + name + R"(", "url": ")" + url + R"("})");
            }
            response.set_content(")]}'\n" + std::string(R"({"manifest": {"fileRefs": [)") + refs + "]}}",
                                 "application/json");
        });
        fake_.server().Get(R"(/files/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
            const std::string name = request.matches[1];
            std::string path;
            {
                // Held only for the lookup, so reading the font doesn't block other requests.
                std::lock_guard lock(mutex_);
                // The name alone decides, whatever the family. The loops run to the end, so if two
                // families list the same name, the later one in the map's order is served.
                for (const auto& [family, files] : files_) {
                    (void)family;
                    for (const auto& [file, onDisk] : files) {
                        if (file == name) {
                            path = onDisk;
                        }
                    }
                }
            }
            QFile file(QString::fromStdString(path));
            if (path.empty() || !file.open(QIODevice::ReadOnly)) {
                response.status = 404;
                return;
            }
            const QByteArray bytes = file.readAll();
            response.set_content(bytes.toStdString(), "font/ttf");
        });
        // Started only once the three routes are in place.
        fake_.start();
        fake_.trustInThisProcess();
    }

    // Lets every held request go, so the server can stop.
    ~CatalogServer() { hold(false, false); }

    QString origin() const { return fake_.origin(); }
    static QString fileHost() { return QStringLiteral("localhost"); }

    // The families of the metadata, most popular first, as JSON objects.
    void setCatalog(const std::vector<std::string>& families) {
        // Each string must be a complete JSON object; they are joined with commas in the given
        // order.
        std::string list;
        for (const std::string& family : families) {
            list += (list.empty() ? "" : ",") + family;
        }
        std::lock_guard lock(mutex_);
        metadata = R"({"familyMetadataList": [)" + list + "]}";
    }
    // A family's listed files: the file name and the font on disk it serves.
    void setFiles(const std::string& family, const std::vector<std::pair<std::string, std::string>>& files) {
        std::lock_guard lock(mutex_);
        // Replaces the family's earlier list and doesn't add to it.
        files_[family] = files;
    }
    // Any status but 200 is sent without the metadata.
    void setMetadataStatus(int status) {
        std::lock_guard lock(mutex_);
        metadataStatus = status;
    }
    // Sets both holds at once, so a caller that releases one must repeat the value of the other.
    void hold(bool metadataToo, bool lists) {
        std::lock_guard lock(mutex_);
        holdMetadata = metadataToo;
        holdLists = lists;
        changed_.notify_all();
    }
    // Lets this many held list requests go.
    void pass(int count) {
        std::lock_guard lock(mutex_);
        // Adds to the passes not yet used.
        listPasses += count;
        changed_.notify_all();
    }
    int metadataCount() {
        std::lock_guard lock(mutex_);
        return metadataRequests;
    }
    // A copy in order of arrival, with held requests and repeats included.
    std::vector<std::string> lists() {
        std::lock_guard lock(mutex_);
        return listRequests;
    }

private:
    testsupport::LoopbackHttps fake_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // A valid empty catalog until setCatalog is called.
    std::string metadata = R"({"familyMetadataList": []})";
    int metadataStatus = 200;
    bool holdMetadata = false;
    bool holdLists = false;
    int metadataRequests = 0;
    int listPasses = 0;
    std::vector<std::string> listRequests;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> files_;
};

} // namespace modelfixtures
