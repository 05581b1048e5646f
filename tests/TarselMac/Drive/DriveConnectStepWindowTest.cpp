// The "Connect Google Drive" card over a real main window, used as a person would: the card over an account
// whose Drive can be connected and is not, "Not now" remembered across a restart, an Apple account that
// cannot put it off on a darker backdrop, Connect sending the browser to Google and the browser's return
// finishing the consent, "Cancel" ending a waiting consent at the server, and no card for a server whose
// Drive is already there. The server is a stand-in that answers as the account's server does.
#include "../AccessibleTree.h"
#include "support/TaskRunner.h"

#include "Platform/OpenedUrlRouter.h"
#include "Platform/Preferences.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Drive/DriveConnectStepOverlay.h"
#include "TarselMac/Drive/MacDriveConnectStepModel.h"
#include "TarselMacCore/Drive/DriveConnectStepTransport.h"
#include "TarselMacCore/Drive/NativeVisibleDriveTransport.h"
#include "support/WindowStill.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using TestSupport::waitUntil;

namespace {

const ZerezuvAccount person{QStringLiteral("http://127.0.0.1:8799"), QStringLiteral("zuv_session"),
                            QStringLiteral("cookie-1"), QStringLiteral("user-1")};

// The account's server: how the person signed in, whether the Drive is connected, and Google's consent.
class DriveServer final : public DriveConnectStepTransport, public NativeVisibleDriveTransport {
public:
    DriveSignInMethod method = DriveSignInMethod::email;
    NativeVisibleDriveStatus status{true, false, QString()};
    mutable QStringList calls;

    QCoro::Task<DriveSignInMethod> linkedSignInMethod() const override { co_return method; }
    QCoro::Task<NativeVisibleDriveStatus> nativeVisibleDriveStatus() const override
    {
        calls << "status";
        co_return status;
    }
    QCoro::Task<std::optional<StorageGate>> storageGate() const override { co_return std::nullopt; }
    QCoro::Task<NativeVisibleDriveConsent> beginNativeVisibleDriveConsent() const override
    {
        calls << "begin";
        co_return NativeVisibleDriveConsent{
            QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth?state=consent-1"),
            QStringLiteral("consent-1")};
    }
    QCoro::Task<NativeVisibleDriveHandoff>
    completeNativeVisibleDriveConsentFromCallback(QString callback) const override
    {
        calls << "complete " + callback;
        const_cast<DriveServer *>(this)->status.connected = true;
        co_return NativeVisibleDriveHandoff{true, true, QStringLiteral("connected")};
    }
    QCoro::Task<> cancelNativeVisibleDriveConsent(QString state) const override
    {
        calls << "cancel " + state;
        co_return;
    }
    QCoro::Task<> disconnectNativeVisibleDrive() const override { co_return; }
};

// One launch of the window: its own preferences object over the shared file, as after a restart.
struct Launch {
    Launch(std::shared_ptr<DriveServer> server, const QString &preferencesFile,
           Platform::OpenedUrlRouter *router, QList<QUrl> *opened)
    {
        window.setObjectName(QStringLiteral("mainWindow"));
        window.resize(760, 560);
        auto *column = new QVBoxLayout(&window);
        below = new QPushButton(QStringLiteral("Workspace"), &window);
        below->setObjectName(QStringLiteral("below"));
        column->addWidget(below);
        column->addWidget(
            new QLabel(QStringLiteral("The signed-in workspace lies under the card."), &window));
        QObject::connect(below, &QPushButton::clicked, [this] { ++belowClicks; });

        MacDriveConnectStepModel::Clients clients;
        clients.step = [server](const ZerezuvAccount &) { return server; };
        clients.consent = [server](const ZerezuvAccount &) { return server; };
        clients.router = router;
        clients.open = [opened](const QUrl &url) {
            opened->append(url);
            return true;
        };
        clients.anchor = [this]() -> QWidget * { return window.isVisible() ? &window : nullptr; };
        auto preferences = std::make_shared<Platform::Preferences>(preferencesFile);
        model = new MacDriveConnectStepModel(
            DriveStepSkipStore(std::make_shared<PreferencesDriveStepSkipDefaults>(preferences)),
            std::move(clients));
        overlay = new DriveConnectStepOverlay(model, &window);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        overlay->setAccount(person);
    }

