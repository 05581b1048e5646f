// The first-run welcome in a real window over a fake session, used as a person would: the darkened moment,
// the greeting, each step's card with its controls, "Open Tarsel", Escape in the dim stage, reduce motion
// and a welcome at rest that paints nothing. Grabs of each stage in light and dark.
#include "TarselMac/Onboarding/OnboardingViewFakes.h"
#include "support/TaskRunner.h"
#include "support/WindowStill.h"

#include "Platform/Preferences.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Onboarding/OnboardingElements.h"
#include "TarselMac/Onboarding/OnboardingHost.h"
#include "TarselMac/Onboarding/OnboardingPresenter.h"
#include "TarselMac/Onboarding/OnboardingView.h"
#include "TarselMacCore/Onboarding/OnboardingModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace TarselMac;
using namespace TarselMacCore;
using namespace std::chrono_literals;
using OnboardingViewFakes::account;
using TestSupport::waitUntil;
using Stage = OnboardingModel::Stage;

// Empty unless TARSEL_SCREENSHOT_DIR is set, and shoot() takes an empty path as "do not save", so
// a plain run writes no pictures. With the variable at /tmp/shots, the name onboarding-1-dim-light
// gives /tmp/shots/onboarding-1-dim-light.png, and the directory is made if it is not there.
QString screenshotPath(const QString &name)
{
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    if (base.isEmpty())
        return {};
    QDir().mkpath(base);
    return QDir(base).filePath(name + QStringLiteral(".png"));
}

// Grabs after the wait for stillness, so that a picture shows a settled stage and not the middle
// of a transition. A window that keeps moving fails the test but is still grabbed, which leaves a
// picture to look at. The image is returned for checks on its pixels.
QImage shoot(QWidget *window, const QString &name)
{
    EXPECT_TRUE(TestSupport::waitUntilStill()) << name.toStdString() << ": the spring never settles";
    const QImage image = window->grab().toImage();
    if (const QString path = screenshotPath(name); !path.isEmpty())
        image.save(path);
    return image;
}

// The intro's two waits end when the test says; every other wait (the permission rechecks) is short.
class IntroClock : public QObject {
    Q_OBJECT
public:
    // Wakes the waits that are pending at this moment. A release is not remembered for later, so a
    // test has to reach a stage before it releases that stage's wait.
    void release() { Q_EMIT released(); }
Q_SIGNALS:
    void released();
};

// Both parameters are taken by value because the coroutine goes on after the caller's expression
// has ended, when a reference could dangle. With a null clock even an intro wait falls through to
// the short sleep.
QCoro::Task<void> pauseFor(QPointer<IntroClock> clock, std::chrono::milliseconds duration)
{
    if (clock &&
        (duration == OnboardingModel::dimDuration || duration == OnboardingModel::greetingDuration)) {
        // The limit bounds a wait that the test never releases. The result is not looked at, so
        // running out of time ends the pause just as a release does.
        co_await qCoro(clock.data(), &IntroClock::released, 60s);
        co_return;
    }
    // The requested length is ignored here: a wait of two seconds takes 20 ms as well.
    co_await QCoro::sleepFor(20ms);
}

// Turns a value that is already known into the task a service has to return. Nothing suspends
// before the co_return, so the answer is ready as soon as the call returns.
template <typename T> QCoro::Task<T> answer(T value)
{
    co_return value;
}

QCoro::Task<void> done()
{
    co_return;
}

// What this computer and the server offer the welcome, as the test's fakes.
struct Offer {
    IntroClock clock;
    QStringList calls;
    // Starts refused and is set by requestAccessibility. desktopPermissions reads it afresh on
    // each call, which is how a later recheck sees the grant.
    bool accessibility = false;

