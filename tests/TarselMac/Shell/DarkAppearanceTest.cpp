// A signed-in window in the dark appearance, as a person sees it: the toolbar's, the conversation header's
// and the account button's symbols, and the code of a reply, must stand out from what lies behind them,
// whether the window was dark from the start or turned dark while open.
#include "TarselMac/Conversation/ConversationFixture.h"
#include "TarselMac/Conversation/WindowShots.h"

#include "../ScreenColours.h"

#include "Platform/Preferences.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TarselStyle.h"
#include "TarselMac/Conversation/LiveTranscriptView.h"
#include "TarselMac/Messages/MessageRow.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMacCore/LiveSession/TranscriptListModel.h"
#include "TarselMacCore/Shell/LiveShellState.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

#include <tuple>

namespace {

using namespace ConversationFixture;
using namespace ScreenColours;
using namespace TarselMac;
using StoreFixtures::bot;
using ZuzodozizOrir::Fleet;

// The shell of a signed-in window with one teammate whose reply holds a fenced code block.
struct DarkWindow {
    Session session;
    QMainWindow window;
    LiveShellView *shell = nullptr;

    explicit DarkWindow(ColorScheme built)
    {
        Fleet fleet{{bot("ada", "t-ada", {{"name", "Ada"}})}, {}};
        fleet.bots[0].messages = QList<ZuzodozizOrir::Message>{StoreFixtures::message(
            "r1", "bot", "text", 1, {{"text", "Run this:\n\n```python\nprint(\"tarsel\")\n```"}})};
        session.connect(fleet);
        TarselAppearance::setColorScheme(&window, built);
        LiveShellEnvironment environment;
        environment.live = session.live.get();
        environment.defaults = std::make_shared<Platform::Preferences>();
        shell = new LiveShellView(std::move(environment), false);
        shell->windowState()->setSelectedThreadId(QStringLiteral("t-ada"));
        window.setCentralWidget(shell);
        window.resize(1100, 720);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        Session::settle();
    }

    void turnDark()
    {
        TarselAppearance::setColorScheme(&window, ColorScheme::dark);
        Session::settle();
    }

    // Every button of the toolbar, the conversation header and the sidebar's account button that shows a
    // symbol.
    QList<QAbstractButton *> symbolButtons() const
    {
        QList<QAbstractButton *> found;
        for (QAbstractButton *button : shell->findChildren<QAbstractButton *>()) {
            const QString name = button->objectName();
            const bool wanted = name == u"back-to-tarsel-bot" || name == u"native-ask-tarsel" ||
                                name == u"sidebar.accountMenu" || name.startsWith(u"native-bot-");
            if (wanted && button->isVisible() && !button->icon().isNull())
                found.append(button);
        }
        return found;
    }
};

} // namespace

// A symbol is drawn in the ink of the window it is in: the dark window's light text colour, whether the
// window was dark when the view was built or turned dark later, and nothing is drawn dark on dark.
TEST(DarkAppearance, SymbolsStandOutFromTheDarkWindow)
{
    for (const ColorScheme built : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(built == ColorScheme::dark ? "built dark" : "built light, then turned dark");
        DarkWindow w(built);
        if (built == ColorScheme::light)
            w.turnDark();
        const QList<QAbstractButton *> buttons = w.symbolButtons();
        QStringList names;
        for (const QAbstractButton *button : buttons)
            names.append(button->objectName());
        for (const char *expected : {"back-to-tarsel-bot", "native-ask-tarsel", "sidebar.accountMenu"})
            EXPECT_TRUE(names.contains(QLatin1String(expected)))
                << expected << " in " << names.join(u' ').toStdString();
        EXPECT_TRUE(std::any_of(names.cbegin(), names.cend(), [](const QString &name) {
            return name.startsWith(u"native-bot-");
        })) << "the conversation header's tools";
        for (QAbstractButton *button : buttons) {
            const QIcon::Mode mode = button->isEnabled() ? QIcon::Normal : QIcon::Disabled;
            const QColor ink = dominant(button->icon().pixmap(button->iconSize(), mode).toImage(), true);
            const QColor ground = dominant(onScreen(button), false);
            EXPECT_GE(contrast(ink, ground), 3.0)
                << button->objectName().toStdString() << ": symbol " << ink.name().toStdString() << " on "
                << ground.name().toStdString();
        }
        WindowShots::shoot(&w.window,
                           built == ColorScheme::dark ? u"dark-built-dark"_qs : u"dark-turned-dark"_qs);
    }
}

