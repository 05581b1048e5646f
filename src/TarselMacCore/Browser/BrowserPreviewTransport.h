#pragma once

#include "TarselMacCore/Browser/BrowserPanelFrame.h"

#include "ZuzodozizOrir/Async/CancellationToken.h"

#include <QCoro/QCoroTask>

namespace TarselMacCore {

// How the browser preview model reaches a teammate's hosted browser. Cancelling the token aborts the request
// in flight.
class BrowserPreviewTransport {
public:
    virtual ~BrowserPreviewTransport() = default;
    virtual QCoro::Task<BrowserPanelFrame>
    browserPanelFrame(QString botId, ZuzodozizOrir::CancellationToken token = {}) const = 0;
    virtual QCoro::Task<BrowserPanelState>
    startBrowserPanel(QString botId, BrowserPreviewProfile profile,
                      ZuzodozizOrir::CancellationToken token = {}) const = 0;
    virtual QCoro::Task<BrowserPanelState>
    navigateBrowserPanel(QString botId, QString url, ZuzodozizOrir::CancellationToken token = {}) const = 0;
    virtual QCoro::Task<> stopBrowserPanel(QString botId,
                                           ZuzodozizOrir::CancellationToken token = {}) const = 0;
};

} // namespace TarselMacCore
