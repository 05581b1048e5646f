/*
 * Builds the content of one main window and carries it from first show to destruction. The
 * constructor lays a gate over the whole area and gives it factories, so the sign-in form and the
 * signed-in shell are made when the gate asks for them. The first show, and after it each real
 * change of the demo flag, starts a numbered run of startUp, a coroutine that gives up once a
 * newer number exists. Signals from the live session and the stored preferences bring later
 * account and appearance changes back in. The live session is shared, so the window takes part in
 * it under its own identifier and leaves it in the destructor.
 */
#include "TarselMac/Window/TarselWindowRoot.h"

#include "Platform/DesktopPermissionProbe.h"
#include "Platform/OpenedUrlRouter.h"
#include "Platform/Preferences.h"
#include "TarselMac/Appearance/SystemAppearance.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Drive/DriveConnectStepOverlay.h"
#include "TarselMac/Drive/MacDriveConnectStepModel.h"
#include "TarselMac/Onboarding/OnboardingHost.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMac/Shell/WorkspacePanes.h"
#include "TarselMac/SignIn/LocalServerStatusView.h"
#include "TarselMac/SignIn/SignInView.h"
#include "TarselMac/Window/AccountChangeQueue.h"
#include "TarselMac/Window/GateView.h"
#include "TarselMac/Window/LocalServerRestartButton.h"
#include "TarselMacCore/AccountSettings/AccountSettingsRules.h"
#include "TarselMacCore/Accounts/SessionKeychain.h"
#include "TarselMacCore/Computer/ComputerBridge.h"
#include "TarselMacCore/Computer/ComputerUse.h"
#include "TarselMacCore/Demo/PrototypeModel.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/LocalServices/LocalServerGate.h"
#include "TarselMacCore/LocalServices/LocalServices.h"
#include "TarselMacCore/Nearby/TarselOSLinkService.h"
#include "TarselMacCore/Onboarding/OnboardingLinks.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "TarselMacCore/SignIn/BrowserProviderSession.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "TarselMacCore/SignIn/SignInViewModel.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Async/Sleep.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace TarselMac {

using TarselMacCore::Appearance;
using TarselMacCore::ConnectionState;
using TarselMacCore::LiveSessionModel;

namespace {

// "light" and "dark" exactly; any other text, "Dark" and "" included, is the system's appearance.
using TarselMacCore::AccountSettingsRules::appearanceFromStored;

} // namespace

