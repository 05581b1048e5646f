/*
 * Builds one window's shell around the session and keeps it in step with stored preferences, the
 * session and the window's own state. The stored mode and layout choose the body: the web bot's
 * home, a classic splitter or a workbench frame. Inside the last two, the state's current detail
 * chooses the page. Signals lead to small refresh steps that compare what is wanted with what was
 * built, so a body or page is replaced when its choice or identity changes. The preference store
 * must be set before anything reads it, and the session must be followed before the first body is
 * built.
 */
#include "TarselMac/Shell/LiveShellView.h"

#include "TarselMacCore/Shell/ComposerArchive.h"
#include "TarselMacCore/Shell/LiveWindows.h"

#include "Platform/PlatformWords.h"
#include "Platform/Preferences.h"
#include "TarselMac/Appearance/SystemAccessibility.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Browser/NativeBrowserPreviewView.h"
#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/FindYourWork/DeliverablesLibraryView.h"
#include "TarselMac/Shell/NativeWorkspaceCommands.h"
#include "TarselMac/Shell/TarselBotHome.h"
#include "TarselMac/Shell/WorkbenchFrame.h"
#include "TarselMac/Shell/WorkbenchInspector.h"
#include "TarselMac/Shell/WorkspacePanes.h"
#include "TarselMac/Sidebar/FleetSidebar.h"
#include "TarselMac/Today/LiveTodayView.h"
#include "TarselMacCore/Deliverables/DeliverableLibraryModel.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/Shell/FleetOverview.h"
#include "TarselMacCore/Shell/LiveShellState.h"
#include "TarselMacCore/Shell/LiveTranscripts.h"
#include "TarselMacCore/Today/TodayCalendarModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::AppMode;
using TarselMacCore::LiveSessionModel;
using TarselMacCore::LiveShellState;
using TarselMacCore::PaletteAction;
using TarselMacCore::PaletteItem;

namespace {

// A pane on the canvas colour.
class CanvasPane : public QWidget {
public:
    explicit CanvasPane(QWidget *parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The colour is resolved against this widget at each repaint, so nothing here has to store
        // it or watch for a change of appearance.
        painter.fillRect(rect(), TarselAppearance::canvas().resolve(this));
    }
};

// Widths of the classic sidebar before they are grown with the font. buildBody() grows all three,
// while focusFleetSearch() uses the ideal width as it stands.
constexpr int sidebarMinimum = 220;
constexpr int sidebarIdeal = 250;
constexpr int sidebarMaximum = 320;

} // namespace

