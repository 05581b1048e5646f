#include "TarselMac/Sidebar/FleetSidebar.h"

#include "TarselMac/Appearance/ElidedLabel.h"

#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TarselGlassPanel.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Conversation/FirstAgentView.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMac/Sidebar/SidebarRow.h"
#include "TarselMacCore/Rooms/RoomDraft.h"
#include "TarselMacCore/Sidebar/FleetRowSubtitle.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::FleetSidebarModel;
using TarselMacCore::LiveSessionModel;
using TarselMacCore::SidebarDestination;
using ZuzodozizOrir::Bot;

namespace {

// The connection's coloured dot in the account bar.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(7, 7);
    }
    void setColor(const QColor &color)
    {
        setProperty("dotColor", color);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(property("dotColor").value<QColor>());
        painter.drawEllipse(QRectF(rect()));
    }
};

// The new-activity dot of a teammate row.
class UnreadDot : public QWidget {
public:
    explicit UnreadDot(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(8, 8);
        setObjectName(QStringLiteral("row.unread"));
        setAccessibleName(QStringLiteral("New activity"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TarselAppearance::accent().resolve(this));
        painter.drawEllipse(QRectF(rect()));
    }
};

// A row that opens its own context menu.
class MenuRow : public SidebarRow {
public:
    MenuRow(bool selected, std::function<QMenu *(QWidget *)> menu, QWidget *parent)
        : SidebarRow(selected, parent)
        , m_menu(std::move(menu))
    {
    }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        QMenu *menu = m_menu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

private:
    std::function<QMenu *(QWidget *)> m_menu;
};

QFont sizedFont(const QWidget *widget, double pixelSize, QFont::Weight weight)
{
    QFont font = widget->font();
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    return font;
}

constexpr QRgb systemGreen = 0xFF34C759;

} // namespace

