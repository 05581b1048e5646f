// Text that fits at a large desktop font and a window that fits a small screen: the whole application on
// its own local server with a 20-point font walks the screens a person meets first (sign-in, the
// signed-in window with its sidebar, the first agent's form and a teammate's conversation, every Settings
// tab; the first-run welcome, the command palette, Quick chat, the summon panel and a teammate's sheets)
// and finds no shown label or button whose text is cut or shortened; at twice the scale the windows fit
// the screen. Each screen is photographed in light and in dark.
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Appearance/ElidedLabel.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Onboarding/OnboardingPresenter.h"
#include "TarselMac/Rooms/NewAgentSheet.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMac/Shell/CommandPaletteView.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMac/TeammateDetail/TeammateSheet.h"
#include "TarselMac/TeammateSettings/BotSettingsView.h"
#include "TarselMac/Voice/QuickChatPanel.h"
#include "TarselMac/Voice/SummonPanel.h"
#include "TarselMacCore/Onboarding/OnboardingModel.h"
#include "TarselMacCore/Shell/LiveWindows.h"
#include "TarselMacCore/Voice/QuickChatController.h"
#include "TarselMacCore/Voice/SummonController.h"
#include "TarselMacCore/Voice/VoiceFakes.h"
#include "support/WindowStill.h"

#include "Platform/Preferences.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>

using namespace WholeApplication;
using TarselMac::ColorScheme;
using TestSupport::waitUntil;

namespace {

// Each test here puts this on the application font before it makes its windows, so they are built
// with large text from the start. It also appears in the failure message of expectWhole.
constexpr qreal largePoints = 20;

// Until the windows are laid out and drawn as they will stay, so that sizes and grabs are the final ones.
void settle()
{
    // An expectation, not an assertion: a screen that keeps moving is reported by the names of its
    // running animations, and the caller still goes on to measure and photograph it.
    EXPECT_TRUE(TestSupport::waitUntilStill())
        << "still moving: " << TestSupport::runningAnimations().toStdString();
}

// Whether a busy bar shows under `root`: a page or tab shows one until its first answer has come.
bool showsBusyBar(const QWidget *root)
{
    // Qt draws a progress bar as busy when its minimum and maximum are both 0. A bar with a real
    // range, such as 0 to 100, does not count, nor does one on a hidden page or tab, since
    // isVisible is false there.
    for (const QProgressBar *bar : root->findChildren<QProgressBar *>())
        if (bar->isVisible() && bar->minimum() == 0 && bar->maximum() == 0)
            return true;
    return false;
}

// Until what `root` shows has loaded: its texts are then the ones whose room is checked.
void waitUntilLoaded(const QWidget *root, const QString &screen)
{
    // A page that shows no busy bar passes at once. One still busy after 20 seconds is reported,
    // but the walk goes on.
    EXPECT_TRUE(waitUntil([&] { return !showsBusyBar(root); }, std::chrono::seconds(20)))
        << screen.toStdString() << " still loading";
}

// Starts at the parent, so a scroll area is not taken to be inside itself. The walk stops at the
// parent of `root`, not at `root`, so `root` is examined too: a Settings tab whose page is itself
// a scroll area counts as scrolled.
bool insideScrollArea(const QWidget *widget, const QWidget *root)
{
    for (const QWidget *w = widget->parentWidget(); w && w != root->parentWidget(); w = w->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(w))
            return true;
    }
    return false;
}

// Whether a scrolled area that holds `widget` shows only part of its width: words are read down a page,
// never scrolled sideways.
bool cutBySideways(const QWidget *widget, const QWidget *root)
{
    // The same walk as in insideScrollArea, but it does not end at the first scroll area: a widget
    // may fit an inner area that is itself partly hidden sideways in an outer one.
    for (const QWidget *w = widget->parentWidget(); w && w != root->parentWidget(); w = w->parentWidget()) {
        auto *area = qobject_cast<const QAbstractScrollArea *>(w);
        if (!area)
            continue;
        // Measured in the viewport's coordinates, which take in the present scroll position. In a
        // viewport 400 wide, a widget at x 10 that is 380 wide ends at 390 and fits; at 395 wide
        // it ends at 405 and is cut.
        const QWidget *viewport = area->viewport();
        const int left = widget->mapTo(viewport, QPoint(0, 0)).x();
        if (left < 0 || left + widget->width() > viewport->width())
            return true;
    }
    return false;
}