// The order of the steps matters. The store is settled before followSession() observes it and
// appMode() reads it, the body's layout exists before buildBody() adds to it, and refreshChrome()
// comes after buildBody() because the toolbar's visibility depends on the mode that was built.
LiveShellView::LiveShellView(LiveShellEnvironment environment, bool initiallyShowsAssistant, QWidget *parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_window(new TarselMacCore::LiveWindowState(m_environment.live, this))
    , m_state(new LiveShellState(m_environment.live, m_window, initiallyShowsAssistant, this))
    , m_deliverables(new TarselMacCore::DeliverableLibraryModel(std::nullopt, this))
{
    setObjectName(QStringLiteral("liveShell"));
    // An open palette lists the files the library gains meanwhile.
    connect(m_deliverables, &TarselMacCore::DeliverableLibraryModel::changed, this, [this] {
        if (m_palette)
            m_palette->setDeliverables(m_deliverables->library().items);
    });
    // An environment may come without a store. The standard one fills in here, and the methods
    // below use the pointer without checking it again.
    if (!m_environment.defaults)
        m_environment.defaults = Platform::Preferences::standard();
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    root->addWidget(buildReconnectingBanner());
    root->addWidget(buildToolbar());
    m_bodyLayout = new QVBoxLayout;
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    // The body has the stretch of 1, so it takes the height that the banner and the toolbar leave,
    // including what they give back when hidden.
    root->addLayout(m_bodyLayout, 1);
    addModeShortcuts();
    followSession();
    buildBody();
    refreshChrome();
    syncDeliverables();
    announceCommands();
}

// The reconnecting banner belongs to the whole shell: both modes, both layouts.
QWidget *LiveShellView::buildReconnectingBanner()
{
    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("shell.reconnecting"));
    // Without this the widget would not paint its own background, and the yellow set on its
    // palette below would not show.
    m_banner->setAutoFillBackground(true);
    auto *bannerLayout = new QHBoxLayout(m_banner);
    bannerLayout->setContentsMargins(14, 5, 14, 5);
    bannerLayout->setSpacing(8);
    auto *progress = new QProgressBar(m_banner);
    // An equal minimum and maximum of 0 makes the bar a busy indicator, since reconnecting has no
    // measurable progress.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(16, 6);
    bannerLayout->addWidget(progress);
    m_bannerText = ViewInk::styledLabel(QString(), TextStyle::caption, m_banner,
                                        QStringLiteral("shell.reconnectingText"));
    bannerLayout->addWidget(m_bannerText);
    bannerLayout->addStretch();
    QPalette bannerPalette = m_banner->palette();
    QColor yellow(Qt::yellow);
    // Mostly transparent, so the yellow tints the background behind it and the text stays
    // readable.
    yellow.setAlphaF(0.16f);
    bannerPalette.setColor(QPalette::Window, yellow);
    m_banner->setPalette(bannerPalette);

    return m_banner;
}

// The toolbar: back to the web bot, and "Ask Tarsel", in the teammates mode only.
QWidget *LiveShellView::buildToolbar()
{
    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("shell.toolbar"));
    auto *toolbarLayout = new QHBoxLayout(m_toolbar);
    toolbarLayout->setContentsMargins(8, 4, 8, 4);
    m_back = new QPushButton(QStringLiteral("Tarsel Bot"), m_toolbar);
    ViewInk::setPaletteSymbol(m_back, QStringLiteral("sparkles"));
    m_back->setObjectName(QStringLiteral("back-to-tarsel-bot"));
    // The digit is written out here, while addModeShortcuts() takes it from AppModes. A change of
    // digit there has to be made here as well.
    m_back->setToolTip(QStringLiteral("Back to Tarsel Bot (") +
                       Platform::PlatformWords::shortcut(QKeySequence(Qt::CTRL | Qt::META | Qt::Key_1)) +
                       u')');
    m_back->setFlat(true);
    QObject::connect(m_back, &QPushButton::clicked, this, [this] { setAppMode(AppMode::tarselBot); });
    toolbarLayout->addWidget(m_back);
    toolbarLayout->addStretch();
    m_ask = new QPushButton(QStringLiteral("Ask Tarsel"), m_toolbar);
    ViewInk::setPaletteSymbol(m_ask, QStringLiteral("sparkles"));
    m_ask->setObjectName(QStringLiteral("native-ask-tarsel"));
    m_ask->setFlat(true);
    QObject::connect(m_ask, &QPushButton::clicked, m_state, &LiveShellState::askTarsel);
    toolbarLayout->addWidget(m_ask);

    return m_toolbar;
}

// Ctrl+Meta+1 and Ctrl+Meta+2 switch the mode from anywhere in the window, in every layout.
void LiveShellView::addModeShortcuts()
{
    for (AppMode mode : TarselMacCore::AppModes::all) {
        const QChar digit = TarselMacCore::AppModes::shortcutDigit(mode);
        // Qt's digit keys have consecutive codes, so the character '2' gives Key_0 + 2, which is
        // Key_2. The digit must be 0 to 9 for this sum to name a digit key.
        auto *shortcut =
            new QShortcut(QKeySequence(Qt::CTRL | Qt::META | Qt::Key(Qt::Key_0 + digit.digitValue())), this);
        shortcut->setObjectName(QStringLiteral("shell.mode.") + TarselMacCore::AppModes::rawValue(mode));
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, [this, mode] { setAppMode(mode); });
    }
}

