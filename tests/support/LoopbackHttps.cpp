/*
 * Runs an HTTPS server on the loopback address with certificates made in memory. The constructor
 * creates an authority, has it sign a server certificate and hands that to the TLS server; start()
 * then binds a port and serves on a separate thread until the destructor stops and joins it.
 * Addresses are built from the bound port, so they are useful only after start(). Clients accept
 * the server once the authority has been added to Qt's default configuration.
 */
#include "LoopbackHttps.h"

#include <QSslCertificate>
#include <QSslConfiguration>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>


#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace testsupport {

namespace {

// These deleters let unique_ptr own OpenSSL's C objects, so they are released also when require()
// throws halfway through.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

void require(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

KeyPtr newKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");
    return key;
}

// Values such as "hash" and "keyid:always" are worked out from the certificates in the context, so
// the subject's public key must be set first, and the issuer must already have its own key
// identifier.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    // X509_add_ext stores a copy, so the extension made here is still ours to free.
    X509_EXTENSION_free(extension);
}

// A certificate for key, named commonName, signed by issuerKey (issuer null:
// self-signed), valid from an hour ago for a day.
CertPtr newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                       long serial, bool authority) {
    CertPtr cert(X509_new());
    require(cert != nullptr, "certificate");
    // Versions count from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Both offsets are seconds from now, so the certificate starts an hour back and ends 24 hours
    // ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer the certificate is its own signer. Its subject name has to be in place by
    // now, because the next line copies it as the issuer name.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (authority) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        // Clients match the host they asked for against these names, so both "localhost" and the
        // numeric address work.
        addExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers all the fields above. X509_sign gives the
    // signature's size, or zero on failure.
    require(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signature");
    return cert;
}

// The memory BIO owns the bytes that data points to; QByteArray copies them before the BIO is
// freed on return.
QByteArray pem(X509* cert) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    require(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(size));
}

} // namespace

// Defined here so that the header needs no OpenSSL certificate types.
struct LoopbackHttps::Keys {
    KeyPtr caKey;
    CertPtr caCert;
    KeyPtr serverKey;
    CertPtr serverCert;
};

LoopbackHttps::LoopbackHttps() : keys_(std::make_unique<Keys>()) {
    // Shared by all servers of the process and raised twice for each: the first uses 1 for its
    // authority and 2 for its server certificate, the second 3 and 4. The authority's name takes
    // the number before it is raised.
    static long serial = 1;
    keys_->caKey = newKey();
    // Every authority a process trusts has a name of its own: the store looks
    // issuers up by name, and one name shared by many authorities can find
    // another server's.
    const std::string authority = "Kestova test authority " + std::to_string(serial);
    keys_->caCert = newCertificate(keys_->caKey.get(), authority.c_str(), nullptr,
                                   keys_->caKey.get(), serial++, true);
    keys_->serverKey = newKey();
    keys_->serverCert = newCertificate(keys_->serverKey.get(), "localhost", keys_->caCert.get(),
                                       keys_->caKey.get(), serial++, false);
    // The server takes its own references to the certificate and key.
    server_ = std::make_unique<httplib::SSLServer>(keys_->serverCert.get(), keys_->serverKey.get());
    if (!server_->is_valid()) {
        throw std::runtime_error("test server: TLS context");
    }
    // One request per connection: a connection kept alive would hold the
    // server's stop() until its read time-out.
    server_->set_keep_alive_max_count(1);
}

LoopbackHttps::~LoopbackHttps() {
    // The thread is joinable only if start() got as far as creating it. It must be joined before
    // the members go, since destroying a joinable std::thread ends the process.
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

httplib::SSLServer& LoopbackHttps::server() { return *server_; }

void LoopbackHttps::start() {
    // Binding happens on the caller's thread, so port_ is set before any serving starts and a
    // failure can be thrown to the caller.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("test server: no free port");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Bound sockets already queue connections; wait only until the loop runs
    // so that stop() in the destructor reaches it.
    while (!server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int LoopbackHttps::port() const { return port_; }

QString LoopbackHttps::origin(const QString& host) const {
    return QStringLiteral("https://") + host + QLatin1Char(':') + QString::number(port_);
}

QUrl LoopbackHttps::url(const QString& pathAndQuery, const QString& host) const {
    // The two parts are simply joined, so pathAndQuery must begin with a slash.
    return QUrl(origin(host) + pathAndQuery);
}

QByteArray LoopbackHttps::caCertificatePem() const { return pem(keys_->caCert.get()); }

// The default configuration is a copy, so it has to be set back after the change. Authorities add
// up: several servers can be trusted at once, and nothing here takes one out again.
void LoopbackHttps::trustInThisProcess() const {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QSslCertificate::fromData(caCertificatePem(), QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(config);
}

int closedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        throw std::runtime_error("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port zero asks the kernel to choose a free one; getsockname below then writes the chosen
    // port into address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    ::close(fd);
    // The port is stored in network byte order: 8080 is the bytes 1F 90, which a little-endian
    // machine would read as 36895 without ntohs. Nothing reserves the port after the close.
    return ntohs(address.sin_port);
}

} // namespace testsupport
