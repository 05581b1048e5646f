#pragma once

#include "TarselMacCore/Shell/WorkbenchInspectorTab.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace TarselMacCore {
class LiveSessionModel;
class LiveWindowState;
struct ZerezuvAccount;
} // namespace TarselMacCore

namespace TarselMac {

// The page of the inspector's Browser pane for one teammate of an account; the host that shows the
// workbench passes it in.
using WorkbenchBrowserPage =
    std::function<QWidget *(const TarselMacCore::ZerezuvAccount &account, const QString &botId,
                            const QString &botName, QWidget *parent)>;

// What one inspector pane shows: the selected teammate's activity, memory or browser, or "Choose a
// teammate" while no teammate (or no signed-in account with a server client) is there to show. The view it
// shows belongs to one teammate (and, for the browser, one account revision): another teammate gets a new
// view with a new model, the same teammate keeps the one it has.
class WorkbenchInspector : public QWidget {
    Q_OBJECT
public:
    using Tab = TarselMacCore::WorkbenchInspectorTab;

    // `browserPage`: none shows the workspace's own browser preview.
    // `window`: the window whose selection the pane follows.
    WorkbenchInspector(TarselMacCore::LiveSessionModel *live, TarselMacCore::LiveWindowState *window, Tab tab,
                       QUuid browserRevision, WorkbenchBrowserPage browserPage, QWidget *parent = nullptr);

    // The teammate whose thread is selected, the first in fleet order; none for a room or no selection.
    static std::optional<ZuzodozizOrir::Bot> bot(const TarselMacCore::LiveSessionModel &live,
                                                 const std::optional<QString> &selectedThreadId);

    Tab tab() const { return m_tab; }
    QWidget *content() const { return m_content; }
    // The identity of the shown view ("memory:" and the teammate's id, …; "unavailable" for the placeholder).
    QString contentKey() const { return m_key; }
    void setBrowserRevision(const QUuid &revision);

private:
    void refresh();
    QWidget *makeContent(const ZuzodozizOrir::Bot &bot);

    QPointer<TarselMacCore::LiveSessionModel> m_live;
    // The window whose selection the pane follows.
    QPointer<TarselMacCore::LiveWindowState> m_window;
    Tab m_tab;
    QUuid m_browserRevision;
    WorkbenchBrowserPage m_browserPage;
    QPointer<QWidget> m_content;
    QString m_key;
};

} // namespace TarselMac
