#include "TarselMac/Settings/SettingsWindow.h"

#include "TarselMac/Accessibility/ReadingOrder.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Settings/Account/NativeSettingsView.h"
#include "TarselMac/Settings/LocalServerSettingsView.h"

#include <QIcon>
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

} // namespace

NativeSettingsView *SettingsWindow::accountView() const
{
    return view<NativeSettingsView>();
}

LocalServerSettingsView *SettingsWindow::localServerView() const
{
    return view<LocalServerSettingsView>();
}

SettingsWindow::SettingsWindow(TarselMacCore::LocalServices *services,
                               std::unique_ptr<SettingsSessionLinks> session,
                               const SettingsComputers &computers, QWidget *parent)
    : SettingsWindow(std::move(session), SettingsContext{services, nullptr, computers}, parent)
{
}

SettingsWindow::SettingsWindow(std::unique_ptr<SettingsSessionLinks> session, SettingsContext context,
                               QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_session(session.release())
    , m_tabs(new QTabWidget(this))
{
    if (m_session)
        m_session->setParent(this);
    context.session = m_session;
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    setMinimumSize(minimumWidth, minimumHeight);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    m_tabs->setObjectName(QStringLiteral("settings.tabs"));

    for (const SettingsTab &tab : settingsTabs()) {
        const SettingsTabPage made = tab.make(context, this);
        m_views.append(made.view);
        QWidget *page = made.scrolls ? scrolling(made.view) : made.view;
        // Each tab on the window's own ground, as a scrolling tab's content is: the tab frame's grey showed
        // around a tab laid out straight on the page.
        page->setAutoFillBackground(true);
        m_tabs->addTab(page, QIcon::fromTheme(QLatin1String(tab.themeIcon)), tab.title);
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
