// The Routines window in a real window over fake stores, used as a person uses it: the signed-out
// placeholder; the schedule list with its rows, run lines, confirmations and the routine editor; a tab
// switch while a load is on its way; the webhooks list with its banner, the editor and the new URL panel
// whose "Copy URL" puts exactly the URL on the clipboard; the switches and tabs by their accessible actions,
// a failed run's long sentence, and a webhook's calls shown when the window opens again.
#include "../AccessibleTree.h"
#include "TarselMacCore/Routines/FakeRoutines.h"
#include "TarselMacCore/Webhooks/FakeWebhooks.h"
#include "support/TaskRunner.h"

#include "TarselMac/Appearance/ElidedLabel.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Routines/EmptyState.h"
#include "TarselMac/Routines/RoutineEditor.h"
#include "TarselMac/Routines/RoutinesWindow.h"
#include "TarselMac/Routines/SecretReveal.h"
#include "TarselMac/Routines/SwitchCheckBox.h"
#include "TarselMac/Routines/WebhookEditor.h"
#include "TarselMac/Routines/WebhooksView.h"
#include "support/WindowStill.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using namespace AccessibleTree;
using TestSupport::runTask;
using TestSupport::waitUntil;

namespace {

void shoot(QWidget &window, const QString &name)
{
    static QTemporaryDir fallback;
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    QDir folder(base.isEmpty() ? fallback.path() : base);
    folder.mkpath(QStringLiteral("Routines"));
    ASSERT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(folder.filePath(QStringLiteral("Routines/") + name + u".png"_qs)));
}

// The same screen in the light and the dark appearance; `target` may be a sheet of the window.
void shootBoth(QWidget &window, QWidget &target, const QString &name)
{
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        TarselAppearance::setColorScheme(&window, scheme);
        TarselAppearance::setColorScheme(&target, scheme);
        QApplication::processEvents();
        shoot(target, name + (scheme == ColorScheme::dark ? u"-dark"_qs : QString()));
    }
}

ZuzodozizOrir::Bot bot(QString id, QString name, bool hidden = false)
{
    ZuzodozizOrir::Bot b;
    b.id = std::move(id);
    b.name = std::move(name);
    if (hidden)
        b.hidden = true;
    return b;
}

template <typename T> T *child(QWidget *root, const QString &name)
{
    T *found = root->findChild<T *>(name);
    EXPECT_TRUE(found) << name.toStdString();
    return found;
}

struct Harness {
    std::shared_ptr<RoutinesTest::FakeRoutines> routines = std::make_shared<RoutinesTest::FakeRoutines>();
    std::shared_ptr<WebhooksTest::FakeWebhooks> webhooks = std::make_shared<WebhooksTest::FakeWebhooks>();
    bool signedIn = true;
    QList<ZuzodozizOrir::Bot> fleet{bot("b1", "Ada"), bot("b2", "Hidden one", true)};
    QStringList revealed;

    RoutinesWindowLinks links()
    {
        RoutinesWindowLinks l;
        l.account = [this]() -> std::optional<RoutinesAccount> {
            if (!signedIn)
                return std::nullopt;
            return RoutinesAccount{QStringLiteral("http://127.0.0.1:1abcdefgh"), routines, webhooks};
        };
        l.pages.teammates = [this] { return fleet; };
        l.pages.reveal = [this](const QString &thread) { revealed.append(thread); };
        return l;
    }
};

RoutineItem pausedDigest()
{
    RoutineItem item = RoutinesTest::routine("r1", "Digest", 1'700'000'000'000);
    item.enabled = false;
    return item;
}

