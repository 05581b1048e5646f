/*
 * Builds the demo's shell, a toolbar over a sidebar and a detail column, and keeps it in step with
 * a PrototypeModel. Apart from the return action, which calls the writer handed in, a click on a
 * row or toolbar action only writes to the model. The model's change signals then lead back to
 * rebuildSidebar, refreshHeader and showDestination, which read the new state. Those three fill
 * widgets and actions that the builder methods store in members, so the builders have to run
 * first. The sidebar list and the page are replaced by new widgets, while the header and toolbar
 * stay and are relabelled.
 */
#include "TarselMac/Demo/DemoWorkspaceView.h"

#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Demo/BrowserPanelView.h"
#include "TarselMac/Demo/MemoryView.h"
#include "TarselMac/Demo/SettingsView.h"
#include "TarselMac/Demo/TodayView.h"

#include "Platform/PlatformWords.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Demo/ConversationView.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMac/Messages/MessageListView.h"
#include "TarselMacCore/Demo/DemoSession.h"
#include "TarselMacCore/Demo/PrototypeModel.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::ConversationSelection;
using TarselMacCore::PrototypeModel;
using TarselMacCore::ViewDestination;

namespace {

// The leading FF is the alpha byte, so both colours are opaque. They are fixed, unlike the accent,
// which is resolved against a widget.
constexpr QRgb systemBlue = 0xFF0A84FF;
constexpr QRgb systemGreen = 0xFF30D158;

// The margin of 10 above and 2 below ties a heading to the rows that follow it rather than to the
// group before.
QLabel *sectionHeader(const QString &text, QWidget *parent)
{
    QLabel *label = PageKit::sectionHeading(text, parent, QStringLiteral("demo-section"));
    label->setContentsMargins(10, 10, 10, 2);
    return label;
}

// The result ends object names such as "demo-nav-" and "demo-page-" and fills the page's
// "destination" property, so a change to DemoText::toString renames those widgets too.
QString suffix(ViewDestination destination)
{
    return TarselMacCore::DemoText::toString(destination);
}

} // namespace

// ---- DemoWorkspaceView ----------------------------------------------------------------------------------

