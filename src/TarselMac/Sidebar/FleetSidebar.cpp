/*
 * Builds the sidebar's column and keeps it in step with the session: destinations, an optional
 * search field, the fleet list, an undo banner and the account bar. FleetSidebarModel holds the
 * state, FleetSidebarRows turns it into list rows, and FleetRowDelegate paints them, while command
 * and card rows get real widgets on top. Clicks, keys, menus and accessible actions end in calls
 * on the model, whose changed signal leads back to refresh. That signal is frequent, so refresh
 * remembers what it last showed for the strip and the selection. The rows are deleted before the
 * widgets that show them.
 */
#include "TarselMac/Sidebar/FleetSidebar.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Accessibility/AccessibleRowButtons.h"
#include "TarselMac/Accessibility/WindowUndoKey.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TarselGlassPanel.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Conversation/FirstAgentView.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMac/Rooms/RoomsSidebarSection.h"
#include "TarselMac/Sidebar/BotFileConflictSidebarCard.h"
#include "TarselMac/Sidebar/FleetRowDelegate.h"
#include "TarselMac/Sidebar/RosterUploadSidebarCard.h"
#include "TarselMac/Sidebar/SidebarRow.h"
#include "TarselMacCore/LiveSession/FleetListModel.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Sidebar/FleetSidebarRows.h"

#include <QAbstractButton>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::FleetSidebarModel;
using TarselMacCore::LiveSessionModel;
using TarselMacCore::SidebarDestination;
using TarselMacCore::SidebarLinks;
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
    // The colour lives in a dynamic property rather than in a field, and paintEvent reads it from
    // there.
    void setColor(const QColor &color)
    {
        // Told on every change of the session (each streamed patch): it repaints, and with it the glass
        // behind it, only when the colour differs.
        if (property("dotColor").value<QColor>() == color)
            return;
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

// Rounds to whole pixels before grownPixelSize adapts the size to the widget's own font; the other
// attributes of that font are kept.
QFont sizedFont(const QWidget *widget, double pixelSize, QFont::Weight weight)
{
    QFont font = widget->font();
    font.setPixelSize(grownPixelSize(qRound(pixelSize), widget->font()));
    font.setWeight(weight);
    return font;
}

constexpr QRgb systemGreen = 0xFF34C759;

} // namespace

// Both sets of links come from the same session, so the fleet rows and the rooms section follow
// one source.
FleetSidebarLinks FleetSidebarLinks::of(LiveSessionModel *live)
{
    return {SidebarLinks::of(live), RoomsSidebarLinks::of(live)};
}

// The model is built from the pointer held in m_links, so m_links has to be declared before
// m_model, as members are initialised in declaration order. The links argument is moved from
// twice, a different member each time: session here, rooms further down.
FleetSidebar::FleetSidebar(FleetSidebarLinks links, TarselMacCore::LiveShellState *shell,
                           FleetSidebarModel::Collaborators collaborators, bool workbenchLayout,
                           std::function<void(bool)> setDemoMode, QWidget *parent)
    : QWidget(parent)
    , m_links(std::move(links.session))
    , m_model(new FleetSidebarModel(m_links.get(), shell, std::move(collaborators), this))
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

    // The order of these calls sets the order on screen and also satisfies dependencies.
    // addRowWidgets connects to the rows made in addList, startFollowing places widgets with the
    // rooms section and conflict card made in addRowWidgets, and refresh writes to the strip, the
    // list, the banner and the account bar, so it comes last.
    addDestinations(column, content);
    addSearch(column, content);
    addList(column, content);
    addRowWidgets(std::move(links.rooms));
    addUndoBanner(column, content);
    addAccountBar(column, content);
    startFollowing();
    refresh();
}

void FleetSidebar::addDestinations(QVBoxLayout *column, QWidget *content)
{
    // Starts without buttons; the first refresh fills it through rebuildStrip.
    m_strip = new QWidget(content);
    m_strip->setObjectName(QStringLiteral("sidebar.destinations"));
    auto *stripLayout = new QVBoxLayout(m_strip);
    stripLayout->setContentsMargins(8, 6, 8, 4);
    stripLayout->setSpacing(2);
    column->addWidget(m_strip);
}

