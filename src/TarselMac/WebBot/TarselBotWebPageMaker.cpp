#include "TarselMac/WebBot/TarselBotWebPageMaker.h"

#include "TarselMac/Navigation/TarselBotNavigator.h"
#include "TarselMac/Navigation/TarselBotPageMaker.h"
#include "TarselMac/WebBot/TarselBotWebHost.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"

#include <QPointer>

namespace TarselMac {

void registerTarselBotWebPage()
{
    TarselBotPageMaker::action() = [](TarselMacCore::LiveSessionModel *live,
                                      SystemAccessibility *accessibility,
                                      std::function<QWidget *(QWidget *)> makePlaceholder,
                                      std::function<void()> leave, QWidget *parent) {
        auto *host = new TarselBotWebHost(
            live->account(),
            TarselBotWebHost::Environment::system(&TarselBotNavigator::shared(), accessibility,
                                                  std::move(makePlaceholder), std::move(leave)),
            parent);
        QPointer<TarselMacCore::LiveSessionModel> session = live;
        QObject::connect(live, &TarselMacCore::LiveSessionModel::changed, host, [host, session] {
            if (session)
                host->setAccount(session->account());
        });
        return host;
    };
}

} // namespace TarselMac
