// The Account tab in a real Settings window, over the tab's own fake of the session and a fake account
// server, used as a person would: signed out, then signed in; the sessions, devices and Zinda lists with
// their confirmations; a change arriving while the person types elsewhere; Google Drive, Telegram, the
// appearance and the workbench layout as they are stored; and deleting the account, after which the tab
// ends the session and reads as signed out. By keyboard alone: Tab reads the whole page from top to bottom,
// and creating and saving a recovery key keeps the focus and the view on the key. How a main window
// follows the appearance and the layout is MainWindowFollowsSettingsWindowTest's.
#include "../AccessibleTree.h"
#include "TarselMac/Settings/SettingsViewFakes.h"
#include "TarselMacCore/AccountSettings/FakeAccountServer.h"
#include "TarselMacCore/Assistant/RecoveryKeySectionFakes.h"
#include "support/TaskRunner.h"

#include "Platform/OpenedUrlRouter.h"
#include "Platform/Preferences.h"
#include "TarselMac/Appearance/SystemAppearance.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Assistant/NativeAssistantRecoveryKeySection.h"
#include "TarselMac/Settings/Account/NativeSettingsView.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMacCore/AccountSettings/AccountSettingsRules.h"
#include "TarselMacCore/ModelProviders/NativeModelProvidersSection.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "support/WindowStill.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace TarselMac;
using namespace TarselMacCore;
using namespace AccountSettingsTest;
using namespace std::chrono_literals;
using TestSupport::waitUntil;

namespace {

const QString origin = QStringLiteral("http://127.0.0.1:8799");
const QString installID = QStringLiteral("7c1f3d5e-0000-4000-8000-00000000aaaa");
const QString otherInstall = QStringLiteral("7c1f3d5e-0000-4000-8000-00000000bbbb");
const QString botToken = QStringLiteral("123456789:ABCdefGHIjklMNOpqrSTUvwxYZ0123456");

ZerezuvAccount account()
{
    return {origin, QStringLiteral("zuv_session"), QStringLiteral("cookie-1"), QStringLiteral("user-1")};
}

QString iso(const QDateTime &moment)
{
    return moment.toUTC().toString(Qt::ISODateWithMs);
}

AccountSession session(QString id, QString agent, bool current, qint64 minutesAgo)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return {std::move(id), iso(now.addDays(-3)), iso(now.addSecs(-60 * minutesAgo)), std::move(agent),
            current};
}

AccountDevice device(QString id, QString name, QString identity, std::optional<QString> install)
{
    return {std::move(id),           std::move(name),
            QStringLiteral("linux"), double(QDateTime::currentMSecsSinceEpoch() - 3600000),
            std::move(identity),     std::move(install)};
}

ZindaDevice zinda(QString id, QString name, double createdAt)
{
    ZindaDevice device;
    device.id = QUuid(id);
    device.name = std::move(name);
    device.hostKind = QStringLiteral("mac");
    device.createdAt = createdAt;
    device.lastSeenAt = createdAt;
    device.capabilities = {QStringLiteral("status.read")};
    return device;
}

void shoot(QWidget &window, const QString &name)
{
    static QTemporaryDir fallback;
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    QDir folder(base.isEmpty() ? fallback.path() : base);
    folder.mkpath(QStringLiteral("Account"));
    ASSERT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(folder.filePath(QStringLiteral("Account/") + name + u".png"_qs)));
}

template <typename T = QWidget> T *find(QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

// The shown text of a label, or nothing when it is absent or hidden.
QString shown(QWidget *root, const QString &name)
{
    auto *label = root->findChild<QLabel *>(name);
    return label && label->isVisible() ? label->text() : QString();
}

bool visible(QWidget *root, const QString &name)
{
    QWidget *widget = root->findChild<QWidget *>(name);
    return widget && widget->isVisible();
}

// The shown rows whose names start with `prefix` (labels and buttons left out), top to bottom.
QList<QWidget *> rows(QWidget *root, const QString &prefix)
{
    QList<QWidget *> found;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (widget->objectName().startsWith(prefix) && widget->isVisible() &&
            !qobject_cast<QAbstractButton *>(widget) && !qobject_cast<QLabel *>(widget) &&
            !widget->objectName().endsWith(u"-rows"))
            found << widget;
    }
    std::sort(found.begin(), found.end(), [root](QWidget *a, QWidget *b) {
        return a->mapTo(root, QPoint()).y() < b->mapTo(root, QPoint()).y();
    });
    return found;
}

QStringList names(const QList<QWidget *> &widgets)
{
    QStringList list;
    for (QWidget *widget : widgets)
        list << widget->objectName();
    return list;
}