// `live` and `defaults` must be set: they are used here without a check, while `signIn`,
// `services` and `systemAppearance` are tested first. No start-up work begins here; that waits for
// the first showEvent.
TarselWindowRoot::TarselWindowRoot(WindowEnvironment environment, TarselMacLaunchMode mode, QWidget *parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_launchMode(mode)
    , m_demo(TarselMacCore::PrototypeModel::fixture())
    , m_demoMode(opensDemo(mode))
{
    setObjectName(QStringLiteral("tarselWindowRoot"));
    // A first estimate; showEvent measures again once the desktop's frame can be counted.
    fitMinimum();
    setAutoFillBackground(true);
    // Done before appearanceChanged is connected below, so loading the stored choice is not
    // written straight back to the preferences.
    m_demo->setAppearance(
        appearanceFromStored(m_environment.defaults->stringValue(QLatin1String(appearanceKey))
                                 .value_or(QStringLiteral("system"))));

    LiveSessionModel *live = m_environment.live;
    // The baseline for accountMayHaveChanged. An account already present now does not count as a
    // change; startUp passes it to the queue itself.
    m_account = live->account();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The gate gets a callback to the flag, not its value: the flag lives here, and setDemoMode
    // calls refresh() after changing it.
    m_gate = new GateView(
        live, m_demo.get(), [this] { return m_demoMode; }, [this](bool demo) { setDemoMode(demo); }, this);
    layout->addWidget(m_gate);
    // The view model needs the coordinator, so without one the gate is given no sign-in factory.
    if (m_environment.signIn)
        m_gate->setSignInFactory([this](QWidget *parent, std::optional<QString> initialError) {
            return makeSignInView(parent, std::move(initialError));
        });
    m_gate->setShellFactory([this](QWidget *parent) { return makeShellView(parent); });
    m_gate->setSpeaker(m_environment.speaker);
    // Looked up at each call, so a changed setting counts at once; if the appearance object is
    // gone the answer is false.
    m_gate->setReduceMotion([appearance = QPointer(m_environment.systemAppearance)] {
        return appearance && appearance->accessibility()->reduceMotion();
    });
    // The welcome and the Drive step lie over the gate; both show nothing until their features decide to.
    OnboardingHost::Options welcome;
    welcome.demoMode = [this] { return m_demoMode; };
    welcome.reduceMotion = [appearance = QPointer(m_environment.systemAppearance)] {
        return appearance && appearance->accessibility()->reduceMotion();
    };
    welcome.showSettings = m_environment.showSettings;
    // The link shows only where the desktop has a settings program to open.
    if (Platform::DesktopPermissionProbe::settingsCommand(Platform::DesktopPermissionPage::accessibility,
                                                          qEnvironmentVariable("PATH")))
        welcome.openAccessibilitySettings = [] {
            Platform::DesktopPermissionProbe::openSettings(Platform::DesktopPermissionPage::accessibility);
        };
    m_onboardingHost = new OnboardingHost(m_environment.onboarding, TarselMacCore::OnboardingLinks::of(live),
                                          std::move(welcome), this);
    // Decided once, from the mode the window was launched in; setDemoMode neither adds nor removes
    // this overlay.
    if (!m_demoMode) {
        auto *driveStep = new DriveConnectStepOverlay(makeDriveStepModel(), this);
        // Set by hand first, since the signal below reports later changes and not the account
        // already there.
        driveStep->setAccount(live->account());
        QObject::connect(live, &LiveSessionModel::changed, driveStep,
                         [driveStep, live = QPointer(live)](LiveSessionModel::Changes changes) {
                             // `changes` is a set of flags, so the bit is tested rather than
                             // compared: one signal can carry several changes.
                             if (live && (changes & LiveSessionModel::AccountChanged))
                                 driveStep->setAccount(live->account());
                         });
    }

    QObject::connect(live, &LiveSessionModel::changed, this, [this](LiveSessionModel::Changes changes) {
        if (changes & LiveSessionModel::AccountChanged)
            accountMayHaveChanged();
    });
    QObject::connect(m_demo.get(), &TarselMacCore::PrototypeModel::appearanceChanged, this, [this] {
        storeAppearance(TarselMacCore::AccountSettingsRules::storedAppearance(m_demo->appearance()));
    });
    m_environment.defaults->observe(QLatin1String(appearanceKey), this,
                                    [this] { storedAppearanceChanged(); });
    if (m_environment.systemAppearance) {
        QObject::connect(m_environment.systemAppearance, &SystemAppearance::colorSchemeChanged, this,
                         [this] { applyColorScheme(); });
    }
    // While this widget has no parent, window() is the widget itself. showEvent applies the scheme
    // again, to the top-level window it has ended up in.
    applyColorScheme();
}

// Each closure finds the session when it is called, not when the model is built, because the
// account can change while the overlay stays.
MacDriveConnectStepModel *TarselWindowRoot::makeDriveStepModel()
{
    using TarselMacCore::SessionRoot;
    using TarselMacCore::ZerezuvAccount;
    MacDriveConnectStepModel::Clients clients;
    // The live session's clients, only while it is signed in to the account asked about.
    const auto rootFor = [live = QPointer(m_environment.live)](const ZerezuvAccount &account) {
        // Asked about account A after the session has moved to B, this gives null instead of B's
        // clients.
        return live && live->account() == account ? live->sessionRoot() : nullptr;
    };
    // A missing session is passed on here as a null root, whereas `consent` below turns it into a
    // noSession error.
    clients.step = [rootFor](const ZerezuvAccount &account) {
        return SessionRoot::driveConnectStep(rootFor(account));
    };
    clients.consent = [rootFor](const ZerezuvAccount &account) {
        const std::shared_ptr<SessionRoot> root = rootFor(account);
        if (!root)
            throw TarselMacCore::TarselTransportError::noSession();
        return SessionRoot::accountSettings(root).drive;
    };
    clients.router = m_environment.router;
    if (m_environment.openBrowser)
        clients.open = m_environment.openBrowser;
    // Tried in order: the application's active window, this window if it is visible, then null.
    // The guarded pointer lets the closure outlive the window.
    clients.anchor = [self = QPointer(this)]() -> QWidget * {
        if (QWidget *active = QApplication::activeWindow())
            return active;
        return self && self->window()->isVisible() ? self->window() : nullptr;
    };
    auto skips = std::make_shared<TarselMacCore::PreferencesDriveStepSkipDefaults>(m_environment.defaults);
    return new MacDriveConnectStepModel(TarselMacCore::DriveStepSkipStore(std::move(skips)),
                                        std::move(clients));
}

// The gate's factory for the signed-in content. It copies the shared objects out of the
// environment, adds the sign-out callbacks, and ties the local server to the reconnecting banner.
// The view belongs to the parent passed in.
QWidget *TarselWindowRoot::makeShellView(QWidget *parent)
{
    LiveShellEnvironment shell;
    shell.live = m_environment.live;
    shell.defaults = m_environment.defaults;
    shell.setDemoMode = [this](bool demo) { setDemoMode(demo); };
    shell.openWindow = m_environment.openWindow;
    shell.showSettings = m_environment.showSettings;
    shell.assistantLink = m_environment.assistantLink;
    shell.keychain = m_environment.keychain;
    shell.speaker = m_environment.speaker;
    shell.windows = m_environment.windows;
    shell.archive = m_environment.archive;
    shell.commands = m_environment.commands;
    shell.webBot = m_environment.webBot;
    if (m_environment.systemAppearance)
        shell.accessibility = m_environment.systemAppearance->accessibility();
    // Runs at sign-out, long after this method has returned, hence the guarded pointer; with no
    // services left there is no pairing to cancel.
    shell.sidebar.cancelPairingForSignOut = [services = QPointer(m_environment.services)] {
        if (services)
            services->cancelPairingForSignOut();
    };
    shell.sidebar.invalidateSignIn = [signIn = QPointer(m_environment.signIn)] {
        if (signIn)
            signIn->invalidateForSignOut();
    };
    shell.sidebar.clearSavedSession = [keychain = m_environment.keychain]() -> QCoro::Task<> {
        // The captured keychain is read before the first suspension. After it the coroutine uses
        // its own local task, so it does not depend on the closure surviving the wait.
        auto clear = TarselMacCore::SessionKeychain::clear(keychain);
        co_await std::move(clear);
    };
    // A freshly signed-in window opens on "Ask Tarsel"; the workspace is one click away in the sidebar.
    auto *view = new LiveShellView(std::move(shell), /*initiallyShowsAssistant=*/true, parent);
    if (m_environment.services) {
        // The button needs a box layout to join; with any other layout the cast gives null and the
        // banner stays without it.
        if (auto *row = qobject_cast<QBoxLayout *>(view->reconnectingBanner()->layout()))
            row->addWidget(new LocalServerRestartButton(m_environment.services, m_environment.live,
                                                        view->reconnectingBanner()));
        // The local server is back (started again by itself, from the banner or from Settings): the stream
        // that waits for it reconnects now instead of waiting out its back-off.
        QObject::connect(m_environment.services, &TarselMacCore::LocalServices::serverChanged, view,
                         [services = QPointer(m_environment.services), live = QPointer(m_environment.live)] {
                             // Any other phase is ignored, so a server that is stopping or
                             // starting does not trigger a reconnect.
                             if (services && live &&
                                 services->server().is(TarselMacCore::LocalServicePhase::Kind::running))
                                 live->reconnectNow();
                         });
    }
    return view;
}

// The gate's factory for the sign-in form. The collaborators are filled in first, then two of them
// are wrapped by the local server's gate, and the model is built from the finished set.
QWidget *TarselWindowRoot::makeSignInView(QWidget *parent, std::optional<QString> initialError)
{
    using TarselMacCore::SignInViewModel;
    SignInViewModel::Collaborators collaborators;
    collaborators.loadCapabilities = [](QString origin) {
        return TarselMacCore::SignInClient::authCapabilities(origin);
    };
    collaborators.requestSignInCode = [](QString origin, QString email) {
        return TarselMacCore::SignInClient::requestSignInCode(origin, email);
    };
    collaborators.sleep = [](std::chrono::milliseconds delay,
                             ZuzodozizOrir::CancellationToken token) -> QCoro::Task<> {
        co_await ZuzodozizOrir::sleep(delay, std::move(token));
    };
    // The router is looked up when a browser session is made; if it has gone by then, null is
    // handed on.
    collaborators.makeSession =
        [router = QPointer(m_environment.router)](const TarselMacCore::NativeProviderHandoff &handoff)
        -> std::unique_ptr<Platform::BrowserSignInSession> {
        return TarselMacCore::makeBrowserProviderSession(router.data(), handoff);
    };
    // Held by shared pointer, so the two callbacks below do not depend on this window being alive.
    const std::shared_ptr<Platform::Preferences> defaults = m_environment.defaults;
    collaborators.readLastServer = [defaults] {
        return defaults->stringValue(SignInViewModel::lastServerKey).value_or(QString());
    };
    collaborators.writeLastServer = [defaults](const QString &server) {
        defaults->setString(SignInViewModel::lastServerKey, server);
    };
    // While the local server is not what answers at its address, the form hears why instead of speaking
    // to whatever does.
    const TarselMacCore::LocalServerGate gate(m_environment.services);
    // Must follow the assignments above: guard() takes each function and returns the wrapped one,
    // so wrapping earlier would wrap an empty function.
    collaborators.loadCapabilities = gate.guard(std::move(collaborators.loadCapabilities));
    collaborators.requestSignInCode = gate.guard(std::move(collaborators.requestSignInCode));
    // When the local server's first port is held (another user's Tarsel, another data folder's), the form
    // follows this application's own server to the port it runs on, with the same choices.
    collaborators.ownServerInstead = [gate](QString origin) { return gate.ownServerInstead(origin); };
    auto *model =
        new SignInViewModel(m_environment.signIn, std::move(collaborators), std::move(initialError));
    // A capability load that failed before the embedded server was up runs again once it is.
    if (m_environment.services)
        QObject::connect(m_environment.services, &TarselMacCore::LocalServices::serverChanged, model,
                         &SignInViewModel::serverGenerationChanged);
    // A plain value read once for this form, unlike the callback the gate receives.
    const bool reduceMotion =
        m_environment.systemAppearance && m_environment.systemAppearance->accessibility()->reduceMotion();
    auto *view = new SignInView(
        model, [this] { setDemoMode(true); }, reduceMotion, parent);
    // The view takes the model in its constructor, so the model has to exist first and has no
    // parent until here. From now on it is deleted with the view.
    model->setParent(view);
    if (m_environment.services)
        view->setLocalServerStatus(new LocalServerStatusView(m_environment.services));
    return view;
}

TarselWindowRoot::~TarselWindowRoot()
{
    // The window goes away: the last live window leaving ends the session. This window's own state stops
    // following the session first: the end would clear its selection, and the commands and views that
    // listen to that belong to a window already being taken apart.
    if (m_environment.live) {
        // The search goes through the whole tree below this widget, so states deep inside the
        // shell are reached. They still exist, since Qt deletes child widgets after this body has
        // run.
        for (TarselMacCore::LiveWindowState *state : findChildren<TarselMacCore::LiveWindowState *>())
            QObject::disconnect(m_environment.live, nullptr, state, nullptr);
        m_environment.live->updateWindowParticipation(m_windowID, false);
    }
}

// If the font grows the width to 900, a room of 1440 by 800 gives 900 by 640, and a room of 1024
// by 600 gives 900 by 600. A grown width of 1500 is cut to 1280 first. The room is applied last,
// so it wins over the fixed minimums. An invalid room means no screen is known, and that bound is
// skipped.
QSize TarselWindowRoot::minimumFor(const QFont &font, const QSize &room)
{
    const QSize grown(std::min(grownWithFont(minimumWidth, font), largestMinimumWidth), minimumHeight);
    return room.isValid() ? grown.boundedTo(room) : grown;
}

// With 1280 by 720 available, a menu bar 24 high and a frame adding 2 by 30, the room is 1278 by
// 666, and the usual 760 by 640 still fits.
void TarselWindowRoot::fitMinimum()
{
    // A default QSize is invalid, which minimumFor reads as no limit when there is no screen.
    QSize room;
    if (QScreen *screen = this->screen()) {
        // What the window puts around its content: the menu bar and, once shown, the desktop's frame.
        QSize around(0, 0);
        // The size hint is used because the menu bar may not have been laid out yet.
        if (auto *main = qobject_cast<QMainWindow *>(window()); main && main->menuWidget())
            around.rheight() += main->menuWidget()->sizeHint().height();
        // Before the window is shown its frame is not known and would count as nothing.
        if (window()->isVisible())
            around += window()->frameGeometry().size() - window()->size();
        room = screen->availableGeometry().size() - around;
    }
    setMinimumSize(minimumFor(font(), room));
}

void TarselWindowRoot::changeEvent(QEvent *event)
{
    // Qt has already put the new font in place when FontChange arrives, so fitMinimum measures
    // with the new one.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitMinimum();
}

// The upper part runs at every show, the part below the m_appeared check once in the window's
// life.
void TarselWindowRoot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    fitMinimum();
    // The native window exists by now. UniqueConnection keeps repeated shows from connecting
    // again, and it works with a member function but not with a lambda.
    if (QWindow *handle = window()->windowHandle())
        connect(handle, &QWindow::screenChanged, this, &TarselWindowRoot::fitMinimum, Qt::UniqueConnection);
    if (m_appeared)
        return;
    // Set before runStartUp, because the coroutine runs up to its first suspension inside that
    // call, and a setDemoMode made from there must see the window as started.
    m_appeared = true;
    applyColorScheme();
    runStartUp();
}

