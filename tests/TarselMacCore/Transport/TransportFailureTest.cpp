// Every failure of a server call reads as one kind, so a caller words failures in one table.
#include "TarselMacCore/Transport/TransportFailure.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"
#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "support/FreePorts.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;
using Kind = TransportFailure::Kind;

namespace {

// Each thrown type goes through `from()` and the whole value is compared, so the status, message
// and network error must survive along with the kind. A 503 with "Down" has to come back with
// both, and a 404 without a message must not gain one.
TEST(TransportFailure, EachErrorTypeReadsAsItsKind)
{
    struct Case {
        // An exception_ptr lets errors of unrelated types share one table and be read without a
        // throw in the test itself.
        std::exception_ptr error;
        // Empty means that `from()` does not claim the error. A null pointer gives the same answer
        // as a foreign exception and must not be rethrown.
        std::optional<TransportFailure> expected;
    };
    const QList<Case> cases = {
        {std::make_exception_ptr(TarselTransportError::server(503, QStringLiteral("Down"))),
         TransportFailure::make(Kind::server, 503, QStringLiteral("Down"))},
        {std::make_exception_ptr(TarselTransportError::server(404)),
         TransportFailure::make(Kind::server, 404)},
        {std::make_exception_ptr(TarselTransportError::signInFailed(401)),
         TransportFailure::make(Kind::signInFailed, 401)},
        {std::make_exception_ptr(TarselTransportError::badOrigin()), TransportFailure::make(Kind::badOrigin)},
        {std::make_exception_ptr(TarselTransportError::redirectRefused()),
         TransportFailure::make(Kind::redirectRefused)},
        {std::make_exception_ptr(TarselTransportError::noSession()), TransportFailure::make(Kind::noSession)},
        {std::make_exception_ptr(TarselTransportError::unreadable()),
         TransportFailure::make(Kind::unreadable)},
        {std::make_exception_ptr(
             ZuzodozizOrir::TransferError(QNetworkReply::TimeoutError, QStringLiteral("t"))),
         TransportFailure::make(Kind::transfer, 0, QStringLiteral("t"), QNetworkReply::TimeoutError)},
        {std::make_exception_ptr(ZuzodozizOrir::OperationCancelled()),
         TransportFailure::make(Kind::cancelled)},
        // Not a failure of the call itself: the caller handles it on its own.
        {std::make_exception_ptr(std::runtime_error("bug")), std::nullopt},
        {std::exception_ptr(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TransportFailure::from(c.error), c.expected);
}

// What a real send throws is caught once and read, whichever type it is.
TEST(TransportFailure, ReadsWhatASendThrows)
{
    // The send needs a port on which nothing listens, so that the connection is refused at once
    // and the exact network error below can be expected.
    const quint16 port = TestSupport::freePort();
    const TransportCore core(ZerezuvAccount{QStringLiteral("http://127.0.0.1:%1").arg(port),
                                            QStringLiteral("c"), QStringLiteral("v"), std::nullopt});
    std::optional<TransportFailure> failure;
    try {
        runTask(core.sendRaw(core.request("GET", "/api/x")));
    } catch (...) {
        // `current()` reads the exception being handled, so it has to be called inside the catch
        // block.
        failure = TransportFailure::current();
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, Kind::transfer);
    EXPECT_EQ(failure->networkError, QNetworkReply::ConnectionRefusedError);

    ZuzodozizOrir::CancellationToken token;
    // Cancelling before the send keeps the outcome free of timing. The port still refuses
    // connections, so the kind `cancelled` can only come from the token.
    token.cancel();
    // Without the reset, the failure left from the first send would satisfy the assertion below
    // even if the second send threw nothing.
    failure.reset();
    try {
        runTask(core.sendRaw(core.request("GET", "/api/x"), token));
    } catch (...) {
        failure = TransportFailure::current();
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, Kind::cancelled);
}

} // namespace
