// The browser preview page in a window of its own over a stand-in server, used as a person uses it: the
// agent's page above the start prompt, "Open preview", an address typed and Go, "Take control", a click on
// the page image, a text typed with Enter, a scroll, and the stop button. Screenshots light and dark.
#include "TarselMac/Conversation/WindowShots.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Browser/NativeBrowserPreviewView.h"
#include "TarselMacCore/Browser/FakeBrowserPanel.h"

#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace TarselMac;
using namespace TarselMacCore;
using namespace BrowserTest;

namespace {

// A page image as the hosted browser would send it: a heading and a text field.
QByteArray pageImage(const QString &typed)
{
    // The size doubles as the page's coordinate space: the click sent to the server is expected in
    // these 1280 by 800 units. The field drawn below spans x 80 to 780 and y 220 to 300, so the
    // test's click at 300, 260 falls inside it.
    QImage image(1280, 800, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(48);
    painter.setFont(font);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    painter.drawText(QRect(80, 80, 1120, 80), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Sign-up form"));
    painter.setPen(QPen(QColor(0x88, 0x88, 0x88), 3));
    painter.drawRect(80, 220, 700, 80);
    font.setPixelSize(36);
    painter.setFont(font);
    painter.drawText(QRect(100, 220, 660, 80), Qt::AlignLeft | Qt::AlignVCenter, typed);
    painter.fillRect(80, 340, 220, 80, QColor(0x1F, 0x6F, 0xEB));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 70);
    return bytes;
}

// Serves twice: alone as the reply to an operation, which brings a state but no image, and inside
// frameOf as the state of a read. Take-over must stay allowed in these replies, since a running
// state without it hides the take-over bar.
BrowserPanelState page(bool takeover = true)
{
    BrowserPanelState state =
        running(BrowserPreviewProfile::bot, QStringLiteral("http://127.0.0.1:8123/form"));
    state.title = QStringLiteral("Sign-up form");
    state.takeoverEnabled = takeover;
    return state;
}

template <typename T = QWidget> T *child(QWidget *view, const char *name)
{
    // The search covers all descendants and needs both the name and the type to match; otherwise
    // the result is null, so a caller that dereferences it unchecked relies on the widget being
    // there.
    return view->findChild<T *>(QString::fromUtf8(name));
}

void shootBoth(QMainWindow &window, const QString &name)
{
    for (const auto &[scheme, suffix] :
         {std::pair{ColorScheme::light, u"-light"_qs}, std::pair{ColorScheme::dark, u"-dark"_qs}}) {
        TarselAppearance::setColorScheme(&window, scheme);
        settle();
        // A window that painted little more than its background would give only a few colours, so
        // more than eight is taken as the sign that the shot has content.
        EXPECT_GT(
            WindowShots::distinctColours(WindowShots::shoot(&window, u"BrowserPreview-"_qs + name + suffix)),
            8);
    }
    TarselAppearance::setColorScheme(&window, ColorScheme::light);
    settle();
}

void click(QWidget *view, const char *name)
{
    auto *button = child<QPushButton>(view, name);
    // A failed ASSERT leaves only this helper and the test carries on, so the caller's own checks
    // after the click still matter. Visibility and enablement come first because a disabled button
    // silently ignores a mouse click.
    ASSERT_TRUE(button) << name;
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
}

} // namespace

TEST(NativeBrowserPreviewPage, OpeningNavigatingAndTakingControlAsAPersonDoes)
{
    auto server = std::make_shared<FakeBrowserPanel>();
    // Both models share one server, so this list mixes their calls in the order they were made,
    // and last() is the newest from either of them.
    Calls &calls = *server->calls;
    QMainWindow window;
    window.resize(1000, 820);
    // The poll's pause is long enough that the test's own reads stand for the page's next polls.
    auto *view = new NativeBrowserPreviewView(
        new BrowserPreviewModel(QStringLiteral("bot-1"), server, nullptr, &QDateTime::currentDateTimeUtc,
                                std::chrono::hours(1)),
        new BrowserTakeoverModel(QStringLiteral("bot-1"), server), QStringLiteral("Wren"));
    // The window owns the view from here and deletes it. The server was declared before the
    // window, so it is still held when that happens.
    window.setCentralWidget(view);
    window.show();
    // isVisible() is true only when all ancestors are shown too, and the page starts polling once
    // it is on screen, so the checks below need a window that is really shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    ASSERT_EQ(calls.count("frame"), 1) << "the page polls once it is on screen";

    // No preview yet, but the teammate's browser tool visited a page.
    BrowserPanelFrame stopped = frameOf(BrowserPanelState{}, std::nullopt);
    stopped.agent =
        BrowserAgentPage{QStringLiteral("browser"), QStringLiteral("https://docs.example/guide"), 1.7e12};
    answer(calls.last(), stopped);
    EXPECT_EQ(child<QLabel>(view, "browser-preview-status-text")->text(), QStringLiteral("No preview open"));
    shootBoth(window, QStringLiteral("stopped"));

    // Every control a person reaches has a name.
    EXPECT_EQ(view->objectName(), QStringLiteral("native-browser-preview"));
    EXPECT_FALSE(view->accessibleName().isEmpty());
    for (const char *name : {"browser-preview-open-agent", "browser-preview-start-bot",
                             "browser-preview-start-guest", "browser-preview-empty"}) {
        QWidget *control = child(view, name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_FALSE(control->accessibleName().isEmpty()) << name;
    }
    // With no preview open the page says what to do; a black frame shows only while an image is on its way.
    EXPECT_TRUE(child(view, "browser-preview-empty")->isVisible());
    EXPECT_FALSE(child(view, "browser-preview-frame")->isVisible());

    click(view, "browser-preview-start-bot");
    ASSERT_EQ(calls.last()->operation, QStringLiteral("start"));
    EXPECT_EQ(child<QLabel>(view, "browser-preview-status-text")->text(), QStringLiteral("Opening preview…"));
    answer(calls.last(), page());
    EXPECT_EQ(child<QLabel>(view, "browser-preview-status-text")->text(), QStringLiteral("Preview open"));
    // The next read brings the image.
    auto reading = view->model()->refresh();
    Q_UNUSED(reading);
    answer(calls.last(), frameOf(page(), pageImage({})));
    ASSERT_TRUE(child(view, "browser-preview-frame-image")->isVisible());

    auto *address = child<QLineEdit>(view, "browser-preview-address");
    QTest::mouseClick(address, Qt::LeftButton);
    QTest::keyClicks(address, QStringLiteral("127.0.0.1:8123/form"));
    click(view, "browser-preview-go");
    ASSERT_EQ(calls.last()->operation, QStringLiteral("navigate"));
    // The address goes out as typed, without a scheme, although the state in page() reports it
    // with one.
    EXPECT_EQ(calls.last()->argument, QStringLiteral("127.0.0.1:8123/form"));
    answer(calls.last(), page());
    // The loaded page's image comes with the next poll.
    auto polling = view->model()->refresh();
    Q_UNUSED(polling);
    answer(calls.last(), frameOf(page(), pageImage({})));

    click(view, "browser-takeover-toggle");
    // Some of these controls appear only once the switch is on, so the loop has to follow the
    // toggle.
    for (const char *name :
         {"browser-preview-address", "browser-preview-go", "browser-preview-reload", "browser-preview-stop",
          "browser-preview-profile-bot", "browser-preview-profile-guest", "browser-takeover-toggle",
          "browser-takeover-text", "browser-takeover-type", "browser-takeover-key-enter",
          "browser-takeover-key-tab", "browser-takeover-key-backspace", "browser-takeover-scroll-up",
          "browser-takeover-scroll-down", "browser-takeover-click-layer", "browser-preview-frame-image"}) {
        QWidget *control = child(view, name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_TRUE(control->isVisible()) << name;
        EXPECT_FALSE(control->accessibleName().isEmpty()) << name;
    }

    // A click on the field of the page image, through the layer over it.
    QWidget *layer = child(view, "browser-takeover-click-layer");
    // Scales a page point to the layer's size; the view scales it back. The integer division drops
    // part of a pixel: a layer 900 wide gives 300 * 900 / 1280 = 210, which maps back to about
    // 299. The tolerance of 3 below absorbs that loss.
    const QPoint field(layer->width() * 300 / 1280, layer->height() * 260 / 800);
    QTest::mouseClick(layer, Qt::LeftButton, {}, field);
    settle();
    ASSERT_EQ(calls.last()->operation, QStringLiteral("takeover"));
    // Parsed rather than compared as text, because the exact coordinates depend on the size the
    // layout gave the layer.
    const nlohmann::json clicked = nlohmann::json::parse(calls.last()->argument.toStdString());
    EXPECT_EQ(clicked.at("type"), "click");
    EXPECT_NEAR(clicked.at("x").get<int>(), 300, 3);
    EXPECT_NEAR(clicked.at("y").get<int>(), 260, 3);
    // Two replies in a fixed order: the first ends the take-over input, which makes the page read
    // a new frame, and that read is then the last call for the second reply. The later inputs
    // follow the same pattern.
    answer(calls.last(), page());
    answer(calls.last(), frameOf(page(), pageImage({})));

    auto *typed = child<QLineEdit>(view, "browser-takeover-text");
    QTest::mouseClick(typed, Qt::LeftButton);
    QTest::keyClicks(typed, QStringLiteral("hello"));
    QTest::keyClick(typed, Qt::Key_Return);
    settle();
    EXPECT_EQ(calls.last()->argument, QStringLiteral(R"({"text":"hello","type":"text"})"));
    answer(calls.last(), page());
    answer(calls.last(), frameOf(page(), pageImage(QStringLiteral("hello"))));
    EXPECT_TRUE(typed->text().isEmpty());
    click(view, "browser-takeover-key-enter");
    EXPECT_EQ(calls.last()->argument, QStringLiteral(R"({"key":"Enter","type":"key"})"));
    answer(calls.last(), page());
    answer(calls.last(), frameOf(page(), pageImage(QStringLiteral("hello"))));
    shootBoth(window, QStringLiteral("controlling"));

    click(view, "browser-takeover-scroll-down");
    EXPECT_EQ(calls.last()->argument, QStringLiteral(R"({"deltaY":600.0,"type":"scroll"})"));
    answer(calls.last(), page());
    answer(calls.last(), frameOf(page(), pageImage(QStringLiteral("hello"))));

    click(view, "browser-preview-stop");
    ASSERT_EQ(calls.last()->operation, QStringLiteral("stop"));
    // Stop is answered without a state, and the page falls back to its stopped layout on that
    // reply alone, with no further read answered.
    answer(calls.last(), std::monostate{});
    EXPECT_EQ(child<QLabel>(view, "browser-preview-status-text")->text(), QStringLiteral("No preview open"));
    // The take-over switch was never turned off; the bar goes because no preview runs any more.
    EXPECT_FALSE(child(view, "browser-takeover-bar")->isVisible());
    EXPECT_TRUE(child(view, "browser-preview-start-prompt")->isVisible());
}
