#pragma once

#include <QNetworkReply>
#include <QString>

#include <exception>

namespace TarselMacCore {

// A server call that never reached an answer: no connection, the time limit, cancellation, a TLS
// failure, a broken reply. Carries Qt's error code and its own sentence unchanged.
class HttpClientError : public std::exception {
public:
    HttpClientError(QNetworkReply::NetworkError code, QString description)
        : m_code(code)
        , m_description(std::move(description))
    {
    }

    QNetworkReply::NetworkError code() const { return m_code; }
    // Qt's sentence for the failure (QNetworkReply::errorString()); it names the URL, never a header.
    const QString &description() const { return m_description; }

    const char *what() const noexcept override { return "HttpClientError"; }

    bool operator==(const HttpClientError &other) const
    {
        return m_code == other.m_code && m_description == other.m_description;
    }

private:
    QNetworkReply::NetworkError m_code;
    QString m_description;
};

} // namespace TarselMacCore
