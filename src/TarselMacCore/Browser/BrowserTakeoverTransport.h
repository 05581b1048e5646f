#pragma once

#include "TarselMacCore/Browser/BrowserPanelState.h"
#include "TarselMacCore/Browser/BrowserTakeoverAction.h"

#include <QCoro/QCoroTask>

namespace TarselMacCore {

// How the take-over model passes the user's input to a teammate's hosted browser.
class BrowserTakeoverTransport {
public:
    virtual ~BrowserTakeoverTransport() = default;
    // The panel state after the input.
    virtual QCoro::Task<BrowserPanelState> browserTakeover(QString botId,
                                                           BrowserTakeoverAction action) const = 0;
};

} // namespace TarselMacCore