// The text as a button draws it: a single "&" only marks the shortcut letter, and "&&" stands for
// a real one.
QString withoutMnemonic(QString text)
{
    // The pairs are set aside as a control character before single marks go, or they would be
    // removed as well. "Save && &Close" becomes "Save \x01 &Close", then "Save \x01 Close", then
    // "Save & Close".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// The widest line of `text` in `metrics`.
int widest(const QFontMetrics &metrics, const QString &text)
{
    // Lines are measured one by one because a line break adds no width of its own. Empty text
    // splits into one empty line and gives 0.
    int width = 0;
    for (const QString &line : text.split(u'\n'))
        width = std::max(width, metrics.horizontalAdvance(line));
    return width;
}

// Names the widget in a failure: its object name, or its class where it has none, then the first
// 60 characters of its text and its size in pixels.
QString describe(const QWidget *widget, const QString &text)
{
    return QStringLiteral("%1 \"%2\" (%3x%4)")
        .arg(widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                            : widget->objectName(),
             text.left(60))
        .arg(widget->width())
        .arg(widget->height());
}

// Why a shown label's text is not drawn whole, or nothing.
QString cutLabel(const QLabel *label)
{
    // Such a label knows whether it has shortened its text, so it is asked first and the failure
    // can quote what is drawn. One that is not shortened goes on to the ordinary measurements
    // below.
    if (auto *elided = qobject_cast<const TarselMac::ElidedLabel *>(label); elided && elided->isElided())
        return QStringLiteral("shortened to \"%1\"").arg(elided->shownText());
    // With AutoText a QLabel decides by this same guess. Rich text must not be measured as plain
    // characters, or the tags of "<b>Hi</b>" would count as width.
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    // contentsRect already leaves out the frame; the label's own margin comes off each side as
    // well. Contents 200 wide with a margin of 4 leave 192 for the text.
    const QRect room =
        label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    if (label->wordWrap() || rich) {
        // The label lays its text out itself: what it asks for at its present width must be what it has.
        const int wanted = label->heightForWidth(label->width());
        // A wrapping label answers a lack of width with more lines, so the shortage shows in its
        // height: three lines of 30 px need 90, and a label 60 high is reported.
        if (label->wordWrap() && wanted > label->height())
            return QStringLiteral("needs %1 px of height at this width").arg(wanted);
        // Rich text that does not wrap is judged by the width its layout asks for, as its plain
        // characters say nothing of how wide it is drawn.
        if (!label->wordWrap() && label->sizeHint().width() > label->width())
            return QStringLiteral("needs %1 px of width").arg(label->sizeHint().width());
        return {};
    }
    // From here on the text is plain and unwrapped, so the font's metrics tell what it needs.
    const int needed = widest(label->fontMetrics(), label->text());
    if (needed > room.width())
        return QStringLiteral("needs %1 px of width, has %2").arg(needed).arg(room.width());
    // Two lines in a font 30 px high need 60. One pixel of slack is allowed, so a room of 59
    // passes and one of 58 is reported.
    const int lines = int(label->text().count(u'\n')) + 1;
    if (label->fontMetrics().height() * lines > room.height() + 1)
        return QStringLiteral("needs %1 px of height, has %2")
            .arg(label->fontMetrics().height() * lines)
            .arg(room.height());
    return {};
}

// Gives the reason a button's words do not fit, or an empty string, as cutLabel does for labels.
QString cutButton(const QAbstractButton *button)
{
    const QString text = withoutMnemonic(button->text());
    // An icon-only tool button may carry text for its tooltip or menu, but it draws none, so there
    // is nothing to cut.
    if (auto *tool = qobject_cast<const QToolButton *>(button);
        tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
        return {};
    // The least width the words can do with: the style's padding is not counted. Words of 100 px
    // beside a 16 px icon need 100 + 16 + 4 = 120.
    int needed = button->fontMetrics().horizontalAdvance(text);
    if (!button->icon().isNull())
        needed += button->iconSize().width() + 4;
    // How much the indicator and its gap take depends on the style, so the size hint, which
    // includes both, is compared in place of the sum above.
    if (qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button)) {
        // The box or the dot comes before the words.
        if (button->sizeHint().width() > button->width())
            return QStringLiteral("needs %1 px of width").arg(button->sizeHint().width());
        return {};
    }
    if (needed > button->width())
        return QStringLiteral("needs %1 px of width").arg(needed);
    if (button->fontMetrics().height() > button->height())
        return QStringLiteral("needs %1 px of height").arg(button->fontMetrics().height());
    return {};
}

// Why an empty field's placeholder is not drawn whole (the field draws it shortened with "…"), or nothing.
QString cutPlaceholder(const QLineEdit *field)
{
    // A field with text in it does not draw its placeholder.
    if (!field->text().isEmpty())
        return {};
    // Built by hand as the field would describe itself to its style, so that the style returns the
    // rectangle it really gives the text. A field without a frame must report a line width of 0,
    // or its room would come out too small.
    QStyleOptionFrame option;
    option.initFrom(field);
    option.lineWidth =
        field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    const QMargins margins = field->textMargins();
    // The field keeps two pixels clear on each side of its text.
    const int room = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field).width() -
                     margins.left() - margins.right() - 4;
    // With contents 200 wide and text margins of 8 on each side the room is 200 - 16 - 4 = 180, so
    // a placeholder of 181 px is reported and one of 180 is not.
    const int needed = field->fontMetrics().horizontalAdvance(field->placeholderText());
    if (needed > room)
        return QStringLiteral("placeholder needs %1 px of width, has %2").arg(needed).arg(room);
    return {};
}

