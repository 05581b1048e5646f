#include "TarselMacCore/Transport/TransportFailure.h"

#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/Async/TransferError.h"

namespace TarselMacCore {

TransportFailure TransportFailure::of(const TarselTransportError &error)
{
    using K = TarselTransportError::Kind;
    switch (error.kind()) {
    case K::signInFailed:
        return make(Kind::signInFailed, error.status());
    case K::server:
        return make(Kind::server, error.status(), error.message());
    case K::badOrigin:
        return make(Kind::badOrigin);
    case K::redirectRefused:
        return make(Kind::redirectRefused);
    case K::noSession:
        return make(Kind::noSession);
    case K::unreadable:
        return make(Kind::unreadable);
    }
    return make(Kind::unreadable);
}

std::optional<TransportFailure> TransportFailure::from(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const TarselTransportError &failure) {
        return of(failure);
    } catch (const ZuzodozizOrir::TransferError &failure) {
        // Qt reports a transfer cut by its time limit as an abort; a caller's own cancellation arrives as
        // OperationCancelled, so every TransferError is a transfer that never reached an answer.
        return TransportFailure::make(Kind::transfer, 0, failure.message(), failure.code());
    } catch (const ZuzodozizOrir::OperationCancelled &) {
        return TransportFailure::make(Kind::cancelled);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace TarselMacCore
