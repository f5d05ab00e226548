/*
 * Serves HTTPS on a free loopback port, presenting one of two self-signed identities that OpenSSL
 * makes lazily and Qt imports as PEM. Each connection gets its own QSslSocket. serve() gathers
 * bytes until a blank line ends the request header, records the request, then after delayMs writes
 * the current answer in one of three ways: an endless body paced by encrypted writes, all at once,
 * or a byte per timer tick. Sockets delete themselves on error or disconnect, and as children of
 * the server they also go with it.
 */
#include <loopback_https_server/loopbackhttpsserver.h>

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace {

struct Identity
{
    QSslCertificate certificate;
    QSslKey key;
};

// Adapts an OpenSSL free function to unique_ptr, so every object makeIdentity creates is freed
// even when require() throws partway through.
template <typename T, void (*Free)(T*)>
struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PKeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Failures throw. The identities are function statics, so a throw leaves one unmade, and the next
// call tries again.
void require(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

// The bytes belong to the BIO; QByteArray(data, size) copies them, so the result outlives the BIO.
QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

void addExtension(X509* certificate, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are both this certificate, as it signs itself. The "hash" subject key
    // identifier needs the subject set here.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    require(extension != nullptr, "extension");
    require(X509_add_ext(certificate, extension.get(), -1) == 1, "add extension");
}

// A self-signed certificate for 127.0.0.1 with a fresh RSA key.
Identity makeIdentity(long serial)
{
    PKeyCtxPtr keyContext(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    require(keyContext && EVP_PKEY_keygen_init(keyContext.get()) == 1, "key context");
    require(EVP_PKEY_CTX_set_rsa_keygen_bits(keyContext.get(), 2048) == 1, "key size");
    EVP_PKEY* rawKey = nullptr;
    require(EVP_PKEY_keygen(keyContext.get(), &rawKey) == 1, "key");
    const PKeyPtr key(rawKey);

    const X509Ptr certificate(X509_new());
    require(certificate != nullptr, "certificate");
    // Version value 2 means X.509 v3, which the extensions below require.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Valid from an hour ago until a day ahead, so a certificate made at the start of a long run
    // stays valid.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    require(X509_set_pubkey(certificate.get(), key.get()) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject, and CA:TRUE lets the certificate act as its own trust anchor once
    // trustCertificate() adds it as a CA certificate.
    X509_set_issuer_name(certificate.get(), name);
    addExtension(certificate.get(), NID_subject_alt_name, "IP:127.0.0.1");
    addExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate.get(), NID_subject_key_identifier, "hash");
    require(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signature");

    const BioPtr certificatePem(BIO_new(BIO_s_mem()));
    require(PEM_write_bio_X509(certificatePem.get(), certificate.get()) == 1, "certificate PEM");
    const BioPtr keyPem(BIO_new(BIO_s_mem()));
    require(PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                     nullptr) == 1,
            "key PEM");

    Identity identity{QSslCertificate(bioBytes(certificatePem.get()), QSsl::Pem),
                      QSslKey(bioBytes(keyPem.get()), QSsl::Rsa, QSsl::Pem)};
    require(!identity.certificate.isNull() && !identity.key.isNull(), "Qt import");
    return identity;
}

const Identity& trustedIdentity()
{
    // Made once per process on first use. Only this one is ever added to the trusted CA
    // certificates; serial 2 is the untrusted one.
    static const Identity identity = makeIdentity(1);
    return identity;
}

const Identity& untrustedIdentity()
{
    static const Identity identity = makeIdentity(2);
    return identity;
}

// Any status without a listed phrase gets the generic word "Status".
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

LoopbackHttpsServer::LoopbackHttpsServer(QObject* parent)
    : QTcpServer(parent)
{
    // Port 0 lets the system pick a free port, which port() reads back.
    if (!listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("LoopbackHttpsServer: cannot listen on 127.0.0.1");
}

LoopbackHttpsServer::~LoopbackHttpsServer() = default;

void LoopbackHttpsServer::trustCertificate()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(trustedIdentity().certificate);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

QString LoopbackHttpsServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

void LoopbackHttpsServer::incomingConnection(qintptr socketDescriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    // The choice is made per connection, so setPresentUntrustedCertificate() affects only
    // connections accepted afterwards.
    const Identity& identity = m_untrusted ? untrustedIdentity() : trustedIdentity();
    socket->setLocalCertificate(identity.certificate);
    socket->setPrivateKey(identity.key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);

    // One buffer per connection. The lambda keeps it alive for as long as the socket lives, so
    // partial reads accumulate across readyRead signals.
    auto received = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, this,
            [this, socket, received] { serve(socket, received.get()); });
    connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
}

void LoopbackHttpsServer::serve(QSslSocket* socket, QByteArray* received)
{
    *received += socket->readAll();
    // A header split over several reads waits here until its blank line arrives. Any request body
    // is never parsed.
    const int headerEnd = received->indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    const QList<QByteArray> lines = received->left(headerEnd).split('\n');
    received->clear();
    Request request;
    // "GET /update HTTP/1.1" gives method GET and path /update; value() yields empty bytes when a
    // part is missing.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        // colon > 0 skips lines with no header name, such as ": x" or an empty line.
        if (colon > 0)
            request.headers.append(
                {line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    m_requests.append(request);

    // Copied so that a setAnswer() before the delay ends does not change this pending reply.
    const Answer answer = m_answer;
    // With socket as the context, the reply is dropped if the socket is deleted first.
    QTimer::singleShot(answer.delayMs, socket, [socket, answer] {
        QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
            reason(answer.status) + "\r\nContent-Type: application/json\r\nConnection: close\r\n";
        if (answer.contentLength)
            response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        for (const QByteArray& header : answer.headers)
            response += header + "\r\n";
        response += "\r\n";
        if (answer.endless && !answer.body.isEmpty()) {
            socket->write(response);
            // Only a little ahead of the client, so that its reading sets the
            // pace and the server's memory stays small.
            const auto refill = [socket, body = answer.body] {
                // Tops the queue up to just over 64 KiB. For a 10,000-byte body, seven copies are
                // queued (70,000 bytes), and each encryptedBytesWritten refills it. The server
                // never disconnects here.
                while (socket->bytesToWrite() + socket->encryptedBytesToWrite() < 65536)
                    socket->write(body);
            };
            QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, refill);
            refill();
            return;
        }
        if (answer.trickleMs <= 0) {
            socket->write(response + answer.body);
            socket->disconnectFromHost();
            return;
        }
        socket->write(response);
        auto* trickle = new QTimer(socket);
        auto sent = std::make_shared<int>(0);
        // sent indexes the next byte. For body "ab" with trickleMs 10: "a" goes at 10 ms, "b" at
        // 20 ms, and the disconnect happens at 30 ms.
        QObject::connect(trickle, &QTimer::timeout, socket, [socket, trickle, sent, answer] {
            if (*sent >= answer.body.size()) {
                trickle->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(answer.body.mid((*sent)++, 1));
        });
        trickle->start(answer.trickleMs);
    });
}