// The search field over the fleet, where the window has no workbench.
void FleetSidebar::addSearch(QVBoxLayout *column, QWidget *content)
{
    // A workbench window gets no search field, which is why focusSearch tests m_search before
    // using it.
    if (m_workbenchLayout)
        return;
    m_search = new QLineEdit(content);
    m_search->setObjectName(QStringLiteral("fleetSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search fleet"));
    m_search->setAccessibleName(QStringLiteral("Search fleet"));
    AccessibleControls::enableClearButton(m_search);
    QObject::connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The text goes both to the model and to the rows. The rows do not exist yet when this
        // handler is connected, but they are reached through this when the text changes, and by
        // then addList has run.
        m_model->setQuery(text);
        m_rows->setQuery(text);
    });
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(10, 2, 10, 6);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);
}

// The list: every section's rows in one painted view.
void FleetSidebar::addList(QVBoxLayout *column, QWidget *content)
{
    m_rows = new TarselMacCore::FleetSidebarRows(m_model, this);
    m_list = new QListView(content);
    m_list->setObjectName(QStringLiteral("sidebar.list"));
    // To a screen reader each row is a list item whose press opens it (a teammate, a room, "New agent"),
    // with its menu, and the conversation on screen marked selected. Installed before the list is named,
    // so that the first accessible tree asked for is this one.
    AccessibleRowButtons::install(
        m_list, {[](const QModelIndex &) { return QList<std::pair<QString, QRect>>(); },
                 [](const QModelIndex &, int) {}, [this](const QModelIndex &row) { activateRow(row); },
                 [this](const QModelIndex &row) { openMenuAt(row, m_list->visualRect(row).center()); },
                 [this](const QModelIndex &row, const QString &action) {
                     using TarselMacCore::FleetRowKind;
                     // Decides whether a row offers an action. Conversation rows accept both press
                     // and menu, the hidden header can just be pressed, and a command row can be
                     // pressed once its button has been placed. Headings and cards offer nothing,
                     // matching activateRow and openMenuAt, which ignore them.
                     switch (FleetRowKind(row.data(TarselMacCore::FleetSidebarRole::Kind).toInt())) {
                     case FleetRowKind::teammate:
                     case FleetRowKind::hiddenTeammate:
                     case FleetRowKind::room:
                         return true;
                     case FleetRowKind::hiddenHeader:
                         return action == QAccessibleActionInterface::pressAction();
                     case FleetRowKind::firstAgent:
                     case FleetRowKind::newRoom:
                     case FleetRowKind::newAgent:
                         return action == QAccessibleActionInterface::pressAction() && commandButton(row);
                     default:
                         return false;
                     }
                 },
                 [this](const QModelIndex &row) {
                     // The same comparison the delegate makes for its selection fill, so what is
                     // announced as selected is what is drawn as selected.
                     const std::optional<QString> chosen = m_model->selection();
                     return chosen &&
                            *chosen == row.data(TarselMacCore::FleetListModel::ThreadIdRole).toString();
                 }});
    m_list->setAccessibleName(QStringLiteral("Fleet"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows whose text wraps (the cards) are measured again when the list's width changes.
    m_list->setResizeMode(QListView::Adjust);
    // Rows are laid out again on every change of the list's width, not only of its height: when a scroll bar
    // came, they kept the width it took from them and ran under it.
    m_list->setWordWrap(true);
    // The view's own selection is switched off because the chosen conversation comes from the
    // model. The current row still moves with the keyboard and gets the delegate's focus ring.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setMouseTracking(true);
    // The delegate's hover fill depends on the mouse-over state, so the viewport has to be told
    // about the pointer moving over it.
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // List and viewport both stay unfilled, and the base colour below is transparent, so the panel
    // behind the list shows through.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    QPalette clear = m_list->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_list->setPalette(clear);
    // setItemDelegate does not take ownership, so the list is made the delegate's parent. The
    // callback reads the selection at paint time, and refresh repaints the viewport when it
    // changes.
    m_delegate = new FleetRowDelegate([this] { return m_model->selection(); }, m_list);
    m_list->setItemDelegate(m_delegate);
    m_list->setModel(m_rows);
    QObject::connect(m_list, &QAbstractItemView::clicked, this, &FleetSidebar::activateRow);
    QObject::connect(m_list, &QAbstractItemView::activated, this, &FleetSidebar::activateRow);
    QObject::connect(m_list, &QWidget::customContextMenuRequested, this, &FleetSidebar::openRowMenu);
    // The list alone has a stretch factor, so it takes the spare height and keeps the banner and
    // account bar at the bottom.
    column->addWidget(m_list, 1);
}

// The widgets placed over the list's rows (the rooms section, the file conflict card), placed again as
// the rows change.
void FleetSidebar::addRowWidgets(RoomsSidebarLinks rooms)
{
    // A turn later: the fleet may be reset while the window around the list is being torn down, and no
    // widget may be added then.
    m_roomsSection = new RoomsSidebarSection(std::move(rooms), this);
    // The callback holds the links weakly, as it can run after the session has gone. It is no
    // coroutine itself: it just returns a task, so its captures are not needed once it has
    // returned.
    m_conflictCard = new BotFileConflictSidebarCard(
        [links = QPointer(m_links.get())](QString id, ZuzodozizOrir::BotFileKeep keep) -> QCoro::Task<> {
            // With the links gone it returns a task that finishes at once, so the conflict card's
            // wait ends and the row's buttons come back.
            if (!links)
                return []() -> QCoro::Task<> { co_return; }();
            return links->resolveBotFile(std::move(id), keep);
        },
        this);
    QObject::connect(m_rows, &QAbstractItemModel::rowsInserted, this, &FleetSidebar::placeRowWidgets,
                     Qt::QueuedConnection);
    QObject::connect(m_rows, &QAbstractItemModel::modelReset, this, &FleetSidebar::placeRowWidgets,
                     Qt::QueuedConnection);
    QObject::connect(m_rows, &QAbstractItemModel::dataChanged, this, &FleetSidebar::placeRowWidgets,
                     Qt::QueuedConnection);
    // The roster card takes its count and server name from the links rather than from the row's
    // roles, so a change there places the widgets again without waiting for a change of the rows.
    if (m_links)
        QObject::connect(m_links.get(), &SidebarLinks::changed, this, [this](SidebarLinks::Changes changes) {
            if (changes & (SidebarLinks::AccountRosterChanged | SidebarLinks::FleetChanged))
                placeRowWidgets();
        });
}

// The undo banner above the account bar.
void FleetSidebar::addUndoBanner(QVBoxLayout *column, QWidget *content)
{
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
    // Qt maps Qt::CTRL to the Command key on macOS. A hidden or disabled button does not answer
    // its shortcut, so refreshBottom also decides when this key works.
    m_undoButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    // Also from a text field of the window (the composer) that has no typing of its own to undo.
    new WindowUndoKey(this);
    QObject::connect(m_undoButton, &QPushButton::clicked, this, [this] { m_model->revert(); });
    bannerLayout->addWidget(m_undoButton);
    // Hidden until refreshBottom finds something in the model's undo state.
    m_banner->hide();
    column->addWidget(m_banner);
}

// The account bar: the connection's state and the account menu.
void FleetSidebar::addAccountBar(QVBoxLayout *column, QWidget *content)
{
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
    // InstantPopup opens the menu on the press itself; the button has no action of its own.
    m_accountMenu->setPopupMode(QToolButton::InstantPopup);
    ViewInk::setPaletteSymbol(m_accountMenu, QStringLiteral("person.crop.circle"));
    auto *menu = new QMenu(m_accountMenu);
    QAction *demo = menu->addAction(QStringLiteral("Explore local demo"));
    demo->setObjectName(QStringLiteral("account.demo"));
    QObject::connect(demo, &QAction::triggered, this, [this] {
        // The callback may be empty, and the menu entry then does nothing.
        if (m_setDemoMode)
            m_setDemoMode(true);
    });
    menu->addSeparator();
    QAction *signOut = menu->addAction(QStringLiteral("Sign out"));
    signOut->setObjectName(QStringLiteral("account.signOut"));
    QObject::connect(signOut, &QAction::triggered, this, [this] {
        // The task is not awaited here. The text for a failed sign-out is read from the model
        // instead, by followSignOutError during a refresh.
        auto task = m_model->signOut();
        Q_UNUSED(task);
    });
    m_accountMenu->setMenu(menu);
    barLayout->addWidget(m_accountMenu);
    column->addWidget(bar);
}

void FleetSidebar::startFollowing()
{
    QObject::connect(m_model, &FleetSidebarModel::changed, this, &FleetSidebar::refresh);
    // Row subtitles say how long ago a teammate last spoke; keep them current.
    auto *clock = new QTimer(this);
    clock->setInterval(std::chrono::seconds(30));
    // The rows' teammates object is the receiver, so the connection ends with it when the
    // destructor deletes the rows, even though the timer lives on as a child of the sidebar.
    QObject::connect(clock, &QTimer::timeout, m_rows->teammates(),
                     &TarselMacCore::FleetSidebarTeammates::refreshSubtitles);
    clock->start();
    // The row signals cover later changes; rows that are already present need their widgets placed
    // now.
    placeRowWidgets();
}

FleetSidebar::~FleetSidebar()
{
    // The rows follow the session, which may still change (sign-out resets the fleet) while the widgets
    // below are being torn down: they stop before any of them goes.
    QObject::disconnect(m_rows, nullptr, this, nullptr);
    // The rows are also a child of the sidebar, whose children would otherwise be deleted after
    // this body has run. Deleting them here takes them off that list, so they are not deleted
    // twice.
    delete m_rows;
}

// Existing text is selected, so typing replaces the old query.
void FleetSidebar::focusSearch()
{
    if (m_search) {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    }
}

bool FleetSidebar::showsHidden() const
{
    return m_rows->showsHidden();
}

void FleetSidebar::setShowsHidden(bool shows)
{
    m_rows->setShowsHidden(shows);
}

// Runs for each change the model reports. The strip and the selection are compared with what was
// last shown, while the bottom bar and the alert are brought up to date each time.
void FleetSidebar::refresh()
{
    // The model says "something changed" often (every streamed patch); only what differs is redrawn.
    QString strip;
    // The strip is summed up as text: each title is followed by a mark for selected and one for
    // disabled. A selected, enabled destination titled Rooms adds "Rooms*-", and once it loses the
    // selection "Rooms--". A new title, state, order or number of destinations therefore gives a
    // different string and a rebuild.
    for (const SidebarDestination &destination : m_model->destinations())
        strip +=
            destination.title + (destination.selected ? u'*' : u'-') + (destination.disabled ? u'x' : u'-');
    if (strip != m_stripShown) {
        m_stripShown = strip;
        rebuildStrip();
    }
    const std::optional<QString> selection = m_model->selection();
    if (selection != m_selectionShown) {
        m_selectionShown = selection;
        // A repaint is enough, as the delegate asks for the selection while painting and row
        // heights do not depend on it.
        m_list->viewport()->update();
    }
    refreshBottom();
    followSignOutError();
}

// Replaces the whole strip instead of updating single buttons; refresh calls it just when the
// summary of the strip differs.
void FleetSidebar::rebuildStrip()
{
    QLayout *layout = m_strip->layout();
    // takeAt merely detaches an item from the layout, so the button and the layout item that held
    // it are deleted separately.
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
        // The selected state is otherwise shown by looks alone, so it is also put into words for a
        // screen reader.
        if (destination.selected)
            button->setAccessibleDescription(QStringLiteral("selected"));
        button->setEnabled(!destination.disabled);
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(10, 8, 10, 8);
        row->setSpacing(10);
        // The Ask Tarsel row leads with the flower and carries its symbol in accent colour at the
        // far end; the other rows lead with their symbol. Both leading pictures are 24 pixels
        // wide, so the titles line up.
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
        // Copied out of the loop variable, because the click comes long after the destination has
        // gone; the kind is all the model needs.
        const SidebarDestination::Kind kind = destination.kind;
        QObject::connect(button, &QAbstractButton::clicked, this, [this, kind] { m_model->activate(kind); });
        layout->addWidget(button);
    }
}

// Brings the widgets on the rows in line with the model and can be called at any time: a row that
// already has its widget keeps it, and a missing one is made. The list takes ownership of what
// setIndexWidget gets and deletes the widget it replaces.
void FleetSidebar::placeRowWidgets()
{
    using TarselMacCore::FleetRowKind;
    namespace Role = TarselMacCore::FleetSidebarRole;
    // Set when a widget is added, as a new one changes the height the delegate reports; passes
    // that add nothing cause no new layout from here.
    bool placed = false;
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        const QModelIndex index = m_rows->index(row, 0);
        QWidget *present = m_list->indexWidget(index);
        switch (FleetRowKind(index.data(Role::Kind).toInt())) {
        case FleetRowKind::firstAgent:
            // A real button on its row, as it is a command rather than a teammate.
            if (!present) {
                m_list->setIndexWidget(index,
                                       new FirstAgentSidebarRow([this] { m_model->createFirstAgent(); }));
                placed = true;
            }
            break;
        case FleetRowKind::newRoom:
            if (!present) {
                present = m_roomsSection->makeNewRoomButton(m_list);
                m_list->setIndexWidget(index, present);
                placed = true;
            }
            // Outside the check above, so a button placed earlier also follows the row's Disabled
            // role.
            present->setEnabled(!index.data(Role::Disabled).toBool());
            break;
        case FleetRowKind::newAgent:
            if (!present) {
                m_list->setIndexWidget(index, m_roomsSection->makeNewAgentButton(m_list));
                placed = true;
            }
            break;
        case FleetRowKind::rosterCard: {
            // Without links the card shows a count of 0 and an empty server name.
            const qsizetype count = m_links ? m_links->rosterUploadCount() : 0;
            const QString server = m_links ? m_links->connectingServerName().value_or(QString()) : QString();
            // An existing card is updated in place rather than replaced; a widget of another type,
            // or none, leads to a new card.
            if (auto *card = qobject_cast<RosterUploadSidebarCard *>(present)) {
                card->setCount(count, server);
            } else {
                // The card's buttons can be pressed after the session has gone, so both callbacks
                // hold the links weakly and then do nothing.
                QPointer<SidebarLinks> links = m_links.get();
                m_list->setIndexWidget(index, new RosterUploadSidebarCard(
                                                  count, server,
                                                  [links] {
                                                      if (links)
                                                          links->acceptRosterUpload();
                                                  },
                                                  [links] {
                                                      if (links)
                                                          links->declineRosterUpload();
                                                  }));
                placed = true;
            }
            break;
        }
        case FleetRowKind::botFileConflict: {
            const QString id = index.data(TarselMacCore::FleetListModel::IdRole).toString();
            auto *conflict = qobject_cast<BotFileConflictRow *>(present);
            // A row may come to stand for another teammate while keeping its widget. The ids are
            // compared so that its buttons never settle the conflict of the teammate shown there
            // before.
            if (!conflict || conflict->id() != id) {
                m_list->setIndexWidget(
                    index,
                    new BotFileConflictRow(m_conflictCard, id,
                                           index.data(TarselMacCore::FleetListModel::NameRole).toString()));
                placed = true;
            }
            break;
        }
        default:
            break;
        }
    }
    // A card's height follows its text: the list measures its rows again once the cards are on them.
    if (placed)
        m_list->doItemsLayout();
}