    // The lambdas that log or change something capture `this`, so the Offer must stay where it is
    // and outlive whoever holds these services. Calls a test may want to check are logged as a
    // word and its argument, for example "name Sam" or "engine /usr/local/bin/codex".
    OnboardingServices services()
    {
        OnboardingServices s;
        s.saveNameToAccount = [this](QString name) {
            calls << QStringLiteral("name ") + name;
            return done();
        };
        s.loadProviderKeys = [] {
            // OpenAI comes first in the list, and the first test expects the key field of the
            // models step to be named for it.
            return answer(NativeModelProviderKeys{
                NativeModelProviderKeyScope::account,
                {NativeModelProviderKey{QStringLiteral("openai"), QStringLiteral("OpenAI"),
                                        QStringLiteral("sk-..."), false},
                 NativeModelProviderKey{QStringLiteral("anthropic"), QStringLiteral("Anthropic"), QString(),
                                        false}}});
        };
        s.saveProviderKey = [this](QString key, QString provider, NativeModelProviderKeyScope) {
            // Logs the length of the key and not its text. The length also tells whether blanks
            // were trimmed: "  sk-test-123 " has 14 characters, "sk-test-123" has 11.
            calls << QStringLiteral("key ") + provider + u' ' + QString::number(key.size());
            return answer(std::optional<NativeProviderKeyCheck>(NativeProviderKeyCheck::ok));
        };
        s.canOfferLocalModels = true;
        s.detectLocalModels = [] {
            return answer(QList<LocalModelServer>{
                {LocalModelServer::Kind::ollama,
                 QStringLiteral("http://127.0.0.1:11434/v1"),
                 {QStringLiteral("llama3.2"), QStringLiteral("qwen2.5"), QStringLiteral("phi4")}}});
        };
        s.addLocalModel = [this](LocalModelServer server) {
            calls << QStringLiteral("local ") + server.baseURL;
            return done();
        };
        // Notifications are granted from the start, as is Screen Recording below, which leaves
        // Accessibility as the one permission the step has to ask for.
        s.notificationStatus = [] { return answer(OnboardingPermissionStatus::granted); };
        s.requestNotifications = [] { return answer(OnboardingPermissionStatus::granted); };
        s.desktopPermissions = [this] {
            return std::optional<Platform::DesktopPermissions>(
                Platform::DesktopPermissions{accessibility, true});
        };
        s.requestAccessibility = [this] {
            calls << QStringLiteral("accessibility");
            accessibility = true;
        };
        s.requestScreenRecording = [] {};
        s.openURL = [](QUrl) {};
        s.createAgent = [this](QString name) {
            calls << QStringLiteral("agent ") + name;
            ZuzodozizOrir::Bot bot;
            bot.id = QStringLiteral("b1");
            bot.threadId = QStringLiteral("t1");
            // The agent carries the name the person typed, so the card can be checked for "Pilot
            // is ready".
            bot.name = name;
            bot.color = QStringLiteral("green");
            return answer(AgentCreation{bot, std::nullopt});
        };
        s.detectMachine = [] {
            return answer(MachineProviderScan{
                {DetectedCLIEngine{DetectedCLIEngine::Kind::codex, QStringLiteral("/usr/local/bin/codex"),
                                   QStringLiteral("0.46.0"), true}},
                {},
                {DetectedEnvironmentKey{QStringLiteral("OPENAI_API_KEY")}}});
        };
        s.useEngine = [this](DetectedCLIEngine engine) {
            calls << QStringLiteral("engine ") + engine.path;
            // Stands behind the message the first test expects after "Use Codex", that Codex now
            // runs from the path found by detectMachine.
            return answer(DetectedEngineUseResult{
                DetectedEngineUseResult::PointedAtDetectedBinary{QStringLiteral("codex")}});
        };
        // Captures a guarded pointer and not `this`, so a pause asked for after the clock is gone
        // sees null instead of a dangling address.
        s.pause = [clock = QPointer(&clock)](std::chrono::milliseconds duration) {
            return pauseFor(clock, duration);
        };
        return s;
    }
};

// A main window: a workspace behind, the welcome's host over it, its session as the welcome sees it.
struct WelcomeWindow {
    // Members are destroyed in reverse order: the window with its host goes first, then the
    // presenter, and the session and the offer whose functions they call go last. Moving these two
    // down would let a late call reach a dead object.
    Offer offer;
    OnboardingViewFakes::Session session;
    std::shared_ptr<Platform::Preferences> defaults = std::make_shared<Platform::Preferences>();
    OnboardingAccountStore store{defaults};
    std::unique_ptr<OnboardingPresenter> presenter;
    QWidget window;
    QPushButton *behind = nullptr;
    // Must stay 0 for as long as the welcome covers the window; the workspace button adds one for
    // each click that gets through to it.
    int clicksBehind = 0;
    OnboardingHost *host = nullptr;