// Before the first show this changes the flag and the views alone; the run started by showEvent
// then picks the flag up.
void TarselWindowRoot::setDemoMode(bool demoMode)
{
    if (m_demoMode == demoMode)
        return;
    // Changed before the two calls below, since the gate and the welcome read the flag back
    // through their callbacks.
    m_demoMode = demoMode;
    m_gate->refresh();
    m_onboardingHost->demoModeChanged();
    if (m_appeared)
        runStartUp();
}

void TarselWindowRoot::runStartUp()
{
    // A newer run overtakes the one in progress: that one stops at its next step.
    auto task = startUp(++m_startUpRun);
    // Dropping a QCoro task does not cancel it: the coroutine runs on by itself, and the run
    // number is what ends it early.
    Q_UNUSED(task);
}

// The steps go in order: join or leave the live session, start the local services, start the
// bridge, restore the saved session, follow the account. Each wait can outlast this window or this
// run, so `overtaken` is asked after it and before members are used again.
QCoro::Task<> TarselWindowRoot::startUp(quint64 run)
{
    QPointer<TarselWindowRoot> self(this);
    // If run 1 is still waiting for the services when two demo changes start runs 2 and 3, it
    // wakes to find 3 instead of 1 and stops. A destroyed window counts as overtaken too, and is
    // tested first because its run number can no longer be read.
    const auto overtaken = [&] { return !self || self->m_startUpRun != run; };
    // A copy kept in the coroutine, so the objects needed after a wait are not read through a
    // window that may be gone. Its shared pointers also keep the keychain and preferences alive
    // meanwhile.
    const WindowEnvironment environment = m_environment;
    QPointer<LiveSessionModel> live = environment.live;
    QPointer<TarselMacCore::LocalServices> services = environment.services;
    QPointer<TarselMacCore::ComputerBridge> bridge = environment.bridge;

    // Happens before any wait, so the session hears of the window within the call that started the
    // run. A demo window withdraws here.
    live->updateWindowParticipation(m_windowID, !m_demoMode);
    if (m_demoMode) {
        // Members can be used directly here, as nothing has been awaited yet. Entering the demo
        // also takes down an alert left by an earlier run.
        setSessionRestoreError(std::nullopt);
        co_return;
    }
    environment.computer->initialize();
    if (services) {
        auto start = services->startAtLaunch();
        co_await std::move(start);
    }
    if (overtaken())
        co_return;
    if (bridge) {
        auto start = bridge->start();
        co_await std::move(start);
    }
    if (overtaken() || !live)
        co_return;

    // Restoring is tried from the signed-out state alone; a session that is connected or on its
    // way there is left as it is.
    if (live->state().is(ConnectionState::Kind::signedOut)) {
        std::optional<QString> failure;
        std::optional<TarselMacCore::ZerezuvAccount> saved;
        try {
            auto load = TarselMacCore::SessionKeychain::load(environment.keychain);
            saved = co_await std::move(load);
        } catch (const TarselMacCore::SessionKeychainError &error) {
            // A failed read does not end the run: the text is kept for the alert, and the account
            // is still followed below.
            failure = error.errorDescription();
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (overtaken() || !live)
            co_return;
        // A session restored meanwhile by another window is not replaced.
        if (saved && live->state().is(ConnectionState::Kind::signedOut))
            live->connect(*saved);
        // After a successful read `failure` is empty, which clears any earlier alert. Finding no
        // saved account is not an error either.
        self->setSessionRestoreError(failure);
    } else {
        setSessionRestoreError(std::nullopt);
    }

    // Covers the account that was present when the window was built, which accountMayHaveChanged
    // takes as its baseline and does not report.
    if (environment.accounts) {
        auto follow = environment.accounts->apply(live->account());
        co_await std::move(follow);
    }
    // The window may have gone during the last wait, so the counter is reached through `self`,
    // after the check.
    if (!overtaken())
        ++self->m_finishedStartUps;
}

void TarselWindowRoot::accountMayHaveChanged()
{
    // The signal can arrive with the same account as before, so the value decides.
    const auto &account = m_environment.live->account();
    if (account == m_account)
        return;
    // Stored before the queue is called, so a further signal for the same account stops at the
    // comparison above.
    m_account = account;
    if (m_environment.accounts) {
        auto task = m_environment.accounts->apply(account);
        Q_UNUSED(task);
    }
}

// One error and at most one visible alert: a value opens or rewrites it, nullopt takes it down.
// Setting the same value again does nothing.
void TarselWindowRoot::setSessionRestoreError(std::optional<QString> error)
{
    if (m_sessionRestoreError == error)
        return;
    // Updated before the alert is touched: a nested nullopt call through `finished`, while the
    // alert is being hidden, then stops at the comparison.
    m_sessionRestoreError = std::move(error);
    if (!m_sessionRestoreError) {
        if (m_restoreAlert) {
            m_restoreAlert->hide();
            // Deferred because this can run inside the alert's own `finished` signal, where
            // deleting it at once would destroy the sender.
            m_restoreAlert->deleteLater();
        }
        return;
    }
    // An alert that is still there is used again, so a different error replaces its text instead
    // of stacking a second one.
    if (!m_restoreAlert) {
        m_restoreAlert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Could not restore sign-in"),
                                         QString(), QMessageBox::NoButton, this);
        m_restoreAlert->setObjectName(QStringLiteral("restoreAlert"));
        m_restoreAlert->setTextFormat(Qt::PlainText);
        QPushButton *ok = m_restoreAlert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        ok->setObjectName(QStringLiteral("restoreAlert.ok"));
        m_restoreAlert->setWindowModality(Qt::WindowModal);
        // Closing the alert any way clears the error.
        QObject::connect(m_restoreAlert, &QMessageBox::finished, this,
                         [this] { setSessionRestoreError(std::nullopt); });
    }
    m_restoreAlert->setText(QStringLiteral("Could not restore sign-in"));
    m_restoreAlert->setInformativeText(*m_sessionRestoreError);
    // open() returns at once, unlike exec(), so the start-up run goes on to follow the account
    // while the alert is up.
    m_restoreAlert->open();
}

