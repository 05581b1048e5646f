#pragma once

#include "TarselMacCore/Browser/BrowserPanelFrame.h"

#include <QCoro/QCoroTask>

namespace TarselMacCore {

// How the browser preview model reaches a teammate's hosted browser.
class BrowserPreviewTransport {
public:
    virtual ~BrowserPreviewTransport() = default;
    virtual QCoro::Task<BrowserPanelFrame> browserPanelFrame(QString botId) const = 0;
    virtual QCoro::Task<BrowserPanelState> startBrowserPanel(QString botId,
                                                             BrowserPreviewProfile profile) const = 0;
    virtual QCoro::Task<BrowserPanelState> navigateBrowserPanel(QString botId, QString url) const = 0;
    virtual QCoro::Task<> stopBrowserPanel(QString botId) const = 0;
};

} // namespace TarselMacCore