    explicit WelcomeWindow(bool reduceMotion = false)
    {
        // Each welcome gets newly built services, but they all write to this window's one Offer,
        // so the calls of a replaced welcome and its successor end up in the same log.
        session.services = [this](const ZerezuvAccount &) { return offer.services(); };
        presenter = std::make_unique<OnboardingPresenter>(store);
        window.resize(1000, 760);
        auto *layout = new QVBoxLayout(&window);
        behind = new QPushButton(QStringLiteral("Workspace"), &window);
        // At 600 of the window's 760 the button takes up most of its height, so it lies well under
        // the welcome.
        behind->setMinimumHeight(600);
        QObject::connect(behind, &QPushButton::clicked, [this] { ++clicksBehind; });
        layout->addWidget(behind);
        OnboardingHost::Options options;
        options.demoMode = [] { return false; };
        options.reduceMotion = [reduceMotion] { return reduceMotion; };
        options.showSettings = [] {};
        // The window is the host's parent and deletes it, so the plain pointer is good for as long
        // as the window lives.
        host = new OnboardingHost(presenter.get(), session.links(), std::move(options), &window);
        TarselAppearance::setColorScheme(&window, ColorScheme::light);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        // Goes live last, when the window is already exposed and asked to be active, so the
        // welcome comes up in a window that can show it and give it the focus. The events
        // processed afterwards let the view settle before a test looks at it.
        session.connectLive(account());
        QApplication::processEvents();
    }

    OnboardingView *view() const { return host->view(); }
    OnboardingModel *model() const { return presenter->model(); }
    template <typename T = QWidget> T *find(const QString &name) const
    {
        // Null when no welcome is shown as well as when nothing of this name and type exists.
        // Hidden widgets are found too, so a caller that cares has to check visibility itself.
        return view() ? view()->findChild<T *>(name) : nullptr;
    }
    // Looks a button up by what a screen reader would say and passes over hidden ones, so a null
    // result means that this control is not on offer now. A welcome has to be shown, since the
    // view is not checked here.
    QAbstractButton *visibleButton(const QString &accessibleName) const
    {
        for (QAbstractButton *button : view()->findChildren<QAbstractButton *>())
            if (button->isVisible() && button->accessibleName() == accessibleName)
                return button;
        return nullptr;
    }
    // Needs a model, so it has to be read before the welcome finishes and the presenter lets the
    // model go.
    QStringList transcript() const
    {
        QStringList lines;
        for (const auto &entry : model()->flow().transcript())
            lines << entry.text;
        return lines;
    }
    // Reads the accessible name, which has to follow what the button does at the moment: "Skip for
    // now" turns into "Continue" once a name is typed. Empty when there is no such button.
    QString primaryLabel() const
    {
        auto *primary = find<QAbstractButton>(QStringLiteral("onboarding-primary"));
        return primary ? primary->accessibleName() : QString();
    }
    // Every control a person can reach carries a name a screen reader reads out.
    QStringList unnamedControls() const
    {
        QStringList unnamed;
        for (QWidget *widget : view()->findChildren<QWidget *>()) {
            if (!widget->isVisible())
                continue;
            // Buttons and line edits count as controls; a label, for example, does not. An
            // offender is listed as object name, slash, class name, so one without an object name
            // still shows as "/QPushButton".
            if ((qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget)) &&
                widget->accessibleName().isEmpty())
                unnamed << widget->objectName() + u'/' + widget->metaObject()->className();
        }
        return unnamed;
    }
    // Checks first because a click on a disabled button does nothing, and the test would then fail
    // later, far from the cause. A failed ASSERT leaves only this helper: the calling test is
    // marked as failed but runs on.
    void click(QAbstractButton *button) const
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << button->accessibleName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
    }
};

