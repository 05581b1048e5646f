/*
 * Builds the account settings tab as one scrolling column and keeps it in step with the session,
 * the stored preferences and the account pane. Fixed groups are built once, while empty slots hold
 * the places of sections that arrive later or are replaced. The constructor makes a first pane
 * without a session; setEnvironment then supplies the real dependencies and makes another. The
 * pane's signals drive the session list, the model-backed sections and the revocation dialog.
 * Session changes update the status rows and are passed on to the pane and the recovery key
 * section.
 */
#include "TarselMac/Settings/Account/NativeSettingsView.h"

#include "Platform/PlatformWords.h"
#include "Platform/Preferences.h"
#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/SegmentButton.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Assistant/NativeAssistantRecoveryKeySection.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMac/Nearby/TarselOSLinkSettingsSection.h"
#include "TarselMac/Settings/Account/AccountDevicesSection.h"
#include "TarselMac/Settings/Account/AccountSectionKit.h"
#include "TarselMac/Settings/Account/DeleteAccountSection.h"
#include "TarselMac/Settings/Account/NativeRecoveryStatusSection.h"
#include "TarselMac/Settings/Account/NativeVisibleDriveSection.h"
#include "TarselMac/Settings/Account/NativeZindaDevicesSection.h"
#include "TarselMac/Settings/Account/TelegramSettingsSection.h"
#include "TarselMac/Settings/FeedbackSettingsSection.h"
#include "TarselMac/Settings/ModelProvidersSectionView.h"
#include "TarselMac/Settings/UsageSettingsSection.h"
#include "TarselMacCore/AccountSettings/AccountDevicesModel.h"
#include "TarselMacCore/AccountSettings/AccountExtrasModel.h"
#include "TarselMacCore/AccountSettings/AccountSettingsPane.h"
#include "TarselMacCore/AccountSettings/AccountSettingsRules.h"
#include "TarselMacCore/Feedback/FeedbackModel.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/Transport/OwnServerRoute.h"
#include "TarselMacCore/Usage/UsageModel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#ifndef TARSEL_VERSION
// Keeps the code compiling when the build defines no version, since QStringLiteral below needs a
// string literal.
#define TARSEL_VERSION ""
#endif

namespace TarselMac {

using namespace TarselMacCore;
namespace Kit = AccountSectionKit;

namespace {

using Platform::PlatformWords::local;

// Reserves a place in the column and returns the layout inside it. Its content can then be cleared
// and refilled at any time without disturbing the order of the groups around it. The margins are
// zero so that the holder adds no inset of its own.
QVBoxLayout *slot(QVBoxLayout *column, QWidget *parent, const QString &name)
{
    auto *holder = new QWidget(parent);
    holder->setObjectName(name);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(holder);
    return layout;
}

// A symbol, a title with an optional status, and a wrapping detail.
QWidget *infoRow(const QString &title, const QString &detail, const QString &status, const QString &name,
                 QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(name);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 3, 0, 3);
    line->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *titleLine = new QHBoxLayout;
    QLabel *titleLabel = ViewInk::styledLabel(title, TextStyle::body, row);
    QFont medium = titleLabel->font();
    medium.setWeight(QFont::Medium);
    titleLabel->setFont(medium);
    titleLine->addWidget(titleLabel);
    titleLine->addStretch(1);
    // Without a status no label is made, so the title line holds just the title.
    if (!status.isEmpty())
        titleLine->addWidget(Kit::note(status, row));
    texts->addLayout(titleLine);
    texts->addWidget(Kit::note(detail, row));
    line->addLayout(texts, 1);
    return row;
}

QString feedbackVersion()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("macOS ") + NativeSettingsView::buildVersion();
#else
    return QStringLiteral("Linux ") + NativeSettingsView::buildVersion();
#endif
}

} // namespace

QString NativeSettingsView::buildVersion()
{
    return AccountSettingsRules::buildVersion(QStringLiteral(TARSEL_VERSION));
}

// The order matters in two places. scrollingContent must come first because it sets m_column, and
// makePane must come last because it fills the slots and writes to labels that the group builders
// create.
NativeSettingsView::NativeSettingsView(QWidget *parent)
    : SettingsTabView("settings.account", parent)
{
    QWidget *content = scrollingContent();
    // The sections in their order; a slot holds a section that comes with its model.
    m_column->addWidget(header(content));
    m_column->addWidget(accountGroup(content));
    QGroupBox *sessionsGroup =
        Kit::group(QStringLiteral("Signed-in devices"), QStringLiteral("native-sessions"), content);
    // Has to run before makePane, whose first refresh uses the session widgets without testing
    // them.
    buildSessions(sessionsGroup);
    m_column->addWidget(sessionsGroup);
    m_devicesSlot = slot(m_column, content, QStringLiteral("native-slot-account-devices"));
    m_column->addWidget(devicesGroup(content));
    m_nearbyLinkSlot = slot(m_column, content, QStringLiteral("native-slot-nearby-link"));
    m_zindaSlot = slot(m_column, content, QStringLiteral("native-slot-zinda"));
    // The model providers (and what was found on this computer).
    m_providersSlot = slot(m_column, content, QStringLiteral("native-slot-providers"));
    m_column->addWidget(assistantGroup(content));
    m_recoveryKeySlot = slot(m_column, content, QStringLiteral("native-slot-recovery-key"));
    // Data & recovery, Google Drive, Usage.
    m_recoverySlot = slot(m_column, content, QStringLiteral("native-slot-recovery"));
    m_driveSlot = slot(m_column, content, QStringLiteral("native-slot-drive"));
    m_usageSlot = slot(m_column, content, QStringLiteral("native-slot-usage"));
    m_column->addWidget(appearanceGroup(content));
    // Feedback; Telegram and account deletion.
    m_feedbackSlot = slot(m_column, content, QStringLiteral("native-slot-feedback"));
    m_extrasSlot = slot(m_column, content, QStringLiteral("native-slot-extras"));
    m_column->addWidget(aboutGroup(content));
    m_column->addStretch(1);

    // The environment is still empty here, so this pane has no session and the tab shows its
    // unconnected state until setEnvironment is called.
    makePane();
}