TEST(RoutinesWindowTest, SchedulesAndWebhooksAsAPersonUsesThem)
{
    Harness h;
    h.signedIn = false;
    RoutinesWindow window(h.links());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *placeholder = window.findChild<EmptyState *>();
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->title(), QStringLiteral("Sign in to see routines"));
    EXPECT_TRUE(h.routines->state->calls.isEmpty());
    shoot(window, QStringLiteral("signed-out"));

    // Signed in: one paused routine with a next run, one running routine with five runs.
    RoutineItem weekly = RoutinesTest::routine("r2", "Weekly report", 1'600'000'000'000);
    weekly.iterations = 3;
    h.routines->state->listing.routines = {pausedDigest(), weekly};
    RoutineRunItem active = RoutinesTest::run("x1", "r2", 500, "running");
    active.threadId = QStringLiteral("t_ada");
    RoutineRunItem failed = RoutinesTest::run("x2", "r2", 400, "failed");
    failed.error = QStringLiteral("  The build broke\nagain");
    h.routines->state->listing.runs = {RoutinesTest::run("x5", "r2", 100), active, failed,
                                       RoutinesTest::run("x3", "r2", 300),
                                       RoutinesTest::run("x4", "r2", 200)};
    h.signedIn = true;
    window.refresh();
    ASSERT_TRUE(window.schedules());
    RoutinesView *schedules = window.schedules();
    ASSERT_TRUE(waitUntil([&] { return schedules->findChild<QWidget *>("routineRow.r1"); }));
    QWidget *digestRow = schedules->findChild<QWidget *>("routineRow.r1");
    QWidget *weeklyRow = schedules->findChild<QWidget *>("routineRow.r2");
    ASSERT_TRUE(weeklyRow);
    ASSERT_TRUE(waitUntil([&] { return weeklyRow->isVisible() && digestRow->isVisible(); }));
    EXPECT_LT(weeklyRow->y(), digestRow->y()); // soonest next run first
    EXPECT_EQ(child<QLabel>(digestRow, "routineRow.status")->text(), QStringLiteral("Paused"));
    EXPECT_EQ(child<QLabel>(digestRow, "routineRow.status")->palette().color(QPalette::WindowText),
              QColor(0xFF, 0x95, 0x00));
    EXPECT_EQ(child<QLabel>(weeklyRow, "routineRow.subtitle")->text(),
              QStringLiteral("Ada · Every weekday at 09:00 · 3 runs overnight"));
    EXPECT_TRUE(child<QLabel>(weeklyRow, "routineRow.status")->text().startsWith(QStringLiteral("Next: ")));
    EXPECT_EQ(child<QCheckBox>(digestRow, "routineRow.switch")->accessibleName(),
              QStringLiteral("Turn on Digest"));
    EXPECT_EQ(child<QCheckBox>(weeklyRow, "routineRow.switch")->accessibleName(),
              QStringLiteral("Pause Weekly report"));
    // A screen reader hears the switch as what pressing it does, and its state as a word: never "Pause
    // Weekly report, checked" for a routine that runs.
    for (const auto &[row, state] : {std::pair{weeklyRow, u"On"_qs}, std::pair{digestRow, u"Paused"_qs}}) {
        QAccessibleInterface *node =
            QAccessible::queryAccessibleInterface(child<QCheckBox>(row, "routineRow.switch"));
        ASSERT_TRUE(node && node->actionInterface());
        EXPECT_EQ(node->role(), QAccessible::Button);
        EXPECT_FALSE(node->state().checked || node->state().checkable) << state.toStdString();
        EXPECT_EQ(node->text(QAccessible::Description), state);
        EXPECT_TRUE(
            node->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    // Three latest runs; Cancel only on the active one, Open only with a thread.
    const auto lines = weeklyRow->findChildren<QWidget *>(QRegularExpression("^runLine\\.x"));
    QStringList lineNames;
    for (QWidget *line : lines)
        lineNames << line->objectName();
    EXPECT_EQ(lineNames, (QStringList{"runLine.x1", "runLine.x2", "runLine.x3"}));
    EXPECT_EQ(weeklyRow->findChildren<QPushButton *>("runLine.cancel").size(), 1);
    EXPECT_EQ(weeklyRow->findChildren<QPushButton *>("runLine.open").size(), 1);
    EXPECT_EQ(child<QLabel>(weeklyRow->findChild<QWidget *>("runLine.x2"), "runLine.status")->text(),
              QStringLiteral("Failed"));
    EXPECT_TRUE(problems(&window).isEmpty()) << problems(&window).join('\n').toStdString();
    shootBoth(window, window, QStringLiteral("schedules"));
    // The rows' colours follow the appearance: the subtitle takes the dark secondary ink, and back.
    const auto subtitleInk = [&] {
        return child<QLabel>(weeklyRow, "routineRow.subtitle")->palette().color(QPalette::WindowText);
    };
    TarselAppearance::setColorScheme(&window, ColorScheme::dark);
    EXPECT_EQ(subtitleInk(), TarselAppearance::secondaryInk().resolve(ColorScheme::dark));
    TarselAppearance::setColorScheme(&window, ColorScheme::light);
    EXPECT_EQ(subtitleInk(), TarselAppearance::secondaryInk().resolve(ColorScheme::light));

    // The switches are drawn as switches: the accent track when on, none when off.
    auto *weeklySwitch = qobject_cast<SwitchCheckBox *>(child<QCheckBox>(weeklyRow, "routineRow.switch"));
    auto *digestSwitch = qobject_cast<SwitchCheckBox *>(child<QCheckBox>(digestRow, "routineRow.switch"));
    ASSERT_TRUE(weeklySwitch && digestSwitch);
    const QColor accent = TarselAppearance::accent().resolve(ColorScheme::light);
    ASSERT_TRUE(TestSupport::waitUntilStill()); // the rows drawn again for the light appearance are laid out
    const auto trackLeft = [](QWidget *toggle) {
        EXPECT_FALSE(toggle->size().isEmpty());
        const QImage image = toggle->grab().toImage();
        return image.pixelColor(int(8 * image.devicePixelRatio()), image.height() / 2);
    };
    EXPECT_EQ(trackLeft(weeklySwitch).rgb(), accent.rgb());
    EXPECT_NE(trackLeft(digestSwitch).rgb(), accent.rgb());

    // The fleet renamed Ada: the rows read the new name, and only the rows that show her are laid out again.
    const int digestLayouts = static_cast<RoutineRow *>(digestRow)->layoutCount();
    const int weeklyLayouts = static_cast<RoutineRow *>(weeklyRow)->layoutCount();
    h.fleet[0].name = QStringLiteral("Ada Lovelace");
    window.refresh();
    EXPECT_EQ(child<QLabel>(weeklyRow, "routineRow.subtitle")->text(),
              QStringLiteral("Ada Lovelace · Every weekday at 09:00 · 3 runs overnight"));
    EXPECT_EQ(static_cast<RoutineRow *>(weeklyRow)->layoutCount(), weeklyLayouts + 1);
    EXPECT_EQ(static_cast<RoutineRow *>(digestRow)->layoutCount(), digestLayouts + 1);
    window.refresh(); // the same fleet again: nothing is laid out
    EXPECT_EQ(static_cast<RoutineRow *>(weeklyRow)->layoutCount(), weeklyLayouts + 1);
    h.fleet[0].name = QStringLiteral("Ada");
    window.refresh();
    EXPECT_TRUE(waitUntil([&] { return weeklyRow->findChild<QPushButton *>("runLine.open") != nullptr; }));
    ASSERT_TRUE(weeklyRow->findChild<QPushButton *>("runLine.open"));
    ASSERT_TRUE(weeklyRow->findChild<QPushButton *>("runLine.cancel"));
    QTest::mouseClick(child<QPushButton>(weeklyRow, "runLine.open"), Qt::LeftButton);
    EXPECT_EQ(h.revealed, QStringList{"t_ada"});
    QTest::mouseClick(child<QPushButton>(weeklyRow, "runLine.cancel"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return schedules->model()->notice().has_value(); }));
    EXPECT_EQ(h.routines->state->calls[1].operation, QStringLiteral("cancel"));
    EXPECT_EQ(h.routines->state->calls[1].id, QStringLiteral("x1"));
    EXPECT_EQ(child<QLabel>(schedules, "routines.notice")->text(), QStringLiteral("Cancelled Name of r2."));
    // Rows are kept by id: the reload after the cancel changed nothing in the digest's row, so it was not
    // laid out again.
    EXPECT_EQ(schedules->findChild<RoutineRow *>("routineRow.r1"), digestRow);
    EXPECT_EQ(static_cast<RoutineRow *>(digestRow)->layoutCount(), digestLayouts + 2);

    // Delete, confirmed: the routine's name in the title.
    schedules->confirmDelete(pausedDigest());
    auto *confirm = schedules->findChild<QMessageBox *>("routines.confirmDelete");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), QStringLiteral("Delete Digest?"));
    QTest::mouseClick(child<QPushButton>(confirm, "routines.confirmDelete.delete"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return schedules->model()->notice() == QStringLiteral("Deleted Digest."); }));

    // The editor: its problem line, Repeat/Once keeping both values, the day buttons, and Create.
    QTest::mouseClick(child<QPushButton>(schedules, "routines.new"), Qt::LeftButton);
    RoutineEditor *editor = schedules->editor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    auto *problem = child<QLabel>(editor, "routineEditor.problem");
    auto *create = child<QPushButton>(editor, "routineEditor.confirm");
    EXPECT_EQ(problem->text(), QStringLiteral("Give the routine a name."));
    EXPECT_EQ(create->text(), QStringLiteral("Create"));
    EXPECT_FALSE(create->isEnabled());
    EXPECT_EQ(child<QComboBox>(editor, "routineEditor.teammate")->count(),
              1); // hidden teammates are not offered
    EXPECT_EQ(child<QToolButton>(editor, "routineEditor.day.1")->accessibleName(), QStringLiteral("Monday"));
    EXPECT_EQ(child<QToolButton>(editor, "routineEditor.day.0")->accessibleName(), QStringLiteral("Sunday"));
    shoot(*editor, QStringLiteral("routine-editor-empty"));
    QTest::keyClicks(child<QLineEdit>(editor, "routineEditor.name"), QStringLiteral("Morning brief"));
    EXPECT_EQ(problem->text(), QStringLiteral("Say what the teammate should do."));
    QTest::keyClicks(child<QPlainTextEdit>(editor, "routineEditor.prompt"),
                     QStringLiteral("Summarise my inbox"));
    EXPECT_TRUE(problem->text().isEmpty());
    QTest::mouseClick(child<QToolButton>(editor, "routineEditor.day.6"), Qt::LeftButton);
    auto *time = child<QLineEdit>(editor, "routineEditor.time");
    time->clear();
    QTest::keyClicks(time, QStringLiteral("7:30"));
    EXPECT_EQ(problem->text(), QStringLiteral("Time must use HH:MM, like 09:00."));
    QTest::mouseClick(child<QPushButton>(editor, "routineEditor.kind.once"), Qt::LeftButton);
    EXPECT_TRUE(problem->text().isEmpty()); // once looks only at the moment
    EXPECT_TRUE(child<QDateTimeEdit>(editor, "routineEditor.onceAt")->isVisible());
    // Back to Repeat as a screen reader chooses it: the segment's toggle action, which clicks nothing.
    ASSERT_TRUE(toggle(child<QPushButton>(editor, "routineEditor.kind.repeat")));
    EXPECT_FALSE(child<QDateTimeEdit>(editor, "routineEditor.onceAt")->isVisible());
    EXPECT_EQ(time->text(), QStringLiteral("7:30"));
    EXPECT_TRUE(child<QToolButton>(editor, "routineEditor.day.6")->isChecked());
    time->clear();
    QTest::keyClicks(time, QStringLiteral("07:30"));
    EXPECT_TRUE(create->isEnabled());
    shootBoth(window, *editor, QStringLiteral("routine-editor-filled"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !schedules->editor(); }));
    const auto &created = h.routines->state->calls;
    auto found =
        std::find_if(created.begin(), created.end(), [](const auto &c) { return c.operation == u"create"; });
    ASSERT_NE(found, created.end());
    EXPECT_EQ(found->body["schedule"],
              nlohmann::json::parse(R"({"type":"daily","time":"07:30","weekdays":[1,2,3,4,5,6]})"));
    EXPECT_EQ(found->body["botId"], "b1");
    EXPECT_EQ(schedules->model()->notice(), QStringLiteral("Created Morning brief."));

    // Cancelling during a save closes that sheet at once; a sheet opened meanwhile stays open when the
    // late save succeeds, with its own draft.
    h.routines->state->delay = std::chrono::milliseconds(300);
    schedules->openEditor(std::nullopt);
    RoutineEditor *first = schedules->editor();
    QTest::keyClicks(child<QLineEdit>(first, "routineEditor.name"), QStringLiteral("Late"));
    QTest::keyClicks(child<QPlainTextEdit>(first, "routineEditor.prompt"), QStringLiteral("Later"));
    QTest::mouseClick(child<QPushButton>(first, "routineEditor.confirm"), Qt::LeftButton);
    EXPECT_EQ(child<QPushButton>(first, "routineEditor.confirm")->text(), QStringLiteral("Saving…"));
    QPointer<RoutineEditor> firstAlive = first;
    QTest::keyClick(first, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !firstAlive; }));
    schedules->openEditor(std::nullopt);
    QPointer<RoutineEditor> second = schedules->editor();
    QTest::keyClicks(child<QLineEdit>(second, "routineEditor.name"), QStringLiteral("Unsaved"));
    ASSERT_TRUE(waitUntil([&] { return schedules->model()->notice() == QStringLiteral("Created Late."); }));
    // Asserts that the late answer leaves the open editor alone: a bounded wait gives a close time to happen.
    QTest::qWait(50);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->draft().name, QStringLiteral("Unsaved"));
    second->reject();

    // A tab switch while a load is on its way drops the store; coming back makes a new one that loads.
    QPointer<RoutinesView> oldSchedules = schedules;
    QTest::mouseClick(child<QPushButton>(&window, "routines.tab.webhooks"), Qt::LeftButton);
    EXPECT_FALSE(oldSchedules);
    QTest::mouseClick(child<QPushButton>(&window, "routines.tab.schedules"), Qt::LeftButton);
    ASSERT_TRUE(window.schedules());
    EXPECT_TRUE(
        waitUntil([&] { return window.schedules()->findChild<QWidget *>("routines.loading")->isVisible(); }));
    QTest::mouseClick(child<QPushButton>(&window, "routines.tab.webhooks"), Qt::LeftButton);
    // The abandoned loads answer now and touch nothing.
    ASSERT_TRUE(waitUntil([&] { return h.routines->state->answered == h.routines->state->calls.size(); },
                          std::chrono::seconds(10)));
    h.routines->state->delay = std::chrono::milliseconds(0);

    // Webhooks: the banner, a row, the editor and the new URL panel above the notice.
    h.webhooks->state->overview.ingress = {false, QStringLiteral("http://127.0.0.1:8800"),
                                           QStringLiteral("Webhooks can only be called from this computer.")};
    h.webhooks->state->overview.webhooks = {WebhooksTest::webhook("w1", "Intake", true, 2)};
    // A secret as long as the server's, so that its URL does not fit the panel.
    const QString secret = QString(96, u'7') + QStringLiteral("tail9z");
    h.webhooks->state->credential = {QStringLiteral("http://127.0.0.1:8800/hooks/e1"), secret,
                                     QStringLiteral("http://127.0.0.1:8800/hooks/e1/") + secret};
    h.webhooks->state->overview.attempts = {WebhooksTest::attempt("a1", "w1", 1'700'000'000'000),
                                            WebhooksTest::attempt("a2", "w1", 1'700'000'100'000, "rejected")};
    QTest::mouseClick(child<QPushButton>(&window, "routines.tab.schedules"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(&window, "routines.tab.webhooks"), Qt::LeftButton);
    WebhooksView *hooks = window.webhooks();
    ASSERT_TRUE(hooks);
    ASSERT_TRUE(waitUntil([&] { return hooks->findChild<QWidget *>("webhookRow.w1"); }));
    auto *banner = child<QLabel>(hooks, "webhooks.banner");
    EXPECT_TRUE(waitUntil([&] { return banner->isVisible(); }));
    EXPECT_EQ(banner->text(), QStringLiteral("Webhooks can only be called from this computer."));
    QWidget *row = hooks->findChild<QWidget *>("webhookRow.w1");
    EXPECT_EQ(child<QLabel>(row, "webhookRow.subtitle")->text(), QStringLiteral("Ada · 2 deliveries"));
    QStringList outcomes;
    for (QLabel *label : row->findChildren<QLabel *>("attemptLine.outcome"))
        outcomes << label->text();
    EXPECT_EQ(outcomes, (QStringList{"Rejected", "Started work"}));
    EXPECT_TRUE(problems(&window).isEmpty()) << problems(&window).join('\n').toStdString();
    shootBoth(window, window, QStringLiteral("webhooks"));

    QTest::mouseClick(child<QPushButton>(hooks, "webhooks.new"), Qt::LeftButton);
    WebhookEditor *hookEditor = hooks->editor();
    ASSERT_TRUE(hookEditor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hookEditor));
    EXPECT_EQ(child<QLabel>(hookEditor, "webhookEditor.problem")->text(),
              QStringLiteral("Give the webhook a name."));
    shootBoth(window, *hookEditor, QStringLiteral("webhook-editor"));
    QTest::keyClicks(child<QLineEdit>(hookEditor, "webhookEditor.name"), QStringLiteral("Orders"));
    QTest::keyClicks(child<QPlainTextEdit>(hookEditor, "webhookEditor.prompt"),
                     QStringLiteral("File the order"));
    QTest::mouseClick(child<QPushButton>(hookEditor, "webhookEditor.confirm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !hooks->editor() && hooks->model()->revealed(); }));
    auto *reveal = hooks->findChild<SecretReveal *>();
    ASSERT_TRUE(waitUntil([&] { return reveal->isVisible(); }));
    EXPECT_EQ(child<QLabel>(reveal, "secretReveal.title")->text(),
              QStringLiteral("Copy the URL for Orders now. Tarsel won’t show its secret again."));
    EXPECT_FALSE(reveal->accessibleDescription().contains(h.webhooks->state->credential.secret));
    // The key, and the URL on one line, shortened in the middle: its host and the end of its secret show.
    EXPECT_TRUE(reveal->findChild<QLabel *>(u"symbol-key.fill"_qs));
    ElidedLabel *url = reveal->urlLabel();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->text(), h.webhooks->state->credential.url);
    EXPECT_TRUE(url->isElided());
    EXPECT_TRUE(url->shownText().startsWith(u"http://127.0.0.1:8800/hooks/"_qs))
        << url->shownText().toStdString();
    EXPECT_TRUE(url->shownText().endsWith(u"tail9z"_qs)) << url->shownText().toStdString();
    EXPECT_LT(url->height(), 2 * url->fontMetrics().height());
    // Pausing sends the change; the switch then shows what the server lists (still on, here). The row
    // is found again: the appearance changes above drew it anew.
    row = hooks->findChild<QWidget *>("webhookRow.w1");
    ASSERT_TRUE(row);
    QTest::mouseClick(row->findChild<QCheckBox *>("webhookRow.switch"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        QWidget *now = hooks->findChild<QWidget *>("webhookRow.w1");
        return now && now->findChild<QCheckBox *>("webhookRow.switch")->isChecked();
    }));
    EXPECT_EQ(h.webhooks->last().operation, QStringLiteral("overview"));
    hooks->model()->dismissNotice();
    runTask(hooks->model()->test(h.webhooks->state->overview.webhooks[0]));
    auto *notice = child<QLabel>(hooks, "webhooks.notice");
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    EXPECT_LT(reveal->mapTo(hooks, QPoint()).y(), notice->mapTo(hooks, QPoint()).y());
    shootBoth(window, window, QStringLiteral("webhooks-revealed"));

    QTest::mouseClick(child<QPushButton>(reveal, "secretReveal.copy"), Qt::LeftButton);
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(), h.webhooks->state->credential.url);
    EXPECT_EQ(copied->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    QTest::mouseClick(child<QPushButton>(reveal, "secretReveal.done"), Qt::LeftButton);
    EXPECT_FALSE(hooks->model()->revealed());
    EXPECT_FALSE(reveal->isVisible());

    // Signing out drops the tab and its store.
    QPointer<WebhooksView> oldHooks = hooks;
    h.signedIn = false;
    window.refresh();
    EXPECT_FALSE(oldHooks);
    EXPECT_TRUE(placeholder->isVisible());
}