// The code of a reply is read on the block's panel colour in either appearance: its darkest or lightest
// text pixel stands out from the panel as body text must.
TEST(DarkAppearance, CodeInARenderedReplyReadsOnItsBlock)
{
    for (const ColorScheme built : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(built == ColorScheme::dark ? "built dark" : "built light, then turned dark");
        DarkWindow w(built);
        if (built == ColorScheme::light)
            w.turnDark();
        auto *transcript = w.shell->findChild<LiveTranscriptView *>();
        ASSERT_TRUE(transcript);
        TranscriptListView *list = transcript->list();
        QModelIndex reply;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            if (index.data(TarselMacCore::TranscriptListModel::IdRole).toString() == u"r1")
                reply = index;
        }
        ASSERT_TRUE(reply.isValid());
        list->scrollTo(reply);
        Session::settle();
        const QColor panel = TarselAppearance::panel().resolve(ColorScheme::dark);

        // The row as the list paints it, then as it opens under the pointer: the code's own rectangle in
        // the opened row is where the painted row drew it too.
        const QRect rowRect = list->visualRect(reply);
        const QPoint centre = rowRect.center();
        // From outside the list first: the pointer may still rest where the last window's row was, on the
        // same spot of the screen, and a move onto the spot it is on brings no motion.
        QTest::mouseMove(&w.window, QPoint(2, 2));
        QTest::mouseMove(list->viewport(), centre + QPoint(1, 0));
        QTest::mouseMove(list->viewport(), centre);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return qobject_cast<MessageRow *>(list->openedRow()); }));
        auto *opened = qobject_cast<MessageRow *>(list->openedRow());
        auto *code = opened->findChild<QPlainTextEdit *>(u"codeText"_qs);
        ASSERT_TRUE(code);
        Session::settle();
        EXPECT_EQ(code->toPlainText(), u"print(\"tarsel\")"_qs);
        const QImage openedCode = onScreen(code->viewport());
        EXPECT_GE(bestContrast(openedCode, panel), 4.5) << "the opened row's code";
        const QRect inViewport(code->viewport()->mapTo(list->viewport(), QPoint(0, 0)),
                               code->viewport()->size());

        // Closed again, the list paints the row from its measuring row.
        list->openRow(QModelIndex());
        Session::settle();
        ASSERT_FALSE(list->openedRow());
        list->viewport()->repaint();
        const QImage painted = list->viewport()->grab(inViewport).toImage();
        EXPECT_GE(bestContrast(painted, panel), 4.5) << "the painted row's code";
        WindowShots::shoot(&w.window, built == ColorScheme::dark ? u"dark-code-built-dark"_qs
                                                                 : u"dark-code-turned-dark"_qs);
    }
}

// The dividers under the conversation's, the assistant's and the browser preview's headers are hairlines in
// the dark border colour, not lines of the light appearance's border (near white on the dark canvas).
TEST(DarkAppearance, DividersAreDarkHairlines)
{
    for (const ColorScheme built : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(built == ColorScheme::dark ? "built dark" : "built light, then turned dark");
        DarkWindow w(built);
        if (built == ColorScheme::light)
            w.turnDark();
        const QColor border = TarselAppearance::border().resolve(ColorScheme::dark);
        const auto expectHairlines = [&](const char *page, int atLeast) {
            Session::settle();
            int seen = 0;
            for (QWidget *line : w.shell->findChildren<QWidget *>()) {
                const bool divider = line->objectName() == u"divider" || line->objectName() == u"hairline";
                if (!divider || !line->isVisible())
                    continue;
                ++seen;
                EXPECT_EQ(dominant(onScreen(line), false).name().toStdString(), border.name().toStdString())
                    << page;
            }
            EXPECT_GE(seen, atLeast) << page;
        };
        expectHairlines("workspace", 1);
        QTest::mouseClick(w.shell->findChild<QAbstractButton *>(u"native-ask-tarsel"_qs), Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            return w.shell->detailContent()->objectName() == QStringLiteral("nativeAssistantConversation");
        }));
        expectHairlines("Ask Tarsel", 1);
        w.shell->state()->showBrowser();
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            return w.shell->detailContent()->objectName() == QStringLiteral("native-browser-preview");
        }));
        expectHairlines("browser preview", 1);
        WindowShots::shoot(&w.window, built == ColorScheme::dark ? u"dark-browser-built-dark"_qs
                                                                 : u"dark-browser-turned-dark"_qs);
    }
}

// Check boxes and radio buttons that are not chosen still show their frames in the dark: each frame
// stands out from the ground behind it as a control's edge must, on an open window as a person sees it.
TEST(DarkAppearance, UncheckedBoxesAndRadioButtonsShowTheirFrames)
{
    TarselStyle::install();
    QWidget window;
    TarselAppearance::setColorScheme(&window, ColorScheme::dark);
    auto *layout = new QVBoxLayout(&window);
    auto *box = new QCheckBox(QStringLiteral("Start at login"));
    auto *radio = new QRadioButton(QStringLiteral("Dark"));
    auto *disabledBox = new QCheckBox(QStringLiteral("Not available here"));
    disabledBox->setEnabled(false);
    for (QWidget *control :
         {static_cast<QWidget *>(box), static_cast<QWidget *>(radio), static_cast<QWidget *>(disabledBox)})
        layout->addWidget(control);
    window.resize(320, 160);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QColor ground = window.palette().color(QPalette::Window);
    for (const auto &[control, element, least] :
         {std::tuple{static_cast<QAbstractButton *>(box), QStyle::SE_CheckBoxIndicator, 3.0},
          std::tuple{static_cast<QAbstractButton *>(radio), QStyle::SE_RadioButtonIndicator, 3.0},
          std::tuple{static_cast<QAbstractButton *>(disabledBox), QStyle::SE_CheckBoxIndicator, 1.5}}) {
        QStyleOptionButton option;
        option.initFrom(control);
        const QRect indicator = control->style()->subElementRect(element, &option, control);
        const QImage shown = onScreen(control).copy(indicator);
        EXPECT_GE(bestContrast(shown, ground), least) << control->text().toStdString();
    }
    WindowShots::shoot(&window, u"dark-unchecked-controls"_qs);
}
