#pragma once

#include "TarselMac/Sidebar/SidebarRow.h"
#include "TarselMac/Voice/ReplySpeaker.h"
#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Room.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QScrollArea;
class QSplitter;
class QToolBar;
class QVBoxLayout;

namespace TarselMacCore {
class DemoSession;
class PrototypeModel;
enum class ViewDestination;
} // namespace TarselMacCore

namespace TarselMac {

// The offline demo workspace: a sidebar of pages, sample teammates and the sample room, and a detail
// column with a header and the current page. It owns no data: everything lives in the PrototypeModel.
// Leaving the demo only writes false to the window's demo flag.
class DemoWorkspaceView : public QWidget {
    Q_OBJECT
public:
    using DemoModeWriter = std::function<void(bool)>;

    // `reduceMotion`: the system asks for less motion, so a streaming reply shows no caret blink.
    DemoWorkspaceView(TarselMacCore::PrototypeModel *model, DemoModeWriter writeDemoMode,
                      QWidget *parent = nullptr, bool reduceMotion = false);

    struct Status {
        QString text;
        QColor color;
    };
    // "Working" (busy wins), "New reply" (unread) or "Ready".
    static Status teammateStatus(const ZuzodozizOrir::Bot &bot, const QWidget *widget);
    // The open conversation's name on the conversations page, else the page's title.
    static QString headerTitle(const TarselMacCore::PrototypeModel &model);
    static QString destinationTitle(TarselMacCore::ViewDestination destination);
    static QString destinationSubtitle(TarselMacCore::ViewDestination destination);
    static QString destinationSymbol(TarselMacCore::ViewDestination destination);

    QWidget *currentPage() const { return m_page; }
    TarselMacCore::DemoSession *session() const { return m_session; }
    bool reduceMotion() const { return m_reduceMotion; }
    // The application's read-aloud controller, for the conversation page's transcript.
    void setSpeaker(ReplySpeaker *speaker);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QToolBar *toolbar();
    QSplitter *splitView();
    QWidget *sidebarPane(QSplitter *split);
    QWidget *detailPane(QSplitter *split);
    void followModel();
    QWidget *brandRow();
    QWidget *footer();
    void rebuildSidebar();
    void refreshHeader();
    void showDestination();
    SidebarRow *destinationRow(TarselMacCore::ViewDestination destination, QWidget *parent);
    SidebarRow *teammateRow(const ZuzodozizOrir::Bot &bot, QWidget *parent);
    SidebarRow *roomRow(const ZuzodozizOrir::Room &room, QWidget *parent);

    TarselMacCore::PrototypeModel *m_model;
    // The live session the conversation page's live views run on; it follows the demo model for as long
    // as the shell shows it, across page changes.
    TarselMacCore::DemoSession *m_session;
    DemoModeWriter m_writeDemoMode;
    bool m_reduceMotion = false;
    QPointer<ReplySpeaker> m_speaker;
    QWidget *m_sidebarList = nullptr;
    QScrollArea *m_sidebarScroll = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QVBoxLayout *m_detail = nullptr;
    QWidget *m_page = nullptr;
    std::optional<TarselMacCore::ViewDestination> m_pageDestination;
    QAction *m_newConversation = nullptr;
    QAction *m_returnToTarsel = nullptr;
    QAction *m_togglePanel = nullptr;
};

} // namespace TarselMac