// Every shown label, button and empty field under `root` whose text is cut: by its own size, by an ancestor
// that clips it (outside a scrolled area), or shortened with "…".
QStringList cutTexts(QWidget *root)
{
    QStringList found;
    // Adds at most one line for a widget. The reason in `cut` is worked out by the caller for
    // hidden widgets too, and is dropped here when the widget is not shown or its text is blank.
    const auto check = [root, &found](QWidget *widget, const QString &text, const QString &cut) {
        if (!widget->isVisible() || text.trimmed().isEmpty())
            return;
        // The widget's own shortage comes first, as it says more; the position is given as the
        // reason only where the text fits the widget itself.
        QString why = cut;
        // Inside a scrolled area lying below the visible part is normal, so only the sideways cut
        // counts. Elsewhere the widget's whole rectangle must lie within `root`.
        const bool clipped =
            insideScrollArea(widget, root)
                ? cutBySideways(widget, root)
                : !root->rect().contains(QRect(widget->mapTo(root, QPoint(0, 0)), widget->size()));
        if (why.isEmpty() && clipped)
            why = QStringLiteral("reaches outside the window or its scrolled area (at %1 in %2)")
                      .arg(widget->mapTo(root, QPoint(0, 0)).x())
                      .arg(root->width());
        if (!why.isEmpty())
            found << describe(widget, text) + u": " + why;
    };
    // ElidedLabel is found here as well, being a QLabel; cutLabel tells the two apart.
    for (QLabel *label : root->findChildren<QLabel *>())
        check(label, label->text(), cutLabel(label));
    // The base class brings in push buttons, tool buttons, check boxes and radio buttons in one
    // search.
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        check(button, button->text(), cutButton(button));
    // A filled field is handed over with an empty string, which makes the check skip it: text a
    // person typed may be longer than the field and scroll in it.
    for (QLineEdit *field : root->findChildren<QLineEdit *>())
        check(field, field->text().isEmpty() ? field->placeholderText() : QString(), cutPlaceholder(field));
    return found;
}

// Checks one screen and photographs it in both schemes.
void expectWhole(QWidget *root, QWidget *shot, const QString &screen)
{
    // `root` is what gets measured and `shot` what gets photographed. They differ for Settings,
    // where one tab's page is checked but the picture shows the whole window.
    settle();
    const QStringList cut = cutTexts(root);
    EXPECT_TRUE(cut.isEmpty()) << screen.toStdString() << " at " << largePoints << " pt:\n"
                               << cut.join(u'\n').toStdString();
    // The screen's title becomes a file name: "Sign in smallest" gives
    // "large-text-sign-in-smallest", to which "-light" or "-dark" is added below.
    const QString name = u"large-text-"_qs + screen.toLower().replace(u' ', u'-').remove(u'(').remove(u')');
    // The texts are checked once, before this loop; the schemes matter for the pictures. Each
    // change is followed by settle, so that no picture is taken halfway through it.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        TarselMac::TarselAppearance::setColorScheme(shot, scheme);
        settle();
        shoot(shot, name + (scheme == ColorScheme::light ? u"-light"_qs : u"-dark"_qs));
    }
    // Leaves the widget in light, so the next screen starts from the same scheme.
    TarselMac::TarselAppearance::setColorScheme(shot, ColorScheme::light);
}

// Whether `window`'s frame lies within its screen's free area.
QString outsideScreen(const QWidget *window)
{
    // Returns an empty string when the window fits, otherwise its measures for the failure
    // message. The frame takes in the title bar and borders where there are any, and the free area
    // leaves out the desktop's panels.
    const QRect free = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    // The minimum size is held against the free area as well: on an area 600 high, a window with a
    // minimum height of 620 could not be made to fit by a person either.
    if (free.contains(frame) && window->minimumWidth() <= free.width() &&
        window->minimumHeight() <= free.height())
        return {};
    return QStringLiteral("%1: frame %2x%3 at %4,%5 (at least %6x%7) on a free area of %8x%9 at %10,%11")
        .arg(window->objectName())
        .arg(frame.width())
        .arg(frame.height())
        .arg(frame.x())
        .arg(frame.y())
        .arg(window->minimumWidth())
        .arg(window->minimumHeight())
        .arg(free.width())
        .arg(free.height())
        .arg(free.x())
        .arg(free.y());
}