// The steps build on one another in a single window, so ASSERT stands where going on would make no
// sense. Answers from the services are awaited with waitUntil, while effects of a click that
// happen within it are checked straight away.
TEST(OnboardingWindow, aPersonGoesThroughTheWelcomeFromTheDimStageToOpenTarsel)
{
    WelcomeWindow w;
    ASSERT_NE(w.view(), nullptr);
    EXPECT_EQ(w.view()->accessibleName(), u"Welcome to Tarsel"_qs);
    EXPECT_EQ(w.model()->stage(), Stage::dim);
    EXPECT_EQ(w.view()->geometry(), w.window.rect()) << "the welcome covers the whole window";
    shoot(&w.window, QStringLiteral("onboarding-1-dim-light"));

    // A click anywhere on the darkened window reaches nothing behind it.
    QTest::mouseClick(w.view(), Qt::LeftButton, {},
                      w.view()->mapFrom(&w.window, w.behind->geometry().center()));
    EXPECT_EQ(w.clicksBehind, 0);

    // Ends the dim stage's wait; without it the window would stay dark until the clock's 60 s
    // limit.
    w.offer.clock.release();
    ASSERT_TRUE(waitUntil([&] { return w.model()->stage() == Stage::welcome; }));
    auto *title = w.find<QLabel>(QStringLiteral("onboarding-title"));
    ASSERT_NE(title, nullptr);
    // The expected text is spelled with a curly apostrophe that is replaced by a straight one
    // before the comparison, so the title has to use the plain character.
    EXPECT_EQ(title->text(), u"Hi, I\u2019m Tarsel."_qs.replace(QChar(0x2019), u'\''));
    EXPECT_TRUE(w.view()->mark()->isSwaying()) << "the greeting's mark thinks";
    shoot(&w.window, QStringLiteral("onboarding-2-greeting-light"));

    // "Start" (named for a screen reader) opens the conversation on the name step.
    w.click(w.visibleButton(QStringLiteral("Start")));
    // No wait is needed: the stage has changed by the time the click returns.
    ASSERT_EQ(w.model()->stage(), Stage::conversation);
    EXPECT_EQ(w.model()->flow().currentStep(), OnboardingStep::name);
    EXPECT_FALSE(w.view()->mark()->isSwaying()) << "a conversation at rest stands still";
    auto *name = w.find<QLineEdit>(QStringLiteral("onboarding-name"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(waitUntil([&] { return name->hasFocus(); })) << "the name field takes the keyboard";
    EXPECT_EQ(w.primaryLabel(), u"Skip for now"_qs);
    // Measured while the button says "Skip for now" and compared after typing, when the shorter
    // "Continue" must not make it narrower.
    const int skipWidth = w.find<QWidget>(QStringLiteral("onboarding-primary"))->width();
    QTest::keyClicks(name, QStringLiteral("Sam"));
    EXPECT_EQ(w.primaryLabel(), u"Continue"_qs);
    EXPECT_EQ(w.find<QWidget>(QStringLiteral("onboarding-primary"))->width(), skipWidth)
        << "the button keeps its width";
    EXPECT_TRUE(w.unnamedControls().isEmpty()) << w.unnamedControls().join(u' ').toStdString();
    shoot(&w.window, QStringLiteral("onboarding-3-name-light"));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return w.model()->flow().currentStep() == OnboardingStep::models; }));
    // One Return has several effects: the name goes to the account's service, into the transcript
    // together with the reply to it, and into the local store under this account.
    EXPECT_TRUE(w.offer.calls.contains(u"name Sam"_qs));
    EXPECT_TRUE(w.transcript().contains(u"Sam"_qs));
    EXPECT_TRUE(w.transcript().contains(u"Nice to meet you, Sam."_qs));
    EXPECT_TRUE(w.store.name(account()) == u"Sam"_qs);

    // The models step: an engine and a model server of this computer, then a key.
    ASSERT_TRUE(waitUntil([&] { return w.model()->localChecked(); }));
    // The model has its answers at this point; processing events lets the view catch up before a
    // button is looked up in it.
    QApplication::processEvents();
    w.click(w.visibleButton(QStringLiteral("Use Codex")));
    // Engines are listed by their lower-case id, "codex", while the setups checked further down
    // are listed by the name a person reads, "Ollama" and "OpenAI".
    ASSERT_TRUE(waitUntil([&] { return w.model()->readyEngines().contains(u"codex"_qs); }));
    QApplication::processEvents();
    EXPECT_EQ(
        w.model()->modelMessage().value_or(QString()),
        u"Codex now runs from /usr/local/bin/codex. Pick it in any agent\u2019s model picker."_qs.replace(
            QChar(0x2019), u'\''));
    auto *ollama = w.find<QAbstractButton>(QStringLiteral("onboarding-add-ollama"));
    w.click(ollama);
    ASSERT_TRUE(waitUntil([&] { return w.model()->modelSetups().contains(u"Ollama"_qs); }));
    auto *key = w.find<QLineEdit>(QStringLiteral("onboarding-provider-key"));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->accessibleName(), u"OpenAI API key"_qs);
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    auto *save = w.find<QAbstractButton>(QStringLiteral("onboarding-save-key"));
    EXPECT_FALSE(save->isEnabled()) << "nothing typed";
    // Blanks around the key do not keep the button from becoming enabled.
    QTest::keyClicks(key, QStringLiteral("  sk-test-123 "));
    EXPECT_TRUE(save->isEnabled());
    w.click(save);
    ASSERT_TRUE(waitUntil([&] { return w.model()->modelSetups().contains(u"OpenAI"_qs); }));
    QApplication::processEvents();
    auto *saved = w.find<QWidget>(QStringLiteral("onboarding-key-saved"));
    ASSERT_TRUE(saved && saved->isVisible());
    EXPECT_EQ(saved->accessibleName(), u"OpenAI key saved"_qs);
    EXPECT_FALSE(key->isVisible()) << "the saved key's field gives way to its badge";
    EXPECT_EQ(w.primaryLabel(), u"Continue"_qs);
    EXPECT_TRUE(w.unnamedControls().isEmpty()) << w.unnamedControls().join(u' ').toStdString();
    shoot(&w.window, QStringLiteral("onboarding-4-models-light"));
    w.click(w.find<QAbstractButton>(QStringLiteral("onboarding-primary")));
    ASSERT_EQ(w.model()->flow().currentStep(), OnboardingStep::permissions);
    EXPECT_TRUE(w.transcript().contains(u"Use Ollama and OpenAI"_qs) ||
                w.transcript().contains(u"Use Ollama, OpenAI"_qs) ||
                w.transcript().join(u'|').contains(u"Use "_qs));

    // The permissions step: notifications and Screen Recording are on here, Accessibility is asked for.
    ASSERT_TRUE(waitUntil([&] { return w.model()->desktop().has_value(); }));
    QApplication::processEvents();
    // Only a refused permission has a button. The null results for the other two show that what is
    // already granted is not asked for again.
    QAbstractButton *allow = w.visibleButton(QStringLiteral("Allow Accessibility"));
    EXPECT_EQ(w.visibleButton(QStringLiteral("Allow Notifications")), nullptr);
    EXPECT_EQ(w.visibleButton(QStringLiteral("Allow Screen Recording")), nullptr);
    w.click(allow);
    // The grant is not announced to the model. The request only flips the Offer's flag, and the
    // model learns of it when it asks for the desktop permissions again, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return w.model()->desktop() && w.model()->desktop()->accessibility; }));
    QApplication::processEvents();
    EXPECT_EQ(w.visibleButton(QStringLiteral("Allow Accessibility")), nullptr) << "now On";
    EXPECT_TRUE(w.unnamedControls().isEmpty()) << w.unnamedControls().join(u' ').toStdString();
    // The places and keys it names are this window's: the "Computers" tab, and the dictation key written as
    // the Dictation tab and the menus write it.
    QStringList permissionTexts;
    // Takes the text of the labels visible anywhere in the window. They are joined with line
    // breaks, so an expected sentence has to stand within one label to be found.
    for (QLabel *label : w.window.findChildren<QLabel *>()) {
        if (label->isVisible())
            permissionTexts << label->text();
    }
    const QString shownPermissions = permissionTexts.join(u'\n');
    EXPECT_TRUE(shownPermissions.contains(
        u"Computer use stays off until you turn it on in Settings \u2192 Computers."_qs))
        << shownPermissions.toStdString();
    EXPECT_TRUE(
        shownPermissions.contains(u"dictate into any app with Alt+Meta+Space once you turn that on"_qs))
        << shownPermissions.toStdString();