// Returns a copy, so the caller does not depend on the model's list staying as it is.
std::optional<Bot> FleetSidebar::listedBot(const QString &id, bool hiddenSection) const
{
    // As the section lists it: during a search a hidden teammate is listed with its flag cleared.
    for (const Bot &bot : hiddenSection ? m_model->hiddenBots() : m_model->bots()) {
        if (bot.id == id)
            return bot;
    }
    // The teammate may have left the section since the row was made; openMenuAt then opens no
    // menu.
    return std::nullopt;
}

// The common end of mouse clicks, keyboard activation and a screen reader's press. Section
// headings, cards and teammates on other devices fall to the default and do nothing.
void FleetSidebar::activateRow(const QModelIndex &index)
{
    using TarselMacCore::FleetRowKind;
    switch (FleetRowKind(index.data(TarselMacCore::FleetSidebarRole::Kind).toInt())) {
    case FleetRowKind::teammate:
    case FleetRowKind::hiddenTeammate:
    case FleetRowKind::room:
        // Choosing a row opens its conversation.
        m_model->select(index.data(TarselMacCore::FleetListModel::ThreadIdRole).toString());
        break;
    case FleetRowKind::hiddenHeader:
        setShowsHidden(!showsHidden());
        break;
    case FleetRowKind::firstAgent:
    case FleetRowKind::newRoom:
    case FleetRowKind::newAgent:
        // A command row: Return (or a screen reader's press) on it presses its button.
        if (QAbstractButton *command = commandButton(index); command && command->isEnabled())
            command->click();
        break;
    default:
        break;
    }
}