// The shell follows its state, the session, the window's selection and the stored preferences, and
// joins the windows, the drafts' archive and the commands.
void LiveShellView::followSession()
{
    QObject::connect(m_state, &LiveShellState::changed, this, [this] {
        // A new account renews the browser pane of an open inspector.
        if (m_workbench) {
            // The cast gives null when the inspector is closed or shows something else, and then
            // there is nothing to renew. An inspector opened later reads the current revision when
            // it is made.
            if (auto *inspector = qobject_cast<WorkbenchInspector *>(m_workbench->inspectorContent()))
                inspector->setBrowserRevision(m_state->browserAccountRevision());
        }
        refreshDetail();
        refreshChrome();
        Q_EMIT commandActionsChanged();
    });
    // One signal can carry several changes as flags, so each group is tested by itself. With
    // AccountChanged and StateChanged both set, the deliverables are synced and the chrome is
    // refreshed in the same call.
    QObject::connect(
        m_environment.live, &LiveSessionModel::changed, this, [this](LiveSessionModel::Changes changes) {
            if (changes & (LiveSessionModel::AccountChanged | LiveSessionModel::TranscriptsChanged))
                syncDeliverables();
            if (changes & LiveSessionModel::StateChanged)
                refreshChrome();
            if (changes & LiveSessionModel::FleetChanged)
                Q_EMIT commandActionsChanged();
        });
    QObject::connect(m_window, &TarselMacCore::LiveWindowState::selectionChanged, this,
                     &LiveShellView::commandActionsChanged);
    if (m_environment.windows)
        m_environment.windows->add(m_window);
    // Before the body is built: it opens on the drafts and the place given back.
    if (m_environment.archive)
        m_environment.archive->join(m_window, m_state);
    // A value stored from elsewhere, for example by another shell on the same store, arrives
    // through these observers. The switch therefore does not depend on setAppMode() having been
    // called on this shell.
    m_environment.defaults->observe(QString::fromLatin1(workbenchLayoutKey), this,
                                    [this] { preferenceChanged(QString::fromLatin1(workbenchLayoutKey)); });
    m_environment.defaults->observe(TarselMacCore::AppModes::storageKey, this,
                                    [this] { preferenceChanged(TarselMacCore::AppModes::storageKey); });
    // The hub hears of changes through this one signal. Code that alters what
    // workspaceCommandActions() would return has to emit commandActionsChanged, or the menus keep
    // the earlier answer.
    if (m_environment.commands)
        QObject::connect(this, &LiveShellView::commandActionsChanged, m_environment.commands,
                         &WorkspaceCommandsHub::changed);
}

void LiveShellView::announceCommands()
{
    // Later: the window's menus look for its shell, which must be in place (or gone) by then.
    if (m_environment.commands)
        QTimer::singleShot(0, m_environment.commands, &WorkspaceCommandsHub::changed);
}

// The palette is deleted here, while the shell's members still exist, and not later with the
// remaining child widgets. The hub is then told, and by the time it looks for a shell this one is
// gone.
LiveShellView::~LiveShellView()
{
    if (m_palette)
        delete m_palette.data();
    announceCommands();
}

void LiveShellView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // What reaches the application from outside a window shows in the one the user had in front last.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_environment.windows)
        m_environment.windows->raise(m_window);
}

// Finds the shell for a window: the window itself if it is one, otherwise the first descendant
// shell that is not hidden inside it. The result is null for a null window or one without such a
// shell, so callers have to check it.
LiveShellView *LiveShellView::of(QWidget *window)
{
    if (!window)
        return nullptr;
    if (auto *shell = qobject_cast<LiveShellView *>(window))
        return shell;
    for (LiveShellView *shell : window->findChildren<LiveShellView *>()) {
        // isVisibleTo() asks whether the shell would show if the window did. A shell in a hidden
        // or minimised window is therefore still found, where isVisible() could miss it.
        if (shell->isVisibleTo(window))
            return shell;
    }
    return nullptr;
}