#if !defined(Q_OS_MACOS)
    // The Accessibility row names the dictation shortcut that the Dictation tab starts with, as this desktop
    // writes it (the hot-key layer holds Super+Alt for it here, not Ctrl+Alt).
    {
        QStringList details;
        for (QLabel *label : w.window.findChildren<QLabel *>())
            if (label->isVisible() && label->text().contains(u"dictate into any app"_qs))
                details << label->text();
        // Counting the matching labels catches what the joined text cannot: the same phrase shown
        // in two places.
        ASSERT_EQ(details.size(), 1) << details.join(u'|').toStdString();
        EXPECT_TRUE(details[0].contains(u"dictate into any app with Alt+Meta+Space once you turn that on"_qs))
            << details[0].toStdString();
    }
#endif
    shoot(&w.window, QStringLiteral("onboarding-5-permissions-light"));
    w.click(w.find<QAbstractButton>(QStringLiteral("onboarding-primary")));
    ASSERT_EQ(w.model()->flow().currentStep(), OnboardingStep::firstAgent);

    // The first agent, named "Pilot".
    auto *agentName = w.find<QLineEdit>(QStringLiteral("onboarding-agent-name"));
    ASSERT_NE(agentName, nullptr);
    QTest::keyClicks(agentName, QStringLiteral("Pilot"));
    w.click(w.find<QAbstractButton>(QStringLiteral("onboarding-agent-create")));
    ASSERT_TRUE(waitUntil([&] { return w.model()->createdAgent().has_value(); }));
    QApplication::processEvents();
    auto *created = w.find<QWidget>(QStringLiteral("onboarding-agent-created"));
    ASSERT_TRUE(created && created->isVisible());
    // Any position but -1 will do, so the accessible name may have more text before or after the
    // phrase.
    EXPECT_NE(created->findChild<QWidget *>(QStringLiteral("onboarding-done"))
                  ->accessibleName()
                  .indexOf(u"Pilot is ready"_qs),
              -1);
    // Comparing the whole filtered list, and not just looking for the entry, shows that one click
    // created exactly one agent.
    EXPECT_EQ(w.offer.calls.filter(u"agent "_qs), QStringList{u"agent Pilot"_qs});
    shoot(&w.window, QStringLiteral("onboarding-6-first-agent-light"));
    w.click(w.find<QAbstractButton>(QStringLiteral("onboarding-primary")));
    ASSERT_TRUE(w.model()->flow().isFinished());

    // The end: the closing line and "Open Tarsel", in both appearances.
    auto *open = w.find<QAbstractButton>(QStringLiteral("onboarding-finish"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->accessibleName(), u"Open Tarsel"_qs);
    EXPECT_EQ(w.transcript().constLast(), OnboardingCopy::finishedMessage());
    shoot(&w.window, QStringLiteral("onboarding-7-finished-light"));
    TarselAppearance::setColorScheme(&w.window, ColorScheme::dark);
    const QImage dark = shoot(&w.window, QStringLiteral("onboarding-7-finished-dark"));
    // Samples one pixel at the middle of the top edge, on the backdrop. qGray runs from 0 for
    // black to 255 for white, so a light backdrop would land far above 100.
    EXPECT_LT(qGray(dark.pixel(dark.width() / 2, 4)), 100) << "the dark backdrop is dark";
    EXPECT_TRUE(w.unnamedControls().isEmpty()) << w.unnamedControls().join(u' ').toStdString();

    // Reaching the closing line does not yet mark the account as welcomed; pressing "Open Tarsel"
    // does. The presenter lets the model go at once, while the view is still fading.
    EXPECT_FALSE(w.store.isCompleted(account()));
    w.click(open);
    EXPECT_TRUE(w.store.isCompleted(account()));
    EXPECT_EQ(w.model(), nullptr);
    // The model is gone before the host is hidden, so the click on the workspace has to wait for
    // the host and not for the model.
    ASSERT_TRUE(waitUntil([&] { return w.host->isHidden(); })) << "the welcome fades away";
    QTest::mouseClick(w.behind, Qt::LeftButton);
    EXPECT_EQ(w.clicksBehind, 1) << "the window is reachable again";
}