    QPushButton *button(const char *name) const { return overlay->findChild<QPushButton *>(name); }
    QString message() const
    {
        auto *label = overlay->findChild<QLabel *>("driveStep.message");
        return label->isVisible() ? label->text() : QString();
    }
    bool cardShown() const { return overlay->isVisible(); }

    QWidget window;
    QPushButton *below = nullptr;
    int belowClicks = 0;
    MacDriveConnectStepModel *model = nullptr;
    DriveConnectStepOverlay *overlay = nullptr;
};

void shoot(QWidget &window, const QString &name)
{
    static QTemporaryDir fallback;
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    QDir folder(base.isEmpty() ? fallback.path() : base);
    folder.mkpath(QStringLiteral("."));
    // A change of scheme repaints later, through the event queue: the grab waits for that repaint.
    ASSERT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(folder.filePath(name + QStringLiteral(".png"))));
}

} // namespace

class DriveConnectStepWindowTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString preferencesFile = folder.filePath("preferences.json");
    Platform::OpenedUrlRouter router;
    QList<QUrl> opened;
    std::shared_ptr<DriveServer> server = std::make_shared<DriveServer>();
};

TEST_F(DriveConnectStepWindowTest, NotNowIsRememberedAcrossARestartAndTheBackdropTakesClicks)
{
    {
        Launch launch(server, preferencesFile, &router, &opened);
        ASSERT_TRUE(waitUntil([&] { return launch.cardShown(); }));
        EXPECT_TRUE(launch.button("driveStep.skip")->isVisible());
        EXPECT_EQ(launch.button("driveStep.connect")->text(), "Connect Google Drive");
        EXPECT_TRUE(AccessibleTree::problems(&launch.window).isEmpty())
            << AccessibleTree::problems(&launch.window).join('\n').toStdString();
        // A click on the dimmed window lands on the backdrop, not on what lies under it.
        const QPoint onButton = launch.below->mapTo(&launch.window, QPoint(5, 5));
        ASSERT_EQ(launch.window.childAt(onButton), launch.overlay);
        QTest::mouseClick(launch.overlay, Qt::LeftButton, {},
                          launch.overlay->mapFrom(&launch.window, onButton));
        EXPECT_EQ(launch.belowClicks, 0);
        shoot(launch.window, "card-light");
        TarselAppearance::setColorScheme(&launch.window, ColorScheme::dark);
        shoot(launch.window, "card-dark");

        QTest::mouseClick(launch.button("driveStep.skip"), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !launch.cardShown(); }));
    }
    Launch again(server, preferencesFile, &router, &opened);
    // Asserts that the card does not come back: a bounded wait gives it time to appear if it would.
    QTest::qWait(200);
    EXPECT_FALSE(again.cardShown());
}

TEST_F(DriveConnectStepWindowTest, AnAppleAccountCannotPutItOffAndEscapeDoesNothing)
{
    server->method = DriveSignInMethod::apple;
    Launch launch(server, preferencesFile, &router, &opened);
    ASSERT_TRUE(waitUntil([&] { return launch.cardShown(); }));
    EXPECT_FALSE(launch.button("driveStep.skip")->isVisible());
    launch.overlay->setFocus();
    QTest::keyClick(launch.overlay, Qt::Key_Escape);
    // Asserts that Escape closes nothing: a bounded wait gives a close time to happen if it would.
    QTest::qWait(50);
    EXPECT_TRUE(launch.cardShown());
    shoot(launch.window, "card-apple-light");
    TarselAppearance::setColorScheme(&launch.window, ColorScheme::dark);
    shoot(launch.window, "card-apple-dark");
}