// The shown, enabled button under `root` that reads `name` to assistive tools.
QAbstractButton *shownButton(QWidget *root, const QString &name)
{
    // Hidden or disabled buttons with the same name are passed over, and the first match is
    // returned. Callers must check for null.
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (button->isVisible() && button->isEnabled() && button->accessibleName() == name)
            return button;
    return nullptr;
}

// The shown top-level window of type T that was not there before.
template <typename T> T *shownTopLevel(const QList<QWidget *> &before = {})
{
    // Stays null if no such window shows before waitUntil gives up, so callers assert on the
    // result. `before` is a list taken ahead of the click that opens the window; left empty, a
    // window of type T that is already showing counts too.
    T *found = nullptr;
    waitUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<T *>(top); window && window->isVisible() && !before.contains(top))
                found = window;
        return found != nullptr;
    });
    return found;
}

} // namespace

// One application is walked from screen to screen, and each step relies on the one before:
// sign-in, the demo and back, a new account, its first agent, the conversation, the sidebar's
// pages, then Settings. A step that fails by assertion therefore ends the walk.
TEST(LargeTextWindow, atTwentyPointsNoShownTextIsCut)
{
    if (!runsHere(QStringLiteral("LargeTextWindow.atTwentyPointsNoShownTextIsCut"), 280000))
        return;
    // Must come before Running makes the application's windows, so that their sizes are worked out
    // for the large font.
    QFont font = QApplication::font();
    font.setPointSizeF(largePoints);
    QApplication::setFont(font);

    Running running({}, {}, {}, true);
    ASSERT_TRUE(running.window);
    QMainWindow *window = running.window;
    // The first-run size, as a person first sees the window.
    const QSize firstRun = window->size();
    auto *password = running.find<QLineEdit>("signIn.password");
    ASSERT_TRUE(password);
    ASSERT_TRUE(waitUntil([&] { return password->isVisible(); }, std::chrono::seconds(60)));
    expectWhole(window, window, u"Sign in"_qs);
    // The window's smallest size is where words run out of room first. The first-run size is put
    // back afterwards for the screens that follow.
    window->resize(window->minimumSize());
    expectWhole(window, window, u"Sign in smallest"_qs);
    window->resize(firstRun);

    // The offline demo from the sign-in screen: each of its pages and the plan's review sheet.
    auto *demoLink = running.find<QPushButton>("signIn.demo");
    ASSERT_TRUE(demoLink);
    QTest::mouseClick(demoLink, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return newest(window, u"demoWorkspace"_qs) != nullptr; }));
    // Names are kept, not pointers, and each page's row is looked up again when it is clicked. The
    // list is cleared on each try, so that a repeated try does not list a row twice.
    QStringList pages;
    ASSERT_TRUE(waitUntil([&] {
        pages.clear();
        for (QWidget *row : window->findChildren<QWidget *>()) {
            if (row->objectName().startsWith(u"demo-nav-") && row->isVisible())
                pages << row->objectName();
        }
        return !pages.isEmpty();
    })) << "the demo shows no pages to go to";
    for (const QString &page : pages) {
        SCOPED_TRACE(page.toStdString());
        QTest::mouseClick(window->findChild<QWidget *>(page), Qt::LeftButton);
        expectWhole(window, window, page);
        // The review sheet is opened from this page alone; the other pages are only checked as
        // they are.
        if (page == u"demo-nav-today") {
            auto *review = newest<QAbstractButton>(window, u"review-blocks"_qs);
            ASSERT_TRUE(review);
            // The dialogs that exist before the click are noted, so that the sheet the click
            // brings up can be told from them.
            const QList<QDialog *> before = window->findChildren<QDialog *>();
            QTest::mouseClick(review, Qt::LeftButton);
            QDialog *sheet = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                for (QDialog *dialog : window->findChildren<QDialog *>())
                    if (dialog->isVisible() && !before.contains(dialog))
                        sheet = dialog;
                return sheet != nullptr;
            }));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
            expectWhole(sheet, sheet, u"Demo review draft"_qs);
            // The sheet is dismissed before the next page's row is clicked in the window behind
            // it.
            sheet->reject();
        }
    }
    auto *leave = window->findChild<QAction *>(u"demo-return"_qs);
    ASSERT_TRUE(leave);
    leave->trigger();
    // The sign-in screen is made anew.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The newest field is asked for, and the pointer from the start of the test is not
            // used again. The gate must also be back at sign-in, or the sign-up below would begin
            // on the wrong screen.
            auto *field = newest<QLineEdit>(window, u"signIn.password"_qs);
            return running.gate()->slot() == TarselMac::GateView::Slot::signIn && field && field->isVisible();
        },
        std::chrono::seconds(20)));

    ASSERT_TRUE(running.signUp(QStringLiteral("large-text@example.test")));
    ASSERT_TRUE(running.openWorkspace());
    // An empty workspace asks for its first agent.
    ASSERT_TRUE(waitUntil([&] {
        auto *name = newest<QLineEdit>(window, u"first-agent-name"_qs);
        return name && name->isVisible();
    }));
    expectWhole(window, window, u"First agent"_qs);
    TarselMacCore::LiveSessionModel *live = running.app->live();
    // The answer carries the new agent's thread, which opens its conversation below. The workspace
    // was empty, so the fleet has caught up once it holds exactly one.
    const auto scout = TestSupport::runTask(live->createAgent(QStringLiteral("Scout")));
    ASSERT_TRUE(waitUntil([&] { return live->fleet().bots.size() == 1; }, std::chrono::seconds(20)));
    running.app->liveWindows()->reveal(scout.bot.threadId);
    ASSERT_TRUE(waitUntil([&] {
        auto *field = newest<QPlainTextEdit>(window, QStringLiteral("composer-field"));
        return field && field->isVisible();
    }));
    expectWhole(window, window, u"Conversation"_qs);
    window->resize(window->minimumSize());
    expectWhole(window, window, u"Conversation smallest"_qs);
    window->resize(firstRun);

    auto *shell = window->findChild<TarselMac::LiveShellView *>();
    ASSERT_TRUE(shell);
    for (const QString &destination : {u"Today"_qs, u"Deliverables"_qs}) {
        QAbstractButton *button = nullptr;
        // The assignment inside the condition keeps the button that was found, so the click below
        // goes to the one just seen enabled.
        ASSERT_TRUE(waitUntil([&] { return (button = running.named(destination)) && button->isEnabled(); }))
            << "the sidebar offers no " << destination.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        // Waiting for the page to load comes before the check, since texts that arrive with the
        // answer would otherwise go unmeasured.
        waitUntilLoaded(window, destination);
        expectWhole(window, window, destination);
    }

    running.app->showSettings();
    TarselMac::SettingsWindow *settings = running.app->settingsWindow();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    QTabBar *tabBar = settings->tabs()->tabBar();
    for (int i = 0; i < tabBar->count(); ++i) {
        const QString title = tabBar->tabText(i);
        SCOPED_TRACE(title.toStdString());
        QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(i).center());
        // Were the click to miss, the page of an earlier tab would be checked under this tab's
        // title.
        ASSERT_EQ(settings->tabs()->currentIndex(), i);
        waitUntilLoaded(settings->tabs()->currentWidget(), title);
        // Only the current tab's page is measured, while the picture takes in the whole Settings
        // window with its tab bar.
        expectWhole(settings->tabs()->currentWidget(), settings, u"Settings "_qs + title);
    }
}