// Makes the scroll area that fills the tab and returns the widget the groups belong to. It also
// sets m_column, the layout they are added to.
QWidget *NativeSettingsView::scrollingContent()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settings.account.scroll"));
    // Tab goes from control to control, the page scrolling to each; the page itself is no Tab stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The content follows the width of the viewport, so wrapping labels reflow when the window is
    // resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("settings.account.content"));
    m_column = new QVBoxLayout(content);
    m_column->setSpacing(12);
    // Done after the content has its layout, because a scroll area does not show a widget whose
    // layout is added later without an explicit show.
    scroll->setWidget(content);
    layout->addWidget(scroll);

    return content;
}

QWidget *NativeSettingsView::header(QWidget *content)
{
    auto *header = new QWidget(content);
    header->setObjectName(QStringLiteral("native-header"));
    auto *headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(0, 4, 0, 4);
    headerLine->setSpacing(12);
    auto *flower = new FlowerView(std::nullopt, false, -4, header);
    flower->setFixedSize(38, 38);
    // The flower is decoration, so it is given no name to announce.
    flower->setAccessibleName(QString());
    headerLine->addWidget(flower);
    auto *headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(3);
    headerTexts->addWidget(
        ViewInk::styledLabel(QStringLiteral("Make room for good work"), TextStyle::headline, header));
    headerTexts->addWidget(
        Kit::note(QStringLiteral("Your account, devices, assistant, and recovery settings."), header, {},
                  TextStyle::body));
    headerLine->addLayout(headerTexts, 1);

    return header;
}

// "Account & session": the status, the server and what a session is.
QGroupBox *NativeSettingsView::accountGroup(QWidget *content)
{
    QGroupBox *accountGroup =
        Kit::group(QStringLiteral("Account & session"), QStringLiteral("native-account"), content);
    auto *accountColumn = new QVBoxLayout(accountGroup);
    auto *statusLine = new QHBoxLayout;
    statusLine->addWidget(ViewInk::styledLabel(QStringLiteral("Status"), TextStyle::body, accountGroup));
    statusLine->addStretch(1);
    // Created empty, like the server label below; refreshAccountRows fills both.
    m_status = ViewInk::styledLabel({}, TextStyle::body, accountGroup, QStringLiteral("native-status"));
    statusLine->addWidget(m_status);
    accountColumn->addLayout(statusLine);
    auto *serverLine = new QHBoxLayout;
    serverLine->addWidget(ViewInk::styledLabel(QStringLiteral("Server"), TextStyle::body, accountGroup), 0,
                          Qt::AlignTop);
    serverLine->addStretch(1);
    m_server = ViewInk::styledLabel({}, TextStyle::body, accountGroup, QStringLiteral("native-server"));
    // Lets the address be selected and copied with the mouse or the keyboard.
    m_server->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_server->setWordWrap(true);
    m_server->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // Two lines at most.
    m_server->setMaximumHeight(2 * m_server->fontMetrics().lineSpacing() + 2);
    // Spare width is shared three to one with the stretch before it, which leaves a long address
    // room before it wraps.
    serverLine->addWidget(m_server, 3);
    accountColumn->addLayout(serverLine);
    accountColumn->addWidget(
        Kit::note(local(QStringLiteral("Sign-in sessions are account logins. Phone and Watch pairing "
                                       "are separate device connections.")),
                  accountGroup));

    return accountGroup;
}

// "Devices": where the phone and the watch are paired.
QGroupBox *NativeSettingsView::devicesGroup(QWidget *content)
{
    QGroupBox *devicesGroup =
        Kit::group(QStringLiteral("Devices"), QStringLiteral("native-devices-info"), content);
    (new QVBoxLayout(devicesGroup))
        ->addWidget(infoRow(
            local(QStringLiteral("iPhone & Apple Watch")),
            local(QStringLiteral("Pair your iPhone with this Mac from Tarsel Settings → Companion. That "
                                 "tab shows a QR or short code, paired devices, and access controls. "
                                 "This panel is only for account sessions.")),
            {}, QStringLiteral("native-devices-info-row"), devicesGroup));
    return devicesGroup;
}

