#pragma once

#include <QNetworkReply>
#include <QString>

#include <exception>

namespace ZuzodozizOrir {

// A transfer that failed in the network layer (no connection, TLS or certificate-pin failure, dropped or
// aborted connection), passed on as Qt reported it.
class TransferError : public std::exception {
public:
    TransferError(QNetworkReply::NetworkError code, QString message);
    // The error of a finished reply. A reply aborted because its server failed a certificate pin reports
    // the handshake failure rather than a bare cancellation.
    static TransferError fromReply(const QNetworkReply &reply);

    QNetworkReply::NetworkError code() const { return m_code; }
    const QString &message() const { return m_message; }
    bool isCancelled() const { return m_code == QNetworkReply::OperationCanceledError; }

    const char *what() const noexcept override { return m_what.constData(); }

private:
    QNetworkReply::NetworkError m_code;
    QString m_message;
    QByteArray m_what;
};

} // namespace ZuzodozizOrir
