#pragma once

#include "vision/ClaudeClient.h"

#include "LoopbackHttps.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A fake of the vision model service on a loopback HTTPS server: it answers
// every method and path from scripts that a test sets per route ("POST
// /v1/messages", "GET /v1/messages/batches/msgbatch_1", ...), and records
// every request it sees.
class ClaudeFake final {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        std::multimap<std::string, std::string> headers;
        // Holds the answer back until the fake goes, so the client times out.
        bool silent = false;

        static Answer json(const QJsonObject& object, int status = 200) {
            return {status, QJsonDocument(object).toJson(QJsonDocument::Compact), {}, false};
        }
        static Answer error(int status, const QString& message = QStringLiteral("scripted failure")) {
            return json(QJsonObject{{QStringLiteral("type"), QStringLiteral("error")},
                                    {QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message}}}},
                        status);
        }
    };

    struct Seen {
        std::string route;
        std::multimap<std::string, std::string, httplib::detail::ci> headers;
        QByteArray body;

        std::string header(const std::string& name) const {
            const auto found = headers.find(name);
            return found == headers.end() ? std::string() : found->second;
        }
        bool has(const std::string& name) const { return headers.count(name) > 0; }
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    };

    using Handler = std::function<Answer(const Seen&)>;

    ClaudeFake() {
        const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
            answer(request, response);
        };
        https_.server().Get(".*", serve);
        https_.server().Post(".*", serve);
        https_.start();
        https_.trustInThisProcess();
    }

    ~ClaudeFake() {
        std::lock_guard lock(mutex_);
        closing_ = true;
        released_.notify_all();
    }

    // The base address of the service, as the client's base.
    QUrl base(const QString& host = QStringLiteral("127.0.0.1")) const { return QUrl(https_.origin(host)); }
    QUrl url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const {
        return https_.url(path, host);
    }

    // Answers for the next requests of the route, in order; after them the
    // route's handler answers, or a 500 when it has none.
    void queue(const std::string& route, std::vector<Answer> answers) {
        std::lock_guard lock(mutex_);
        for (Answer& answer : answers) {
            queues_[route].push_back(std::move(answer));
        }
    }
    void on(const std::string& route, Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_[route] = std::move(handler);
    }

    // The route's answers are sent by this handler of the server, after the
    // request is recorded: a body that never ends, or trickles.
    void stream(const std::string& route, httplib::Server::Handler handler) {
        std::lock_guard lock(mutex_);
        streams_[route] = std::move(handler);
    }

    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<std::string> routes() const {
        std::vector<std::string> result;
        for (const Seen& request : seen()) {
            result.push_back(request.route);
        }
        return result;
    }

    // A client of this service with the given key, whose waits are recorded
    // in `waits` instead of passing.
    ClaudeClient client(const QString& key = QStringLiteral("sk-test-key")) {
        ClaudeClient result(key);
        result.base = base();
        result.sleep = [this](double seconds) -> QCoro::Task<> {
            waits.push_back(seconds);
            co_return;
        };
        return result;
    }

    std::vector<double> waits;

private:
    void answer(const httplib::Request& request, httplib::Response& response) {
        Seen seen{request.method + " " + request.path, {}, QByteArray::fromStdString(request.body)};
        for (const auto& [name, value] : request.headers) {
            seen.headers.emplace(name, value);
        }
        Answer answer{500, "unscripted", {}, false};
        {
            std::unique_lock lock(mutex_);
            seen_.push_back(seen);
            if (const auto streamed = streams_.find(seen.route); streamed != streams_.end()) {
                const httplib::Server::Handler handler = streamed->second;
                lock.unlock();
                handler(request, response);
                return;
            }
            auto& queue = queues_[seen.route];
            if (!queue.empty()) {
                answer = std::move(queue.front());
                queue.pop_front();
            } else if (const auto found = handlers_.find(seen.route); found != handlers_.end()) {
                const Handler handler = found->second;
                lock.unlock();
                answer = handler(seen);
                lock.lock();
            }
            if (answer.silent) {
                released_.wait(lock, [this] { return closing_; });
            }
        }
        response.status = answer.status;
        for (const auto& [name, value] : answer.headers) {
            response.set_header(name, value);
        }
        response.set_content(answer.body.toStdString(), "application/json");
    }

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool closing_ = false;
    std::map<std::string, std::deque<Answer>> queues_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, httplib::Server::Handler> streams_;
    std::vector<Seen> seen_;
    // Last, so it stops (and waits for its threads) before the rest goes.
    testsupport::LoopbackHttps https_;
};