// Reads the store at each call and keeps no copy. What is on screen is recorded separately in
// m_builtMode, and the two differ between a change of the preference and the rebuild that follows
// it.
AppMode LiveShellView::appMode() const
{
    return TarselMacCore::AppModes::fromStored(
        m_environment.defaults->stringValue(TarselMacCore::AppModes::storageKey));
}

void LiveShellView::setAppMode(AppMode mode)
{
    m_environment.defaults->setString(TarselMacCore::AppModes::storageKey,
                                      TarselMacCore::AppModes::rawValue(mode));
    // Stored values that are not "tarsel-bot" also read as the teammates: rebuild on what is read.
    preferenceChanged(TarselMacCore::AppModes::storageKey);
}

bool LiveShellView::usesWorkbenchLayout() const
{
    // A preference that was never stored counts as false and gives the classic layout.
    return m_environment.defaults->boolValue(QString::fromLatin1(workbenchLayoutKey)).value_or(false);
}

// Lets a widget anywhere below the shell learn its layout without a pointer to the shell. It
// climbs from the widget through its parents and takes the first one that carries the property,
// which buildBody() sets on the shell. Without such an ancestor, or for null, the answer is false.
bool LiveShellView::workbenchLayout(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property("workbenchLayout");
        if (value.isValid())
            return value.toBool();
    }
    return false;
}

// The key is ignored because both preferences are read again and compared with what was built. A
// repeated notice, or a new stored text that reads as the same mode, leaves the body and whatever
// the user has open in it alone.
void LiveShellView::preferenceChanged(const QString &)
{
    if (appMode() != m_builtMode || usesWorkbenchLayout() != m_builtWorkbench) {
        buildBody();
        refreshChrome();
        Q_EMIT commandActionsChanged();
    }
}