// Hears every write to the key, this window's own included. When the demo turns dark,
// storeAppearance writes the text, this is called back, finds the demo already dark and goes
// straight to the colour scheme; the comparison is what ends the circle.
void TarselWindowRoot::storedAppearanceChanged()
{
    const Appearance appearance = appearanceFromStored(
        m_environment.defaults->stringValue(QLatin1String(appearanceKey)).value_or(QStringLiteral("system")));
    if (m_demo->appearance() != appearance)
        m_demo->setAppearance(appearance);
    applyColorScheme();
}

// The other half of that guard: unchanged text is not written. A missing value counts as "system",
// so choosing the system's appearance with nothing stored leaves the key unset.
void TarselWindowRoot::storeAppearance(const QString &text)
{
    if (m_environment.defaults->stringValue(QLatin1String(appearanceKey))
            .value_or(QStringLiteral("system")) != text)
        m_environment.defaults->setString(QLatin1String(appearanceKey), text);
}

void TarselWindowRoot::applyColorScheme()
{
    // Taken from the preferences and not from the demo model, so the result is the same whichever
    // of the two changed first.
    const QString stored =
        m_environment.defaults->stringValue(QLatin1String(appearanceKey)).value_or(QStringLiteral("system"));
    TarselAppearance::setColorScheme(window(),
                                     SystemAppearance::chosenScheme(stored, m_environment.systemAppearance));
}

} // namespace TarselMac

#include "moc_TarselWindowRoot.cpp"