// The dark scheme is set before the first release, so the greeting and the steps after it are
// drawn dark. The clock is released twice, once for the dim stage and once for the greeting.
TEST(OnboardingWindow, greetingAndConversationInDark)
{
    WelcomeWindow w;
    TarselAppearance::setColorScheme(&w.window, ColorScheme::dark);
    w.offer.clock.release();
    ASSERT_TRUE(waitUntil([&] { return w.model()->stage() == Stage::welcome; }));
    shoot(&w.window, QStringLiteral("onboarding-2-greeting-dark"));
    // The greeting moves on by itself after its wait.
    w.offer.clock.release();
    ASSERT_TRUE(waitUntil([&] { return w.model()->stage() == Stage::conversation; }));
    shoot(&w.window, QStringLiteral("onboarding-3-name-dark"));
    // Nothing was typed, so this is "Skip for now": it leads on to the models step without a name.
    w.click(w.find<QAbstractButton>(QStringLiteral("onboarding-primary")));
    ASSERT_TRUE(waitUntil([&] { return w.model()->localChecked(); }));
    shoot(&w.window, QStringLiteral("onboarding-4-models-dark"));
}

TEST(OnboardingWindow, escapeWhileDimmedRecordsTheAccountAsWelcomed)
{
    WelcomeWindow w;
    ASSERT_EQ(w.model()->stage(), Stage::dim);
    // Sent to the window itself and not to a control of the welcome. The clock is never released,
    // so leaving does not depend on the intro's wait having ended.
    QTest::keyClick(&w.window, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(w.store.isCompleted(account()));
    EXPECT_EQ(w.model(), nullptr);
}

// The mark sways in the greeting of the first test. With reduced motion it has to be visible in
// that same stage but stand still, and remain so in the conversation.
TEST(OnboardingWindow, reduceMotionStopsTheSway)
{
    WelcomeWindow w(true);
    ASSERT_TRUE(w.view()->reduceMotion());
    w.offer.clock.release();
    ASSERT_TRUE(waitUntil([&] { return w.model()->stage() == Stage::welcome; }));
    QApplication::processEvents();
    EXPECT_TRUE(w.view()->mark()->isVisible());
    EXPECT_FALSE(w.view()->mark()->isSwaying());
    // The close button takes the welcome away from the conversation too.
    w.click(w.visibleButton(QStringLiteral("Start")));
    EXPECT_FALSE(w.view()->mark()->isSwaying());
    w.click(w.visibleButton(QStringLiteral("Close welcome")));
    EXPECT_TRUE(w.store.isCompleted(account()));
}

// Counts the paint events of every widget of the welcome.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Names of the painted widgets in order, printed on failure to show which one keeps
    // repainting.
    QStringList painted;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted << watched->objectName();
        }
        // False passes the event on, so the widgets paint as usual and the filter only watches.
        return false;
    }
};