// Replaces the whole body for the current mode and layout. It records both choices for
// preferenceChanged() to compare with, and in the two teammates layouts it ends with
// refreshDetail(), which fills the new and still empty detail pane.
void LiveShellView::buildBody()
{
    if (m_body) {
        // The request to rebuild can come from a widget inside the old body, such as the web bot's
        // home calling back into setAppMode(). Deleting it at once would destroy an object whose
        // code is still running, so it is hidden now and deleted from the event loop.
        m_body->hide();
        m_body->deleteLater();
    }
    // The old page goes with the old body. If its key stayed, refreshDetail() could take the new
    // pane for one already filled.
    m_detail = nullptr;
    m_detailKey.clear();
    m_workbench = nullptr;
    m_builtMode = appMode();
    m_builtWorkbench = usesWorkbenchLayout();
    // Set before the new panes are made, so that workbenchLayout() already answers for the new
    // layout when a pane asks during its construction.
    setProperty("workbenchLayout", m_builtWorkbench);

    if (m_builtMode == AppMode::tarselBot) {
        m_body = new TarselBotHome(
            m_environment.live, m_environment.webBot, m_environment.accessibility,
            [self = QPointer(this)] {
                if (self)
                    self->setAppMode(AppMode::teammates);
            },
            this);
        m_bodyLayout->addWidget(m_body);
        return;
    }
    // A new sidebar starts with an empty search, no banner and the hidden section closed.
    auto *body = new QWidget(this);
    body->setObjectName(m_builtWorkbench ? QStringLiteral("shell.workbench")
                                         : QStringLiteral("shell.classic"));
    auto *layout = new QHBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_builtWorkbench) {
        m_sidebar = new FleetSidebar(FleetSidebarLinks::of(m_environment.live), m_state,
                                     m_environment.sidebar, true, m_environment.setDemoMode, body);
        auto *detail = new CanvasPane(body);
        detail->setObjectName(QStringLiteral("shell.detail"));
        auto *detailLayout = new QVBoxLayout(detail);
        detailLayout->setContentsMargins(0, 0, 0, 0);
        m_detailHolder = detail;
        QPointer<LiveShellView> self(this);
        WorkbenchFrame::Panes panes;
        panes.rail = m_sidebar;
        panes.center = detail;
        panes.onPalette = [self] {
            if (self)
                self->setShowsPalette(true);
        };
        // Runs when the frame wants inspector content, possibly long after this method has
        // returned. It therefore reads the account's revision at that moment, and returns null if
        // the shell is gone.
        panes.inspectorContent = [self](TarselMacCore::WorkbenchInspectorTab tab,
                                        QWidget *parent) -> QWidget * {
            if (!self)
                return nullptr;
            return new WorkbenchInspector(self->m_environment.live, self->m_window, tab,
                                          self->m_state->browserAccountRevision(),
                                          self->m_environment.browserPage, parent);
        };
        auto *frame = new WorkbenchFrame(
            std::move(panes), m_workbenchInspector,
            [accessibility = QPointer(m_environment.accessibility)] {
                // Asked anew at each call, so a changed system setting counts without a rebuild.
                // It answers false when the accessibility object is missing or already destroyed.
                return accessibility && accessibility->reduceMotion();
            },
            body);
        // The inspector's state is copied out of the frame at each change, because the frame is
        // destroyed with its body. The next workbench frame is constructed from that copy, so the
        // inspector survives a visit to the other mode or layout.
        QObject::connect(frame, &WorkbenchFrame::inspectorChanged, this,
                         [this, frame] { m_workbenchInspector = frame->inspector(); });
        m_workbench = frame;
        m_split = frame->split();
        layout->addWidget(frame);
        m_body = body;
        m_bodyLayout->addWidget(body);
        refreshDetail();
        return;
    }
    auto *split = new QSplitter(Qt::Horizontal, body);
    split->setObjectName(QStringLiteral("shell.split"));
    // Lets the user drag the sidebar down to zero width despite its minimum. focusFleetSearch()
    // checks for that and opens it again.
    split->setChildrenCollapsible(true);
    m_sidebar = new FleetSidebar(FleetSidebarLinks::of(m_environment.live), m_state, m_environment.sidebar,
                                 false, m_environment.setDemoMode, split);
    // Its rows' words grow with the font, and so does the room they are given.
    m_sidebar->setMinimumWidth(grownWithFont(sidebarMinimum, m_sidebar->font()));
    m_sidebar->setMaximumWidth(grownWithFont(sidebarMaximum, m_sidebar->font()));
    split->addWidget(m_sidebar);
    auto *detail = new CanvasPane(split);
    detail->setObjectName(QStringLiteral("shell.detail"));
    auto *detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailHolder = detail;
    split->addWidget(detail);
    // Index 1 is the detail pane. With the sidebar's stretch left at its default of 0, extra
    // window width goes to the detail.
    split->setStretchFactor(1, 1);
    split->setSizes({grownWithFont(sidebarIdeal, m_sidebar->font()), 800});
    m_split = split;
    layout->addWidget(split);
    m_body = body;
    m_bodyLayout->addWidget(body);
    refreshDetail();
}