// The widget on a command row is either a button itself or a container, in which case the first
// button inside it counts. Null means that no widget has been placed yet or that it holds no
// button.
QAbstractButton *FleetSidebar::commandButton(const QModelIndex &index) const
{
    QWidget *placed = m_list->indexWidget(index);
    if (auto *button = qobject_cast<QAbstractButton *>(placed))
        return button;
    return placed ? placed->findChild<QAbstractButton *>() : nullptr;
}

void FleetSidebar::openRowMenu(const QPoint &position)
{
    // The menu key opens the menu of the current row, the mouse that of the row under it.
    QModelIndex index = m_list->indexAt(position);
    QPoint at = position;
    // A position outside the viewport or on no row falls back to the current row, with the menu at
    // that row's centre. If there is no current row either, the index stays invalid and openMenuAt
    // returns without a menu.
    if (!index.isValid() || !m_list->viewport()->rect().contains(position)) {
        index = m_list->currentIndex();
        at = m_list->visualRect(index).center();
    }
    openMenuAt(index, at);
}

// Takes the position in viewport coordinates. Mouse, menu key and accessible action all arrive
// here, and kinds other than rooms and the two teammate kinds have no menu.
void FleetSidebar::openMenuAt(const QModelIndex &index, const QPoint &position)
{
    using TarselMacCore::FleetRowKind;
    // Reading an invalid index yields 0, which may be a real kind, so both checks below test
    // isValid before they trust the kind.
    const auto kind = FleetRowKind(index.data(TarselMacCore::FleetSidebarRole::Kind).toInt());
    if (index.isValid() && kind == FleetRowKind::room) {
        RoomSidebarRow *row =
            m_roomsSection->row(index.data(TarselMacCore::FleetListModel::IdRole).toString());
        if (!row)
            return;
        QMenu *menu = row->menu(m_list);
        // The menu's parent is the list, which outlives it by far; deleting it on close keeps used
        // menus from piling up there.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(position));
        return;
    }
    if (!index.isValid() || (kind != FleetRowKind::teammate && kind != FleetRowKind::hiddenTeammate))
        return;
    const bool hiddenSection = kind == FleetRowKind::hiddenTeammate;
    const std::optional<Bot> bot =
        listedBot(index.data(TarselMacCore::FleetListModel::IdRole).toString(), hiddenSection);
    if (!bot)
        return;
    QMenu *menu = hiddenSection ? hiddenTeammateMenu(*bot, m_list) : teammateMenu(*bot, m_list);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup returns at once instead of waiting for a choice, so the menu must be on the heap and
    // its actions may not refer to locals of this method.
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

// The actions capture their own copy of the teammate, as the caller's is gone by the time one is
// triggered.
QMenu *FleetSidebar::teammateMenu(const Bot &bot, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // A menu is a window of its own: its symbols take the menu's colours.
    const auto symbol = [menu](const QString &name) {
        return ViewInk::paletteSymbolIcon(name, menu->palette());
    };
    QAction *ask = menu->addAction(symbol(QStringLiteral("sparkles")), QStringLiteral("Ask Tarsel"));
    ask->setObjectName(QStringLiteral("rowMenu.askTarsel"));
    QObject::connect(ask, &QAction::triggered, this, [this] { m_model->askTarsel(); });
    QAction *browser =
        menu->addAction(symbol(QStringLiteral("globe")), QStringLiteral("Open Browser preview"));
    browser->setObjectName(QStringLiteral("rowMenu.browser"));
    QObject::connect(browser, &QAction::triggered, this, [this, bot] { m_model->openBrowserPreview(bot); });
    menu->addSeparator();
    // An unset flag counts as not pinned. The value is captured with the action, so the action
    // does what its label said even if the teammate changes while the menu is open.
    const bool pinned = bot.pinned.value_or(false);
    QAction *pin = menu->addAction(symbol(pinned ? QStringLiteral("pin.slash") : QStringLiteral("pin")),
                                   pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin to top"));
    pin->setObjectName(QStringLiteral("rowMenu.pin"));
    QObject::connect(pin, &QAction::triggered, this, [this, bot, pinned] {
        // place takes the new pinned flag and then the new hidden flag, and the one this action
        // leaves alone is passed as nullopt. For a pinned teammate the call is place(bot, false,
        // nullopt).
        auto task = m_model->place(bot, !pinned, std::nullopt);
        Q_UNUSED(task);
    });
    const bool hidden = bot.hidden.value_or(false);
    QAction *hide =
        menu->addAction(symbol(QStringLiteral("eye.slash")),
                        hidden ? QStringLiteral("Show in sidebar") : QStringLiteral("Hide from sidebar"));
    hide->setObjectName(QStringLiteral("rowMenu.hide"));
    QObject::connect(hide, &QAction::triggered, this, [this, bot, hidden] {
        auto task = m_model->place(bot, std::nullopt, !hidden);
        Q_UNUSED(task);
    });
    return menu;
}

// Rows of the hidden section offer one action, which passes false for hidden and leaves the pin
// unmentioned.
QMenu *FleetSidebar::hiddenTeammateMenu(const Bot &bot, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *show = menu->addAction(ViewInk::paletteSymbolIcon(QStringLiteral("eye"), menu->palette()),
                                    QStringLiteral("Show in sidebar"));
    show->setObjectName(QStringLiteral("rowMenu.show"));
    QObject::connect(show, &QAction::triggered, this, [this, bot] {
        auto task = m_model->place(bot, std::nullopt, false);
        Q_UNUSED(task);
    });
    return menu;
}

void FleetSidebar::refreshBottom()
{
    const std::optional<TarselMacCore::SidebarUndo> &undo = m_model->undo();
    // The banner follows the model: it is there as long as an undo entry exists, and the list gets
    // its height back afterwards.
    m_banner->setVisible(undo.has_value());
    if (undo) {
        m_bannerLabel->setText(undo->label);
        // An entry without an earlier state is just a message: the banner shows its label, but
        // there is no button, and with it no working shortcut.
        m_undoButton->setVisible(undo->before.has_value());
        m_undoButton->setEnabled(undo->before.has_value());
        QPalette palette = m_banner->palette();
        QColor tint = TarselAppearance::accent().resolve(this);
        tint.setAlphaF(0.14f);
        // The window colour becomes visible because addUndoBanner turned on the automatic
        // background fill.
        palette.setColor(QPalette::Window, tint);
        m_banner->setPalette(palette);
    }
    // StatusDot has no Q_OBJECT, so qobject_cast is not available for it; the cast holds because
    // addAccountBar stores a StatusDot in m_dot.
    static_cast<StatusDot *>(m_dot)->setColor(m_model->isDegraded() ? QColor(ViewInk::systemOrange)
                                                                    : QColor(systemGreen));
    m_connection->setText(m_model->connectionLabel());
}

// Keeps at most one alert in step with the model's message: it opens when a message appears,
// changes its text when the message changes and closes when the message goes.
void FleetSidebar::followSignOutError()
{
    const std::optional<QString> message = m_model->signOutAlertMessage();
    if (!message) {
        if (m_signOutAlert) {
            QMessageBox *alert = m_signOutAlert;
            // Cleared before closing, because the finished handler compares this pointer with its
            // alert. An alert closed from here must not be reported to the model as dismissed by
            // the user.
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
    // Escape then counts as pressing OK, so both ways of closing lead through the finished
    // handler.
    alert->setEscapeButton(ok);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(alert, &QMessageBox::finished, this, [this, alert] {
        if (m_signOutAlert == alert) {
            // Cleared before the model is told: the dismissal can lead to a refresh and back into
            // followSignOutError, which must not find the alert that is just closing.
            m_signOutAlert = nullptr;
            m_model->dismissSignOutError();
        }
    });
    m_signOutAlert = alert;
    // open shows the alert modal to its window and returns at once, so the refresh that led here
    // finishes without a nested event loop.
    alert->open();
}

} // namespace TarselMac

#include "moc_FleetSidebar.cpp"