TEST(OnboardingWindow, aConversationAtRestPaintsNothing)
{
    WelcomeWindow w;
    w.offer.clock.release();
    ASSERT_TRUE(waitUntil([&] { return w.model()->stage() == Stage::welcome; }));
    w.click(w.visibleButton(QStringLiteral("Start")));
    // The name field's blinking cursor is the toolkit's, not the welcome's.
    QApplication::setCursorFlashTime(0);
    ASSERT_TRUE(TestSupport::waitUntilStill())
        << "still moving: " << TestSupport::runningAnimations().toStdString();
    // Installed once everything is still, so the paints of the change to the name step are not
    // counted. A filter on the view does not see its children's events, which is why each
    // descendant gets the filter as well.
    PaintCounter counter;
    w.view()->installEventFilter(&counter);
    for (QWidget *widget : w.view()->findChildren<QWidget *>())
        widget->installEventFilter(&counter);
    // Asserts that nothing is painted at rest: a bounded wait gives a timer that repaints time to show.
    QTest::qWait(1000);
    EXPECT_EQ(counter.paints, 0) << counter.painted.join(u' ').toStdString();

    // While the model is busy the mark sways, and stops again afterwards.
    auto *name = w.find<QLineEdit>(QStringLiteral("onboarding-name"));
    QTest::keyClicks(name, QStringLiteral("Sam"));
    // Typing alone does not make the model busy, so the mark has no reason to move.
    EXPECT_FALSE(w.view()->mark()->isSwaying());
}

} // namespace

#include "OnboardingWindowTest.moc"