// Makes the page for the state's current detail and never returns null, since refreshDetail() uses
// the result at once. Choices fixed during construction, such as the teammate of a browser
// preview, belong in the key that refreshDetail() builds, or the page would outlive them.
QWidget *LiveShellView::makeDetail(QWidget *parent)
{
    using Detail = LiveShellState::Detail;
    LiveSessionModel *live = m_environment.live;
    switch (m_state->detail()) {
    case Detail::library: {
        DeliverablePageServices services;
        services.opener = m_environment.opener;
        return new DeliverablesLibraryView(DeliverablesLibraryView::Links::of(m_deliverables, m_window),
                                           std::move(services), parent);
    }
    case Detail::today: {
        // A fresh calendar model for each new page, in the user's zone, on the account's own client.
        const std::function<QDateTime()> clock =
            m_environment.todayClock ? m_environment.todayClock : &QDateTime::currentDateTimeUtc;
        auto *agenda = new TarselMacCore::TodayCalendarModel(
            m_environment.agenda ? m_environment.agenda()
                                 : TarselMacCore::SessionRoot::agenda(live->sessionRoot()),
            QTimeZone::systemTimeZone(), clock);
        // A prepared request lands in this window's own draft of the teammate's conversation.
        QPointer<TarselMacCore::LiveWindowState> window = m_window;
        auto prepare = [window](const QString &text, const QString &botId) {
            if (window)
                window->prepareDraft(text, botId);
        };
        auto *overview = new TarselMacCore::LiveFleetOverview(live);
        auto *page = new LiveTodayView(overview, agenda, clock(), parent, QLocale(),
                                       QTimeZone::systemTimeZone(), std::move(prepare));
        // The overview has to exist before the page that takes it, so it gets its parent
        // afterwards. From then on it is destroyed together with the page.
        overview->setParent(page);
        return page;
    }
    case Detail::assistant: {
        NativeAssistantConversationView::Services services;
        services.showSettings = m_environment.showSettings;
        services.link = m_environment.assistantLink;
        services.keychain = m_environment.keychain;
        services.reduceMotion = [accessibility = QPointer(m_environment.accessibility)] {
            return accessibility && accessibility->reduceMotion();
        };
        // The account is dereferenced directly, so this detail requires a signed-in session. The
        // signed-out case has its own detail below.
        return new NativeAssistantConversationView(*live->account(),
                                                   NativeAssistantConversationView::Links::of(live), true,
                                                   std::move(services), parent);
    }
    case Detail::assistantSignedOut:
        return new EmptyStateView(QStringLiteral("Sign in to Ask Tarsel"),
                                  QStringLiteral("person.crop.circle.badge.exclamationmark"), QString(),
                                  parent);
    case Detail::browser: {
        // Here and in the browser key of refreshDetail() the teammate is used without a check. The
        // state has to report browserUnchosen whenever none is selected.
        const std::optional<ZuzodozizOrir::Bot> bot = m_state->selectedTeammate();
        const std::shared_ptr<TarselMacCore::SessionRoot> &root = live->sessionRoot();
        return new NativeBrowserPreviewView(TarselMacCore::SessionRoot::browserPreview(root),
                                            TarselMacCore::SessionRoot::browserTakeover(root), bot->id,
                                            bot->name, parent);
    }
    case Detail::browserUnchosen:
        return new EmptyStateView(
            QStringLiteral("Choose an assistant"), QStringLiteral("globe"),
            QStringLiteral("Select a bot from the fleet, then open its browser preview."), parent);
    case Detail::conversation: {
        ConversationCollaborators collaborators;
        collaborators.speaker = m_environment.speaker;
        return new LiveConversationView(ConversationLinks::of(live), m_window, std::move(collaborators),
                                        parent);
    }
    }
    return new QWidget(parent);
}