// What a screen reader does, and what a person sees coming back: the switches and the tabs work by their
// accessible toggle action (which sets the state without a click), once each; a failed run's long
// sentence wraps and leaves its Open button inside the window; and the calls a webhook had while the
// window was closed show when it opens again.
TEST(RoutinesWindowTest, ToggledByAccessibilityLongFailuresAndReopening)
{
    Harness h;
    RoutineItem weekly = RoutinesTest::routine("r2", "Weekly report", 1'600'000'000'000);
    h.routines->state->listing.routines = {weekly};
    RoutineRunItem failed = RoutinesTest::run("x2", "r2", 400, "failed");
    failed.threadId = QStringLiteral("t_ada");
    failed.error = QStringLiteral(
        "The teammate stopped because the provider refused the request: the model named in its settings "
        "is not offered by this account any more, so pick another model in the teammate's settings and "
        "run the routine again");
    h.routines->state->listing.runs = {failed};
    h.webhooks->state->overview.webhooks = {WebhooksTest::webhook("w1", "Intake", true, 0)};
    RoutinesWindow window(h.links());
    window.resize(RoutinesWindow::defaultWidth, RoutinesWindow::defaultHeight);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    RoutinesView *schedules = window.schedules();
    ASSERT_TRUE(schedules);
    QWidget *row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        row = schedules->findChild<QWidget *>("routineRow.r2");
        return row && row->isVisible();
    }));

    // The failure's sentence wraps; Open stays whole inside the window.
    QWidget *line = row->findChild<QWidget *>("runLine.x2");
    ASSERT_TRUE(line);
    auto *open = child<QPushButton>(line, "runLine.open");
    ASSERT_TRUE(waitUntil([&] { return open->isVisible() && open->width() > 0; }));
    const QRect openInWindow(open->mapTo(&window, QPoint()), open->size());
    EXPECT_TRUE(window.rect().contains(openInWindow))
        << "Open at " << openInWindow.x() << "," << openInWindow.y() << " " << openInWindow.width() << "x"
        << openInWindow.height() << " in a window " << window.width() << " wide";
    auto *detail = child<QLabel>(line, "runLine.detail");
    EXPECT_EQ(detail->text(), failed.detail());
    EXPECT_GT(detail->height(), 2 * detail->fontMetrics().height() - 2) << "the sentence wraps";
    shootBoth(window, window, QStringLiteral("failed-run-sentence"));

    // The schedule's switch, toggled as a screen reader toggles it: one change, pausing the routine.
    const auto sent = [](const std::shared_ptr<RoutinesTest::FakeState> &state, const QString &operation) {
        QList<nlohmann::json> bodies;
        for (const auto &call : state->calls)
            if (call.operation == operation)
                bodies.append(call.body);
        return bodies;
    };
    ASSERT_TRUE(toggle(child<QCheckBox>(row, "routineRow.switch")));
    ASSERT_TRUE(waitUntil([&] { return !sent(h.routines->state, u"update"_qs).isEmpty(); }));
    // The list it reloads puts the switch back as the server lists it, which sends nothing more.
    ASSERT_TRUE(waitUntil([&] { return sent(h.routines->state, u"routines"_qs).size() == 2; }));
    QApplication::processEvents();
    ASSERT_EQ(sent(h.routines->state, u"update"_qs).size(), 1);
    EXPECT_EQ(sent(h.routines->state, u"update"_qs).first()["enabled"], false);

    // The Webhooks tab by its toggle action, and the webhook's switch the same way.
    ASSERT_TRUE(toggle(child<QPushButton>(&window, "routines.tab.webhooks")));
    EXPECT_EQ(window.tab(), RoutinesWindow::Tab::webhooks);
    WebhooksView *hooks = window.webhooks();
    ASSERT_TRUE(hooks);
    QWidget *hookRow = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (hookRow = hooks->findChild<QWidget *>("webhookRow.w1")); }));
    EXPECT_EQ(child<QLabel>(hookRow, "webhookRow.subtitle")->text(), QStringLiteral("Ada · Ready"));
    ASSERT_TRUE(toggle(child<QCheckBox>(hookRow, "webhookRow.switch")));
    ASSERT_TRUE(waitUntil([&] { return h.webhooks->count(u"update"_qs) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return h.webhooks->count(u"overview"_qs) == 2; }));
    QApplication::processEvents();
    EXPECT_EQ(h.webhooks->count(u"update"_qs), 1);
    EXPECT_EQ(h.webhooks->last().operation, QStringLiteral("overview"));

    // Closed with the webhook still unused; two calls arrive; opened again, the row shows them.
    window.close();
    ASSERT_TRUE(waitUntil([&] { return !window.isVisible(); }));
    h.webhooks->state->overview.webhooks = {WebhooksTest::webhook("w1", "Intake", true, 2)};
    h.webhooks->state->overview.attempts = {WebhooksTest::attempt("a1", "w1", 1'700'000'000'000),
                                            WebhooksTest::attempt("a2", "w1", 1'700'000'100'000)};
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(window.webhooks(), hooks) << "the same tab comes back";
    ASSERT_TRUE(waitUntil([&] {
        QWidget *now = hooks->findChild<QWidget *>("webhookRow.w1");
        return now &&
               child<QLabel>(now, "webhookRow.subtitle")->text() == QStringLiteral("Ada · 2 deliveries");
    }));
    hookRow = hooks->findChild<QWidget *>("webhookRow.w1");
    EXPECT_EQ(hookRow->findChildren<QLabel *>("attemptLine.outcome").size(), 2);
    shootBoth(window, window, QStringLiteral("webhook-calls-after-reopening"));

    // A third call lands while the window stays open: the row shows it without being reopened.
    h.webhooks->state->overview.webhooks = {WebhooksTest::webhook("w1", "Intake", true, 3)};
    h.webhooks->state->overview.attempts.append(WebhooksTest::attempt("a3", "w1", 1'700'000'200'000));
    ASSERT_TRUE(waitUntil(
        [&] {
            QWidget *now = hooks->findChild<QWidget *>("webhookRow.w1");
            return now &&
                   child<QLabel>(now, "webhookRow.subtitle")->text() == QStringLiteral("Ada · 3 deliveries");
        },
        std::chrono::milliseconds(4 * WebhooksView::followIntervalMs)));
    // A read that fails meanwhile keeps the list on screen.
    h.webhooks->state->calls->failures[u"overview"_qs].push_back(
        std::make_exception_ptr(std::runtime_error("the server went away")));
    const int reads = h.webhooks->count(u"overview"_qs);
    ASSERT_TRUE(waitUntil([&] { return h.webhooks->count(u"overview"_qs) > reads; },
                          std::chrono::milliseconds(4 * WebhooksView::followIntervalMs)));
    QApplication::processEvents();
    EXPECT_TRUE(hooks->findChild<QWidget *>("webhookRow.w1"));
    EXPECT_EQ(hooks->model()->phase().kind, WebhooksModel::Phase::Kind::ready);
}

