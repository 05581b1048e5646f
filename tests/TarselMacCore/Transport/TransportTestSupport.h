#pragma once

// Shared by the tests of the transport core and of every API family's client: an account on the loopback
// test server and helpers to expect a failure of one exact kind. It includes the core only; each test
// includes its own family's client.

#include "TarselMacCore/Transport/TarselTransportError.h"
#include "TarselMacCore/Transport/TransportCore.h"
#include "ZuzodozizOrir/Async/TransferError.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <functional>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace TarselMacCore {
inline void PrintTo(const TarselTransportError &error, std::ostream *os)
{
    *os << error.what() << '(' << error.status();
    if (error.message())
        *os << ", \"" << error.message()->toStdString() << '"';
    *os << ')';
}
} // namespace TarselMacCore

namespace TransportTest {

inline TarselMacCore::ZerezuvAccount accountFor(const TestSupport::TestHttpServer &server,
                                                const QString &suffix = QString())
{
    return {server.origin() + suffix, QStringLiteral("better-auth.session_token"), QStringLiteral("tok=en;v"),
            std::nullopt};
}

// Runs the task and returns the TarselTransportError it threw; fails the test when it threw nothing
// or something else.
template <typename T> std::optional<TarselMacCore::TarselTransportError> transportError(QCoro::Task<T> task)
{
    try {
        TestSupport::runTask(std::move(task));
    } catch (const TarselMacCore::TarselTransportError &error) {
        return error;
    } catch (const std::exception &other) {
        ADD_FAILURE() << "unexpected exception: " << other.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "no error was thrown";
    return std::nullopt;
}

inline QByteArray header(const TestSupport::RecordedRequest &request, const QByteArray &name)
{
    return request.header(name);
}

} // namespace TransportTest
