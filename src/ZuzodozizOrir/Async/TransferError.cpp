/*
 * Builds the network exception, keeping the message also as UTF-8 bytes so that what() can return
 * a pointer that lives as long as the exception.
 */
#include "ZuzodozizOrir/Async/TransferError.h"

#include "ZuzodozizOrir/CompanionLink/APIRedirectPolicy.h"

namespace ZuzodozizOrir {

TransferError::TransferError(QNetworkReply::NetworkError code, QString message)
    : m_code(code)
    , m_message(std::move(message))
    , m_what(m_message.toUtf8())
{
}

TransferError TransferError::fromReply(const QNetworkReply &reply)
{
    // Checked first, because reply.error() would report the abort instead of the pin failure.
    if (APIRedirectPolicy::wasRefusedByPin(reply))
        return TransferError(
            QNetworkReply::SslHandshakeFailedError,
            QStringLiteral("The server's certificate does not match the pinned certificate."));
    return TransferError(reply.error(), reply.errorString());
}

} // namespace ZuzodozizOrir