// The first-run welcome stage by stage, then the command palette with results, Quick chat, the summon
// panel, and a teammate's sheets, each opened as a person opens it.
TEST(LargeTextWindow, atTwentyPointsTheWelcomePanelsAndSheetsAreWhole)
{
    if (!runsHere(QStringLiteral("LargeTextWindow.atTwentyPointsTheWelcomePanelsAndSheetsAreWhole"), 280000))
        return;
    using TarselMacCore::OnboardingModel;
    using TarselMacCore::OnboardingStep;
    QFont font = QApplication::font();
    font.setPointSizeF(largePoints);
    QApplication::setFont(font);

    Running running({{QStringLiteral("OPENAI_API_KEY"), QString()},
                     {QStringLiteral("ANTHROPIC_API_KEY"), QString()},
                     {QStringLiteral("ZUV_LOCAL_MODEL_URL"), QString()}},
                    {}, {}, true);
    ASSERT_TRUE(running.window);
    QMainWindow *window = running.window;
    ASSERT_TRUE(running.signUp(QStringLiteral("large-welcome@example.test"), false, true));
    auto *host = window->findChild<TarselMac::OnboardingHost *>();
    ASSERT_TRUE(host);
    // The test acts on the view as a person would and reads the model to know when a stage is
    // reached.
    TarselMac::OnboardingView *view = host->view();
    ASSERT_TRUE(view);
    OnboardingModel *model = view->model();
    ASSERT_TRUE(waitUntil([&] { return model->stage() == OnboardingModel::Stage::welcome; }));
    expectWhole(window, window, u"Welcome greeting"_qs);
    QAbstractButton *start = shownButton(view, u"Start"_qs);
    ASSERT_TRUE(start);
    QTest::mouseClick(start, Qt::LeftButton);
    auto *name = view->findChild<QLineEdit *>(QStringLiteral("onboarding-name"));
    ASSERT_TRUE(name);
    ASSERT_TRUE(waitUntil([&] { return name->isVisible(); }));
    expectWhole(window, window, u"Welcome name"_qs);
    QTest::keyClicks(name, QStringLiteral("Sam"));
    // Return submits the name. The move to the next step is waited for, unlike the later steps,
    // which are expected at once after their click.
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return model->flow().currentStep() == OnboardingStep::models; },
                          std::chrono::seconds(15)));
    // The models page is checked only once the look for local models has ended, so that the texts
    // measured are those it leaves.
    ASSERT_TRUE(waitUntil([&] { return model->localChecked(); }, std::chrono::seconds(20)));
    expectWhole(window, window, u"Welcome models"_qs);
    // Looks the button up on each press, so no pointer is kept from one step to the next.
    const auto next = [&] {
        QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("onboarding-primary")),
                          Qt::LeftButton);
    };
    next();
    ASSERT_EQ(model->flow().currentStep(), OnboardingStep::permissions);
    // The permissions page is opened before the desktop's state is known; the optional is empty
    // until then.
    ASSERT_TRUE(waitUntil([&] { return model->desktop().has_value(); }));
    expectWhole(window, window, u"Welcome permissions"_qs);
    next();
    ASSERT_EQ(model->flow().currentStep(), OnboardingStep::firstAgent);
    auto *agent = view->findChild<QLineEdit *>(QStringLiteral("onboarding-agent-name"));
    ASSERT_TRUE(agent);
    expectWhole(window, window, u"Welcome agent"_qs);
    QTest::keyClicks(agent, QStringLiteral("Pilot"));
    QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("onboarding-agent-create")),
                      Qt::LeftButton);
    // Either outcome ends the wait, so a failed creation is reported just below with its own
    // message and not as a 20-second timeout.
    ASSERT_TRUE(waitUntil([&] { return model->createdAgent().has_value() || model->agentError(); },
                          std::chrono::seconds(20)));
    ASSERT_FALSE(model->agentError()) << model->agentError()->toStdString();
    expectWhole(window, window, u"Welcome agent created"_qs);
    next();
    ASSERT_TRUE(model->flow().isFinished());
    expectWhole(window, window, u"Welcome finished"_qs);
    QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("onboarding-finish")),
                      Qt::LeftButton);
    // The welcome lies over the workspace until its host hides; what follows needs the window
    // behind it.
    ASSERT_TRUE(waitUntil([&] { return host->isHidden(); }));

    TarselMacCore::LiveSessionModel *live = running.app->live();
    // The agent made in the welcome is the only one, and the call to first() below needs the list
    // to hold it.
    ASSERT_TRUE(waitUntil([&] { return live->fleet().bots.size() == 1; }, std::chrono::seconds(20)));
    running.app->liveWindows()->reveal(live->fleet().bots.first().threadId);
    ASSERT_TRUE(waitUntil([&] {
        auto *field = newest<QPlainTextEdit>(window, QStringLiteral("composer-field"));
        return field && field->isVisible();
    }));

    // The palette finds the teammate by a part of its name.
    auto *shell = window->findChild<TarselMac::LiveShellView *>();
    ASSERT_TRUE(shell);
    // A shortcut reaches only the active window, so activation is waited for before the key is
    // sent.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
    // The palette may not exist until it is first opened, so the pointer is tested before its
    // visibility.
    ASSERT_TRUE(waitUntil([&] { return shell->commandPalette() && shell->commandPalette()->isVisible(); }));
    TarselMac::CommandPaletteView *palette = shell->commandPalette();
    ASSERT_TRUE(waitUntil([&] { return !palette->rows().isEmpty(); }));
    expectWhole(palette, palette, u"Palette"_qs);
    QTest::keyClicks(palette->searchField(), QStringLiteral("Pil"));
    ASSERT_TRUE(waitUntil([&] { return !palette->rows().isEmpty(); }));
    expectWhole(palette, palette, u"Palette found"_qs);
    QTest::keyClick(palette->searchField(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !shell->showsPalette(); }));

    // The teammate's sheets from the buttons of its conversation's header, and a new agent from the menu.
    for (const QString &tool : {u"native-bot-memory"_qs, u"native-bot-settings"_qs}) {
        SCOPED_TRACE(tool.toStdString());
        auto *button = newest<QAbstractButton>(window, tool);
        ASSERT_TRUE(button && button->isVisible());
        // Taken just before the click, so that a window already there is not mistaken for the new
        // sheet.
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        QTest::mouseClick(button, Qt::LeftButton);
        // The two sheets are of different classes. The cast gives both branches the common type
        // QWidget, without which the conditional would not compile.
        QWidget *sheet = tool == u"native-bot-memory"
                             ? static_cast<QWidget *>(shownTopLevel<TarselMac::TeammateSheet>(before))
                             : shownTopLevel<TarselMac::BotSettingsView>(before);
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        waitUntilLoaded(sheet, tool);
        expectWhole(sheet, sheet,
                    tool == u"native-bot-memory" ? u"Memory sheet"_qs : u"Teammate settings"_qs);
        // Closed and seen gone before the next round, whose button is in the window behind.
        sheet->close();
        ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
    }
    auto *file = window->menuBar()->findChild<QMenu *>(u"menu.file"_qs);
    ASSERT_TRUE(file);
    QAction *newAgent = file->findChild<QAction *>(u"menu.newAgent"_qs);
    ASSERT_TRUE(newAgent);
    // The menu is not really opened, so its signal is sent by hand to let whatever prepares its
    // items run first. Triggering an action that is disabled would do nothing.
    Q_EMIT file->aboutToShow();
    newAgent->trigger();
    auto *newAgentSheet = shownTopLevel<TarselMac::NewAgentSheet>();
    ASSERT_TRUE(newAgentSheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(newAgentSheet));
    expectWhole(newAgentSheet, newAgentSheet, u"New agent"_qs);
    newAgentSheet->reject();

    // Quick chat as its shortcut opens it, and the summon panel as a hands-free tap opens it.
    running.app->quickChat()->show();
    auto *quickChat = shownTopLevel<TarselMac::QuickChatPanel>();
    ASSERT_TRUE(quickChat);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(quickChat));
    expectWhole(quickChat, quickChat, u"Quick chat"_qs);
    quickChat->hide();
    running.app->summon()->startHandsFree();
    auto *summon = shownTopLevel<TarselMac::SummonPanel>();
    ASSERT_TRUE(summon);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(summon));
    expectWhole(summon, summon, u"Summon"_qs);
    // Ends the hands-free listening begun above, so that it is not left running as the test
    // finishes.
    running.app->summon()->cancelEverything();
}

