#pragma once

#include "catalog/GoogleFonts.h"

#include "AwaitTask.h"
#include "LoopbackHttps.h"
#include "TestHome.h"

#include <QUrl>

#include <map>
#include <mutex>
#include <string>
#include <vector>

// A fake of the catalog service and its file host on one loopback server:
// the catalog at 127.0.0.1, files at "localhost" (the file host setting).
class CatalogService : public testsupport::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        fake.server().Get("/metadata/fonts", [this](const httplib::Request& request, httplib::Response& response) {
            remember(request);
            response.set_content(")]}'\n" + metadata, "application/json");
        });
        fake.server().Get("/download/list", [this](const httplib::Request& request, httplib::Response& response) {
            remember(request);
            const std::string family = request.get_param_value("family");
            std::lock_guard lock(mutex);
            const auto found = lists.find(family);
            if (found == lists.end()) {
                response.status = 404;
                return;
            }
            response.set_content(")]}'\n" + found->second, "application/json");
        });
        fake.server().Get(R"(/files/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
            remember(request);
            const std::string name = request.matches[1];
            if (name.find("broken") != std::string::npos) {
                response.status = 500;
                return;
            }
            response.set_content("bytes of " + name, "font/ttf");
        });
        fake.start();
        fake.trustInThisProcess();
        endpoints = {fake.origin(), QStringLiteral("localhost")};
    }

    void remember(const httplib::Request& request) {
        std::lock_guard lock(mutex);
        paths.push_back(request.path);
        agents.push_back(request.get_header_value("User-Agent"));
    }

    std::string fileRef(const std::string& name) const {
        return R"({"filename": ")" + name + R"(", "url": ")" +
               fake.url(QStringLiteral("/files/") + QString::fromStdString(name).section('/', -1), QStringLiteral("localhost"))
                   .toString(QUrl::FullyEncoded)
                   .toStdString() +
               R"("})";
    }
    void setList(const std::string& family, const std::vector<std::string>& files) {
        std::string refs;
        for (const std::string& file : files) {
            refs += (refs.empty() ? "" : ",") + fileRef(file);
        }
        std::lock_guard lock(mutex);
        lists[family] = R"({"manifest": {"fileRefs": [)" + refs + "]}}";
    }
    std::vector<std::string> requestedPaths() {
        std::lock_guard lock(mutex);
        return paths;
    }

    testsupport::LoopbackHttps fake;
    GoogleFonts::Endpoints endpoints;
    std::mutex mutex;
    std::string metadata = R"({"familyMetadataList": [{"family": "Lora", "popularity": 2}, {"family": "Inter", "popularity": 1}]})";
    std::map<std::string, std::string> lists;
    std::vector<std::string> paths;
    std::vector<std::string> agents;
};

// The sentence of the failure a task ends with, or "no failure".
template <typename T>
QString failureOf(QCoro::Task<T>&& task) {
    try {
        testsupport::await(std::move(task));
    } catch (const Failure& failure) {
        return failure.description();
    }
    return QStringLiteral("no failure");
}