TEST_F(DriveConnectStepWindowTest, ConnectOpensGoogleAndTheBrowsersReturnConnects)
{
    Launch launch(server, preferencesFile, &router, &opened);
    ASSERT_TRUE(waitUntil([&] { return launch.cardShown(); }));
    QTest::mouseClick(launch.button("driveStep.connect"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.first().host(), "accounts.google.com");
    EXPECT_EQ(launch.button("driveStep.connect")->text(), u"Opening Google\u2026"_qs);
    EXPECT_FALSE(launch.button("driveStep.connect")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return launch.button("driveStep.cancel")->isVisible(); }));
    shoot(launch.window, "card-opening");

    // The browser comes back to the application, as a second launch with the address hands it over.
    ASSERT_TRUE(router.route(QStringLiteral("tarsel-native://drive/finish?ticket=ticket-1")));
    // The closing refresh finds the Drive connected: the card goes, its sentence said.
    EXPECT_TRUE(waitUntil([&] { return !launch.cardShown(); }));
    EXPECT_TRUE(server->calls.contains("complete tarsel-native://drive/finish?ticket=ticket-1"));
    EXPECT_EQ(launch.model->step()->message(), "Google Drive connected.");
}

TEST_F(DriveConnectStepWindowTest, CancelEndsTheWaitingConsentAtTheServer)
{
    Launch launch(server, preferencesFile, &router, &opened);
    ASSERT_TRUE(waitUntil([&] { return launch.cardShown(); }));
    QTest::keyClick(launch.overlay, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return launch.button("driveStep.cancel")->isVisible(); }));
    QTest::mouseClick(launch.button("driveStep.cancel"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return launch.message() == "Google Drive connection was canceled."; }));
    EXPECT_TRUE(server->calls.contains("cancel consent-1"));
    EXPECT_FALSE(launch.button("driveStep.cancel")->isVisible());
    EXPECT_TRUE(launch.button("driveStep.connect")->isEnabled());
    EXPECT_TRUE(launch.cardShown());
    // A late return of the ended consent is no one's.
    EXPECT_FALSE(router.route(QStringLiteral("tarsel-native://drive/finish?ticket=late")));
    shoot(launch.window, "card-canceled");
}

TEST_F(DriveConnectStepWindowTest, AConnectedDriveShowsNoCard)
{
    server->status = {false, true, QStringLiteral("local")};
    Launch launch(server, preferencesFile, &router, &opened);
    ASSERT_TRUE(waitUntil([&] { return server->calls.contains("status"); }));
    // Asserts that no card comes: a bounded wait gives the answer to the status time to show one if it would.
    QTest::qWait(100);
    EXPECT_FALSE(launch.cardShown());
}

TEST_F(DriveConnectStepWindowTest, AnAccountChangeEndsTheAttemptWithoutItsSentence)
{
    Launch launch(server, preferencesFile, &router, &opened);
    ASSERT_TRUE(waitUntil([&] { return launch.cardShown(); }));
    QTest::mouseClick(launch.button("driveStep.connect"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return launch.button("driveStep.cancel")->isVisible(); }));
    ZerezuvAccount other = person;
    other.userID = QStringLiteral("user-2");
    launch.overlay->setAccount(other);
    ASSERT_TRUE(waitUntil([&] { return server->calls.contains("cancel consent-1"); }));
    ASSERT_TRUE(waitUntil([&] {
        return launch.model->step()->accountKey() == u"user-2" && !launch.model->step()->connecting();
    }));
    // Asserts that no sentence of the ended attempt shows: a bounded wait gives a late one time to land.
    QTest::qWait(50);
    // The other account's card carries nothing of the first one's attempt.
    EXPECT_TRUE(launch.cardShown());
    EXPECT_EQ(launch.message(), QString());
    EXPECT_FALSE(launch.model->step()->connecting());
    EXPECT_EQ(launch.model->step()->accountKey(), "user-2");
    EXPECT_TRUE(launch.button("driveStep.connect")->isEnabled());
}