QGroupBox *NativeSettingsView::assistantGroup(QWidget *content)
{
    QGroupBox *assistant =
        Kit::group(QStringLiteral("Tarsel assistant"), QStringLiteral("native-assistant"), content);
    auto *assistantColumn = new QVBoxLayout(assistant);
    // Starts with the text for history kept in Drive; refreshSessions replaces it once the pane
    // knows better.
    QWidget *askRow =
        infoRow(QStringLiteral("Ask Tarsel"), assistantDetail(false), local(QStringLiteral("Mac + iPhone")),
                QStringLiteral("native-assistant-row"), assistant);
    // infoRow returns only the row, so the detail label is found by its text. This works as long
    // as the search uses the same text that was passed in and no other label of the row carries
    // it.
    for (QLabel *label : askRow->findChildren<QLabel *>()) {
        if (label->text() == assistantDetail(false))
            m_assistantDetail = label;
    }
    // The pointer is used without a test, so the loop above must have found the label.
    m_assistantDetail->setObjectName(QStringLiteral("native-assistant-detail"));
    assistantColumn->addWidget(askRow);
    assistantColumn->addWidget(Kit::note(
        local(QStringLiteral(
            "Restore this recovery code on iPhone and connect Google Drive to unlock the same encrypted "
            "history. Apple Watch relays Ask Tarsel through your paired, active iPhone; it keeps only a "
            "temporary display copy and never stores the recovery key.")),
        assistant));
    return assistant;
}

