#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <httplib.h>

#include <memory>
#include <thread>

namespace testsupport {

// A real HTTPS server on 127.0.0.1 for tests of the program's network
// clients, so the real client code runs against a fake that speaks the real
// protocol.
//
// Each server makes its own certificate authority and a server certificate
// for "localhost" and 127.0.0.1 when it is constructed (nothing is kept on
// disk). trustInThisProcess() adds that authority to Qt's default TLS
// configuration, so QNetworkAccessManager accepts the server; a server that
// is not trusted gives the client a real certificate error.
//
// Use:
//   LoopbackHttps fake;
//   fake.server().Get("/metadata/fonts", [](const httplib::Request&, httplib::Response& res) {
//       res.set_content(body, "application/json");
//   });
//   fake.start();   // binds a free port and serves on a thread of its own
//   fake.trustInThisProcess();
//   ... client requests fake.url("/metadata/fonts") ...
//
// Register every handler before start(): the routes are not guarded once the
// server runs. Handlers run on the server's threads, so whatever they share
// with the test needs its own lock. The destructor stops the server and
// waits for its thread.
class LoopbackHttps final {
public:
    LoopbackHttps();
    ~LoopbackHttps();
    LoopbackHttps(const LoopbackHttps&) = delete;
    LoopbackHttps& operator=(const LoopbackHttps&) = delete;

    // The server, for registering handlers before start().
    httplib::SSLServer& server();

    // Binds a free port on 127.0.0.1 and serves until destruction.
    void start();
    int port() const;

    // "https://127.0.0.1:<port>", or with another host name that resolves
    // to this machine ("localhost").
    QString origin(const QString& host = QStringLiteral("127.0.0.1")) const;
    // The origin followed by a path (and query).
    QUrl url(const QString& pathAndQuery, const QString& host = QStringLiteral("127.0.0.1")) const;

    // The authority's certificate, PEM.
    QByteArray caCertificatePem() const;
    // Makes Qt's default TLS configuration of this process trust the
    // authority (added to the ones already trusted).
    void trustInThisProcess() const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed again).
int closedLoopbackPort();

} // namespace testsupport
