/*
 * Answers each preview operation with a coroutine that throws, so callers meet the error at their
 * co_await, where a failed request would also surface, and not at the call. The arguments,
 * cancellation tokens included, are ignored.
 */
#include "TarselMacCore/Browser/UnavailableBrowserPreviewTransport.h"

#include "TarselMacCore/Transport/TarselTransportError.h"

namespace TarselMacCore {

namespace {

// Fails when awaited, as a request refused before it was sent.
template <typename T> QCoro::Task<T> badOrigin()
{
    throw TarselTransportError::badOrigin();
    // Never reached, but its presence makes this function a coroutine; without it the exception
    // would leave at the call instead of being stored in the task.
    co_return T{};
}

// A task without a value needs a bare co_return, hence this twin of the template.
QCoro::Task<> badOriginNothing()
{
    throw TarselTransportError::badOrigin();
    co_return;
}

} // namespace

QCoro::Task<BrowserPanelFrame>
UnavailableBrowserPreviewTransport::browserPanelFrame(QString, ZuzodozizOrir::CancellationToken) const
{
    return badOrigin<BrowserPanelFrame>();
}

QCoro::Task<BrowserPanelState>
UnavailableBrowserPreviewTransport::startBrowserPanel(QString, BrowserPreviewProfile,
                                                      ZuzodozizOrir::CancellationToken) const
{
    return badOrigin<BrowserPanelState>();
}

QCoro::Task<BrowserPanelState>
UnavailableBrowserPreviewTransport::navigateBrowserPanel(QString, QString,
                                                         ZuzodozizOrir::CancellationToken) const
{
    return badOrigin<BrowserPanelState>();
}

QCoro::Task<> UnavailableBrowserPreviewTransport::stopBrowserPanel(QString,
                                                                   ZuzodozizOrir::CancellationToken) const
{
    return badOriginNothing();
}

} // namespace TarselMacCore
