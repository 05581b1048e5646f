/*
 * Builds the web bot's page and keeps its account in step with the live session. The exported C
 * function only passes its arguments on to makeTarselBotWebPage().
 */
#include "TarselMac/WebBot/TarselBotWebPageMaker.h"

#include "TarselMac/WebBot/TarselBotWebHost.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"

#include <QPointer>
#include <QtGlobal>

namespace TarselMac {

QWidget *makeTarselBotWebPage(TarselMacCore::LiveSessionModel *live, TarselBotNavigator *navigator,
                              SystemAccessibility *accessibility,
                              std::function<QWidget *(QWidget *)> makePlaceholder,
                              std::function<void()> leave, QWidget *parent)
{
    // The account is read at once, so live must not be null.
    auto *host =
        new TarselBotWebHost(live->account(),
                             TarselBotWebHost::Environment::system(
                                 navigator, accessibility, std::move(makePlaceholder), std::move(leave)),
                             parent);
    QPointer<TarselMacCore::LiveSessionModel> session = live;
    // The host is the connection's context, so the link ends when the host is destroyed; the
    // guarded pointer covers a session already gone when the handler runs.
    QObject::connect(live, &TarselMacCore::LiveSessionModel::changed, host, [host, session] {
        if (session)
            host->setAccount(session->account());
    });
    return host;
}

} // namespace TarselMac

extern "C" Q_DECL_EXPORT QWidget *tarselMakeWebBotPage(TarselMacCore::LiveSessionModel *live,
                                                       TarselMac::TarselBotNavigator *navigator,
                                                       TarselMac::SystemAccessibility *accessibility,
                                                       std::function<QWidget *(QWidget *)> *makePlaceholder,
                                                       std::function<void()> *leave, QWidget *parent)
{
    // Both pointers must be valid, and the callables behind them are moved from, so the caller
    // should not use their contents afterwards.
    return TarselMac::makeTarselBotWebPage(live, navigator, accessibility, std::move(*makePlaceholder),
                                           std::move(*leave), parent);
}
