// A signed-in window in the dark appearance, as a person sees it: the toolbar's, the conversation header's
// and the account button's symbols, and the code of a reply, must stand out from what lies behind them,
// whether the window was dark from the start or turned dark while open.
#include "TarselMac/Conversation/ConversationFixture.h"
#include "TarselMac/Conversation/WindowShots.h"

#include "Platform/Preferences.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Conversation/LiveTranscriptView.h"
#include "TarselMac/Messages/MessageRow.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMacCore/LiveSession/TranscriptListModel.h"

#include <QAbstractButton>
#include <QHash>
#include <QImage>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>

#include <cmath>

namespace {

using namespace ConversationFixture;
using namespace TarselMac;
using StoreFixtures::bot;
using ZuzodozizOrir::Fleet;

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor &color)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double one = luminance(a);
    const double two = luminance(b);
    return (std::max(one, two) + 0.05) / (std::min(one, two) + 0.05);
}

// The colour most pixels of an image have (opaque ones only, when `opaqueOnly`).
QColor dominant(const QImage &image, bool opaqueOnly)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (!opaqueOnly || qAlpha(pixel) > 200)
                ++counts[pixel | 0xFF000000];
        }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            best = it.key();
            most = it.value();
        }
    }
    return QColor::fromRgb(best);
}

// What a widget shows on screen, cut from a grab of its window.
QImage onScreen(QWidget *widget)
{
    QWidget *window = widget->window();
    return window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage();
}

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
TEST(DarkAppearanceWindow, SymbolsStandOutFromTheDarkWindow)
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
TEST(DarkAppearanceWindow, CodeInARenderedReplyReadsOnItsBlock)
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
        const auto bestContrast = [&panel](const QImage &image) {
            double best = 1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    best = std::max(best, contrast(image.pixelColor(x, y), panel));
            return best;
        };

        // The row as the list paints it, then as it opens under the pointer: the code's own rectangle in
        // the opened row is where the painted row drew it too.
        const QRect rowRect = list->visualRect(reply);
        const QPoint centre = rowRect.center();
        QTest::mouseMove(list->viewport(), centre + QPoint(1, 0));
        QTest::mouseMove(list->viewport(), centre);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return qobject_cast<MessageRow *>(list->openedRow()); }));
        auto *opened = qobject_cast<MessageRow *>(list->openedRow());
        auto *code = opened->findChild<QPlainTextEdit *>(u"codeText"_qs);
        ASSERT_TRUE(code);
        Session::settle();
        EXPECT_EQ(code->toPlainText(), u"print(\"tarsel\")"_qs);
        const QImage openedCode = onScreen(code->viewport());
        EXPECT_GE(bestContrast(openedCode), 4.5) << "the opened row's code";
        const QRect inViewport(code->viewport()->mapTo(list->viewport(), QPoint(0, 0)),
                               code->viewport()->size());

        // Closed again, the list paints the row from its measuring row.
        list->openRow(QModelIndex());
        Session::settle();
        ASSERT_FALSE(list->openedRow());
        list->viewport()->repaint();
        const QImage painted = list->viewport()->grab(inViewport).toImage();
        EXPECT_GE(bestContrast(painted), 4.5) << "the painted row's code";
        WindowShots::shoot(&w.window, built == ColorScheme::dark ? u"dark-code-built-dark"_qs
                                                                 : u"dark-code-turned-dark"_qs);
    }
}