// Clicks a control after scrolling it into view, as a person would.
void click(QScrollArea *scroll, QAbstractButton *button)
{
    ASSERT_TRUE(button);
    scroll->ensureWidgetVisible(button);
    ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

// The confirmation open over the Settings window.
QMessageBox *confirmation(const QString &name)
{
    QMessageBox *box = nullptr;
    waitUntil(
        [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (top->objectName() == name && top->isVisible())
                    box = qobject_cast<QMessageBox *>(top);
            }
            return box != nullptr;
        },
        5s);
    return box;
}

void answer(QMessageBox *box, const QString &which)
{
    ASSERT_TRUE(box);
    auto *button = box->findChild<QPushButton *>(box->objectName() + u'-' + which);
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->accessibleName().isEmpty());
    QTest::mouseClick(button, Qt::LeftButton);
}

// The colour at the centre of a widget as drawn on screen.
QColor centreColour(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    // A point left of the title's first letter, inside the face.
    return image.pixelColor(4, image.height() / 2);
}

// The account's model providers as the server lists them: two keys to set, no provider of its own. Only
// reading is answered.
class ListedProviders final : public ModelProvidersTransport {
public:
    QCoro::Task<NativeModelProviderKeys> modelProviderKeys() const override
    {
        co_return NativeModelProviderKeys{
            NativeModelProviderKeyScope::account,
            {{QStringLiteral("openai"), QStringLiteral("OpenAI"), QString(), false},
             {QStringLiteral("anthropic"), QStringLiteral("Anthropic"), QString(), false}}};
    }
    QCoro::Task<QList<NativeCustomModelProvider>> customModelProviders() const override { co_return {}; }
    QCoro::Task<std::optional<NativeProviderKeyCheck>>
    saveModelProviderKey(QString, QString, NativeModelProviderKeyScope) const override
    {
        return refused<std::optional<NativeProviderKeyCheck>>();
    }
    QCoro::Task<> removeModelProviderKey(QString, NativeModelProviderKeyScope) const override
    {
        return refused<>();
    }
    QCoro::Task<QString> addCustomModelProvider(QString, QString, QString, QStringList,
                                                std::optional<QString>) const override
    {
        return refused<QString>();
    }
    QCoro::Task<> removeCustomModelProvider(QString) const override { return refused<>(); }
    QCoro::Task<QStringList> fetchCustomProviderModels(QString, std::optional<QString>) const override
    {
        return refused<QStringList>();
    }
    QCoro::Task<QString> addLocalModelServer(LocalModelServer) const override { return refused<QString>(); }

private:
    template <typename T = void> static QCoro::Task<T> refused()
    {
        throw TarselTransportError::noSession();
        if constexpr (std::is_void_v<T>)
            co_return;
        else
            co_return T{};
    }
};

// The Settings window over the fake session, whose Account tab uses a fake account server, with
// in-memory preferences.
struct Harness {
    std::shared_ptr<Platform::Preferences> defaults = std::make_shared<Platform::Preferences>();
    SystemAppearance system;
    std::shared_ptr<ServerState> server = std::make_shared<ServerState>();
    std::shared_ptr<QStringList> ended = std::make_shared<QStringList>();
    std::shared_ptr<QList<QUrl>> opened = std::make_shared<QList<QUrl>>();
    Platform::OpenedUrlRouter router;
    // The recovery key section's server and keyring: the server confirms the signed-in user.
    RecoveryKeySectionFakes::IdentityMint mint;
    RecoveryKeySectionFakes::Section recovery;
    std::unique_ptr<SettingsWindow> settings;
    SettingsViewFakes::Session *session = nullptr;

    Harness()
    {
        recovery.identity->answer = mint.confirm(QStringLiteral("user-1"));
        auto links = std::make_unique<SettingsViewFakes::Session>();
        session = links.get();
        settings = std::make_unique<SettingsWindow>(nullptr, std::move(links));
        NativeSettingsView::Environment account;
        account.session = settings->session();
        account.defaults = defaults;
        account.router = &router;
        account.openBrowser = [opened = opened](const QUrl &url) {
            opened->append(url);
            return true;
        };
        account.installID = []() -> QCoro::Task<QString> { co_return installID; };
        account.clearSavedSession = [ended = ended]() -> QCoro::Task<> { return clear(ended); };
        account.clients = [server = server](const ZerezuvAccount &of) {
            return fakeClients(server, of.origin);
        };
        account.assistantRecoveryClients = recovery.environment().clients;
        account.keychain = recovery.keychain;
        settings->accountView()->setEnvironment(std::move(account));
        // The model providers follow the session's account, as the application has them.
        auto *providers = new NativeModelProvidersSection(std::nullopt, settings.get());
        settings->accountView()->setModelProviders(providers);
        QObject::connect(
            settings->session(), &SettingsSessionLinks::changed, providers, [providers, links = session] {
                if (links->account())
                    providers->setConnection(
                        ModelProvidersConnection{*links->account(), std::make_shared<ListedProviders>()});
                else
                    providers->setConnection(std::nullopt);
            });
        // The application recolours its Settings window with the stored appearance, as it does here.
        defaults->observe(QLatin1String(AccountSettingsRules::appearanceKey), settings.get(), [this] {
            TarselAppearance::setColorScheme(
                settings.get(), SystemAppearance::chosenScheme(
                                    defaults->stringValue(QLatin1String(AccountSettingsRules::appearanceKey))
                                        .value_or(QString()),
                                    &system));
        });
    }

