/*
 * Stands in for a speech-to-text service in tests, listening for TLS connections on a loopback
 * port the system picks. A constructor flag chooses between a WebSocket listener, which plays the
 * conversation, and a plain TLS listener, which turns openings away. Everything after construction
 * happens in Qt signal handlers, so the owning thread's event loop must run for the fake to
 * accept, record or answer. A test sets the public switches first, connects its client to base()
 * while trusting authority(), then reads the recorded fields.
 */
#pragma once

#include "UI/Session/Voice/SttWire.hpp"
#include "support/TestCertificate.hpp"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <memory>

namespace kestrune::testkit {

// The vendor's speech-to-text service on 127.0.0.1 over TLS with a certificate of the test's own. It
// records the opening request and every frame, says "transcript.created" at once (unless told not
// to) and answers the end of the audio with "transcript.done" carrying the whole transcript. With
// `refuses`, it answers every opening with 401 instead. Lives on the thread that made it.
class FakeSttServer : public QObject {
  public:
    explicit FakeSttServer(bool refuses = false) : certificate_({"127.0.0.1"}) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(authority());
        // The PEM is parsed as an elliptic-curve key; a key of another kind would give a null
        // QSslKey and no handshake would succeed.
        tls.setPrivateKey(QSslKey(keyPem(), QSsl::Ec));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        if (refuses) {
            refuser_ = std::make_unique<QSslServer>();
            refuser_->setSslConfiguration(tls);
            // Unlike newConnection, this signal comes once the socket is in the pending queue, so
            // nextPendingConnection() in refuse() has one to hand out.
            QObject::connect(refuser_.get(), &QTcpServer::pendingConnectionAvailable, this,
                             [this] { refuse(); });
            refuser_->listen(QHostAddress::LocalHost, 0);
            // Port 0 lets the system choose a free port, so the real number is known only after
            // listen().
            port_ = refuser_->serverPort();
            return;
        }
        server_ = std::make_unique<QWebSocketServer>(QStringLiteral("stt"), QWebSocketServer::SecureMode);
        server_->setSslConfiguration(tls);
        QObject::connect(server_.get(), &QWebSocketServer::newConnection, this, [this] { accept(); });
        server_->listen(QHostAddress::LocalHost, 0);
        port_ = server_->serverPort();
    }

    QSslCertificate authority() const {
        return QSslCertificate(QByteArray::fromStdString(certificate_.pem()));
    }
    QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(port_); }

    // --- What it does
    bool sendsCreated = true;
    QString transcript;
    void say(const QString& json) {
        // Nothing is sent before the first opening or after the socket is destroyed, when the
        // QPointer reads null.
        if (client_) {
            client_->sendTextMessage(json);
            client_->flush();
        }
    }

    // --- What it saw
    QUrl requestUrl;
    QList<QPair<QByteArray, QByteArray>> headers;
    QList<QByteArray> audio;
    QStringList texts;
    int openings = 0;
    int refusals = 0;
    int closeCode = -1;
    bool closed = false;

  private:
    QByteArray keyPem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, certificate_.key(), nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        // BIO_get_mem_data only lends a pointer into the BIO's buffer, so the bytes are copied
        // here before BIO_free releases it.
        QByteArray pem(data, length);
        BIO_free(bio);
        return pem;
    }

    void accept() {
        QWebSocket* socket = server_->nextPendingConnection();
        if (socket == nullptr) {
            return;
        }
        ++openings;
        // A later opening takes over as the target of say() and overwrites requestUrl, while
        // headers, audio and texts keep growing across openings.
        client_ = socket;
        requestUrl = socket->requestUrl();
        const QNetworkRequest request = socket->request();
        for (const QByteArray& name : request.rawHeaderList()) {
            headers.append({name, request.rawHeader(name)});
        }
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                         [this](const QByteArray& frame) { audio << frame; });
        QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& frame) {
            texts << frame;
            if (frame.toStdString() == sttwire::audioDoneFrame) {
                say(QStringLiteral(R"({"type":"transcript.done","text":"%1"})").arg(transcript));
            }
        });
        QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            closeCode = socket->closeCode();
            closed = true;
        });
        // Read at the moment of accepting, so a test must clear it before its client connects.
        if (sendsCreated) {
            say(QStringLiteral(R"({"type":"transcript.created"})"));
        }
    }

    void refuse() {
        auto* socket = refuser_->nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            if (socket->readAll().contains("\r\n\r\n")) {
                ++refusals;
                socket->write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                // Closes only after the pending reply bytes are written, so the client still
                // receives the 401.
                socket->disconnectFromHost();
            }
        });
    }

    TestCertificate certificate_;
    std::unique_ptr<QWebSocketServer> server_;
    std::unique_ptr<QSslServer> refuser_;
    QPointer<QWebSocket> client_;
    quint16 port_ = 0;
};

} // namespace kestrune::testkit