FleetSidebar::FleetSidebar(LiveSessionModel *live, TarselMacCore::LiveShellState *shell,
                           FleetSidebarModel::Collaborators collaborators, bool workbenchLayout,
                           std::function<void(bool)> setDemoMode, QWidget *parent)
    : QWidget(parent)
    , m_model(new FleetSidebarModel(live, shell, std::move(collaborators), this))
    , m_live(live)
    , m_workbenchLayout(workbenchLayout)
    , m_setDemoMode(std::move(setDemoMode))
{
    setObjectName(QStringLiteral("fleetSidebar"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    auto *glass = new TarselGlassPanel(content, this);
    outer->addWidget(glass);

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_strip = new QWidget(content);
    m_strip->setObjectName(QStringLiteral("sidebar.destinations"));
    auto *stripLayout = new QVBoxLayout(m_strip);
    stripLayout->setContentsMargins(8, 6, 8, 4);
    stripLayout->setSpacing(2);
    column->addWidget(m_strip);

    if (!m_workbenchLayout) {
        m_search = new QLineEdit(content);
        m_search->setObjectName(QStringLiteral("fleetSearch"));
        m_search->setPlaceholderText(QStringLiteral("Search fleet"));
        m_search->setAccessibleName(QStringLiteral("Search fleet"));
        m_search->setClearButtonEnabled(true);
        QObject::connect(m_search, &QLineEdit::textChanged, this,
                         [this](const QString &text) { m_model->setQuery(text); });
        auto *searchRow = new QHBoxLayout;
        searchRow->setContentsMargins(10, 2, 10, 6);
        searchRow->addWidget(m_search);
        column->addLayout(searchRow);
    }

    auto *scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("sidebar.scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("sidebar.list"));
    m_list->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(6, 0, 6, 8);
    m_listLayout->setSpacing(1);
    scroll->setWidget(m_list);
    // Setting the widget made it paint its own background; the glass shows through instead.
    m_list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    // The undo banner above the account bar.
    m_banner = new QWidget(content);
    m_banner->setObjectName(QStringLiteral("sidebar.undoBanner"));
    m_banner->setAutoFillBackground(true);
    auto *bannerLayout = new QHBoxLayout(m_banner);
    bannerLayout->setContentsMargins(12, 7, 12, 7);
    bannerLayout->setSpacing(8);
    m_bannerLabel =
        ViewInk::styledLabel(QString(), TextStyle::caption, m_banner, QStringLiteral("sidebar.undoLabel"));
    bannerLayout->addWidget(m_bannerLabel, 1);
    m_undoButton = new QPushButton(QStringLiteral("Undo"), m_banner);
    m_undoButton->setObjectName(QStringLiteral("sidebar.undo"));
    m_undoButton->setFlat(true);
    m_undoButton->setFont(textStyleFont(TextStyle::caption, font()));
    QFont undoFont = m_undoButton->font();
    undoFont.setWeight(QFont::DemiBold);
    m_undoButton->setFont(undoFont);
    m_undoButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QObject::connect(m_undoButton, &QPushButton::clicked, this, [this] { m_model->revert(); });
    bannerLayout->addWidget(m_undoButton);
    m_banner->hide();
    column->addWidget(m_banner);

    // The account bar.
    auto *bar = new QWidget(content);
    bar->setObjectName(QStringLiteral("sidebar.accountBar"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    barLayout->setSpacing(8);
    auto *dot = new StatusDot(bar);
    dot->setObjectName(QStringLiteral("sidebar.connectionDot"));
    m_dot = dot;
    barLayout->addWidget(dot);
    m_connection =
        ViewInk::styledLabel(QString(), TextStyle::caption2, bar, QStringLiteral("sidebar.connectionLabel"));
    ViewInk::setInk(m_connection, TarselAppearance::secondaryInk().resolve(this));
    barLayout->addWidget(m_connection, 1);
    m_accountMenu = new QToolButton(bar);
    m_accountMenu->setObjectName(QStringLiteral("sidebar.accountMenu"));
    m_accountMenu->setAccessibleName(QStringLiteral("Account"));
    m_accountMenu->setAutoRaise(true);
    m_accountMenu->setPopupMode(QToolButton::InstantPopup);
    m_accountMenu->setIcon(
        SymbolRegistry::icon(QStringLiteral("person.crop.circle"), palette().color(QPalette::WindowText)));
    auto *menu = new QMenu(m_accountMenu);
    QAction *demo = menu->addAction(QStringLiteral("Explore local demo"));
    demo->setObjectName(QStringLiteral("account.demo"));
    QObject::connect(demo, &QAction::triggered, this, [this] {
        if (m_setDemoMode)
            m_setDemoMode(true);
    });
    menu->addSeparator();
    QAction *signOut = menu->addAction(QStringLiteral("Sign out"));
    signOut->setObjectName(QStringLiteral("account.signOut"));
    QObject::connect(signOut, &QAction::triggered, this, [this] {
        auto task = m_model->signOut();
        Q_UNUSED(task);
    });
    m_accountMenu->setMenu(menu);
    barLayout->addWidget(m_accountMenu);
    column->addWidget(bar);

    QObject::connect(m_model, &FleetSidebarModel::changed, this, &FleetSidebar::scheduleRebuild);
    // Row subtitles say how long ago a teammate last spoke; keep them current.
    auto *clock = new QTimer(this);
    clock->setInterval(std::chrono::seconds(30));
    QObject::connect(clock, &QTimer::timeout, this, &FleetSidebar::scheduleRebuild);
    clock->start();
    rebuild();
}

void FleetSidebar::focusSearch()
{
    if (m_search) {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    }
}

void FleetSidebar::setShowsHidden(bool shows)
{
    if (shows == m_showsHidden)
        return;
    m_showsHidden = shows;
    scheduleRebuild();
}

void FleetSidebar::scheduleRebuild()
{
    // Many changes arrive in one turn (a stream frame touches the fleet and a transcript); and the row that
    // was clicked must outlive its own click: rebuild once, later.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuild();
    });
}

void FleetSidebar::rebuild()
{
    rebuildStrip();
    rebuildList();
    rebuildBottom();
    followSignOutError();
}

void FleetSidebar::rebuildStrip()
{
    QLayout *layout = m_strip->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    for (const SidebarDestination &destination : m_model->destinations()) {
        auto *button = new SidebarRow(destination.selected, m_strip);
        button->setObjectName(destination.identifier());
        button->setAccessibleName(destination.title);
        button->setProperty("selected", destination.selected);
        if (destination.selected)
            button->setAccessibleDescription(QStringLiteral("selected"));
        button->setEnabled(!destination.disabled);
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(10, 8, 10, 8);
        row->setSpacing(10);
        const bool ask = destination.kind == SidebarDestination::Kind::askTarsel;
        if (ask) {
            auto *flower = new FlowerView(std::nullopt, false, -4, button);
            flower->setFixedSize(24, 24);
            row->addWidget(flower);
        } else {
            QLabel *icon = ViewInk::symbolLabel(destination.symbol, secondary, 16, button);
            icon->setFixedSize(24, 24);
            row->addWidget(icon);
        }
        auto *title = new QLabel(destination.title, button);
        title->setTextFormat(Qt::PlainText);
        title->setFont(sizedFont(this, 13, destination.selected ? QFont::DemiBold : QFont::Normal));
        if (destination.disabled)
            ViewInk::setInk(title, ViewInk::hierarchical(this, ViewInk::Level::tertiary));
        row->addWidget(title);
        row->addStretch();
        if (ask)
            row->addWidget(ViewInk::symbolLabel(destination.symbol, TarselAppearance::accent().resolve(this),
                                                11, button));
        const SidebarDestination::Kind kind = destination.kind;
        QObject::connect(button, &QAbstractButton::clicked, this, [this, kind] { m_model->activate(kind); });
        layout->addWidget(button);
    }
}

QWidget *FleetSidebar::sectionHeader(const QString &title, QWidget *parent)
{
    QLabel *label = ViewInk::styledLabel(title, TextStyle::caption, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    ViewInk::setInk(label, TarselAppearance::secondaryInk().resolve(this));
    label->setContentsMargins(8, 10, 8, 4);
    return label;
}

void FleetSidebar::rebuildList()
{
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (!m_live)
        return;
    QWidget *fleetHeader = sectionHeader(QStringLiteral("Fleet"), m_list);
    fleetHeader->setObjectName(QStringLiteral("sidebar.fleetHeader"));
    m_listLayout->addWidget(fleetHeader);
    if (m_model->showsFirstAgentRow()) {
        auto *first = new FirstAgentSidebarRow([this] { m_model->createFirstAgent(); }, m_list);
        m_listLayout->addWidget(first);
    }
    const QSet<QString> waiting = m_model->waiting();
    for (const Bot &bot : m_model->bots())
        m_listLayout->addWidget(teammateRow(bot, waiting.contains(bot.id), m_list));

    const QList<Bot> hidden = m_model->hiddenBots();
    if (!hidden.isEmpty()) {
        auto *toggle = new QToolButton(m_list);
        toggle->setObjectName(QStringLiteral("sidebar.hiddenHeader"));
        toggle->setText(m_model->hiddenHeader());
        toggle->setCheckable(true);
        toggle->setChecked(m_showsHidden);
        toggle->setAutoRaise(true);
        toggle->setArrowType(m_showsHidden ? Qt::DownArrow : Qt::RightArrow);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setFont(textStyleFont(TextStyle::caption, font()));
        QObject::connect(toggle, &QToolButton::toggled, this, [this](bool on) { setShowsHidden(on); });
        m_listLayout->addWidget(toggle);
        if (m_showsHidden) {
            for (const Bot &bot : hidden)
                m_listLayout->addWidget(hiddenRow(bot, m_list));
        }
    }

    // The rooms: their creation and their menu come with room management.
    QWidget *roomsHeader = sectionHeader(QStringLiteral("Rooms"), m_list);
    roomsHeader->setObjectName(QStringLiteral("sidebar.roomsHeader"));
    m_listLayout->addWidget(roomsHeader);
    for (const ZuzodozizOrir::Room &room : m_live->fleet().groups)
        m_listLayout->addWidget(roomRow(room, m_list));

    const QList<ZuzodozizOrir::AccountBot> others = m_model->otherDeviceBots();
    if (!others.isEmpty()) {
        QWidget *header = sectionHeader(QStringLiteral("On your other devices"), m_list);
        header->setObjectName(QStringLiteral("sidebar.otherDevicesHeader"));
        m_listLayout->addWidget(header);
        for (const ZuzodozizOrir::AccountBot &other : others) {
            QLabel *row = ViewInk::styledLabel(other.name, TextStyle::body, m_list,
                                               QStringLiteral("otherDeviceRow:") + other.botId);
            ViewInk::setInk(row, TarselAppearance::secondaryInk().resolve(this));
            row->setContentsMargins(12, 4, 8, 4);
            row->setToolTip(other.name +
                            QStringLiteral(" is on another of your devices. Open it there to chat."));
            m_listLayout->addWidget(row);
        }
    }
    m_listLayout->addStretch();
}

bool FleetSidebar::isSelected(const QString &threadId) const
{
    const std::optional<QString> selection = m_model->selection();
    return selection && *selection == threadId;
}

QHBoxLayout *FleetSidebar::setUpRow(SidebarRow *row, const QString &name, const QString &threadId,
                                    const QString &title, int verticalMargin)
{
    row->setObjectName(name);
    row->setProperty("threadId", threadId);
    row->setAccessibleName(title);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, verticalMargin, 10, verticalMargin);
    layout->setSpacing(9);
    // Choosing a row opens its conversation.
    QObject::connect(row, &QAbstractButton::clicked, this, [this, threadId] { m_model->select(threadId); });
    return layout;
}

SidebarRow *FleetSidebar::teammateRow(const Bot &bot, bool waiting, QWidget *parent)
{
    auto *row = new MenuRow(
        isSelected(bot.threadId), [this, bot](QWidget *owner) { return teammateMenu(bot, owner); }, parent);
    QHBoxLayout *layout = setUpRow(row, QStringLiteral("fleetRow:") + bot.id, bot.threadId, bot.name, 5);
    auto *flower = new FlowerView(bot.color, bot.busy.value_or(false), -4, row);
    flower->setFixedSize(26, 26);
    layout->addWidget(flower);

    auto *lines = new QWidget(row);
    lines->setObjectName(QStringLiteral("row.lines"));
    lines->setToolTip(TarselMacCore::FleetRowSubtitle::help(bot));
    auto *linesLayout = new QVBoxLayout(lines);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->setSpacing(1);
    auto *name = new ElidedLabel(bot.name, lines);
    name->setObjectName(QStringLiteral("row.name"));
    name->setFont(sizedFont(this, 13, waiting ? QFont::DemiBold : QFont::Normal));
    linesLayout->addWidget(name);
    auto *subtitle = new ElidedLabel(m_model->subtitle(bot), lines);
    subtitle->setObjectName(QStringLiteral("row.subtitle"));
    subtitle->setFont(textStyleFont(TextStyle::caption2, subtitle->font()));
    ViewInk::setInk(subtitle, TarselAppearance::secondaryInk().resolve(this));
    linesLayout->addWidget(subtitle);
    layout->addWidget(lines, 1);

    if (bot.pinned.value_or(false)) {
        QLabel *pin = ViewInk::symbolLabel(QStringLiteral("pin.fill"),
                                           TarselAppearance::secondaryInk().resolve(this), 10, row);
        pin->setObjectName(QStringLiteral("row.pinned"));
        pin->setAccessibleName(QStringLiteral("Pinned"));
        layout->addWidget(pin);
    }
    if (waiting) {
        QLabel *seal = ViewInk::symbolLabel(QStringLiteral("checkmark.seal.fill"),
                                            QColor(ViewInk::systemOrange), 14, row);
        seal->setObjectName(QStringLiteral("row.waiting"));
        seal->setAccessibleName(QStringLiteral("Approval needed"));
        seal->setToolTip(QStringLiteral("Waiting for your approval"));
        layout->addWidget(seal);
    }
    if (bot.unread)
        layout->addWidget(new UnreadDot(row));
    return row;
}

SidebarRow *FleetSidebar::hiddenRow(const Bot &bot, QWidget *parent)
{
    auto *row = new MenuRow(
        isSelected(bot.threadId), [this, bot](QWidget *owner) { return hiddenTeammateMenu(bot, owner); },
        parent);
    QHBoxLayout *layout = setUpRow(row, QStringLiteral("hiddenRow:") + bot.id, bot.threadId, bot.name, 4);
    auto *flower = new FlowerView(bot.color, bot.busy.value_or(false), -4, row);
    flower->setFixedSize(20, 20);
    layout->addWidget(flower);
    QLabel *name = ViewInk::styledLabel(bot.name, TextStyle::body, row, QStringLiteral("row.name"));
    ViewInk::setInk(name, TarselAppearance::secondaryInk().resolve(this));
    layout->addWidget(name, 1);
    return row;
}

SidebarRow *FleetSidebar::roomRow(const ZuzodozizOrir::Room &room, QWidget *parent)
{
    auto *row = new SidebarRow(isSelected(room.threadId), parent);
    QHBoxLayout *layout = setUpRow(row, QStringLiteral("roomRow:") + room.id, room.threadId, room.name, 5);
    QLabel *icon = ViewInk::symbolLabel(QStringLiteral("person.3"),
                                        TarselAppearance::secondaryInk().resolve(this), 16, row);
    icon->setFixedSize(26, 20);
    layout->addWidget(icon);
    auto *name = new QLabel(room.name, row);
    name->setTextFormat(Qt::PlainText);
    name->setFont(sizedFont(this, 13, QFont::Normal));
    layout->addWidget(name, 1);
    return row;
}

QMenu *FleetSidebar::teammateMenu(const Bot &bot, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const QColor ink = palette().color(QPalette::WindowText);
    QAction *ask =
        menu->addAction(SymbolRegistry::icon(QStringLiteral("sparkles"), ink), QStringLiteral("Ask Tarsel"));
    ask->setObjectName(QStringLiteral("rowMenu.askTarsel"));
    QObject::connect(ask, &QAction::triggered, this, [this] { m_model->askTarsel(); });
    QAction *browser = menu->addAction(SymbolRegistry::icon(QStringLiteral("globe"), ink),
                                       QStringLiteral("Open Browser preview"));
    browser->setObjectName(QStringLiteral("rowMenu.browser"));
    QObject::connect(browser, &QAction::triggered, this, [this, bot] { m_model->openBrowserPreview(bot); });
    menu->addSeparator();
    const bool pinned = bot.pinned.value_or(false);
    QAction *pin = menu->addAction(
        SymbolRegistry::icon(pinned ? QStringLiteral("pin.slash") : QStringLiteral("pin"), ink),
        pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin to top"));
    pin->setObjectName(QStringLiteral("rowMenu.pin"));
    QObject::connect(pin, &QAction::triggered, this, [this, bot, pinned] {
        auto task = m_model->place(bot, !pinned, std::nullopt);
        Q_UNUSED(task);
    });
    const bool hidden = bot.hidden.value_or(false);
    QAction *hide =
        menu->addAction(SymbolRegistry::icon(QStringLiteral("eye.slash"), ink),
                        hidden ? QStringLiteral("Show in sidebar") : QStringLiteral("Hide from sidebar"));
    hide->setObjectName(QStringLiteral("rowMenu.hide"));
    QObject::connect(hide, &QAction::triggered, this, [this, bot, hidden] {
        auto task = m_model->place(bot, std::nullopt, !hidden);
        Q_UNUSED(task);
    });
    return menu;
}

QMenu *FleetSidebar::hiddenTeammateMenu(const Bot &bot, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *show =
        menu->addAction(SymbolRegistry::icon(QStringLiteral("eye"), palette().color(QPalette::WindowText)),
                        QStringLiteral("Show in sidebar"));
    show->setObjectName(QStringLiteral("rowMenu.show"));
    QObject::connect(show, &QAction::triggered, this, [this, bot] {
        auto task = m_model->place(bot, std::nullopt, false);
        Q_UNUSED(task);
    });
    return menu;
}

void FleetSidebar::rebuildBottom()
{
    const std::optional<TarselMacCore::SidebarUndo> &undo = m_model->undo();
    m_banner->setVisible(undo.has_value());
    if (undo) {
        m_bannerLabel->setText(undo->label);
        m_undoButton->setVisible(undo->before.has_value());
        m_undoButton->setEnabled(undo->before.has_value());
        QPalette palette = m_banner->palette();
        QColor tint = TarselAppearance::accent().resolve(this);
        tint.setAlphaF(0.14f);
        palette.setColor(QPalette::Window, tint);
        m_banner->setPalette(palette);
    }
    static_cast<StatusDot *>(m_dot)->setColor(m_model->isDegraded() ? QColor(ViewInk::systemOrange)
                                                                    : QColor(systemGreen));
    m_connection->setText(m_model->connectionLabel());
}

void FleetSidebar::followSignOutError()
{
    const std::optional<QString> message = m_model->signOutAlertMessage();
    if (!message) {
        if (m_signOutAlert) {
            QMessageBox *alert = m_signOutAlert;
            m_signOutAlert = nullptr;
            alert->close();
        }
        return;
    }
    if (m_signOutAlert) {
        m_signOutAlert->setText(*message);
        return;
    }
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Could not sign out"), *message,
                                  QMessageBox::NoButton, window());
    alert->setObjectName(QStringLiteral("sidebar.signOutAlert"));
    alert->setTextFormat(Qt::PlainText);
    QPushButton *ok = alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    ok->setObjectName(QStringLiteral("signOutAlert.ok"));
    alert->setEscapeButton(ok);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(alert, &QMessageBox::finished, this, [this, alert] {
        if (m_signOutAlert == alert) {
            m_signOutAlert = nullptr;
            m_model->dismissSignOutError();
        }
    });
    m_signOutAlert = alert;
    alert->open();
}

} // namespace TarselMac