// Brings the page in line with the state by comparing keys. It runs at each change of the state,
// so most of its work is to recognise that the present page can stay and keep its scroll position,
// input and loaded content.
void LiveShellView::refreshDetail()
{
    if (!m_detailHolder)
        return;
    using Detail = LiveShellState::Detail;
    // A view shown with an identity is made again, with what it built, when its identity changes.
    QString key;
    switch (m_state->detail()) {
    case Detail::library:
        key = QStringLiteral("library");
        break;
    case Detail::today:
        // The revision is part of the key, so a new account gets a new page. The library and
        // conversation keys are constant: selecting another thread leaves the conversation view in
        // place, and that view was given the window's state to follow.
        key = QStringLiteral("today:") + m_state->browserAccountRevision().toString();
        break;
    case Detail::assistant:
        key = QStringLiteral("assistant:") + m_state->assistantViewId().toString();
        break;
    case Detail::assistantSignedOut:
        key = QStringLiteral("assistantSignedOut");
        break;
    case Detail::browser:
        // Both parts matter. Choosing another teammate changes the id, and a new account changes
        // the revision even if the id stays the same, and either one makes a new preview.
        key = QStringLiteral("browser:") +
              m_state->browserAccountRevision().toString(QUuid::WithoutBraces).toUpper() +
              QStringLiteral(":") + m_state->selectedTeammate()->id;
        break;
    case Detail::browserUnchosen:
        key = QStringLiteral("browserUnchosen");
        break;
    case Detail::conversation:
        key = QStringLiteral("conversation");
        break;
    }
    if (key == m_detailKey && m_detail)
        return;
    if (m_detail) {
        m_detail->hide();
        // Deferred because the change of state may have been started by a control on this very
        // page. Hiding it first keeps the old and the new page from showing together.
        m_detail->deleteLater();
    }
    m_detailKey = key;
    m_detail = makeDetail(m_detailHolder);
    m_detail->setProperty("detailKey", key);
    m_detailHolder->layout()->addWidget(m_detail);
}

void LiveShellView::refreshChrome()
{
    const std::optional<QString> banner = m_state->banner();
    m_banner->setVisible(banner.has_value());
    m_bannerText->setText(banner.value_or(QString()));
    // Tests the mode that was built and not the stored one, so the toolbar matches the body on
    // screen. It must therefore run after buildBody().
    m_toolbar->setVisible(m_builtMode == AppMode::teammates);
}

void LiveShellView::syncDeliverables()
{
    // The library is attached to its key before anything is ingested, so the transcripts go into
    // the library of the current account. When signed out, the attachment is still updated but
    // nothing is read in.
    m_deliverables->attach(m_state->deliverablesKey());
    if (m_environment.live->account())
        m_deliverables->ingest(m_environment.live->fleet(),
                               TarselMacCore::liveTranscripts(*m_environment.live));
}

// In the workbench the palette takes the place of the sidebar's search. In the classic layout a
// collapsed sidebar is opened first, since focus in a field of zero width would be invisible.
void LiveShellView::focusFleetSearch()
{
    if (m_builtWorkbench) {
        setShowsPalette(true);
        return;
    }
    if (m_split && m_split->sizes().value(0) == 0)
        m_split->setSizes({sidebarIdeal, qMax(1, m_split->width() - sidebarIdeal)});
    if (m_sidebar)
        m_sidebar->focusSearch();
}

// Gives the menus a set of closures and one snapshot. The closures do nothing once the shell is
// gone, but canShowBrowser is fixed at the time of the call, so the actions have to be fetched
// again after commandActionsChanged.
TarselMacCore::NativeWorkspaceCommandActions LiveShellView::workspaceCommandActions()
{
    QPointer<LiveShellView> self(this);
    TarselMacCore::NativeWorkspaceCommandActions actions;
    actions.showAssistant = [self] {
        if (self)
            self->m_state->showAssistant();
    };
    actions.showWorkspace = [self] {
        if (self)
            self->m_state->showWorkspace();
    };
    actions.showBrowser = [self] {
        if (self)
            self->m_state->showBrowser();
    };
    actions.focusFleetSearch = [self] {
        if (self)
            self->focusFleetSearch();
    };
    actions.showPalette = [self] {
        if (self)
            self->setShowsPalette(true);
    };
    actions.showNewAgent = [self] {
        if (self)
            self->showNewAgent();
    };
    actions.canShowBrowser = m_state->canShowBrowser();
    return actions;
}