// "Appearance": the System, Light and Dark picker and the workbench layout.
QGroupBox *NativeSettingsView::appearanceGroup(QWidget *content)
{
    QGroupBox *appearance =
        Kit::group(QStringLiteral("Appearance"), QStringLiteral("native-appearance"), content);
    auto *appearanceColumn = new QVBoxLayout(appearance);
    auto *picker = new QWidget(appearance);
    // Marked before anything names it: assistive tools keep the interface they got at the first lookup.
    AccessibleControls::markAsGroup(picker);
    picker->setObjectName(QStringLiteral("native-appearance-picker"));
    picker->setAccessibleName(QStringLiteral("Appearance"));
    auto *pickerLine = new QHBoxLayout(picker);
    pickerLine->setContentsMargins(0, 0, 0, 0);
    pickerLine->setSpacing(0);
    pickerLine->addWidget(ViewInk::styledLabel(QStringLiteral("Appearance"), TextStyle::body, picker));
    pickerLine->addStretch(1);
    m_appearance = new QButtonGroup(picker);
    // Checking one segment unchecks the others, so refreshAppearance needs to check just the
    // stored choice.
    m_appearance->setExclusive(true);
    const QString titles[] = {QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")};
    const QString names[] = {QStringLiteral("system"), QStringLiteral("light"), QStringLiteral("dark")};
    // The index becomes the button id: 0 is System, 1 is Light and 2 is Dark. refreshAppearance
    // and chooseAppearance use the same numbers, so a change of order has to be made in all three
    // places.
    for (int index = 0; index < 3; ++index) {
        auto *segment = new SegmentButton(titles[index],
                                          index == 0   ? SegmentButton::Edge::first
                                          : index == 2 ? SegmentButton::Edge::last
                                                       : SegmentButton::Edge::middle,
                                          picker);
        segment->setObjectName(QStringLiteral("native-appearance-") + names[index]);
        segment->setAccessibleName(QStringLiteral("Appearance: ") + titles[index]);
        m_appearance->addButton(segment, index);
        pickerLine->addWidget(segment);
    }
    appearanceColumn->addWidget(picker);
    appearanceColumn->addWidget(Kit::note(
        local(QStringLiteral("The choice applies to Tarsel windows and is saved on this Mac.")), appearance));
    m_workbench = new QCheckBox(QStringLiteral("Workbench layout"), appearance);
    m_workbench->setObjectName(QStringLiteral("native-workbench-layout-toggle"));
    m_workbench->setAccessibleName(QStringLiteral("Workbench layout"));
    // As wide as its box and title, so that only a click on them toggles it.
    appearanceColumn->addWidget(m_workbench, 0, Qt::AlignLeft);
    appearanceColumn->addWidget(Kit::note(
        QStringLiteral("A dense three-pane workspace: teammates on the left, the conversation in the middle, "
                       "activity, memory and browser on the right. ") +
            Platform::PlatformWords::shortcut(QKeySequence(Qt::CTRL | Qt::Key_K)) +
            QStringLiteral(" opens everything."),
        appearance));
    // The picked id goes to chooseAppearance, which decides whether anything has to be stored.
    AccessibleControls::onPicked(m_appearance, this, [this](int id) { chooseAppearance(id); });
    // Writes the choice to the preferences. Code that sets the box from the stored value blocks
    // its signals first, so that this handler does not write the value straight back.
    connect(m_workbench, &QCheckBox::toggled, this, [this](bool on) {
        if (m_env.defaults)
            m_env.defaults->setBool(QLatin1String(AccountSettingsRules::workbenchLayoutKey), on);
    });

    return appearance;
}

QGroupBox *NativeSettingsView::aboutGroup(QWidget *content)
{
    QGroupBox *about = Kit::group(QStringLiteral("About Tarsel"), QStringLiteral("native-about"), content);
    auto *aboutColumn = new QVBoxLayout(about);
    // Fixed for the life of the tab, since the version is compiled in.
    aboutColumn->addWidget(
        Kit::labelledValue(QStringLiteral("Build"), buildVersion(), QStringLiteral("native-build"), about));
    aboutColumn->addWidget(
        Kit::note(QStringLiteral("Actions that can change remote work stay explicit. Fixture actions "
                                 "are local to the demo window."),
                  about));
    return about;
}

NativeSettingsView::~NativeSettingsView() = default;

// Takes the real dependencies, rebuilds the pane with them and then starts watching the session
// and the preferences. Once an environment with a session is in place, further calls have no
// effect, which also keeps the session from being connected twice.
void NativeSettingsView::setEnvironment(Environment environment)
{
    if (m_env.session)
        return;
    m_env = std::move(environment);
    // Runs after the environment is stored, because the pane's callbacks are built from it.
    makePane();
    if (m_env.session) {
        // The handler reads the pane and the recovery section from the members when it runs, so it
        // reaches the current ones and not those of an earlier build.
        connect(m_env.session, &SettingsSessionLinks::changed, this,
                [this](SettingsSessionLinks::Changes changes) {
                    // A state change alone only rewrites the status rows. An account change does
                    // that too, and also tells the pane and the recovery key model, which hold
                    // data that belongs to an account.
                    if (changes & (SettingsSessionLinks::StateChanged | SettingsSessionLinks::AccountChanged))
                        refreshAccountRows();
                    if (changes & SettingsSessionLinks::AccountChanged && m_pane)
                        m_pane->accountMayHaveChanged();
                    if (changes & SettingsSessionLinks::AccountChanged && m_recoveryKey)
                        m_recoveryKey->model()->accountMayHaveChanged();
                });
    }
    if (m_env.defaults) {
        // Catches changes made elsewhere as well as the picker's own, so the picker follows the
        // stored value.
        m_env.defaults->observe(QLatin1String(AccountSettingsRules::appearanceKey), this,
                                [this] { refreshAppearance(); });
        m_env.defaults->observe(QLatin1String(AccountSettingsRules::workbenchLayoutKey), this, [this] {
            // Without the blocker, setting the box would emit toggled and write the value just
            // read back to the preferences.
            const QSignalBlocker quiet(m_workbench);
            m_workbench->setChecked(
                m_env.defaults->boolValue(QLatin1String(AccountSettingsRules::workbenchLayoutKey))
                    .value_or(false));
        });
    }
    // A tab already on screen gets no new show event, so one is made by hand. Otherwise the new
    // pane would not be told to appear or learn its window.
    if (isVisible()) {
        QShowEvent shown;
        showEvent(&shown);
    }
}

// Replaces the pane and all that depends on it. The order is: clear the old sections, build the
// environment, create the pane, add the sections, connect its signals, then draw once. It runs
// from the constructor and again from setEnvironment. Sections backed by the pane's optional
// models are not made here but in refreshModels, when the pane announces them.
void NativeSettingsView::makePane()
{
    if (m_pane) {
        // The old pane is deleted later and its sections are taken out now. The provider and
        // nearby link slots are left alone, as their sections do not come from the pane. The
        // recovery key slot is cleared by makeRecoveryKeySection.
        m_pane->deleteLater();
        for (QVBoxLayout *layout : {m_devicesSlot, m_zindaSlot, m_recoverySlot, m_driveSlot, m_usageSlot,
                                    m_feedbackSlot, m_extrasSlot})
            Kit::clear(layout);
        // Forgets which models the slots showed, so the next refreshModels compares against empty
        // slots.
        for (QPointer<QObject> &shown : m_shownModels)
            shown = nullptr;
    }
    AccountSettingsPane::Environment environment;
    // The callbacks hold the session weakly and ask it at each call, so they see the account of
    // that moment and give an empty answer once the session is gone.
    const QPointer<SettingsSessionLinks> session = m_env.session;
    environment.account = [session]() -> std::optional<ZerezuvAccount> {
        return session ? session->account() : std::nullopt;
    };
    // Only the session's own clients serve, and only for its own account.
    environment.clients = [session](const ZerezuvAccount &account) {
        // A missing session gives a null root, and the test below stops there before it reaches
        // session->account(). If the pane asks for account A while the session is already on B, it
        // gets an error and not B's clients.
        const std::shared_ptr<SessionRoot> root = session ? session->sessionRoot() : nullptr;
        if (!root || session->account() != account)
            throw TarselTransportError::noSession();
        return SessionRoot::accountSettings(root);
    };
    // A factory supplied by the environment replaces the session's own, including the account
    // check above.
    if (m_env.clients)
        environment.clients = m_env.clients;
    // The default is an ordinary function that throws, so the error appears at the call itself and
    // not when the result is awaited.
    environment.installID = []() -> QCoro::Task<QString> { throw TarselTransportError::noSession(); };
    if (m_env.installID)
        environment.installID = m_env.installID;
    // The default finishes at once, so a caller can await it whether or not there is a saved
    // session to clear.
    environment.clearSavedSession = []() -> QCoro::Task<> { co_return; };
    if (m_env.clearSavedSession)
        environment.clearSavedSession = m_env.clearSavedSession;
    environment.disconnect = [session] {
        if (session)
            session->endSession();
    };
    environment.feedbackVersion = feedbackVersion();
    environment.router = m_env.router;
    environment.openBrowser = m_env.openBrowser;
    m_pane = new AccountSettingsPane(std::move(environment), this);

    // Needs the new pane, because one of its callbacks keeps a pointer to it.
    makeRecoveryKeySection();
    m_zindaSlot->addWidget(new NativeZindaDevicesSection(m_pane, this));
    m_recoverySlot->addWidget(new NativeRecoveryStatusSection(m_pane, this));
    m_driveSlot->addWidget(new NativeVisibleDriveSection(m_pane, this));
    // The session list and the revocation dialog both follow the general change signal, while
    // sections with their own models are rebuilt only on modelsChanged.
    connect(m_pane, &AccountSettingsPane::changed, this, &NativeSettingsView::refreshSessions);
    connect(m_pane, &AccountSettingsPane::changed, this, &NativeSettingsView::confirmZindaRevocation);
    connect(m_pane, &AccountSettingsPane::modelsChanged, this, &NativeSettingsView::refreshModels);
    // The current state is drawn explicitly, as signals sent before the connections were made are
    // not repeated.
    refreshAccountRows();
    refreshSessions();
    refreshAppearance();
    if (m_env.defaults) {
        // Blocked so that showing the stored value does not store it again.
        const QSignalBlocker quiet(m_workbench);
        m_workbench->setChecked(
            m_env.defaults->boolValue(QLatin1String(AccountSettingsRules::workbenchLayoutKey))
                .value_or(false));
    }
}

namespace {

// A Drive client of its own for one restore (a new revision memo), keeping the session root alive.
struct RestoreDrive {
    // Declared before the client so that it is destroyed after it: members go in reverse order,
    // and the client is built from this root's core.
    std::shared_ptr<SessionRoot> root;
    AssistantDriveClient client;
};

} // namespace

// Replaces the recovery key section with one bound to the current session and pane. Its clients
// are fetched per account when needed, with the same check as in makePane: no session root, or a
// different account, means an error.
void NativeSettingsView::makeRecoveryKeySection()
{
    Kit::clear(m_recoveryKeySlot);
    const QPointer<SettingsSessionLinks> session = m_env.session;
    AssistantRecoveryKeySectionModel::Environment environment;
    environment.account = [session]() -> std::optional<ZerezuvAccount> {
        return session ? session->account() : std::nullopt;
    };
    environment.clients = [session](const ZerezuvAccount &account) {
        const std::shared_ptr<SessionRoot> root = session ? session->sessionRoot() : nullptr;
        if (!root || session->account() != account)
            throw TarselTransportError::noSession();
        AssistantRecoveryKeySectionModel::Clients clients;
        // Captures the root by shared pointer, so the session's clients stay alive for as long as
        // this callback does.
        clients.identity = [root] { return root->clients().identity().authenticatedAccountIdentity(); };
        // Each call makes a separate client, so two restores do not share its state.
        clients.drive = [root] {
            auto drive = std::make_shared<RestoreDrive>(
                RestoreDrive{root, AssistantDriveClient(root->clients().core())});
            // The returned pointer refers to the client but shares ownership of the whole
            // RestoreDrive. Whoever holds the transport therefore keeps the session root alive
            // too.
            return std::shared_ptr<const ZuzodozizOrir::AssistantDriveSyncTransport>(drive, &drive->client);
        };
        return clients;
    };
    if (m_env.assistantRecoveryClients)
        environment.clients = m_env.assistantRecoveryClients;
    environment.keychain = m_env.keychain;
    // True only when the Drive status has been loaded and says so. While it is loading, after a
    // failure or without a pane, the answer is false.
    environment.historyKeptByThisServer = [pane = QPointer<TarselMacCore::AccountSettingsPane>(m_pane)] {
        return pane && pane->visibleDriveStatus().kind == TarselMacCore::VisibleDriveState::Kind::ready &&
               pane->visibleDriveStatus().status.keptByThisServer();
    };
    m_recoveryKey = new NativeAssistantRecoveryKeySection(std::move(environment), this);
    m_recoveryKeySlot->addWidget(m_recoveryKey);
}

// Tells the pane each time the tab is shown. The window is passed on later, and the pane is read
// again at that point because it may have been replaced in between.
void NativeSettingsView::showEvent(QShowEvent *event)
{
    SettingsTabView::showEvent(event);
    if (!m_pane)
        return;
    m_pane->appear();
    // The window the tab lives in, learnt on a later turn of the event loop.
    QTimer::singleShot(0, this, [self = QPointer(this)] {
        if (self && self->m_pane)
            self->m_pane->setAuthenticationWindow(self->window());
    });
}

void NativeSettingsView::refreshAccountRows()
{
    // Without a session there is no account, and the status text comes from a default connection
    // state.
    const std::optional<ZerezuvAccount> account = m_env.session ? m_env.session->account() : std::nullopt;
    const QString status =
        AccountSettingsRules::statusText(m_env.session ? m_env.session->state() : ConnectionState{});
    m_status->setText(status);
    // The value label is announced together with its caption, which is a separate label beside it.
    m_status->setAccessibleName(QStringLiteral("Status: ") + status);
    // The server really spoken to: a session bound to the local server's address follows its port.
    const QString server = account ? OwnServerRoute::follow(account->origin).origin.value_or(account->origin)
                                   : QStringLiteral("Not connected");
    m_server->setText(server);
    m_server->setAccessibleName(QStringLiteral("Server: ") + server);
}

// Creates the widgets of the session list and connects the two fixed buttons. Nothing is hidden or
// filled in here; refreshSessions does that and must run before the section makes sense on screen.
void NativeSettingsView::buildSessions(QGroupBox *group)
{
    // Every part of the section is made once; a refresh shows, hides and rewrites them, and keeps one row
    // per session, so a change to one session leaves the focus and the other rows alone.
    auto *column = new QVBoxLayout(group);
    m_sessionParts.signedOut = Kit::note(QStringLiteral("Sign in to view sessions on this account."), group,
                                         QStringLiteral("native-sessions-signed-out"));
    column->addWidget(m_sessionParts.signedOut);
    auto *progress = new QProgressBar(group);
    progress->setRange(0, 0);
    progress->setMaximumHeight(8);
    progress->setObjectName(QStringLiteral("native-sessions-loading"));
    progress->setAccessibleName(QStringLiteral("Loading signed-in devices…"));
    m_sessionParts.loading = progress;
    column->addWidget(progress);
    m_sessionParts.empty = Kit::note(QStringLiteral("No active sessions were returned."), group,
                                     QStringLiteral("native-sessions-empty"));
    column->addWidget(m_sessionParts.empty);
    m_sessionParts.stale =
        Kit::note(QStringLiteral("For security, viewing this list requires a sign-in from the "
                                 "last 24 hours. You can still sign out every other device now."),
                  group, QStringLiteral("native-sessions-stale"));
    column->addWidget(m_sessionParts.stale);
    // Fixed text for a list that could not be loaded. The red label further down shows the pane's
    // own error text and can appear in any state.
    m_sessionParts.failed = Kit::note(QStringLiteral("Signed-in devices are unavailable right now."), group,
                                      QStringLiteral("native-sessions-failed"));
    column->addWidget(m_sessionParts.failed);
    auto *rows = new QWidget(group);
    rows->setObjectName(QStringLiteral("native-sessions-rows"));
    auto *rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    m_sessionParts.rowsHolder = rows;
    m_sessionParts.rows = std::make_unique<Kit::KeyedRows>(rowsColumn);
    column->addWidget(rows);
    m_sessionParts.others = Kit::button(QStringLiteral("Sign out other devices"),
                                        QStringLiteral("native-sessions-sign-out-others"), group);
    column->addWidget(m_sessionParts.others, 0, Qt::AlignLeft);
    m_sessionParts.refresh = Kit::button(QStringLiteral("Refresh"), QStringLiteral("native-sessions-refresh"),
                                         group, QStringLiteral("Refresh signed-in devices"));
    column->addWidget(m_sessionParts.refresh, 0, Qt::AlignLeft);
    m_sessionParts.error = Kit::alert({}, ViewInk::systemRed, group, QStringLiteral("native-sessions-error"));
    column->addWidget(m_sessionParts.error);
    // The button only starts the request. Its progress and result come back through the pane's
    // change signal.
    connect(m_sessionParts.others, &QPushButton::clicked, this, [this] {
        if (m_pane)
            m_pane->signOutOtherSessions();
    });
    connect(m_sessionParts.refresh, &QPushButton::clicked, this, [this] {
        if (m_pane)
            m_pane->refreshSessions();
    });
}

QString NativeSettingsView::assistantDetail(bool keptByThisServer)
{
    // A server that keeps the encrypted history itself sends nothing to Drive.
    return keptByThisServer
               ? QStringLiteral(
                     "Open Ask Tarsel from the live workspace toolbar. This computer\u2019s Tarsel "
                     "server keeps the encrypted events; the selected provider receives "
                     "conversation text to answer. The ordinary Tarsel chat transcript does not "
                     "store these messages.")
               : QStringLiteral("Open Ask Tarsel from the live workspace toolbar. Drive receives encrypted "
                                "events; the selected provider receives conversation text to answer. The "
                                "ordinary Tarsel chat transcript does not store these messages.");
}

// Redraws the session list from the pane, and the assistant's detail text with it, since both
// follow the same signal. It uses the pane without testing it, so it may only run once makePane
// has created one.
void NativeSettingsView::refreshSessions()
{
    if (m_assistantDetail) {
        // The status is consulted only when it is ready. Until then the text for history kept in
        // Drive is shown.
        const bool kept =
            m_pane->visibleDriveStatus().kind == TarselMacCore::VisibleDriveState::Kind::ready &&
            m_pane->visibleDriveStatus().status.keptByThisServer();
        m_assistantDetail->setText(assistantDetail(kept));
    }
    const SessionsState state = m_pane->sessionsState();
    const std::optional<QString> &action = m_pane->sessionAction();
    const bool ready = state == SessionsState::ready;
    // While a reload runs, the sessions of the previous answer stay listed.
    const bool listed = ready || state == SessionsState::loading;
    // When nothing is listed an empty temporary takes the list's place, and the reference keeps it
    // alive to the end of the method.
    const QList<AccountSession> &sessions = listed ? m_pane->sessions() : QList<AccountSession>();
    m_sessionParts.signedOut->setVisible(state == SessionsState::signedOut);
    m_sessionParts.loading->setVisible(state == SessionsState::loading);
    m_sessionParts.empty->setVisible(ready && sessions.isEmpty());
    m_sessionParts.stale->setVisible(state == SessionsState::stale);
    m_sessionParts.failed->setVisible(state == SessionsState::failed);

    QStringList ids;
    for (const AccountSession &session : sessions)
        ids << session.id;
    // Runs for new session ids only. The button is connected here once and captures the id, so
    // later refreshes can change its title without connecting again.
    const QList<QWidget *> rows = m_sessionParts.rows->reconcile(ids, [this](const QString &id) {
        auto *row = new Kit::DeviceRow(
            {QStringLiteral("native-session-") + id, QStringLiteral("native-session-name-") + id,
             QStringLiteral("native-session-current"), QStringLiteral("native-session-sign-out-") + id},
            m_sessionParts.rowsHolder);
        connect(row->action(), &QPushButton::clicked, this, [this, id] {
            if (m_pane)
                m_pane->signOutSession(id);
        });
        return row;
    });
    m_sessionParts.rowsHolder->setVisible(!rows.isEmpty());
    bool others = false;
    const QDate today = QDate::currentDate();
    for (qsizetype index = 0; index < rows.size(); ++index) {
        // Relies on distinct session ids: reconcile returns one row per key, so a repeated id
        // would shift the pairing.
        const AccountSession &session = sessions[index];
        auto *row = static_cast<Kit::DeviceRow *>(rows[index]);
        const QString name = AccountSettingsRules::deviceName(session.userAgent);
        row->setTexts(
            name, session.current,
            QStringLiteral("Signed in ") + AccountSettingsRules::sessionDate(session.createdAt, today) +
                QStringLiteral(" · Active ") + AccountSettingsRules::sessionDate(session.updatedAt, today));
        // This computer's own session gets no button. Finding another one sets the flag that lets
        // the button for all others appear.
        if (session.current) {
            row->setAction({}, {}, false);
        } else {
            others = true;
            // The action holds the id of the session being signed out, or "others" for the button
            // below. With the action at s2, row s2 reads "Signing out…" and s3 "Sign out", and
            // both are disabled until it is empty.
            row->setAction(action == session.id ? QStringLiteral("Signing out…") : QStringLiteral("Sign out"),
                           QStringLiteral("Sign out ") + name, !action);
        }
    }

    // In the stale state no sessions are listed, so the flag cannot be set, yet signing out the
    // others is still offered, as the note there says.
    m_sessionParts.others->setVisible((listed && others) || state == SessionsState::stale);
    m_sessionParts.others->setText(action == u"others" ? QStringLiteral("Signing out other devices…")
                                                       : QStringLiteral("Sign out other devices"));
    m_sessionParts.others->setAccessibleName(m_sessionParts.others->text());
    m_sessionParts.others->setEnabled(!action);
    // A ready list can be refreshed even when empty. During a load the button shows only if
    // earlier rows are still listed, and it is hidden when signed out or stale.
    m_sessionParts.refresh->setVisible((listed && !rows.isEmpty()) || ready ||
                                       state == SessionsState::failed);
    const bool failed = state == SessionsState::failed;
    const QString refreshTitle = failed ? QStringLiteral("Try again") : QStringLiteral("Refresh");
    m_sessionParts.refresh->setText(refreshTitle);
    // "Try again" is announced as it stands; "Refresh" gets a longer name that says what is
    // refreshed.
    m_sessionParts.refresh->setAccessibleName(failed ? refreshTitle
                                                     : QStringLiteral("Refresh signed-in devices"));
    m_sessionParts.refresh->setEnabled(!action);
    const std::optional<QString> &error = m_pane->sessionError();
    m_sessionParts.error->setVisible(error.has_value());
    m_sessionParts.error->setText(error.value_or(QString()));
}

// Keeps four slots in step with the pane's optional models. A slot is rebuilt only when its model
// is a different object, so text typed into an unaffected section survives a change elsewhere.
void NativeSettingsView::refreshModels()
{
    // The models, the slots and the switch cases share one index, so their order must agree:
    // devices, usage, feedback, extras.
    QObject *models[4] = {m_pane->accountDevices(), m_pane->usage(), m_pane->feedback(),
                          m_pane->accountExtras()};
    QVBoxLayout *slots[4] = {m_devicesSlot, m_usageSlot, m_feedbackSlot, m_extrasSlot};
    for (int index = 0; index < 4; ++index) {
        if (m_shownModels[index] == models[index])
            continue;
        // Held as a weak pointer, so a deleted model reads as null and a new one at the same
        // address is not taken for it.
        m_shownModels[index] = models[index];
        // Cleared before the null test, so a model that went away, as after signing out, takes its
        // section with it.
        Kit::clear(slots[index]);
        if (!models[index])
            continue;
        switch (index) {
        case 0:
            // A removal that ended this computer's own session leaves a revoked sign-in behind: it is
            // forgotten and the live session ends, as after deleting the account.
            slots[index]->addWidget(
                new AccountDevicesSection(m_pane->accountDevices(), [pane = QPointer(m_pane)] {
                    if (pane)
                        pane->accountEnded();
                }));
            break;
        case 1:
            slots[index]->addWidget(new UsageSettingsSection(m_pane->usage()));
            break;
        case 2:
            slots[index]->addWidget(new FeedbackSettingsSection(m_pane->feedback()));
            break;
        case 3:
            // Both sections share the extras model and therefore come and go together.
            slots[index]->addWidget(new TelegramSettingsSection(m_pane->accountExtras()));
            slots[index]->addWidget(
                new DeleteAccountSection(m_pane->accountExtras(), [pane = QPointer(m_pane)] {
                    if (pane)
                        pane->accountEnded();
                }));
            break;
        }
    }
}

// Brings the picker in line with the stored appearance. A missing preference is read as an empty
// text, and a result other than light or dark selects System, button 0.
void NativeSettingsView::refreshAppearance()
{
    const QString stored =
        m_env.defaults ? m_env.defaults->stringValue(QLatin1String(AccountSettingsRules::appearanceKey))
                             .value_or(QString())
                       : QString();
    const Appearance appearance = AccountSettingsRules::appearanceFromStored(stored);
    const int id = appearance == Appearance::light ? 1 : appearance == Appearance::dark ? 2 : 0;
    if (QAbstractButton *button = m_appearance->button(id))
        button->setChecked(true);
}

// Maps the button id back to an appearance, the reverse of refreshAppearance. Without a preference
// store the choice is not kept.
void NativeSettingsView::chooseAppearance(int id)
{
    const Appearance appearance = id == 1   ? Appearance::light
                                  : id == 2 ? Appearance::dark
                                            : Appearance::system;
    if (!m_env.defaults)
        return;
    const QLatin1String key(AccountSettingsRules::appearanceKey);
    // The picker showing the stored choice stores nothing.
    if (AccountSettingsRules::appearanceFromStored(m_env.defaults->stringValue(key).value_or(QString())) ==
        appearance)
        return;
    // The observer set up in setEnvironment watches this key and updates the picker from the
    // stored value.
    m_env.defaults->setString(key, AccountSettingsRules::storedAppearance(appearance));
}

// Matches the dialog to the pane's state on each change signal. If the pane wants no confirmation,
// an open dialog is closed; if it wants one and a dialog exists already, nothing happens;
// otherwise one is opened. The middle case keeps repeated signals from stacking dialogs.
void NativeSettingsView::confirmZindaRevocation()
{
    if (!m_pane->showsZindaRevocationConfirmation()) {
        // The pane closed it (the account changed).
        if (m_zindaBox && m_zindaBox->isVisible())
            m_zindaBox->close();
        return;
    }
    if (m_zindaBox)
        return;
    // Read once for the title text; without a pending device a general name is used.
    const std::optional<ZindaDevice> &pending = m_pane->pendingZindaRevocation();
    // Closing the dialog from the code above also runs the cancel callback. It asks the pane first
    // whether the confirmation is still wanted, so a request the pane has already dropped is not
    // cancelled a second time.
    m_zindaBox = Kit::confirm(
        this, QStringLiteral("native-zinda-revoke-confirm"), QStringLiteral("Revoke this Zinda device?"),
        (pending ? pending->name : QStringLiteral("This Zinda")) +
            QStringLiteral(
                " will lose access to this Tarsel account and must be enrolled again. Hardware pairing is "
                "not available in this build."),
        QStringLiteral("Revoke Zinda"),
        [pane = QPointer(m_pane)] {
            if (pane)
                pane->confirmZindaRevocation();
        },
        [pane = QPointer(m_pane)] {
            if (pane && pane->showsZindaRevocationConfirmation())
                pane->cancelZindaRevocation();
        });
}

// Adds the provider section once; the search for an existing one makes later calls do nothing.
void NativeSettingsView::setModelProviders(NativeModelProvidersSection *section)
{
    if (findChild<ModelProvidersSectionView *>())
        return;
    // Inserted at the front, so it stands above sections from addSection even if those were added
    // earlier.
    m_providersSlot->insertWidget(0, new ModelProvidersSectionView(section));
}

void NativeSettingsView::setNearbyLink(TarselMacCore::TarselOSLinkService *link)
{
    // A null link is ignored and leaves the slot empty, so a later call can still supply one.
    if (!link || findChild<TarselOSLinkSettingsSection *>())
        return;
    m_nearbyLinkSlot->addWidget(new TarselOSLinkSettingsSection(*link));
}

void NativeSettingsView::addSection(QWidget *section)
{
    // Appended below the providers. makePane does not clear this slot, so the section stays when
    // the pane is replaced.
    m_providersSlot->addWidget(section);
}

} // namespace TarselMac

#include "moc_NativeSettingsView.cpp"
