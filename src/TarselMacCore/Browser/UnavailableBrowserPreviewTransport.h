#pragma once

#include "TarselMacCore/Browser/BrowserPreviewTransport.h"

namespace TarselMacCore {

// The preview's transport when no server client can be built for the account (its origin is not
// acceptable): every operation contacts nothing and fails at once with `badOrigin`.
class UnavailableBrowserPreviewTransport final : public BrowserPreviewTransport {
public:
    QCoro::Task<BrowserPanelFrame>
    browserPanelFrame(QString botId, ZuzodozizOrir::CancellationToken token = {}) const override;
    QCoro::Task<BrowserPanelState>
    startBrowserPanel(QString botId, BrowserPreviewProfile profile,
                      ZuzodozizOrir::CancellationToken token = {}) const override;
    QCoro::Task<BrowserPanelState>
    navigateBrowserPanel(QString botId, QString url,
                         ZuzodozizOrir::CancellationToken token = {}) const override;
    QCoro::Task<> stopBrowserPanel(QString botId, ZuzodozizOrir::CancellationToken token = {}) const override;
};

} // namespace TarselMacCore