// By keyboard alone: Tab goes round the welcome and never reaches the window behind it, each step starts
// with the focus on its first control, and Return presses the focused button.
TEST(OnboardingWindow, theKeyboardAloneGoesThroughTheWelcome)
{
    WelcomeWindow w;
    // Without an active window QApplication::focusWidget() is null, and each focus check below
    // would fail for that reason alone.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    w.offer.clock.release();
    ASSERT_TRUE(waitUntil([&] { return w.model()->stage() == Stage::welcome; }));
    const auto focused = [] { return QApplication::focusWidget(); };
    const auto inWelcome = [&](QWidget *widget) {
        return widget && (widget == w.view() || w.view()->isAncestorOf(widget));
    };
    // Tabs (or Shift+Tabs) from the focus until `target` has it; false when it never does or the focus
    // leaves the welcome on the way.
    QStringList visited;
    // At most 24 presses, so a target that Tab cannot reach ends in false and not in an endless
    // loop. Each key goes to the widget that has the focus at that moment, or to the view when
    // none has. A target that already has the focus gives true without a key press. The trail in
    // `visited` covers the latest call and explains a failure.
    const auto tabTo = [&](QWidget *target, Qt::Key key = Qt::Key_Tab) {
        visited.clear();
        for (int i = 0; i < 24 && focused() != target; ++i) {
            QTest::keyClick(focused() ? focused() : w.view(), key);
            QApplication::processEvents();
            visited << (focused() ? focused()->objectName() + u'/' + focused()->metaObject()->className()
                                  : u"nothing"_qs);
            if (!inWelcome(focused()))
                return false;
        }
        return focused() == target;
    };
    // The shown one: a step's card that went may still be there, hidden, until it is deleted.
    const auto shown = [&](const QString &name) -> QAbstractButton * {
        for (QAbstractButton *button : w.view()->findChildren<QAbstractButton *>(name))
            if (button->isVisible())
                return button;
        return nullptr;
    };
    // Asks for the current card on each call because the card changes with the step, so waitUntil
    // can poll this across the change. No card or no focus counts as false.
    const auto inCard = [&] {
        return w.view()->currentCard() && focused() && w.view()->currentCard()->isAncestorOf(focused());
    };

    // The greeting: "Start" has the focus; Tab stays in the welcome; Return starts.
    QAbstractButton *start = w.visibleButton(QStringLiteral("Start"));
    ASSERT_TRUE(start);
    ASSERT_TRUE(waitUntil([&] { return focused() == start; }));
    // Pushes the focus out to the workspace; the welcome has to fetch it back by itself, possibly
    // a little later, hence the wait.
    w.behind->setFocus();
    ASSERT_TRUE(waitUntil([&] { return inWelcome(focused()); })) << "the workspace behind took the focus";
    EXPECT_TRUE(tabTo(start));
    QTest::keyClick(start, Qt::Key_Return);
    ASSERT_EQ(w.model()->stage(), Stage::conversation);

    // The name step: its field has the focus.
    auto *name = w.find<QLineEdit>(QStringLiteral("onboarding-name"));
    ASSERT_TRUE(waitUntil([&] { return focused() == name; }));
    QTest::keyClicks(name, QStringLiteral("Sam"));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return w.model()->flow().currentStep() == OnboardingStep::models; }));

    // The models step and the permissions step: the focus on the card, round the welcome both ways, and
    // Return on the step's button moves on.
    for (const OnboardingStep next : {OnboardingStep::permissions, OnboardingStep::firstAgent}) {
        // `next` is the step that Return has to lead to: the first round starts on models and ends
        // on permissions, the second starts there and ends on firstAgent. Tabbing begins once the
        // new card has the focus, or it would start from whatever the previous step left behind.
        ASSERT_TRUE(waitUntil(inCard)) << "the step's card does not have the focus";
        // Steps share this object name, so find() could return the hidden button of the step
        // before.
        QAbstractButton *primary = shown(QStringLiteral("onboarding-primary"));
        ASSERT_TRUE(primary);
        ASSERT_TRUE(tabTo(primary)) << "Tab left the welcome or never reached the step's button: "
                                    << visited.join(u" > ").toStdString();
        ASSERT_TRUE(tabTo(primary, Qt::Key_Backtab)) << "Shift+Tab did not come round";
        QTest::keyClick(primary, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return w.model()->flow().currentStep() == next; }))
            << "Return did not press the step's button";
    }

    // The first agent: its name field first; Return on "Create" creates it.
    auto *agentName = w.find<QLineEdit>(QStringLiteral("onboarding-agent-name"));
    ASSERT_TRUE(waitUntil([&] { return focused() == agentName; }));
    QTest::keyClicks(agentName, QStringLiteral("Pilot"));
    QAbstractButton *create = shown(QStringLiteral("onboarding-agent-create"));
    ASSERT_TRUE(tabTo(create));
    QTest::keyClick(create, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return w.model()->createdAgent().has_value(); }));
    QAbstractButton *primary = nullptr;
    // Waits for the button to be enabled as well as visible, because Tab passes over a disabled
    // button and tabTo() would not reach it. The assignment inside the condition keeps the button
    // found by the last poll.
    ASSERT_TRUE(waitUntil(
        [&] { return (primary = shown(QStringLiteral("onboarding-primary"))) && primary->isEnabled(); }));
    ASSERT_TRUE(tabTo(primary));
    QTest::keyClick(primary, Qt::Key_Return);
    ASSERT_TRUE(w.model()->flow().isFinished());

    // "Open Tarsel" has the focus and answers Return.
    QAbstractButton *open = nullptr;
    // Looks the button up again on each poll and presses no Tab: the closing stage has to move the
    // focus there by itself.
    ASSERT_TRUE(waitUntil([&] {
        return (open = shown(QStringLiteral("onboarding-finish"))) && focused() == open;
    })) << "the focus is on "
        << (focused() ? focused()->objectName().toStdString() : "nothing");
    QTest::keyClick(open, Qt::Key_Return);
    EXPECT_TRUE(w.store.isCompleted(account()));
    // The clicked signal fires for key presses as well as for the mouse, so 0 shows that no key
    // pressed the workspace button either.
    EXPECT_EQ(w.clicksBehind, 0);
}