// The summon panel while it listens hands-free with words heard, and while it asks whom a draft is for.
TEST(LargeTextWindow, atTwentyPointsTheSummonPanelIsWhole)
{
    // This test changes the font of the process it runs in, so the desktop's font is kept and put
    // back at the end.
    const QFont desktop = QApplication::font();
    QFont font = desktop;
    font.setPointSizeF(largePoints);
    QApplication::setFont(font);
    // The test keeps its own hold on both fakes while the controller uses them, which lets it feed
    // in heard words later. The long second name below tries the width of the chooser's buttons.
    auto dictation = std::make_shared<VoiceFakes::FakeDictation>();
    auto composer = std::make_shared<VoiceFakes::FakeComposer>();
    composer->offered = {{u"t-ada"_qs, u"Ada"_qs, false}, {u"t-bo"_qs, u"Bo Lindqvist-Hartmann"_qs, false}};
    TarselMacCore::SummonController::Services services;
    services.dictation = dictation;
    TarselMacCore::SummonController controller(composer, std::make_shared<Platform::Preferences>(),
                                               std::move(services));
    controller.setActive(true);
    // Made after the controller, whose address it is given, and so destroyed before it.
    TarselMac::SummonPanel panel(&controller);
    controller.startHandsFree();
    ASSERT_TRUE(waitUntil([&] { return panel.isVisible(); }));
    dictation->partial(u"remind Ada about the invoice before Friday"_qs);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    expectWhole(&panel, &panel, u"Summon listening"_qs);
    // Listening is ended first and the final words come after. They say "someone", which matches
    // neither Ada nor Bo, so the controller has to ask.
    controller.done();
    dictation->final(u"remind someone about the invoice before Friday"_qs);
    ASSERT_TRUE(waitUntil([&] {
        return std::holds_alternative<TarselMacCore::SummonPanelStates::Choosing>(controller.state());
    })) << "no chooser for a draft that names nobody";
    expectWhole(&panel, &panel, u"Summon choosing"_qs);
    // The chooser's names in the panel's ink, made in dark and turned to light and back (they were the
    // application's black on the dark panel).
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light, ColorScheme::dark}) {
        TarselMac::TarselAppearance::setColorScheme(&panel, scheme);
        // Both dark rounds make the chooser anew: cancel, listen, finish, draft. The light round
        // keeps the one already showing, and so checks that existing buttons take on the new ink.
        if (scheme == ColorScheme::dark)
            controller.cancelEverything(), controller.startHandsFree(), controller.done(),
                dictation->final(u"remind someone about the invoice before Friday"_qs);
        ASSERT_TRUE(waitUntil([&] {
            return std::holds_alternative<TarselMacCore::SummonPanelStates::Choosing>(controller.state());
        }));
        settle();
        const QList<QPushButton *> names = panel.findChildren<QPushButton *>(u"summon.candidate"_qs);
        // Without this an empty list would let the loop below pass with nothing compared.
        ASSERT_FALSE(names.isEmpty());
        // Colours are compared as "#rrggbb" text, so a failure prints two readable values.
        for (const QPushButton *name : names)
            EXPECT_EQ(
                name->palette().color(QPalette::ButtonText).name().toStdString(),
                TarselMac::TarselAppearance::palette(scheme).color(QPalette::WindowText).name().toStdString())
                << name->text().toStdString() << (scheme == ColorScheme::dark ? " in dark" : " in light");
    }
    TarselMac::TarselAppearance::setColorScheme(&panel, ColorScheme::light);
    QApplication::setFont(desktop);
}

