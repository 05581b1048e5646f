#include "TarselMac/Settings/SettingsWindow.h"

#include "Platform/DesktopPermissionProbe.h"
#include "Platform/PlatformWords.h"
#include "TarselMac/Accessibility/ReadingOrder.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Computer/ComputerSettingsView.h"
#include "TarselMac/Computer/ThisComputerSettingsView.h"
#include "TarselMac/Nearby/KavriSettingsView.h"
#include "TarselMac/Settings/Account/NativeSettingsView.h"
#include "TarselMac/Settings/CompanionSettingsView.h"
#include "TarselMac/Settings/EngineSetupSettingsView.h"
#include "TarselMac/Settings/LocalServerSettingsView.h"
#include "TarselMac/Settings/McpServersSettingsView.h"
#include "TarselMac/Settings/SettingsTabViews.h"
#include "TarselMac/Settings/SummonSettingsView.h"

#include <QIcon>
#include <QProcessEnvironment>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace TarselMac {

namespace {

// A tab taller than the window scrolls: squeezed into the window, its wrapped captions were cut off.
QScrollArea *scrolling(QWidget *view)
{
    auto *area = new QScrollArea;
    // Its controls take the focus and Tab scrolls to each; the area itself is no Tab stop.
    area->setFocusPolicy(Qt::NoFocus);
    area->setObjectName(view->objectName() + u".scroll");
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(view);
    return area;
}

// The Dictation tab's view of the voice controllers and of this desktop session's accessibility.
SummonSettingsView::Services dictationServices(const SettingsComputers &computers)
{
    SummonSettingsView::Services services;
    services.summon = computers.summon;
    services.anywhere = computers.dictateAnywhere;
    if (computers.dictateAnywhere) {
        QMap<QString, QString> environment;
        const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
        for (const QString &name : process.keys())
            environment.insert(name, process.value(name));
        const std::shared_ptr<Platform::DesktopPermissionProbe> probe =
            Platform::DesktopPermissionProbe::session(environment);
        services.accessibility = [probe](bool prompt) { return probe->accessibility(prompt); };
        services.openAccessibilitySettings = [] {
            Platform::DesktopPermissionProbe::openSettings(Platform::DesktopPermissionPage::accessibility);
        };
    }
    return services;
}

} // namespace

NativeSettingsView *SettingsWindow::accountView() const
{
    return dynamic_cast<NativeSettingsView *>(m_tabs->widget(0));
}

LocalServerSettingsView *SettingsWindow::localServerView() const
{
    return findChild<LocalServerSettingsView *>();
}

SettingsWindow::SettingsWindow(TarselMacCore::LocalServices *services,
                               std::unique_ptr<SettingsSessionLinks> session,
                               const SettingsComputers &computers, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_session(session.release())
    , m_tabs(new QTabWidget(this))
{
    if (m_session)
        m_session->setParent(this);
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    setMinimumSize(minimumWidth, minimumHeight);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    m_tabs->setObjectName(QStringLiteral("settings.tabs"));

    struct Tab {
        QWidget *view;
        QString title;
        const char *themeIcon;
    };
    QWidget *computerTab = nullptr;
    QWidget *thisComputerTab = nullptr;
    if (computers.computer && computers.bridge) {
        // The signing kind is read each time the tab is built.
        computerTab = new ComputerSettingsView(computers.computer, computers.bridge,
                                               TarselMacCore::CodeSigningKind::current(), computers.defaults);
        thisComputerTab = new ThisComputerSettingsView(computers.bridge);
    } else {
        computerTab = new SettingsTabView("settings.computers");
        thisComputerTab = new SettingsTabView("settings.thisComputer");
    }
    const Tab tabs[] = {
        {new NativeSettingsView, u"Account"_qs, "avatar-default"},
        {new CompanionSettingsView(services, m_session), u"Companion"_qs, "phone"},
        {scrolling(new SummonSettingsView(computers.defaults, dictationServices(computers))), u"Dictation"_qs,
         "audio-input-microphone"},
        {computerTab, u"Computers"_qs, "computer"},
        {thisComputerTab, Platform::PlatformWords::local(u"This Mac"_qs), "computer-laptop"},
        {scrolling(new LocalServerSettingsView(services)), u"Local server"_qs, "network-server"},
        {new McpServersSettingsView, u"Tools (MCP)"_qs, "applications-other"},
        {new EngineSetupSettingsView, u"Engines"_qs, "utilities-terminal"},
        {computers.board ? static_cast<QWidget *>(scrolling(new KavriSettingsView(*computers.board)))
                         : new SettingsTabView("settings.kavri"),
         u"Tarsel Kavri"_qs, "network-wireless"},
    };
    for (const Tab &tab : tabs) {
        // Each tab on the window's own ground, as a scrolling tab's content is: the tab frame's grey showed
        // around a tab laid out straight on the page.
        tab.view->setAutoFillBackground(true);
        m_tabs->addTab(tab.view, QIcon::fromTheme(QLatin1String(tab.themeIcon)), tab.title);
    }
    // Every tab's title shows whole: the window is never narrower than its row of tabs (with scroll
    // arrows the last titles were cut at the window's edge, and tabs past it were hidden).
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setElideMode(Qt::ElideNone);
    // Every tab's title stays in view: the window is never narrower than the whole tab bar, which would
    // otherwise hide the last tabs behind scroll arrows.
    const QMargins margins = layout->contentsMargins();
    const int tabsWidth = m_tabs->tabBar()->sizeHint().width() + margins.left() + margins.right() +
                          2 * m_tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_tabs);
    // With a large font the row can be wider than the screen: there the window stays within the screen
    // and the row scrolls, every title still whole.
    const QSize room = screen() ? screen()->availableGeometry().size() : QSize();
    const int widest = room.isValid() ? room.width() : std::numeric_limits<int>::max();
    if (tabsWidth > widest)
        m_tabs->setUsesScrollButtons(true);
    setMinimumSize(std::min(std::max(minimumWidth, tabsWidth), widest),
                   room.isValid() ? std::min(minimumHeight, room.height()) : minimumHeight);
    QSize first(std::max({width(), grownWithFont(minimumWidth, font()), tabsWidth}),
                std::max(height(), grownWithFont(minimumHeight, font())));
    if (room.isValid())
        first = first.boundedTo(room);
    resize(first.expandedTo(minimumSize()));
}

bool SettingsWindow::focusNextPrevChild(bool next)
{
    if (QWidget *page = m_tabs->currentWidget())
        ReadingOrder::apply(page);
    return QWidget::focusNextPrevChild(next);
}

} // namespace TarselMac

#include "moc_SettingsWindow.cpp"