// Runs while the palette is still open, because the palette calls onClose after the callback of
// the chosen row. Bots and rooms both lead to their thread, and the two actions that need a hook
// from the environment do nothing when it is not set.
void LiveShellView::openPaletteItem(const PaletteItem &item)
{
    if (const auto *bot = std::get_if<PaletteItem::Bot>(&item.kind)) {
        m_window->reveal(bot->threadId);
    } else if (const auto *room = std::get_if<PaletteItem::Room>(&item.kind)) {
        m_window->reveal(room->threadId);
    } else if (const auto *action = std::get_if<PaletteAction>(&item.kind)) {
        switch (*action) {
        case PaletteAction::askTarsel:
            m_state->showAssistant();
            break;
        case PaletteAction::workspace:
            m_state->showWorkspace();
            break;
        case PaletteAction::browserPreview:
            m_state->showBrowser();
            break;
        case PaletteAction::routines:
            if (m_environment.openWindow)
                m_environment.openWindow(QStringLiteral("routines"));
            break;
        case PaletteAction::settings:
            if (m_environment.showSettings)
                m_environment.showSettings();
            break;
        case PaletteAction::newAgent:
            showNewAgent();
            break;
        }
    }
}

void LiveShellView::showNewAgent()
{
    // The sidebar keeps the sheet, so the menu, the palette and its own row open the same one. The web bot
    // mode has no sidebar: the native workspace comes back for the sheet.
    if (!m_sidebar && appMode() != TarselMacCore::AppMode::teammates)
        setAppMode(TarselMacCore::AppMode::teammates);
    if (m_sidebar)
        m_sidebar->rooms()->openNewAgent();
}

// Opens or closes the one palette of this shell. A request for the state it is already in changes
// nothing and emits nothing, so a second shortcut press cannot stack another palette on the first.
void LiveShellView::setShowsPalette(bool shows)
{
    if (shows == showsPalette())
        return;
    if (!shows) {
        CommandPaletteView *palette = m_palette;
        // The pointer is cleared before the widget is hidden, so code that runs meanwhile finds no
        // palette to update or close. Deletion is deferred because the request usually comes from
        // the palette's own onClose callback.
        m_palette = nullptr;
        palette->hide();
        palette->deleteLater();
        Q_EMIT commandActionsChanged();
        return;
    }
    QPointer<LiveShellView> self(this);
    LiveSessionModel *live = m_environment.live;
    CommandPaletteView::Callbacks callbacks;
    callbacks.onItem = [self](const PaletteItem &item) {
        if (self)
            self->openPaletteItem(item);
    };
    callbacks.onHit = [self](const TarselMacCore::MessageSearchHit &hit) {
        if (self)
            self->m_window->reveal(hit.threadId, hit.messageId);
    };
    callbacks.onDeliverable = [self](const TarselMacCore::Deliverable &item) {
        if (self)
            self->m_window->reveal(item.threadId, item.messageId);
    };
    callbacks.onClose = [self] {
        if (self)
            self->setShowsPalette(false);
    };
    // The ranked items are a snapshot of the fleet and the waiting bots at this moment. The files,
    // in contrast, are renewed by the connection made in the constructor.
    m_palette = new CommandPaletteView(
        TarselMacCore::CommandPaletteRanker::items(live->fleet(), TarselMacCore::waitingBotIds(*live)),
        !live->account()              ? nullptr
        : m_environment.messageSearch ? m_environment.messageSearch()
                                      : TarselMacCore::SessionRoot::messageSearch(live->sessionRoot()),
        m_deliverables->library().items, std::move(callbacks), this);
    // open() makes the dialog modal to its window and returns at once, unlike exec(). The signal
    // below is thus emitted while the palette is showing.
    m_palette->open();
    Q_EMIT commandActionsChanged();
}

} // namespace TarselMac

#include "moc_LiveShellView.cpp"