// At twice the scale the Xvfb screen of these tests is 800 by 600 points: the main window and Settings
// open inside it and can be made no larger than it.
TEST(LargeTextWindow, atTwiceTheScaleTheWindowsFitTheScreen)
{
    // The first process only starts the second and judges how it ended. The child has the variable
    // set to 2, so it passes over this branch and does not start another.
    if (qEnvironmentVariable("QT_SCALE_FACTOR") != u"2") {
        // The scale is read when the application object is made: this test runs again in a process of
        // its own that has it.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.setStandardInputFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=LargeTextWindow.atTwiceTheScaleTheWindowsFitTheScreen")});
        ASSERT_TRUE(child.waitForFinished(200000));
        // Both are needed: a crash shows in the exit status, a failed expectation in the exit
        // code.
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        return;
    }
    if (!runsHere(QStringLiteral("LargeTextWindow.atTwiceTheScaleTheWindowsFitTheScreen")))
        return;
    // Without the scale in force the windows would be held against a screen of twice the width and
    // height in points, and fitting it would prove nothing.
    ASSERT_DOUBLE_EQ(qApp->primaryScreen()->devicePixelRatio(), 2.0);
    Running running({}, {}, {}, true);
    ASSERT_TRUE(running.window);
    QMainWindow *window = running.window;
    settle();
    EXPECT_TRUE(outsideScreen(window).isEmpty()) << outsideScreen(window).toStdString();
    auto *password = running.find<QLineEdit>("signIn.password");
    ASSERT_TRUE(password);
    ASSERT_TRUE(waitUntil([&] { return password->isVisible(); }, std::chrono::seconds(60)));
    // Checked at its opening size above and at its smallest here, since either could reach past
    // the free area.
    window->resize(window->minimumSize());
    settle();
    EXPECT_TRUE(outsideScreen(window).isEmpty()) << outsideScreen(window).toStdString();
    shoot(window, u"twice-the-scale-sign-in"_qs);

    running.app->showSettings();
    TarselMac::SettingsWindow *settings = running.app->settingsWindow();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    settle();
    EXPECT_TRUE(outsideScreen(settings).isEmpty()) << outsideScreen(settings).toStdString();
    settings->close();

    // A teammate's sheets, the new-agent sheet and the palette open within the screen too.
    ASSERT_TRUE(running.signUp(QStringLiteral("twice-the-scale@example.test")));
    ASSERT_TRUE(running.openWorkspace());
    TarselMacCore::LiveSessionModel *live = running.app->live();
    const auto scout = TestSupport::runTask(live->createAgent(QStringLiteral("Scout")));
    ASSERT_TRUE(waitUntil([&] { return live->fleet().bots.size() == 1; }, std::chrono::seconds(20)));
    running.app->liveWindows()->reveal(scout.bot.threadId);
    ASSERT_TRUE(waitUntil([&] {
        auto *field = newest<QPlainTextEdit>(window, QStringLiteral("composer-field"));
        return field && field->isVisible();
    }));
    settle();
    shoot(window, u"twice-the-scale-conversation"_qs);
    for (const QString &tool : {u"native-bot-memory"_qs, u"native-bot-settings"_qs}) {
        SCOPED_TRACE(tool.toStdString());
        auto *button = newest<QAbstractButton>(window, tool);
        ASSERT_TRUE(button && button->isVisible());
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        QTest::mouseClick(button, Qt::LeftButton);
        // Both sheets are looked for as QDialog here, as only their place on the screen matters
        // and not their class.
        QWidget *sheet = shownTopLevel<QDialog>(before);
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        settle();
        EXPECT_TRUE(outsideScreen(sheet).isEmpty()) << outsideScreen(sheet).toStdString();
        shoot(sheet, u"twice-the-scale-"_qs + tool);
        sheet->close();
        ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
    }
    auto *shell = window->findChild<TarselMac::LiveShellView *>();
    ASSERT_TRUE(shell);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return shell->commandPalette() && shell->commandPalette()->isVisible(); }));
    // The palette's place and size are read only once it has come to rest.
    settle();
    EXPECT_TRUE(outsideScreen(shell->commandPalette()).isEmpty())
        << outsideScreen(shell->commandPalette()).toStdString();
}
