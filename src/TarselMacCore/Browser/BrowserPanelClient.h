#pragma once

#include "TarselMacCore/Browser/BrowserPreviewTransport.h"
#include "TarselMacCore/Browser/BrowserTakeoverTransport.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// A teammate's hosted browser panel: start, navigate, poll frames, stop, and the user's take-over.
// Teammate ids must pass the composer id rule; replies are bounded (8 MiB for a frame, 64 KiB for every
// state reply) and read strictly.
class BrowserPanelClient final : public BrowserPreviewTransport, public BrowserTakeoverTransport {
public:
    explicit BrowserPanelClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<BrowserPanelFrame>
    browserPanelFrame(QString botId, ZuzodozizOrir::CancellationToken token = {}) const override;
    QCoro::Task<BrowserPanelState>
    startBrowserPanel(QString botId, BrowserPreviewProfile profile,
                      ZuzodozizOrir::CancellationToken token = {}) const override;
    // The address is trimmed; empty, over 8000 UTF-8 bytes or holding a control or format character:
    // `unreadable`, nothing sent. Its scheme is the server's business.
    QCoro::Task<BrowserPanelState>
    navigateBrowserPanel(QString botId, QString url,
                         ZuzodozizOrir::CancellationToken token = {}) const override;
    // Completes only when the server answers "ok": true.
    QCoro::Task<> stopBrowserPanel(QString botId, ZuzodozizOrir::CancellationToken token = {}) const override;
    QCoro::Task<BrowserPanelState> browserTakeover(QString botId,
                                                   BrowserTakeoverAction action) const override;

private:
    static QString browserPanelPath(QStringView botId, QStringView suffix);
    static QCoro::Task<BrowserPanelFrame> browserPanelFrameIn(TransportCore core, QString botId,
                                                              ZuzodozizOrir::CancellationToken token);
    static QCoro::Task<BrowserPanelState> startBrowserPanelIn(TransportCore core, QString botId,
                                                              BrowserPreviewProfile profile,
                                                              ZuzodozizOrir::CancellationToken token);
    static QCoro::Task<BrowserPanelState> navigateBrowserPanelIn(TransportCore core, QString botId,
                                                                 QString url,
                                                                 ZuzodozizOrir::CancellationToken token);
    static QCoro::Task<> stopBrowserPanelIn(TransportCore core, QString botId,
                                            ZuzodozizOrir::CancellationToken token);
    static QCoro::Task<BrowserPanelState> browserTakeoverIn(TransportCore core, QString botId,
                                                            BrowserTakeoverAction action);

    TransportCore m_core;
};

} // namespace TarselMacCore