    static QCoro::Task<> clear(std::shared_ptr<QStringList> ended)
    {
        ended->append(QStringLiteral("clear"));
        co_return;
    }

    NativeSettingsView *view() const { return settings->accountView(); }
    QScrollArea *scroll() const
    {
        return find<QScrollArea>(view(), QStringLiteral("settings.account.scroll"));
    }
};

} // namespace

TEST(AccountSettingsWindowTest, theAccountTabAsAPersonUsesIt)
{
    Harness h;
    h.server->sessions = {
        session(QStringLiteral("s-here"), QStringLiteral("tarsel-mac/1.0 (Linux)"), true, 1),
        session(QStringLiteral("s-mac"),
                QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15"), false,
                30),
        session(QStringLiteral("s-win"), QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"), false,
                5)};
    h.server->devices = {
        device(installID, QStringLiteral("This laptop"), QStringLiteral("install"), installID),
        device(otherInstall, QStringLiteral("Studio desktop"), QStringLiteral("install"), otherInstall),
        device(QStringLiteral("7c1f3d5e-0000-4000-8000-00000000cccc"), QStringLiteral("Old browser"),
               QStringLiteral("session"), std::nullopt)};
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    h.server->zinda = {zinda(QStringLiteral("0b7c3f5e-1111-4000-8000-000000000001"),
                             QStringLiteral("Desk Zinda"), now - 7200000),
                       zinda(QStringLiteral("0b7c3f5e-1111-4000-8000-000000000002"),
                             QStringLiteral("Kitchen Zinda"), now - 3600000)};

    h.settings->resize(SettingsWindow::minimumWidth + 60, 760);
    h.settings->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.settings.get()));
    NativeSettingsView *view = h.view();
    QScrollArea *scroll = h.scroll();
    ASSERT_TRUE(scroll);
    EXPECT_EQ(h.settings->tabs()->currentWidget(), view);

    // Signed out: each section says so, once it has drawn its state.
    ASSERT_TRUE(waitUntil([&] { return visible(view, QStringLiteral("native-sessions-signed-out")); }));
    EXPECT_EQ(shown(view, QStringLiteral("native-sessions-signed-out")),
              QStringLiteral("Sign in to view sessions on this account."));
    EXPECT_EQ(shown(view, QStringLiteral("native-status")), QStringLiteral("Not connected"));
    EXPECT_EQ(shown(view, QStringLiteral("native-server")), QStringLiteral("Not connected"));
    EXPECT_EQ(shown(view, QStringLiteral("native-zinda-devices-signed-out")),
              QStringLiteral("Sign in to view Zinda devices enrolled to this account."));
    EXPECT_EQ(shown(view, QStringLiteral("native-recovery-signed-out")),
              QStringLiteral("Sign in to view Google Drive and recovery status."));
    EXPECT_FALSE(find(view, QStringLiteral("native-account-devices"))) << "no account model while signed out";
    EXPECT_TRUE(h.server->calls.isEmpty());
    // Titles with "&" read as written, on screen and to assistive tools.
    for (const auto &[name, title] :
         {std::pair{QStringLiteral("native-account"), QStringLiteral("Account & session")},
          std::pair{QStringLiteral("native-recovery-status"), QStringLiteral("Data & recovery")}}) {
        auto *group = find<QGroupBox>(view, name);
        ASSERT_TRUE(group);
        EXPECT_EQ(group->accessibleName(), title);
        EXPECT_EQ(group->title(), QString(title).replace(u'&', QStringLiteral("&&")))
            << "a single \"&\" is drawn as an underline under the next letter";
    }
    EXPECT_EQ(AccessibleTree::problems(h.settings.get()), QStringList());
    shoot(*h.settings, QStringLiteral("1-signed-out"));

    // Signing in fills every section.
    h.session->signIn(account());
    ASSERT_TRUE(waitUntil([&] { return shown(view, QStringLiteral("native-status")) == u"Connected"; }));
    EXPECT_EQ(shown(view, QStringLiteral("native-server")), origin);
    ASSERT_TRUE(waitUntil([&] { return rows(view, QStringLiteral("native-session-")).size() == 3; }));
    // This computer's session first, then the most recently active.
    EXPECT_EQ(
        names(rows(view, QStringLiteral("native-session-"))),
        (QStringList{u"native-session-s-here"_qs, u"native-session-s-win"_qs, u"native-session-s-mac"_qs}));
    EXPECT_TRUE(visible(view, QStringLiteral("native-session-current")));
    // A badge beside the name, not a title: sentence case.
    EXPECT_EQ(shown(view, QStringLiteral("native-session-current")), QStringLiteral("This computer"));
    EXPECT_FALSE(visible(view, QStringLiteral("native-session-sign-out-s-here")));
    EXPECT_EQ(shown(view, QStringLiteral("native-session-name-s-mac")), QStringLiteral("Mac browser or app"));
    EXPECT_EQ(find<QPushButton>(view, QStringLiteral("native-session-sign-out-s-mac"))->accessibleName(),
              QStringLiteral("Sign out Mac browser or app"));
    ASSERT_TRUE(waitUntil([&] { return rows(view, QStringLiteral("native-account-device-")).size() == 3; }));
    EXPECT_FALSE(visible(view, QStringLiteral("native-account-device-remove-") + installID))
        << "this computer's own install is not removed from here";
    EXPECT_TRUE(visible(view, QStringLiteral("native-account-device-remove-") + otherInstall));
    ASSERT_TRUE(waitUntil([&] { return rows(view, QStringLiteral("native-zinda-device-")).size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return visible(view, QStringLiteral("native-recovery-row-0")); }));
    ASSERT_TRUE(waitUntil([&] { return visible(view, QStringLiteral("native-telegram-token")); }));
    EXPECT_EQ(AccessibleTree::problems(h.settings.get()), QStringList());
    shoot(*h.settings, QStringLiteral("2-signed-in"));

    // A change arrives while the person types in the Telegram field further down: the lists change row by
    // row, so the field keeps the focus and the text, the view does not move, and the kept rows are the
    // same rows.
    auto *token = find<QLineEdit>(view, QStringLiteral("native-telegram-token"));
    scroll->ensureWidgetVisible(token);
    h.settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.settings.get()));
    QTest::mouseClick(token, Qt::LeftButton);
    ASSERT_TRUE(token->hasFocus());
    QTest::keyClicks(token, QStringLiteral("12345"));
    const int scrolled = scroll->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    const QPointer<QWidget> here = find(view, QStringLiteral("native-session-s-here"));
    const QPointer<QWidget> mac = find(view, QStringLiteral("native-session-s-mac"));
    QPointer<QWidget> win = find(view, QStringLiteral("native-session-s-win"));
    const QPointer<QWidget> desk =
        find(view, QStringLiteral("native-zinda-device-0b7c3f5e-1111-4000-8000-000000000001"));
    const QPointer<QWidget> recoveryRow = find(view, QStringLiteral("native-recovery-row-0"));
    h.server->sessions.removeAt(2); // the Windows session ended elsewhere
    h.server->zinda[1].name = QStringLiteral("Pantry Zinda");
    const qsizetype before = h.server->calls.size();
    auto *pane = view->pane();
    pane->refreshSessions();
    pane->refreshZindaDevices();
    pane->refreshRecoveryStatus();
    ASSERT_TRUE(waitUntil([&] {
        return h.server->calls.size() >= before + 4 &&
               shown(view, QStringLiteral("native-zinda-device-name-0b7c3f5e-1111-4000-8000-000000000002")) ==
                   u"Pantry Zinda" &&
               rows(view, QStringLiteral("native-session-")).size() == 2 &&
               pane->recoveryStatus().kind == RecoveryStatusState::Kind::ready;
    }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(token->hasFocus());
    EXPECT_EQ(token->text(), QStringLiteral("12345"));
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(names(rows(view, QStringLiteral("native-session-"))),
              (QStringList{u"native-session-s-here"_qs, u"native-session-s-mac"_qs}));
    EXPECT_TRUE(here && mac && desk && recoveryRow) << "kept rows are rewritten in place, not made again";
    EXPECT_EQ(find(view, QStringLiteral("native-session-s-here")), here.data());
    EXPECT_EQ(find(view, QStringLiteral("native-session-s-mac")), mac.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(win) << "the ended session's row is gone";
    token->clear();

    // "Sign out" on a row locks every button of the section until the list is read again.
    h.server->delay(QStringLiteral("revoke-session"), 300ms);
    click(scroll, find<QPushButton>(view, QStringLiteral("native-session-sign-out-s-mac")));
    ASSERT_TRUE(waitUntil([&] {
        return find<QPushButton>(view, QStringLiteral("native-session-sign-out-s-mac"))->text() ==
               u"Signing out…";
    }));
    EXPECT_FALSE(find<QPushButton>(view, QStringLiteral("native-session-sign-out-s-mac"))->isEnabled());
    EXPECT_FALSE(find<QPushButton>(view, QStringLiteral("native-sessions-sign-out-others"))->isEnabled());
    EXPECT_FALSE(find<QPushButton>(view, QStringLiteral("native-sessions-refresh"))->isEnabled());
    h.server->sessions.removeAt(1);
    ASSERT_TRUE(waitUntil([&] { return rows(view, QStringLiteral("native-session-")).size() == 1; }));
    EXPECT_EQ(h.server->arguments[QStringLiteral("revoke-session")], QStringList{u"s-mac"_qs});
    EXPECT_TRUE(find<QPushButton>(view, QStringLiteral("native-sessions-refresh"))->isEnabled());
    EXPECT_FALSE(visible(view, QStringLiteral("native-sessions-sign-out-others")))
        << "no other session left to sign out";

    // Revoking a Zinda: cancelling the confirmation sends nothing; confirming revokes it.
    const QString deskID = QStringLiteral("0b7c3f5e-1111-4000-8000-000000000001");
    click(scroll, find<QPushButton>(view, QStringLiteral("native-zinda-revoke-") + deskID));
    answer(confirmation(QStringLiteral("native-zinda-revoke-confirm")), QStringLiteral("cancel"));
    // Asserts that a cancel sends nothing: a bounded wait gives a revoke sent by mistake time to arrive.
    QTest::qWait(50);
    EXPECT_EQ(h.server->count(QStringLiteral("revoke-zinda@") + origin), 0);
    click(scroll, find<QPushButton>(view, QStringLiteral("native-zinda-revoke-") + deskID));
    QMessageBox *revoke = confirmation(QStringLiteral("native-zinda-revoke-confirm"));
    ASSERT_TRUE(revoke);
    EXPECT_TRUE(revoke->informativeText().startsWith(QStringLiteral("Desk Zinda will lose access")));
    shoot(*revoke, QStringLiteral("3-revoke-zinda"));
    h.server->zinda[0].revokedAt = now;
    answer(revoke, QStringLiteral("confirm"));
    ASSERT_TRUE(waitUntil([&] {
        return shown(view, QStringLiteral("native-zinda-devices-message")) == u"Zinda access was revoked.";
    }));
    EXPECT_EQ(shown(view, QStringLiteral("native-zinda-device-status-") + deskID), QStringLiteral("Revoked"));
    EXPECT_FALSE(visible(view, QStringLiteral("native-zinda-revoke-") + deskID));
    EXPECT_EQ(h.server->arguments[QStringLiteral("revoke-zinda")], QStringList{deskID});

    // Removing another install, after its confirmation.
    click(scroll, find<QPushButton>(view, QStringLiteral("native-account-device-remove-") + otherInstall));
    h.server->devices.removeAt(1);
    answer(confirmation(QStringLiteral("native-account-device-confirm")), QStringLiteral("confirm"));
    ASSERT_TRUE(waitUntil([&] { return rows(view, QStringLiteral("native-account-device-")).size() == 2; }));
    EXPECT_EQ(h.server->arguments[QStringLiteral("remove-device")], QStringList{otherInstall});
    EXPECT_TRUE(h.ended->isEmpty()) << "removing another device keeps this computer signed in";

    // Google Drive: "Connect" opens Google's page in the browser; "Cancel" ends the wait.
    ASSERT_TRUE(waitUntil([&] { return visible(view, QStringLiteral("native-drive-connect")); }));
    click(scroll, find<QPushButton>(view, QStringLiteral("native-drive-connect")));
    ASSERT_TRUE(waitUntil(
        [&] { return h.opened->size() == 1 && visible(view, QStringLiteral("native-drive-cancel")); }));
    EXPECT_EQ(h.opened->front().host(), QStringLiteral("accounts.google.com"));
    click(scroll, find<QPushButton>(view, QStringLiteral("native-drive-cancel")));
    ASSERT_TRUE(waitUntil([&] { return !visible(view, QStringLiteral("native-drive-cancel")); }));
    // Connected: "Disconnect Google Drive" asks first.
    h.server->drive.connected = true;
    click(scroll, find<QPushButton>(view, QStringLiteral("native-drive-refresh")));
    ASSERT_TRUE(waitUntil([&] { return visible(view, QStringLiteral("native-drive-disconnect")); }));
    click(scroll, find<QPushButton>(view, QStringLiteral("native-drive-disconnect")));
    answer(confirmation(QStringLiteral("native-drive-disconnect-confirm")), QStringLiteral("confirm"));
    ASSERT_TRUE(
        waitUntil([&] { return h.server->count(QStringLiteral("drive-disconnect@") + origin) == 1; }));
    ASSERT_TRUE(waitUntil([&] {
        return shown(view, QStringLiteral("native-drive-status-message")) ==
               AccountSettingsPane::driveDisconnected;
    }));

    // A server that keeps the encrypted history itself: the assistant's row names it, not Drive.
    const auto assistantDetail = [&] {
        auto *label = view->findChild<QLabel *>(QStringLiteral("native-assistant-detail"));
        return label ? label->text() : QString();
    };
    EXPECT_TRUE(assistantDetail().contains(u"Drive receives encrypted events"_qs))
        << assistantDetail().toStdString();
    h.server->drive = NativeVisibleDriveStatus{false, true, QStringLiteral("local")}; // kept by the server
    click(scroll, find<QPushButton>(view, QStringLiteral("native-drive-refresh")));
    ASSERT_TRUE(waitUntil([&] {
        return assistantDetail().contains(
            u"This computer\u2019s Tarsel server keeps the encrypted events"_qs);
    })) << assistantDetail().toStdString();
    EXPECT_FALSE(assistantDetail().contains(u"Drive"_qs));

    // Telegram: a token connects and the field is emptied; the link code is copied as the command to send.
    token = find<QLineEdit>(view, QStringLiteral("native-telegram-token"));
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
    scroll->ensureWidgetVisible(token);
    QTest::mouseClick(token, Qt::LeftButton);
    QTest::keyClicks(token, botToken);
    h.server->telegram = {true, QStringLiteral("tarsel_test_bot"), false, std::nullopt};
    click(scroll, find<QPushButton>(view, QStringLiteral("native-telegram-connect")));
    ASSERT_TRUE(waitUntil([&] { return visible(view, QStringLiteral("native-telegram-link-code")); }));
    EXPECT_EQ(h.server->arguments[QStringLiteral("telegram-connect")], QStringList{botToken});
    EXPECT_TRUE(token->text().isEmpty());
    h.server->telegram.linkCode = QStringLiteral("ABCD1234");
    click(scroll, find<QPushButton>(view, QStringLiteral("native-telegram-link-code")));
    ASSERT_TRUE(waitUntil([&] { return visible(view, QStringLiteral("native-telegram-copy")); }));
    click(scroll, find<QPushButton>(view, QStringLiteral("native-telegram-copy")));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("/start ABCD1234"));
    EXPECT_EQ(AccessibleTree::problems(h.settings.get()), QStringList());

    // Appearance: "Dark" is stored and recolours this window; the chosen segment stands out from the others
    // in both appearances.
    auto *light = find<QAbstractButton>(view, QStringLiteral("native-appearance-light"));
    auto *dark = find<QAbstractButton>(view, QStringLiteral("native-appearance-dark"));
    auto *system = find<QAbstractButton>(view, QStringLiteral("native-appearance-system"));
    click(scroll, light);
    EXPECT_EQ(h.defaults->stringValue(QLatin1String(AccountSettingsRules::appearanceKey)),
              QStringLiteral("light"));
    ASSERT_TRUE(TestSupport::waitUntilStill()); // the segments drawn for the new choice
    const auto contrast = [&](QAbstractButton *chosen, QAbstractButton *other) {
        return std::abs(centreColour(chosen).lightness() - centreColour(other).lightness()) +
               std::abs(centreColour(chosen).hue() - centreColour(other).hue()) / 4;
    };
    EXPECT_GE(contrast(light, system), 40) << "light: the chosen segment looks chosen";
    shoot(*h.settings, QStringLiteral("4-appearance-light"));
    click(scroll, dark);
    EXPECT_EQ(h.defaults->stringValue(QLatin1String(AccountSettingsRules::appearanceKey)),
              QStringLiteral("dark"));
    // A screen reader's toggle on a segment chooses it as a click does, and choosing what is stored
    // stores nothing new.
    ASSERT_TRUE(AccessibleTree::toggle(light));
    EXPECT_EQ(h.defaults->stringValue(QLatin1String(AccountSettingsRules::appearanceKey)),
              QStringLiteral("light"));
    click(scroll, dark);
    EXPECT_EQ(h.defaults->stringValue(QLatin1String(AccountSettingsRules::appearanceKey)),
              QStringLiteral("dark"));
    EXPECT_EQ(TarselAppearance::colorScheme(h.settings.get()), ColorScheme::dark);
    ASSERT_TRUE(TestSupport::waitUntilStill()); // the window drawn again in the dark
    EXPECT_TRUE(dark->isChecked());
    EXPECT_GE(contrast(dark, system), 40) << "dark: the chosen segment looks chosen";
    shoot(*h.settings, QStringLiteral("5-appearance-dark"));
    click(scroll, system);
    EXPECT_EQ(h.defaults->stringValue(QLatin1String(AccountSettingsRules::appearanceKey)),
              QStringLiteral("system"));

    // The workbench switch: a click on it, as a person makes it, stores the choice; a second click changes
    // it back.
    auto *workbench = find<QCheckBox>(view, QStringLiteral("native-workbench-layout-toggle"));
    EXPECT_FALSE(workbench->isChecked());
    click(scroll, workbench);
    EXPECT_EQ(h.defaults->boolValue(QLatin1String(AccountSettingsRules::workbenchLayoutKey)), true);
    EXPECT_TRUE(workbench->isChecked());
    click(scroll, workbench);
    EXPECT_EQ(h.defaults->boolValue(QLatin1String(AccountSettingsRules::workbenchLayoutKey)), false);

    // Deleting the account: the typed address, the confirmation, then the saved session goes and the tab
    // ends the session once; it reads as signed out once it has drawn that.
    auto *email = find<QLineEdit>(view, QStringLiteral("native-delete-account-email"));
    auto *remove = find<QPushButton>(view, QStringLiteral("native-delete-account-button"));
    // It says what goes, true of an account on this computer's server as of a hosted one.
    QStringList deletionNotes;
    for (QLabel *label :
         find<QWidget>(view, QStringLiteral("native-delete-account"))->findChildren<QLabel *>())
        deletionNotes << label->text();
    EXPECT_TRUE(deletionNotes.contains(QStringLiteral(
        "Deletes your Tarsel account and, on the server, its teammates, rooms, keys and Telegram "
        "link. This can\u2019t be undone.")))
        << deletionNotes.join(u'\n').toStdString();
    scroll->ensureWidgetVisible(email);
    QTest::mouseClick(email, Qt::LeftButton);
    EXPECT_FALSE(remove->isEnabled());
    QTest::keyClicks(email, QStringLiteral("owner@example.test"));
    click(scroll, remove);
    answer(confirmation(QStringLiteral("native-delete-account-confirm")), QStringLiteral("confirm"));
    ASSERT_TRUE(waitUntil([&] { return h.session->ended == 1; }));
    EXPECT_EQ(h.server->arguments[QStringLiteral("delete-account")], QStringList{u"owner@example.test"_qs});
    EXPECT_EQ(*h.ended, QStringList{u"clear"_qs});
    ASSERT_TRUE(waitUntil([&] { return visible(view, QStringLiteral("native-sessions-signed-out")); }));
    EXPECT_EQ(shown(view, QStringLiteral("native-status")), QStringLiteral("Not connected"));
    EXPECT_FALSE(find(view, QStringLiteral("native-telegram")));
    EXPECT_TRUE(rows(view, QStringLiteral("native-session-")).isEmpty());
    shoot(*h.settings, QStringLiteral("6-deleted"));
    EXPECT_EQ(h.session->ended, 1);
}

namespace {

// Where a control sits on the page, in the page's own coordinates.
QRect onPage(QWidget *page, QWidget *control)
{
    return QRect(control->mapTo(page, QPoint()), control->size());
}

// Whether `next` reads after `previous`: below it, or on its line and to its right.
bool readsAfter(const QRect &previous, const QRect &next)
{
    const bool sameLine = next.top() < previous.bottom() && previous.top() < next.bottom();
    return sameLine ? next.left() >= previous.right() : next.top() >= previous.bottom();
}

QString describe(QWidget *page, QWidget *control)
{
    if (!control)
        return QStringLiteral("nothing");
    const QRect at = onPage(page, control);
    return control->objectName() + u" \"" + control->accessibleName() + u"\" at " + QString::number(at.x()) +
           u',' + QString::number(at.y());
}

// Whether the scrolled page shows the control in its viewport.
bool inView(QScrollArea *scroll, QWidget *control)
{
    const QRect at(control->mapTo(scroll->viewport(), QPoint()), control->size());
    return scroll->viewport()->rect().contains(at.center());
}

} // namespace

TEST(AccountSettingsWindowTest, tabReadsThePageTopToBottomAndTheRecoveryCodeKeepsTheFocus)
{
    Harness h;
    h.server->sessions = {
        session(QStringLiteral("s-here"), QStringLiteral("tarsel-mac/1.0 (Linux)"), true, 1),
        session(QStringLiteral("s-mac"),
                QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15"), false,
                30)};
    h.server->devices = {
        device(installID, QStringLiteral("This laptop"), QStringLiteral("install"), installID),
        device(otherInstall, QStringLiteral("Studio desktop"), QStringLiteral("install"), otherInstall)};
    h.server->zinda = {zinda(QStringLiteral("0b7c3f5e-1111-4000-8000-000000000001"),
                             QStringLiteral("Desk Zinda"), double(QDateTime::currentMSecsSinceEpoch()))};
    h.settings->resize(SettingsWindow::minimumWidth + 60, 760);
    h.settings->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.settings.get()));
    h.settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.settings.get()));
    NativeSettingsView *view = h.view();
    QScrollArea *scroll = h.scroll();
    QWidget *page = scroll->widget();

    // Signed in, every section drawn: sections that came later (the lists, the models' sections, the
    // recovery key) sit where the page places them, and Tab reads them there.
    h.session->signIn(account());
    ASSERT_TRUE(waitUntil([&] {
        return rows(view, QStringLiteral("native-zinda-device-")).size() == 1 &&
               rows(view, QStringLiteral("native-account-device-")).size() == 2 &&
               visible(view, QStringLiteral("native-telegram-token")) &&
               visible(view, QStringLiteral("native-provider-key-openai")) &&
               visible(view, QStringLiteral("assistant-recovery-create"));
    }));
    shoot(*h.settings, QStringLiteral("7-keyboard"));
    QTabBar *strip = h.settings->tabs()->tabBar();
    strip->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return strip->hasFocus(); }));

    // By keyboard only, from the tab strip through the whole page and back to the strip.
    QList<QWidget *> stops;
    QStringList read;
    for (int i = 0; i < 300; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        if (!now || !page->isAncestorOf(now))
            break;
        stops << now;
        read << describe(page, now);
        EXPECT_TRUE(inView(scroll, now))
            << "Tab reached a control out of view: " << read.last().toStdString();
    }
    ASSERT_FALSE(stops.isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), strip)
        << "after the page Tab went to " << describe(page, QApplication::focusWidget()).toStdString();
    for (qsizetype i = 1; i < stops.size(); ++i)
        EXPECT_TRUE(readsAfter(onPage(page, stops[i - 1]), onPage(page, stops[i])))
            << read[i].toStdString() << " comes after " << read[i - 1].toStdString() << "\n"
            << read.join(u'\n').toStdString();
    // Every control of the page is on the way, each once.
    for (const QString &name :
         {QStringLiteral("native-sessions-refresh"), QStringLiteral("native-provider-key-openai"),
          QStringLiteral("assistant-recovery-create"), QStringLiteral("assistant-recovery-restore-code"),
          QStringLiteral("native-telegram-token"), QStringLiteral("native-delete-account-email"),
          QStringLiteral("native-workbench-layout-toggle")})
        EXPECT_EQ(std::count(stops.begin(), stops.end(), find(view, name)), 1) << name.toStdString();

    // "Create a recovery key", reached by Tab and pressed with Space: the focus goes to the code it shows,
    // in view, not up the page.
    QWidget *section = view->recoveryKeySection();
    const auto tabTo = [&](const QString &name) {
        QWidget *target = find(view, name);
        for (int i = 0; i < 300 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    };
    ASSERT_TRUE(tabTo(QStringLiteral("assistant-recovery-create")));
    const int scrolledToCreate = scroll->verticalScrollBar()->value();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    auto *code = find<QLabel>(view, QStringLiteral("assistant-recovery-code"));
    ASSERT_TRUE(waitUntil([&] { return code->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), code) << describe(page, QApplication::focusWidget()).toStdString();
    EXPECT_TRUE(inView(scroll, code));
    EXPECT_GE(scroll->verticalScrollBar()->value(), scrolledToCreate) << "the view moved up the page";
    shoot(*h.settings, QStringLiteral("8-keyboard-code"));

    // The code typed again, then "Confirm and save" pressed with Space: while it saves (the button
    // unusable) and once it has saved, the focus stays in the section, on what the saved key shows, in
    // view.
    ASSERT_TRUE(tabTo(QStringLiteral("assistant-recovery-confirmation")));
    QTest::keyClicks(QApplication::focusWidget(), code->text());
    ASSERT_TRUE(tabTo(QStringLiteral("assistant-recovery-save")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return visible(view, QStringLiteral("assistant-recovery-stored")); }));
    QCoreApplication::processEvents();
    QWidget *focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_TRUE(section->isAncestorOf(focused)) << describe(page, focused).toStdString();
    EXPECT_TRUE(inView(scroll, focused)) << describe(page, focused).toStdString();
    EXPECT_TRUE(inView(scroll, find(view, QStringLiteral("assistant-recovery-stored"))));
    shoot(*h.settings, QStringLiteral("9-keyboard-saved"));
}