DemoWorkspaceView::DemoWorkspaceView(PrototypeModel *model, DemoModeWriter writeDemoMode, QWidget *parent,
                                     bool reduceMotion)
    : QWidget(parent)
    , m_model(model)
    , m_session(new TarselMacCore::DemoSession(model, this))
    , m_writeDemoMode(std::move(writeDemoMode))
    , m_reduceMotion(reduceMotion)
{
    setObjectName(QStringLiteral("demoWorkspace"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The two builders come first: rebuildSidebar needs m_sidebarScroll, refreshHeader needs the
    // titles and m_togglePanel, and showDestination needs m_detail. Called earlier, they would
    // follow null pointers.
    root->addWidget(toolbar());
    // The stretch of 1 hands the splitter the spare height, so the toolbar keeps its own.
    root->addWidget(splitView(), 1);
    // followModel only connects, and a signal sent before that is not repeated. The three calls
    // after it therefore draw the model's present state once by hand.
    followModel();
    rebuildSidebar();
    refreshHeader();
    showDestination();
}

// The toolbar: the context panel's switch, "New conversation" and "Return to Tarsel".
QToolBar *DemoWorkspaceView::toolbar()
{
    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("demoToolbar"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->setMovable(false);
    m_newConversation = new QAction(QStringLiteral("New conversation"), this);
    m_newConversation->setObjectName(QStringLiteral("demo-new-conversation"));
    m_newConversation->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    // The shortcut works wherever the focus is in the window, not only while the toolbar or this
    // view has it.
    m_newConversation->setShortcutContext(Qt::WindowShortcut);
    // The tooltip reads the key back from the action, so the shortcut has to be set before this
    // point; a changed shortcut then shows up in the words too.
    m_newConversation->setToolTip(QStringLiteral("Start a new local demo conversation (") +
                                  Platform::PlatformWords::shortcut(m_newConversation->shortcut()) + u')');
    connect(m_newConversation, &QAction::triggered, this, [this] { m_model->startNewConversation(); });
    m_returnToTarsel = new QAction(QStringLiteral("Return to Tarsel"), this);
    m_returnToTarsel->setObjectName(QStringLiteral("demo-return"));
    m_returnToTarsel->setToolTip(
        QStringLiteral("Leave the local demo and return to sign-in or your saved session"));
    // The writer may be an empty std::function, and calling one throws std::bad_function_call.
    // Without a writer the action does nothing.
    connect(m_returnToTarsel, &QAction::triggered, this, [this] {
        if (m_writeDemoMode)
            m_writeDemoMode(false);
    });
    // The action starts without text because refreshHeader names it after the panel's state.
    m_togglePanel = new QAction(QString(), this);
    // The bar's symbols take its colours, again whenever the window changes appearance.
    ViewInk::followPalette(toolbar, [this, toolbar] {
        // The callback sets an icon on each of the three actions, so they are all created before
        // it is registered.
        const QPalette &colors = toolbar->palette();
        m_newConversation->setIcon(ViewInk::paletteSymbolIcon(QStringLiteral("square.and.pencil"), colors));
        m_returnToTarsel->setIcon(ViewInk::paletteSymbolIcon(QStringLiteral("arrow.uturn.backward"), colors));
        m_togglePanel->setIcon(ViewInk::paletteSymbolIcon(QStringLiteral("sidebar.right"), colors));
    });
    m_togglePanel->setObjectName(QStringLiteral("toggle-context-panel"));
    // This flips the flag in the model alone. The action's words change when
    // contextPanelVisibleChanged brings refreshHeader round.
    connect(m_togglePanel, &QAction::triggered, this,
            [this] { m_model->setContextPanelVisible(!m_model->contextPanelVisible()); });
    // An empty widget that expands sideways takes the bar's spare width and pushes the actions
    // after it to the far end.
    auto *spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    toolbar->addAction(m_togglePanel);
    toolbar->addAction(m_newConversation);
    toolbar->addAction(m_returnToTarsel);
    // The action belongs to the view as well as to the toolbar, so its shortcut does not depend on
    // the toolbar being visible.
    addAction(m_newConversation);

    return toolbar;
}

// The sidebar beside the detail.
QSplitter *DemoWorkspaceView::splitView()
{
    auto *split = new QSplitter(Qt::Horizontal, this);
    // Dragging the handle stops at a pane's minimum width, so neither pane can be folded away.
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    QWidget *sidebar = sidebarPane(split);
    QWidget *detail = detailPane(split);
    split->addWidget(sidebar);
    split->addWidget(detail);
    // Index 1 is the detail. The sidebar keeps the default factor of 0, so a wider window gives
    // its extra width to the detail.
    split->setStretchFactor(1, 1);
    // These are starting widths, which Qt scales to the width there is. 242 lies between the
    // sidebar's unscaled limits of 205 and 300.
    split->setSizes({242, 800});

    return split;
}

// The sidebar: the brand, the destinations and rows in a scroll area, and the footer.
QWidget *DemoWorkspaceView::sidebarPane(QSplitter *split)
{
    auto *sidebar = new QWidget(split);
    sidebar->setObjectName(QStringLiteral("demoSidebar"));
    // Both limits grow with the font, so a larger font gets a wider sidebar. They are worked out
    // once, from the font the sidebar has at this moment.
    sidebar->setMinimumWidth(grownWithFont(205, sidebar->font()));
    sidebar->setMaximumWidth(grownWithFont(300, sidebar->font()));
    auto *sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    sidebarLayout->addWidget(brandRow());
    m_sidebarScroll = new QScrollArea(sidebar);
    // The list takes the width of the viewport, so its rows fill the sidebar and the horizontal
    // bar can stay off.
    m_sidebarScroll->setWidgetResizable(true);
    m_sidebarScroll->setFrameShape(QFrame::NoFrame);
    // Its rows take the focus; the list around them is no Tab stop.
    m_sidebarScroll->setFocusPolicy(Qt::NoFocus);
    m_sidebarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sidebarScroll->viewport()->setAutoFillBackground(false);
    // The stretch gives the scroll area the height left over, which holds the brand at the top and
    // the footer at the bottom.
    sidebarLayout->addWidget(m_sidebarScroll, 1);
    sidebarLayout->addWidget(ViewInk::hairline(sidebar));
    sidebarLayout->addWidget(footer());
    return sidebar;
}

// The detail: the header with the destination's title and the "Sample data" badge, then the page.
QWidget *DemoWorkspaceView::detailPane(QSplitter *split)
{
    auto *detail = new QWidget(split);
    detail->setObjectName(QStringLiteral("demoDetail"));
    // The layout is kept in a member because showDestination swaps the page in it. The header and
    // the hairline are its first two items, and the page is added after them.
    m_detail = new QVBoxLayout(detail);
    m_detail->setContentsMargins(0, 0, 0, 0);
    m_detail->setSpacing(0);
    auto *header = new QWidget(detail);
    header->setObjectName(QStringLiteral("demoHeader"));
    header->setMinimumHeight(58);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(20, 0, 20, 0);
    headerLayout->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = PageKit::styledLabel(QString(), TextStyle::body, header, QStringLiteral("demoHeaderTitle"));
    QFont titleFont = m_title->font();
    // Only the point size comes from the title2 style; the label keeps the rest of its body font,
    // and the weight is set separately.
    titleFont.setPointSizeF(textStyleFont(TextStyle::title2, titleFont).pointSizeF());
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_subtitle =
        PageKit::styledLabel(QString(), TextStyle::body, header, QStringLiteral("demoHeaderSubtitle"));
    m_subtitle->setFont(textStyleFont(TextStyle::caption, m_subtitle->font()));
    ViewInk::setInk(m_subtitle, TarselAppearance::secondaryInk().resolve(this));
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    headerLayout->addLayout(titles);
    // The stretch between the titles and the badge keeps the badge at the right edge, however
    // short the title is.
    headerLayout->addStretch();
    auto *badge = new QWidget(header);
    badge->setObjectName(QStringLiteral("local-demo-badge"));
    auto *badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(10, 6, 10, 6);
    badgeLayout->setSpacing(4);
    const QColor accent = TarselAppearance::accent().resolve(this);
    badgeLayout->addWidget(ViewInk::symbolLabel(QStringLiteral("sparkles"), accent, 12, badge));
    QLabel *badgeText = PageKit::styledLabel(QStringLiteral("Sample data"), TextStyle::body, badge,
                                             QStringLiteral("demoBadgeText"));
    QFont badgeFont = textStyleFont(TextStyle::caption, badgeText->font());
    badgeFont.setWeight(QFont::Medium);
    badgeText->setFont(badgeFont);
    ViewInk::setInk(badgeText, accent);
    badgeLayout->addWidget(badgeText);
    // The #local-demo-badge selector limits the rule to the badge itself, so the symbol and the
    // text inside it get no background of their own. name() writes the colour as #RRGGBB, without
    // its alpha.
    badge->setStyleSheet(QStringLiteral("#local-demo-badge { background: %1; border-radius: 12px; }")
                             .arg(TarselAppearance::userBubble().resolve(this).name()));
    badge->setAttribute(Qt::WA_StyledBackground);
    headerLayout->addWidget(badge, 0, Qt::AlignVCenter);
    m_detail->addWidget(header);
    m_detail->addWidget(ViewInk::hairline(detail));
    return detail;
}

// Joins each model signal to the parts that depend on it. The view is the receiver in each
// connection, so Qt drops them when it is destroyed.
void DemoWorkspaceView::followModel()
{
    // This is the one signal that can swap the page. The sidebar changes with it, since the marked
    // row moves and the rooms are listed for conversations only.
    connect(m_model, &PrototypeModel::destinationChanged, this, [this] {
        rebuildSidebar();
        refreshHeader();
        showDestination();
    });
    // The page stays as it is here. Only the marked row and the header's title, which may be the
    // name of a bot or a room, need drawing again.
    connect(m_model, &PrototypeModel::selectionChanged, this, [this] {
        rebuildSidebar();
        refreshHeader();
    });
    // Names, status dots and the rows themselves come from the fleet, and the header may be
    // showing one of those names.
    connect(m_model, &PrototypeModel::fleetChanged, this, [this] {
        rebuildSidebar();
        refreshHeader();
    });
    // No sidebar row depends on the panel flag, so refreshing the header is enough.
    connect(m_model, &PrototypeModel::contextPanelVisibleChanged, this, &DemoWorkspaceView::refreshHeader);
}

// busy is optional, and an unset value counts as not busy: a bot without one and with unread true
// gives "New reply". The widget matters in the first case alone, where the accent is resolved for
// its appearance.
DemoWorkspaceView::Status DemoWorkspaceView::teammateStatus(const ZuzodozizOrir::Bot &bot,
                                                            const QWidget *widget)
{
    if (bot.busy.value_or(false))
        return {QStringLiteral("Working"), TarselAppearance::accent().resolve(widget)};
    if (bot.unread)
        return {QStringLiteral("New reply"), QColor::fromRgba(systemBlue)};
    return {QStringLiteral("Ready"), QColor::fromRgba(systemGreen)};
}

// The switch has no default label, so a compiler that checks enum switches can report a
// destination without a case. A value outside the enum falls through to a null string. The
// subtitle and symbol lookups below are built the same way.
QString DemoWorkspaceView::destinationTitle(ViewDestination destination)
{
    switch (destination) {
    case ViewDestination::today:
        return QStringLiteral("Today");
    case ViewDestination::conversations:
        return QStringLiteral("Conversations");
    case ViewDestination::browser:
        return QStringLiteral("Browser");
    case ViewDestination::memory:
        return QStringLiteral("Memory");
    case ViewDestination::settings:
        return QStringLiteral("Settings");
    }
    return {};
}

QString DemoWorkspaceView::destinationSubtitle(ViewDestination destination)
{
    switch (destination) {
    case ViewDestination::today:
        return QStringLiteral("Your priorities, meetings, and next step");
    case ViewDestination::conversations:
        // This is the one subtitle that names the machine, and the one passed through
        // PlatformWords::local.
        return Platform::PlatformWords::local(
            QStringLiteral("Fixture conversations · prompts stay on this Mac"));
    case ViewDestination::browser:
        return QStringLiteral("A drawn example page · no browser connection");
    case ViewDestination::memory:
        return QStringLiteral("Example memories · edits stay in this window");
    case ViewDestination::settings:
        return QStringLiteral("Appearance and capability notes");
    }
    return {};
}

// These are symbol names for ViewInk::symbolLabel, not words for the user; the row's visible and
// accessible text comes from destinationTitle.
QString DemoWorkspaceView::destinationSymbol(ViewDestination destination)
{
    switch (destination) {
    case ViewDestination::today:
        return QStringLiteral("sun.max");
    case ViewDestination::conversations:
        return QStringLiteral("bubble.left.and.bubble.right");
    case ViewDestination::browser:
        return QStringLiteral("globe");
    case ViewDestination::memory:
        return QStringLiteral("brain");
    case ViewDestination::settings:
        return QStringLiteral("slider.horizontal.3");
    }
    return {};
}

// The selection is matched by id, so the name is looked up in the fleet on each call and a renamed
// bot shows its new name at the next refresh. If no id matches, for instance when the selected bot
// has left the fleet, the search falls through to the page's title, "Conversations".
QString DemoWorkspaceView::headerTitle(const PrototypeModel &model)
{
    if (model.destination() == ViewDestination::conversations) {
        const ConversationSelection &selection = model.selection();
        if (selection.kind == ConversationSelection::Kind::bot) {
            for (const auto &bot : model.fleet().bots)
                if (bot.id == selection.id)
                    return bot.name;
        } else {
            // Any kind other than bot is looked up among the groups.
            for (const auto &room : model.fleet().groups)
                if (room.id == selection.id)
                    return room.name;
        }
    }
    return destinationTitle(model.destination());
}

QWidget *DemoWorkspaceView::brandRow()
{
    // The view is the parent only for the moment; the sidebar's layout makes the row a child of
    // the sidebar when it is added. The footer is handed over in the same way.
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("demoBrand"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    auto *flower = new FlowerView(std::nullopt, false, -4, row);
    flower->setFixedSize(30, 30);
    layout->addWidget(flower);
    auto *names = new QVBoxLayout;
    names->setSpacing(1);
    QLabel *name = PageKit::styledLabel(QStringLiteral("Tarsel"), TextStyle::body, row);
    name->setFont(textStyleFont(TextStyle::headline, name->font()));
    names->addWidget(name);
    QLabel *demo = PageKit::styledLabel(QStringLiteral("LOCAL DEMO"), TextStyle::body, row,
                                        QStringLiteral("demoBrandLine"));
    QFont demoFont = demo->font();
    // The size follows the body font instead of being fixed: at 13 points it is 9 * 13 / 13 * 1.3
    // = 11.7, and at 26 points it doubles to 23.4.
    demoFont.setPointSizeF(9 * demoFont.pointSizeF() / 13.0 * 1.3);
    demoFont.setWeight(QFont::DemiBold);
    // Absolute spacing is a fixed distance between letters, so it does not grow with the font size
    // above.
    demoFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    demo->setFont(demoFont);
    ViewInk::setInk(demo, TarselAppearance::accent().resolve(this));
    names->addWidget(demo);
    layout->addLayout(names);
    layout->addStretch();
    return row;
}

QWidget *DemoWorkspaceView::footer()
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("demoFooter"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(7);
    // One resolved colour serves the symbol and the words, so the two match.
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    layout->addWidget(ViewInk::symbolLabel(QStringLiteral("wifi.slash"), secondary, 14, row));
    QLabel *text = PageKit::styledLabel(QStringLiteral("Offline sample workspace"), TextStyle::body, row);
    text->setFont(textStyleFont(TextStyle::caption, text->font()));
    ViewInk::setInk(text, secondary);
    layout->addWidget(text);
    layout->addStretch();
    return row;
}

// Whether the row is marked is settled here from the model's destination. A change of page
// therefore gets new rows from rebuildSidebar.
SidebarRow *DemoWorkspaceView::destinationRow(ViewDestination destination, QWidget *parent)
{
    auto *row = new SidebarRow(m_model->destination() == destination, parent);
    row->setObjectName(QStringLiteral("demo-nav-") + suffix(destination));
    // The visible title sits in a child label and the button has no text of its own, so the name
    // for assistive tools is set on the button.
    row->setAccessibleName(destinationTitle(destination));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 5, 12, 5);
    layout->setSpacing(9);
    // The symbol takes the text colour of the row's own palette, so the row has to exist before
    // its symbol is made.
    QLabel *symbol = ViewInk::symbolLabel(destinationSymbol(destination),
                                          row->palette().color(QPalette::WindowText), 15, row);
    // The symbols differ in width; a fixed 17 makes the titles start at the same place.
    symbol->setFixedWidth(17);
    layout->addWidget(symbol);
    layout->addWidget(PageKit::styledLabel(destinationTitle(destination), TextStyle::body, row));
    layout->addStretch();
    // The enum value is captured by copy. The click changes the model only, and the page follows
    // through destinationChanged.
    connect(row, &QAbstractButton::clicked, this,
            [this, destination] { m_model->setDestination(destination); });
    return row;
}

// A teammate is marked only while conversations are open, because the model can still hold a
// selection when another page is shown. On that page two rows are marked together: "Conversations"
// and the open teammate's.
SidebarRow *DemoWorkspaceView::teammateRow(const ZuzodozizOrir::Bot &bot, QWidget *parent)
{
    const bool selected = m_model->destination() == ViewDestination::conversations &&
                          m_model->selection() == ConversationSelection::bot(bot.id);
    auto *row = new SidebarRow(selected, parent);
    // The name is built from the id, so it stays the same when the bot is renamed.
    row->setObjectName(QStringLiteral("demo-bot-") + bot.id);
    row->setAccessibleName(bot.name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 4, 12, 4);
    layout->setSpacing(9);
    auto *flower = new FlowerView(bot.color, false, -4, row);
    // The 25 matches the width of the symbol in roomRow, so the names of teammates and rooms line
    // up.
    flower->setFixedSize(25, 25);
    layout->addWidget(flower);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(1);
    lines->addWidget(PageKit::styledLabel(bot.name, TextStyle::body, row, QStringLiteral("demoBotName")));
    auto *statusLine = new QHBoxLayout;
    statusLine->setSpacing(4);
    // The status is read once as the row is built; a later change appears when fleetChanged
    // rebuilds the list.
    const Status status = teammateStatus(bot, this);
    auto *dot = new QLabel(row);
    dot->setObjectName(QStringLiteral("demoStatusDot"));
    dot->setFixedSize(5, 5);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(status.color.name()));
    // The style sheet holds the colour as text only, so the property keeps the QColor itself for
    // code that wants to read it.
    dot->setProperty("statusColor", status.color);
    statusLine->addWidget(dot, 0, Qt::AlignVCenter);
    // The object name does a job here: rebuildSidebar skips labels called demoStatusText when it
    // sets the weight of a row's text.
    QLabel *statusText =
        PageKit::styledLabel(status.text, TextStyle::body, row, QStringLiteral("demoStatusText"));
    statusText->setFont(textStyleFont(TextStyle::caption2, statusText->font()));
    ViewInk::setInk(statusText, TarselAppearance::secondaryInk().resolve(this));
    statusLine->addWidget(statusText);
    statusLine->addStretch();
    lines->addLayout(statusLine);
    layout->addLayout(lines);
    layout->addStretch();
    // The parameter is a reference that may no longer be valid when the click comes, so the lambda
    // keeps its own copy of the id.
    const QString id = bot.id;
    connect(row, &QAbstractButton::clicked, this, [this, id] {
        // The selection is written before the destination. Coming from another page,
        // showDestination then creates the conversation page with the new selection already in the
        // model; the other way round, the page would be created with the old one.
        m_model->setSelection(ConversationSelection::bot(id));
        m_model->setDestination(ViewDestination::conversations);
    });
    return row;
}

SidebarRow *DemoWorkspaceView::roomRow(const ZuzodozizOrir::Room &room, QWidget *parent)
{
    const bool selected = m_model->destination() == ViewDestination::conversations &&
                          m_model->selection() == ConversationSelection::room(room.id);
    auto *row = new SidebarRow(selected, parent);
    row->setObjectName(QStringLiteral("demo-room-") + room.id);
    row->setAccessibleName(room.name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 5, 12, 5);
    layout->setSpacing(9);
    QLabel *symbol =
        ViewInk::symbolLabel(QStringLiteral("person.3"), row->palette().color(QPalette::WindowText), 16, row);
    // The fixed 25 is the width of a teammate's flower, which keeps the room names in the same
    // column.
    symbol->setFixedWidth(25);
    layout->addWidget(symbol);
    layout->addWidget(PageKit::styledLabel(room.name, TextStyle::body, row));
    layout->addStretch();
    const QString id = room.id;
    // As in teammateRow, the selection goes in before the destination, and the id is a copy that
    // outlives the reference.
    connect(row, &QAbstractButton::clicked, this, [this, id] {
        m_model->setSelection(ConversationSelection::room(id));
        m_model->setDestination(ViewDestination::conversations);
    });
    return row;
}

// Makes a whole new list instead of changing the old one, because a row's mark, name and status
// are fixed when it is built. Headings and rows appear in the order in which they are added here.
void DemoWorkspaceView::rebuildSidebar()
{
    // The list has no parent until the scroll area takes it over at the end, so it is filled out
    // of sight and the old list stays in place meanwhile.
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("demoSidebarList"));
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(1);
    layout->addWidget(sectionHeader(QStringLiteral("WORKSPACE"), list));
    layout->addWidget(destinationRow(ViewDestination::today, list));
    layout->addWidget(destinationRow(ViewDestination::conversations, list));
    layout->addWidget(sectionHeader(QStringLiteral("ASSISTANTS"), list));
    for (const auto &bot : m_model->fleet().bots)
        layout->addWidget(teammateRow(bot, list));
    // Rooms are listed while conversations are open and left out on the other pages.
    if (m_model->destination() == ViewDestination::conversations) {
        layout->addWidget(sectionHeader(QStringLiteral("ROOMS · SAMPLE"), list));
        for (const auto &room : m_model->fleet().groups)
            layout->addWidget(roomRow(room, list));
    }
    layout->addWidget(sectionHeader(QStringLiteral("TOOLS · SAMPLE"), list));
    layout->addWidget(destinationRow(ViewDestination::browser, list));
    layout->addWidget(destinationRow(ViewDestination::memory, list));
    layout->addWidget(sectionHeader(QStringLiteral("PREFERENCES"), list));
    layout->addWidget(destinationRow(ViewDestination::settings, list));
    // The list is stretched to the viewport's height when it is shorter, and this takes up the
    // rest so the rows stay together at the top.
    layout->addStretch();
    // A row's labels take its weight even when the list joins a window whose font differs.
    for (auto *row : list->findChildren<SidebarRow *>())
        for (auto *label : row->findChildren<QLabel *>()) {
            // The status line keeps its own weight, even in a marked row whose name turns
            // demi-bold.
            if (label->objectName() == QLatin1String("demoStatusText"))
                continue;
            // Starting from the label's present font keeps its size and family and changes the
            // weight alone.
            QFont font = label->font();
            font.setWeight(row->selected() ? QFont::DemiBold : QFont::Normal);
            label->setFont(font);
        }
    list->setAutoFillBackground(false);
    // setWidget deletes the list shown before.
    m_sidebarScroll->setWidget(list);
    m_sidebarList = list;
}

// Takes all it shows from the model, so any signal can call it in any order, as long as the
// toolbar and the detail pane have been built.
void DemoWorkspaceView::refreshHeader()
{
    m_title->setText(headerTitle(*m_model));
    m_subtitle->setText(destinationSubtitle(m_model->destination()));
    const bool panel = m_model->contextPanelVisible();
    // The words say what a click will do, not how things stand: with the panel open they read
    // "Hide details".
    m_togglePanel->setText(panel ? QStringLiteral("Hide details") : QStringLiteral("Show details"));
    m_togglePanel->setToolTip(panel ? QStringLiteral("Hide the contextual panel")
                                    : QStringLiteral("Show the contextual panel"));
    const ViewDestination destination = m_model->destination();
    // The action is offered on the Today and browser pages only. Hiding it leaves the flag alone,
    // so the panel's state carries over to the next page that follows it.
    m_togglePanel->setVisible(destination == ViewDestination::today ||
                              destination == ViewDestination::browser);
}

// Replaces the page in the detail column. The new page is made with this view as parent, and the
// layout then moves it into the detail pane.
void DemoWorkspaceView::showDestination()
{
    const ViewDestination destination = m_model->destination();
    // A repeated signal for the page already open ends here, so that page keeps its state. On the
    // first call the optional is empty and equals no destination, so the page is built.
    if (m_pageDestination == destination && m_page)
        return;
    if (m_page) {
        // The old page leaves the layout at once, which frees its place for the new one. Its
        // deletion waits for the event loop, because the change of page may have started in one of
        // its own handlers.
        m_detail->removeWidget(m_page);
        m_page->deleteLater();
    }
    // Each page is made anew whenever it is shown, so the Today page's review and approval start afresh.
    if (destination == ViewDestination::conversations) {
        // The session is a child of this view and not of the page, so it lives on when the
        // conversation page is replaced and the next one receives the same session.
        auto *conversation = new ConversationView(m_model, m_session, m_reduceMotion, this);
        // A speaker handed over while another page was open reaches the conversation here; until
        // one is set the pointer is null.
        conversation->setSpeaker(m_speaker);
        m_page = conversation;
    } else if (destination == ViewDestination::today) {
        m_page = new TodayView(m_model, this);
    } else if (destination == ViewDestination::browser) {
        m_page = new BrowserPanelView(m_model, this);
    } else if (destination == ViewDestination::memory) {
        m_page = new MemoryView(m_model, this);
    } else if (destination == ViewDestination::settings) {
        m_page = new SettingsView(m_model, this);
    } else {
        // A destination without a page of its own gets a blank widget, so m_page is never null
        // from here on.
        m_page = new QWidget(this);
    }
    m_page->setProperty("destination", suffix(destination));
    // The conversation page is not renamed here; it carries the "destination" property like the
    // others.
    if (destination != ViewDestination::conversations)
        m_page->setObjectName(QStringLiteral("demo-page-") + suffix(destination));
    m_pageDestination = destination;
    m_detail->addWidget(m_page, 1);
    // Qt does not show a child at once when it joins a parent that is already visible, so the page
    // is shown explicitly.
    m_page->show();
}

// Works before or after the conversation page opens: the pointer is kept for pages made later and
// passed on at once if a conversation is showing. The cast gives null for the other pages and for
// no page. The view does not own the speaker, and the QPointer clears itself when the speaker is
// destroyed.
void DemoWorkspaceView::setSpeaker(ReplySpeaker *speaker)
{
    m_speaker = speaker;
    if (auto *conversation = qobject_cast<ConversationView *>(m_page))
        conversation->setSpeaker(speaker);
}

// The canvas colour is resolved at each paint, so a changed appearance shows at the next repaint.
// The child widgets are painted on top of this fill.
void DemoWorkspaceView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), TarselAppearance::canvas().resolve(this));
}

} // namespace TarselMac

#include "moc_DemoWorkspaceView.cpp"
