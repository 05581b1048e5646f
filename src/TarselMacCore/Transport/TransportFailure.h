#pragma once

#include "TarselMacCore/Transport/TarselTransportError.h"

#include <QNetworkReply>
#include <QString>

#include <exception>
#include <optional>

namespace TarselMacCore {

// Every way a server call can fail, read as one kind: the answers and refusals of TarselTransportError,
// a transfer that never reached an answer (ZuzodozizOrir::TransferError: no connection, time limit, TLS,
// a dropped connection, an abort) and the caller's cancellation (ZuzodozizOrir::OperationCancelled). Its
// kind decides what a caller does next; the sentence a person reads comes from FailureSentences.h:
//
//     catch (...) { show(currentFailureSentence(FailedOperation::routines)); }
struct TransportFailure {
    enum class Kind {
        signInFailed,
        server,
        badOrigin,
        redirectRefused,
        noSession,
        unreadable,
        transfer,
        cancelled
    };

    Kind kind = Kind::unreadable;
    int status = 0;                 // signInFailed and server
    std::optional<QString> message; // server: the sentence from the error body; transfer: Qt's description
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError; // transfer

    bool operator==(const TransportFailure &) const = default;

    static TransportFailure make(Kind kind, int status = 0, std::optional<QString> message = std::nullopt,
                                 QNetworkReply::NetworkError networkError = QNetworkReply::NoError)
    {
        return {kind, status, std::move(message), networkError};
    }

    // The failure an exception stands for, or no value for an exception of another kind (a feature's own
    // error such as RoomMessageSendError, or a bug).
    static std::optional<TransportFailure> from(const std::exception_ptr &error);
    // The same for the exception being handled (inside a catch block).
    static std::optional<TransportFailure> current() { return from(std::current_exception()); }
    static TransportFailure of(const TarselTransportError &error);
};

} // namespace TarselMacCore