// "Once" offers no moment before the form was last drawn: a sheet left open while its chosen minute passed
// moves up to now when Once is shown again, and says the time must be in the future.
TEST(RoutinesWindowTest, OnceOffersNoMomentThatHasPassed)
{
    auto fake = std::make_shared<RoutinesTest::FakeRoutines>();
    RoutinesModel model(fake);
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-02T09:00:00Z"), Qt::ISODate);
    RoutineEditor editor(&model, {bot("b1", "Ada")}, std::nullopt, nullptr, [&now] { return now; });
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QTest::keyClicks(child<QLineEdit>(&editor, "routineEditor.name"), QStringLiteral("Plants"));
    QTest::keyClicks(child<QPlainTextEdit>(&editor, "routineEditor.prompt"), QStringLiteral("Water them"));
    QTest::mouseClick(child<QPushButton>(&editor, "routineEditor.kind.once"), Qt::LeftButton);
    auto *at = child<QDateTimeEdit>(&editor, "routineEditor.onceAt");
    EXPECT_EQ(at->minimumDateTime(), now);
    at->setDateTime(now.addSecs(300).toLocalTime());
    auto *problem = child<QLabel>(&editor, "routineEditor.problem");
    EXPECT_TRUE(problem->text().isEmpty());
    EXPECT_EQ(editor.draft().onceAt, now.addSecs(300));

    now = now.addSecs(600); // the chosen minute has passed while the sheet was open
    QTest::mouseClick(child<QPushButton>(&editor, "routineEditor.kind.repeat"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(&editor, "routineEditor.kind.once"), Qt::LeftButton);
    EXPECT_EQ(at->minimumDateTime(), now);
    EXPECT_EQ(at->dateTime(), now);
    EXPECT_EQ(editor.draft().onceAt, now);
    EXPECT_EQ(problem->text(), QStringLiteral("Choose a time in the future."));
    EXPECT_FALSE(child<QPushButton>(&editor, "routineEditor.confirm")->isEnabled());
    at->setDateTime(now.addSecs(60).toLocalTime());
    EXPECT_TRUE(problem->text().isEmpty());
    EXPECT_TRUE(child<QPushButton>(&editor, "routineEditor.confirm")->isEnabled());
}

} // namespace
