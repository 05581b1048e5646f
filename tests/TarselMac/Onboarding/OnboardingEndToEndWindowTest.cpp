// The first-run welcome of the whole application on its own server: a new account is greeted, its name
// reaches the account ("Sam"), the permission rows read this session, a first agent is created on the
// server, "Open Tarsel" records the account as welcomed, the same account signed in again sees nothing, and
// Help → Show Welcome starts it again from the beginning.
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Onboarding/OnboardingPresenter.h"
#include "TarselMacCore/Onboarding/OnboardingModel.h"

#include <QAbstractButton>
#include <QAction>
#include <QEventLoop>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <nlohmann/json.hpp>

using namespace WholeApplication;
using TarselMacCore::OnboardingModel;
using TarselMacCore::OnboardingStep;

namespace {

// The name the server's session gives the signed-in user.
QString sessionName(const TarselMacCore::ZerezuvAccount &account)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(account.origin + QStringLiteral("/api/auth/get-session")));
    request.setRawHeader("Cookie", (account.cookieName + u'=' + account.cookieValue).toUtf8());
    request.setRawHeader("Origin", account.origin.toUtf8());
    QNetworkReply *reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const nlohmann::json body = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
    reply->deleteLater();
    if (!body.is_object() || !body.contains("user"))
        return {};
    return QString::fromStdString(body["user"].value("name", std::string()));
}

// A grab once the welcome's motion has settled.
void shootSettled(QWidget *window, const QString &name)
{
    QTest::qWait(1200);
    shoot(window, name);
}

QAbstractButton *visibleButton(QWidget *view, const QString &accessibleName)
{
    for (QAbstractButton *button : view->findChildren<QAbstractButton *>())
        if (button->isVisible() && button->isEnabled() && button->accessibleName() == accessibleName)
            return button;
    return nullptr;
}

} // namespace

TEST(OnboardingEndToEnd, aNewAccountIsWelcomedOnceAndShowWelcomeStartsAgain)
{
    if (!runsHere(QStringLiteral("OnboardingEndToEnd.aNewAccountIsWelcomedOnceAndShowWelcomeStartsAgain")))
        return;

    Running running;
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(QStringLiteral("sam@example.test"), false, true));
    auto *host = running.window->findChild<TarselMac::OnboardingHost *>();
    TarselMac::OnboardingView *view = host->view();
    ASSERT_TRUE(view);
    OnboardingModel *model = view->model();
    const TarselMacCore::ZerezuvAccount account = *running.app->live()->account();

    // The intro moves on by itself to the greeting; "Start" opens the conversation.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->stage() == OnboardingModel::Stage::welcome; }));
    shootSettled(running.window, QStringLiteral("welcome-greeting"));
    QAbstractButton *start = visibleButton(view, QStringLiteral("Start"));
    ASSERT_TRUE(start);
    QTest::mouseClick(start, Qt::LeftButton);
    auto *name = view->findChild<QLineEdit *>(QStringLiteral("onboarding-name"));
    ASSERT_TRUE(name);
    QTest::keyClicks(name, QStringLiteral("Sam"));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->flow().currentStep() == OnboardingStep::models; },
                                       std::chrono::seconds(15)));
    QStringList lines;
    for (const auto &entry : model->flow().transcript())
        lines << entry.text;
    EXPECT_TRUE(lines.contains(QStringLiteral("Nice to meet you, Sam."))) << lines.join(u'|').toStdString();
    EXPECT_EQ(sessionName(account), QStringLiteral("Sam")) << "the account itself is named";

    // The models step reads the server's providers (the local server keeps keys for the whole server).
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->localChecked(); }, std::chrono::seconds(20)));
    QApplication::processEvents();
    shootSettled(running.window, QStringLiteral("welcome-models"));
    QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("onboarding-primary")),
                      Qt::LeftButton);
    ASSERT_EQ(model->flow().currentStep(), OnboardingStep::permissions);

    // Under Xvfb (X11) every program can read the screen: Screen Recording reads "On".
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->desktop().has_value(); }));
    EXPECT_TRUE(model->desktop()->screenRecording);
    QApplication::processEvents();
    shootSettled(running.window, QStringLiteral("welcome-permissions"));
    QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("onboarding-primary")),
                      Qt::LeftButton);
    ASSERT_EQ(model->flow().currentStep(), OnboardingStep::firstAgent);

    // "Pilot" is created on the server and reaches the session's fleet.
    auto *agent = view->findChild<QLineEdit *>(QStringLiteral("onboarding-agent-name"));
    ASSERT_TRUE(agent);
    QTest::keyClicks(agent, QStringLiteral("Pilot"));
    QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("onboarding-agent-create")),
                      Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return model->createdAgent().has_value() || model->agentError(); }, std::chrono::seconds(20)));
    ASSERT_FALSE(model->agentError()) << model->agentError()->toStdString();
    EXPECT_EQ(model->createdAgent()->bot.name, QStringLiteral("Pilot"));
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        for (const auto &bot : running.app->live()->fleet().bots)
            if (bot.name == u"Pilot")
                return true;
        return false;
    }));
    QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("onboarding-primary")),
                      Qt::LeftButton);
    ASSERT_TRUE(model->flow().isFinished());
    shootSettled(running.window, QStringLiteral("welcome-finished"));
    QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("onboarding-finish")),
                      Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return host->isHidden(); }));
    EXPECT_TRUE(running.app->onboarding()->store().isCompleted(account));

    // The same account connected again is not greeted; Help → Show Welcome greets it from the beginning.
    running.app->live()->disconnect();
    QApplication::processEvents();
    running.app->live()->connect(account);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return running.app->live()->state().is(TarselMacCore::ConnectionState::Kind::live); }));
    QTest::qWait(300);
    EXPECT_EQ(running.app->onboarding()->model(), nullptr);
    EXPECT_TRUE(host->isHidden());
    auto *show = running.window->menuBar()->findChild<QAction *>(QStringLiteral("menu.showWelcome"));
    ASSERT_TRUE(show);
    ASSERT_TRUE(show->isEnabled());
    show->trigger();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return host->view() != nullptr; }));
    EXPECT_EQ(host->view()->model()->stage(), OnboardingModel::Stage::dim);
    EXPECT_TRUE(host->view()->model()->flow().transcript().isEmpty());
    EXPECT_EQ(host->view()->model()->nameDraft(), QStringLiteral("Sam")) << "the name given here is kept";
}
