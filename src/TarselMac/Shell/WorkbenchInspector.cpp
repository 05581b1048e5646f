/*
 * Shows one inspector tab for the teammate whose thread is selected, or an empty state when there
 * is none to show. Changes of the fleet, the account, the selection or the browser revision all
 * lead to refresh, which looks up the teammate, reduces what should be on show to a key, and
 * replaces the content only if that key differs. makeContent then builds the activity, memory or
 * browser view over the session root. The tab is fixed at construction.
 */
#include "TarselMac/Shell/WorkbenchInspector.h"
#include "TarselMacCore/Shell/LiveWindowState.h"

#include "TarselMac/Appearance/EmptyStateView.h"
#include "TarselMac/Browser/NativeBrowserPreviewView.h"
#include "TarselMac/TeammateDetail/BotActivityView.h"
#include "TarselMac/TeammateDetail/BotMemoryView.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Session/SessionRoot.h"

#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::LiveSessionModel;
using TarselMacCore::SessionRoot;
namespace Tabs = TarselMacCore::WorkbenchInspectorTabs;

WorkbenchInspector::WorkbenchInspector(LiveSessionModel *live, TarselMacCore::LiveWindowState *window,
                                       Tab tab, QUuid browserRevision, WorkbenchBrowserPage browserPage,
                                       QWidget *parent)
    : QWidget(parent)
    , m_live(live)
    , m_window(window)
    , m_tab(tab)
    , m_browserRevision(browserRevision)
    , m_browserPage(std::move(browserPage))
{
    setObjectName(QStringLiteral("workbench-inspector-content"));
    setAccessibleName(Tabs::title(tab));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (m_live) {
        QObject::connect(m_live, &LiveSessionModel::changed, this, [this](LiveSessionModel::Changes changes) {
            if (changes & (LiveSessionModel::FleetChanged | LiveSessionModel::AccountChanged))
                refresh();
        });
    }
    if (m_window)
        QObject::connect(m_window, &TarselMacCore::LiveWindowState::selectionChanged, this,
                         &WorkbenchInspector::refresh);
    refresh();
}

// Returns a copy of the first teammate whose thread matches. No selection, or a selected thread
// that belongs to no teammate, gives an empty result, which refresh turns into the empty state.
std::optional<ZuzodozizOrir::Bot> WorkbenchInspector::bot(const LiveSessionModel &live,
                                                          const std::optional<QString> &selectedThreadId)
{
    if (!selectedThreadId)
        return std::nullopt;
    for (const ZuzodozizOrir::Bot &bot : live.fleet().bots) {
        if (bot.threadId == *selectedThreadId)
            return bot;
    }
    return std::nullopt;
}

// Only the browser tab's key contains the revision, so on the other tabs refresh finds its key
// unchanged and keeps the view.
void WorkbenchInspector::setBrowserRevision(const QUuid &revision)
{
    if (revision == m_browserRevision)
        return;
    m_browserRevision = revision;
    refresh();
}

void WorkbenchInspector::refresh()
{
    const std::optional<ZuzodozizOrir::Bot> shown =
        m_live && m_window ? bot(*m_live, m_window->selectedThreadId()) : std::nullopt;
    // A teammate's view needs a signed-in account with a server client for it.
    const bool available = shown && m_live->account() && m_live->sessionRoot();
    // The key names what is on show. A fleet update that leaves the same teammate selected yields
    // the same key, so the existing view and its state survive; another teammate's id yields a new
    // key and a new view. Each case without a teammate to show shares one key, so the empty state
    // is not rebuilt either.
    QString key = QStringLiteral("unavailable");
    if (available) {
        key = m_tab == Tab::browser
                  ? m_browserRevision.toString(QUuid::WithoutBraces).toUpper() + u':' + shown->id
                  : Tabs::rawValue(m_tab) + u':' + shown->id;
    }
    if (key == m_key && m_content)
        return;
    if (m_content) {
        // Hidden at once so that it does not show beside its successor, but deleted from the event
        // loop, so a refresh set off from inside the old view does not free it in the middle of
        // its own call.
        m_content->hide();
        m_content->deleteLater();
    }
    m_key = key;
    if (available) {
        m_content = makeContent(*shown);
    } else {
        m_content = new EmptyStateView(QStringLiteral("Choose a teammate"), Tabs::symbol(m_tab),
                                       Tabs::unavailableDescription(m_tab), this);
    }
    m_content->setProperty("inspectorKey", key);
    layout()->addWidget(m_content);
}

// Call only when refresh has found the teammate available: the account is dereferenced and the
// session root used without a check. The new view becomes a child of this widget, and refresh adds
// it to the layout.
QWidget *WorkbenchInspector::makeContent(const ZuzodozizOrir::Bot &bot)
{
    const std::shared_ptr<SessionRoot> root = m_live->sessionRoot();
    switch (m_tab) {
    case Tab::activity: {
        // No close action: the pane stays until the user closes it from the strip, so it shows no "Done".
        BotActivityView::Actions actions;
        actions.openThread = [window = m_window](const QString &threadId) {
            if (window)
                window->reveal(threadId);
        };
        auto *model = new TarselMacCore::BotActivityModel(bot.id, SessionRoot::botActivity(root));
        return new BotActivityView(bot.name, model, BotActivityView::Tab::why, std::move(actions), true,
                                   this);
    }
    case Tab::memory: {
        auto *model = new TarselMacCore::BotMemoryModel(bot.id, SessionRoot::botMemory(root));
        return new BotMemoryView(bot.name, model, nullptr, BotMemoryView::Section::memory, {}, true, this);
    }
    case Tab::browser:
        // A page maker supplied by the application takes precedence; without one the native
        // preview is built from the session root's preview and takeover parts.
        if (m_browserPage)
            return m_browserPage(*m_live->account(), bot.id, bot.name, this);
        return new NativeBrowserPreviewView(SessionRoot::browserPreview(root),
                                            SessionRoot::browserTakeover(root), bot.id, bot.name, this);
    }
    return new QWidget(this);
}

} // namespace TarselMac

#include "moc_WorkbenchInspector.cpp"
