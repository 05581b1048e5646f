// The browser preview page over its two models and a stand-in server whose replies arrive when the test
// says: what the page shows and allows in each state, what its controls ask of the models, and the
// take-over bar with its click layer.
#include "TarselMac/Browser/NativeBrowserPreviewView.h"

#include "TarselMacCore/Browser/FakeBrowserPanel.h"
#include "TarselMacCore/Transport/TarselTransportError.h"

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

using namespace TarselMac;
using namespace TarselMacCore;
using namespace BrowserTest;

namespace {

// The default size matters to the click test, which works out page coordinates from 1280 by 800.
// The content does not, so one flat colour is enough as long as the bytes decode as an image.
QByteArray jpeg(int width = 1280, int height = 800)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x33, 0x66, 0x99));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 70);
    return bytes;
}

// Takes the state by value, so the caller's own is untouched. While a test drives the take-over
// bar, replies have to pass through here: a plain running() state means the server has withdrawn
// the permission, and both the bar and the click layer disappear.
BrowserPanelState takeoverOn(BrowserPanelState state)
{
    state.takeoverEnabled = true;
    return state;
}

// A page with its models and server, built anew for a test or a single case. Once constructed it
// has already sent its first read, which stays unanswered until the test replies, so a test begins
// in the state before anything is known about the browser. Replies go to the last recorded call,
// which makes the order of clicks and answers part of each scenario.
class PreviewPage {
public:
    PreviewPage()
    {
        // With an hour between polls none falls due during a test, so the calls recorded come from
        // showing the page, from its controls and from refresh(). That is what lets the tests
        // compare exact call counts.
        auto *model = new BrowserPreviewModel(QStringLiteral("bot-1"), server, nullptr,
                                              &QDateTime::currentDateTimeUtc, std::chrono::hours(1));
        auto *takeover = new BrowserTakeoverModel(QStringLiteral("bot-1"), server);
        view = std::make_unique<NativeBrowserPreviewView>(model, takeover, QStringLiteral("Wren"));
        view->resize(900, 900);
        // Showing the view is what starts the polling and sends the first read; a view that was
        // only constructed would leave firstRead() nothing to answer.
        view->show();
        settle();
    }

    Calls &calls() { return *server->calls; }
    // A read outside the poll, as the page's own Retry starts one.
    void refresh()
    {
        auto reading = view->model()->refresh();
        Q_UNUSED(reading);
    }
    template <typename T = QWidget> T *find(const char *name) const
    {
        T *found = view->findChild<T *>(QString::fromUtf8(name));
        // EXPECT, because ASSERT cannot be used in a function that returns a value. A wrong name
        // is therefore reported here first, and the helpers that dereference the null result then
        // crash.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Asks whether the widget would be visible if the view were, so the answer does not depend on
    // the window system. A hidden container between the two makes it false, which is how a control
    // inside a hidden bar counts as not shown.
    bool shown(const char *name) const { return find(name)->isVisibleTo(view.get()); }
    // Also false when a parent is disabled, and independent of visibility: a hidden button can be
    // checked as well.
    bool enabled(const char *name) const { return find(name)->isEnabled(); }
    QString text(const char *name) const { return find<QLabel>(name)->text(); }
    void click(const char *name)
    {
        // A disabled button ignores the click without any error here, so a test notices it only
        // through the missing call or the unchanged page.
        QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton);
        settle();
    }
    // Answers the first read.
    void firstRead(BrowserPanelFrame frame) { answer(calls().last(), std::move(frame)); }
    // A running preview with an image and take-over allowed, and the switch on.
    void controlling()
    {
        // The read has to be answered before the click, because the switch belongs to a bar that
        // is shown only after a running state that allows take-over. The image is needed for the
        // click layer, which lies over it.
        firstRead(frameOf(takeoverOn(running()), jpeg()));
        click("browser-takeover-toggle");
        ASSERT_TRUE(view->controlling());
    }

    // Declared before the view, so it exists when the constructor hands it to the models and is
    // released only after the view is gone.
    std::shared_ptr<FakeBrowserPanel> server = std::make_shared<FakeBrowserPanel>();
    std::unique_ptr<NativeBrowserPreviewView> view;
};

} // namespace

TEST(NativeBrowserPreviewView, StatusTextFollowsTheOperationTheStateAndTheError)
{
    // One row of the table: arrange brings a fresh page into a situation, and the other fields say
    // what the status line must then show. Rows about an operation leave its call unanswered,
    // since the reply would end the very text they check.
    struct Case {
        const char *name;
        std::function<void(PreviewPage &)> arrange;
        QString status;
        bool spinner;
    };
    const QList<Case> cases{
        {"before the first state", [](PreviewPage &) {}, u"Checking preview…"_qs, true},
        {"first read failed",
         [](PreviewPage &p) { fail(p.calls().last(), TarselTransportError::unreadable()); },
         u"Preview status unavailable"_qs, true},
        {"stopped", [](PreviewPage &p) { p.firstRead(frameOf(BrowserPanelState{}, std::nullopt)); },
         u"No preview open"_qs, false},
        {"running", [](PreviewPage &p) { p.firstRead(frameOf(running())); }, u"Preview open"_qs, false},
        {"running with an error",
         [](PreviewPage &p) {
             BrowserPanelState state = running();
             state.error = u"net::ERR_NAME_NOT_RESOLVED"_qs;
             p.firstRead(frameOf(state));
         },
         u"Preview needs attention"_qs, false},
        {"starting the guest profile",
         [](PreviewPage &p) {
             p.firstRead(frameOf(BrowserPanelState{}, std::nullopt));
             p.click("browser-preview-start-guest");
         },
         u"Opening preview…"_qs, true},
        {"stopping",
         [](PreviewPage &p) {
             p.firstRead(frameOf(running()));
             p.click("browser-preview-stop");
         },
         u"Closing preview…"_qs, true},
        {"loading an address",
         [](PreviewPage &p) {
             p.firstRead(frameOf(running()));
             p.click("browser-preview-reload");
         },
         u"Loading address…"_qs, true},
        {"switching profile",
         [](PreviewPage &p) {
             p.firstRead(frameOf(running()));
             p.click("browser-preview-profile-guest");
         },
         u"Switching profile…"_qs, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PreviewPage page;
        c.arrange(page);
        EXPECT_EQ(page.text("browser-preview-status-text"), c.status);
        // The label and the static function must agree, so a label that was not updated after a
        // change of the model is caught even if the function is right.
        EXPECT_EQ(NativeBrowserPreviewView::statusText(*page.view->model()), c.status);
        EXPECT_EQ(page.shown("browser-preview-status-spinner"), c.spinner);
        EXPECT_EQ(page.shown("browser-preview-status-dot"), !c.spinner);
        // An operation under way locks all the controls that could start another one. Both layouts
        // are covered in one list, because enabled() works on the hidden buttons too.
        if (page.view->model()->busy()) {
            for (const char *control :
                 {"browser-preview-start-bot", "browser-preview-start-guest", "browser-preview-go",
                  "browser-preview-reload", "browser-preview-stop", "browser-preview-profile-bot",
                  "browser-preview-profile-guest"})
                EXPECT_FALSE(page.enabled(control)) << control;
        }
    }
}

TEST(NativeBrowserPreviewView, BeforeAndAfterAFailedFirstReadTheStoppedLayoutWaits)
{
    PreviewPage page;
    ASSERT_EQ(page.calls().count("frame"), 1) << "coming on screen starts polling";
    EXPECT_TRUE(page.shown("browser-preview-start-prompt"));
    EXPECT_FALSE(page.shown("browser-preview-address-bar"));
    EXPECT_FALSE(page.shown("browser-preview-footer"));
    EXPECT_FALSE(page.shown("browser-preview-profile"));
    // The start prompt is laid out already, but its buttons wait: until a state arrives the page
    // cannot know whether a preview is running.
    EXPECT_FALSE(page.enabled("browser-preview-start-bot"));
    EXPECT_FALSE(page.enabled("browser-preview-start-guest"));
    // No page image is on its way before the first state: no empty black frame, but what is going on.
    EXPECT_FALSE(page.shown("browser-preview-frame"));
    EXPECT_TRUE(page.shown("browser-preview-empty"));
    EXPECT_EQ(page.text("emptyState.title"), u"Checking preview…"_qs);
    EXPECT_FALSE(page.shown("emptyState.description"));
    EXPECT_FALSE(page.shown("browser-preview-status-retry"));
    EXPECT_FALSE(page.shown("browser-preview-error"));

    fail(page.calls().last(), TarselTransportError::unreadable());
    EXPECT_TRUE(page.shown("browser-preview-status-retry"));
    EXPECT_TRUE(page.shown("browser-preview-error"));
    EXPECT_EQ(page.text("browser-preview-error-text"),
              u"The browser server returned an invalid response."_qs);
    EXPECT_FALSE(page.shown("browser-preview-frame"));
    EXPECT_EQ(page.text("emptyState.title"), u"Page preview unavailable"_qs);
    EXPECT_EQ(page.text("emptyState.description"), u"Choose Retry to ask this teammate’s browser again."_qs);
    EXPECT_FALSE(page.shown("browser-preview-poll-error"))
        << "without a state the failure is the model's error";

    page.click("browser-preview-status-retry");
    // Exactly one more read than the one sent on showing the page, so Retry asks at once and does
    // not wait for the poll.
    EXPECT_EQ(page.calls().count("frame"), 2);
    // Answers the read that Retry started; the helper replies to the newest call, whichever read
    // that is.
    page.firstRead(frameOf(BrowserPanelState{}, std::nullopt));
    EXPECT_FALSE(page.shown("browser-preview-status-retry"));
    EXPECT_FALSE(page.shown("browser-preview-frame")) << "no preview runs";
    EXPECT_TRUE(page.shown("browser-preview-empty"));
    EXPECT_EQ(page.text("emptyState.title"), u"No preview open"_qs);
    EXPECT_EQ(page.text("emptyState.description"),
              u"Choose Open preview to watch this teammate’s browser here. A guest preview keeps nothing "
              u"once it closes."_qs);
    EXPECT_TRUE(page.enabled("browser-preview-start-bot"));

    // Opening: the frame waits for the page's first image.
    page.click("browser-preview-start-bot");
    EXPECT_EQ(page.calls().last()->operation, u"start"_qs);
    EXPECT_EQ(page.calls().last()->argument, u"bot"_qs);
    // The start call is still unanswered here. The frame already replaces the empty page, with a
    // placeholder text in place of the image.
    EXPECT_TRUE(page.shown("browser-preview-frame"));
    EXPECT_FALSE(page.shown("browser-preview-empty"));
    EXPECT_EQ(page.text("browser-preview-frame-placeholder"), u"Waiting for a page image…"_qs);
}

TEST(NativeBrowserPreviewView, RunningLayoutShowsTheStateAndItsErrorsInPrecedence)
{
    PreviewPage page;
    // A running preview with as little as possible: no address and, on the next line, an empty
    // title. Each must give its fallback text, and without an address Reload has nothing to send
    // and stays disabled.
    BrowserPanelState state = running(BrowserPreviewProfile::guest, std::nullopt);
    state.title = QString();
    state.error = u"The page took too long to load."_qs;
    page.firstRead(frameOf(state, jpeg()));

    EXPECT_TRUE(page.shown("browser-preview-address-bar"));
    EXPECT_TRUE(page.shown("browser-preview-footer"));
    EXPECT_FALSE(page.shown("browser-preview-start-prompt"));
    EXPECT_FALSE(page.shown("browser-takeover-bar")) << "the server does not allow take-over";
    EXPECT_EQ(page.text("browser-preview-profile"), u"Guest profile"_qs);
    // The button of the profile in use is disabled and the other one enabled, so only a real
    // change of profile can be requested.
    EXPECT_FALSE(page.enabled("browser-preview-profile-guest"));
    EXPECT_TRUE(page.enabled("browser-preview-profile-bot"));
    EXPECT_EQ(page.text("browser-preview-page-title"), u"Current page"_qs) << "an empty title";
    EXPECT_EQ(page.text("browser-preview-page-url"), u"No address loaded"_qs);
    EXPECT_FALSE(page.enabled("browser-preview-reload"));
    EXPECT_EQ(page.text("browser-preview-error-text"), u"The page took too long to load."_qs);
    EXPECT_TRUE(page.shown("browser-preview-frame-image"));
    EXPECT_FALSE(page.shown("browser-preview-frame-placeholder"));

    // An operation's failure is the model's error and hides the server's.
    page.click("browser-preview-profile-bot");
    // The failed switch leaves the last state in place, with its own error still in it. Both
    // errors exist at this moment and the operation's must win.
    fail(page.calls().last(),
         TarselTransportError::server(409, u"Four browser previews are open already."_qs));
    EXPECT_EQ(page.text("browser-preview-error-text"), u"Four browser previews are open already."_qs);
}

TEST(NativeBrowserPreviewView, ReloadNeedsARealAddressAndSendsItUnchanged)
{
    // One usable address and three that are not: a null string, blanks only and no value at all.
    // The three take different paths through the code but must all disable Reload.
    for (const auto &[url, enabled] :
         {std::pair{std::optional<QString>(u"https://a.example/x"_qs), true},
          std::pair{std::optional<QString>(QString()), false},
          std::pair{std::optional<QString>(u"   "_qs), false}, std::pair{std::optional<QString>(), false}}) {
        SCOPED_TRACE(url.value_or(u"<none>"_qs).toStdString());
        PreviewPage page;
        page.firstRead(frameOf(running(BrowserPreviewProfile::bot, url)));
        EXPECT_EQ(page.enabled("browser-preview-reload"), enabled);
        if (enabled) {
            page.click("browser-preview-reload");
            EXPECT_EQ(page.calls().last()->operation, u"navigate"_qs);
            // Dereferencing is fine only inside this branch, because the one row that expects an
            // enabled button has a value.
            EXPECT_EQ(page.calls().last()->argument, *url);
        }
    }
}

TEST(NativeBrowserPreviewView, AddressIsTrimmedBeforeNavigatingAndTheFieldKeepsWhatWasTyped)
{
    PreviewPage page;
    page.firstRead(frameOf(running()));
    auto *address = page.find<QLineEdit>("browser-preview-address");

    QTest::keyClicks(address, u"   "_qs);
    EXPECT_FALSE(page.enabled("browser-preview-go"));
    // Return goes to the field and not through the disabled Go button, so it needs its own guard
    // against an address that is empty after trimming.
    QTest::keyClick(address, Qt::Key_Return);
    settle();
    EXPECT_EQ(page.calls().count("navigate"), 0) << "blanks only: Return does nothing";

    // Set directly so that the text can hold a line break. Trimming removes it along with the
    // blanks, so "example.org/path" is sent while the field keeps the untrimmed text.
    address->setText(u"  example.org/path\n "_qs);
    EXPECT_TRUE(page.enabled("browser-preview-go"));
    QTest::keyClick(address, Qt::Key_Return);
    settle();
    ASSERT_EQ(page.calls().count("navigate"), 1);
    EXPECT_EQ(page.calls().last()->argument, u"example.org/path"_qs) << "no scheme is added";
    EXPECT_EQ(address->text(), u"  example.org/path\n "_qs);
    EXPECT_FALSE(page.enabled("browser-preview-go")) << "not while the navigation runs";
}

TEST(NativeBrowserPreviewView, PollErrorsKeepTheImageOrSayWhatFailed)
{
    {
        PreviewPage page;
        page.firstRead(frameOf(running(), jpeg()));
        // The first read brought an image and this second one fails, so the error is about
        // refreshing: the old image stays and the message says so.
        page.refresh();
        fail(page.calls().last(), TarselTransportError::unreadable());
        EXPECT_EQ(page.text("browser-preview-poll-error-text"),
                  u"Preview refresh failed. The last image remains visible."_qs);
        EXPECT_TRUE(page.shown("browser-preview-frame-image"));
        page.click("browser-preview-poll-retry");
        // The first read, the failed refresh and the retry make three.
        EXPECT_EQ(page.calls().count("frame"), 3);
    }
    {
        PreviewPage page;
        page.firstRead(frameOf(running(), std::nullopt));
        page.refresh();
        fail(page.calls().last(), TarselTransportError::unreadable());
        // With no image to fall back on, the message carries the reason of the failure and the
        // placeholder changes from waiting to unavailable.
        EXPECT_EQ(page.text("browser-preview-poll-error-text"),
                  u"Could not refresh preview: The browser server returned an invalid response."_qs);
        EXPECT_EQ(page.text("browser-preview-frame-placeholder"), u"Page preview unavailable"_qs);
    }
    {
        // Bytes that are not an image: the placeholder, as with none.
        PreviewPage page;
        // The read itself succeeds, so no failure is reported; the bytes merely cannot be decoded,
        // and the page goes on waiting for a usable image.
        page.firstRead(frameOf(running(), QByteArray("not a picture")));
        EXPECT_FALSE(page.shown("browser-preview-frame-image"));
        EXPECT_EQ(page.text("browser-preview-frame-placeholder"), u"Waiting for a page image…"_qs);
    }
}

TEST(NativeBrowserPreviewView, AgentPageRowSitsAboveTheStartPromptAndOpensThePage)
{
    PreviewPage page;
    BrowserPanelFrame frame = frameOf(BrowserPanelState{}, std::nullopt);
    frame.agent = BrowserAgentPage{u"browser"_qs, u"https://docs.example/guide"_qs, 1.7e12};
    page.firstRead(frame);
    EXPECT_TRUE(page.shown("browser-preview-agent"));
    EXPECT_TRUE(page.shown("browser-preview-start-prompt"));
    // y() is measured from a widget's own parent, so the comparison says something about the
    // screen only while both rows have the same parent.
    EXPECT_LT(page.find("browser-preview-agent")->y(), page.find("browser-preview-start-prompt")->y());
    page.click("browser-preview-open-agent");
    ASSERT_EQ(page.calls().last()->operation, u"start"_qs) << "the bot profile starts first";
    EXPECT_EQ(page.calls().last()->argument, u"bot"_qs);
    // Only the start call has gone out so far, yet the status already names the goal, loading the
    // address, and not "Opening preview…" as the plain start button does.
    EXPECT_EQ(page.text("browser-preview-status-text"), u"Loading address…"_qs);
}

TEST(NativeBrowserPreviewView, LeavingThePageStopsPollingAndComingBackKeepsTheAddress)
{
    PreviewPage page;
    page.firstRead(frameOf(running()));
    page.find<QLineEdit>("browser-preview-address")->setText(u"typed.example"_qs);
    page.view->hide();
    settle();
    EXPECT_FALSE(page.view->model()->isActive());
    page.view->show();
    settle();
    EXPECT_TRUE(page.view->model()->isActive());
    // Coming back reads at once: the hour between polls has not passed, and still there is a
    // second call.
    EXPECT_EQ(page.calls().count("frame"), 2);
    EXPECT_EQ(page.find<QLineEdit>("browser-preview-address")->text(), u"typed.example"_qs);
}

TEST(NativeBrowserPreviewView, TakeoverBarAppearsOnlyWhenAllowedAndTheSwitchShowsItsControls)
{
    PreviewPage page;
    page.firstRead(frameOf(takeoverOn(running()), jpeg()));
    EXPECT_TRUE(page.shown("browser-takeover-bar"));
    EXPECT_FALSE(page.shown("browser-takeover-controls"));
    EXPECT_FALSE(page.shown("browser-takeover-link"));
    EXPECT_FALSE(page.shown("browser-takeover-click-layer")) << "switch off: no layer";

    page.click("browser-takeover-toggle");
    EXPECT_TRUE(page.shown("browser-takeover-controls"));
    EXPECT_TRUE(page.shown("browser-takeover-click-layer"));
    EXPECT_EQ(page.text("browser-takeover-link"), u"Live"_qs);
    EXPECT_EQ(page.text("browser-takeover-instruction"),
              u"You’re acting in Wren’s browser. Click the page to select, then type or press keys."_qs);
    EXPECT_EQ(page.find("browser-takeover-click-layer")->accessibleName(), u"Click in Wren’s browser"_qs);
    // geometry() is in the parent's coordinates while rect() starts at 0, 0. The two are equal
    // only if the layer sits at the origin of its parent and has the size of the image widget.
    EXPECT_EQ(page.find("browser-takeover-click-layer")->geometry(),
              page.find("browser-preview-frame-image")->rect())
        << "the layer lies exactly over the fitted image";

    // The preview stops: bar and layer go with the switch still on, and come back with it.
    page.refresh();
    // Only the preview's state changes here, and the switch is not touched. That is why the
    // controls are back after the next running state without another click.
    answer(page.calls().last(), frameOf(BrowserPanelState{}, std::nullopt));
    EXPECT_FALSE(page.shown("browser-takeover-bar"));
    EXPECT_FALSE(page.shown("browser-takeover-click-layer"));
    page.refresh();
    answer(page.calls().last(), frameOf(takeoverOn(running()), jpeg()));
    EXPECT_TRUE(page.shown("browser-takeover-controls"));
    EXPECT_TRUE(page.shown("browser-takeover-click-layer"));

    // Withdrawn by the server: nothing, whatever the switch.
    page.refresh();
    // The state still says running and brings an image, but take-over is no longer allowed in it.
    // The permission alone decides, even with the switch on.
    answer(page.calls().last(), frameOf(running(), jpeg()));
    EXPECT_FALSE(page.shown("browser-takeover-bar"));
    EXPECT_FALSE(page.shown("browser-takeover-click-layer"));
}

TEST(NativeBrowserPreviewView, ClickAtTheCentreOfTheShownImageClicksTheCentreOfThePageThenRefreshes)
{
    PreviewPage page;
    page.controlling();
    // A region that fits the 1280 by 800 image at 640 by 400 inside its 8-point margin.
    page.find("browser-preview-frame")->setFixedSize(656, 416);
    settle();
    QWidget *layer = page.find("browser-takeover-click-layer");
    ASSERT_EQ(layer->size(), QSize(640, 400));
    // Taken before the click, so the checks below can tell that no read goes out while the input
    // is pending and exactly one follows its reply.
    const int frames = page.calls().count("frame");

    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(320, 200));
    settle();
    ASSERT_EQ(page.calls().last()->operation, u"takeover"_qs);
    EXPECT_EQ(page.calls().last()->argument, uR"({"type":"click","x":640,"y":400})"_qs);
    EXPECT_EQ(page.text("browser-takeover-link"), u"Sending…"_qs);
    EXPECT_EQ(page.calls().count("frame"), frames) << "the refresh waits for the input";
    answer(page.calls().last(), takeoverOn(running()));
    EXPECT_EQ(page.calls().count("frame"), frames + 1);
    answer(page.calls().last(), frameOf(takeoverOn(running()), jpeg()));

    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(639, 399));
    settle();
    // The last pixel of the layer: 639 * 2 = 1278 and 399 * 2 = 798, which stays inside the 1280
    // by 800 page.
    EXPECT_EQ(page.calls().last()->argument, uR"({"type":"click","x":1278,"y":798})"_qs);
    answer(page.calls().last(), takeoverOn(running()));
    answer(page.calls().last(), frameOf(takeoverOn(running()), jpeg()));

    // A wheel over the image reaches nothing.
    const size_t before = page.calls().list.size();
    QWheelEvent wheel(QPointF(100, 100), layer->mapToGlobal(QPointF(100, 100)), {}, QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(layer, &wheel);
    settle();
    // The total over all operations is compared, so neither a scroll input nor an extra read can
    // slip by.
    EXPECT_EQ(page.calls().list.size(), before);
}

TEST(NativeBrowserPreviewView, TakeoverButtonsSendTheirInputsAndWaitForEachOther)
{
    PreviewPage page;
    page.controlling();
    // Listed in their order on screen, which the loop checks through lastX. The bodies are
    // compared as exact text, so the alphabetical order of the keys and the written form 600.0
    // count; a negative deltaY scrolls up.
    const QList<std::pair<const char *, QString>> presses{
        {"browser-takeover-key-enter", uR"({"key":"Enter","type":"key"})"_qs},
        {"browser-takeover-key-tab", uR"({"key":"Tab","type":"key"})"_qs},
        {"browser-takeover-key-backspace", uR"({"key":"Backspace","type":"key"})"_qs},
        {"browser-takeover-scroll-up", uR"({"deltaY":-600.0,"type":"scroll"})"_qs},
        {"browser-takeover-scroll-down", uR"({"deltaY":600.0,"type":"scroll"})"_qs},
    };
    // Starts below zero so that a first button at x = 0 passes as well.
    int lastX = -1;
    for (const auto &[name, body] : presses) {
        SCOPED_TRACE(name);
        QWidget *button = page.find(name);
        EXPECT_GT(button->x(), lastX) << "left to right";
        lastX = button->x();
        page.click(name);
        ASSERT_EQ(page.calls().last()->operation, u"takeover"_qs);
        EXPECT_EQ(page.calls().last()->argument, body);
        // While it is on its way every button of the bar but the switch waits.
        EXPECT_EQ(page.text("browser-takeover-link"), u"Sending…"_qs);
        for (const auto &[other, unused] : presses)
            EXPECT_FALSE(page.enabled(other)) << other;
        EXPECT_TRUE(page.enabled("browser-takeover-toggle"));
        // The first reply ends the input and frees the buttons for the next press; the second
        // answers the read that follows. Without the first, the next click in the loop would meet
        // a disabled button.
        answer(page.calls().last(), takeoverOn(running()));
        answer(page.calls().last(), frameOf(takeoverOn(running()), jpeg()));
    }
    EXPECT_EQ(page.find<QPushButton>("browser-takeover-key-enter")->text(), u"Enter"_qs);
    EXPECT_EQ(page.find<QPushButton>("browser-takeover-scroll-up")->toolTip(), u"Scroll up"_qs);
    EXPECT_EQ(page.find<QPushButton>("browser-takeover-scroll-down")->toolTip(), u"Scroll down"_qs);
}

TEST(NativeBrowserPreviewView, TypingSendsTheTextAndAFailureShowsDisconnected)
{
    PreviewPage page;
    page.controlling();
    auto *field = page.find<QLineEdit>("browser-takeover-text");
    // An empty text cannot be sent. Blanks can, unlike in the address field, because here they are
    // input for the page and are not trimmed.
    EXPECT_FALSE(page.enabled("browser-takeover-type"));
    QTest::keyClicks(field, u"  "_qs);
    EXPECT_TRUE(page.enabled("browser-takeover-type")) << "blanks are a text";
    field->clear();
    QTest::keyClicks(field, u"hello"_qs);
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    ASSERT_EQ(page.calls().last()->operation, u"takeover"_qs);
    EXPECT_EQ(page.calls().last()->argument, uR"({"text":"hello","type":"text"})"_qs);
    fail(page.calls().last(), TarselTransportError::server(409, u"The browser preview is not running."_qs));
    EXPECT_EQ(page.text("browser-takeover-link"), u"Disconnected"_qs);
    EXPECT_TRUE(page.shown("browser-takeover-error"));
    EXPECT_EQ(page.text("browser-takeover-error"), u"The browser preview is not running."_qs);
    EXPECT_EQ(field->text(), u"hello"_qs) << "a text that failed stays";
    // The frame read follows a failed input too. Answering it does not resend the text; that takes
    // the click on the type button below, with the text still in the field.
    answer(page.calls().last(), frameOf(takeoverOn(running()), jpeg()));

    page.click("browser-takeover-type");
    answer(page.calls().last(), takeoverOn(running()));
    // One input that succeeds is enough to bring the link back from "Disconnected" and to remove
    // the error.
    EXPECT_EQ(page.text("browser-takeover-link"), u"Live"_qs);
    EXPECT_FALSE(page.shown("browser-takeover-error"));
    EXPECT_EQ(field->text(), QString()) << "a sent text is cleared";
}

TEST(NativeBrowserPreviewView, WithoutAServerClientThePageOpensAndEveryInputFails)
{
    NativeBrowserPreviewView view(nullptr, nullptr, u"bot-1"_qs, u"Wren"_qs);
    view.show();
    settle();
    // Waits on the model rather than relying on settle() alone, since the failure may arrive
    // later. No server is involved, so there is no call to answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.model()->error().has_value(); }));
    EXPECT_EQ(*view.model()->error(), u"The Tarsel server address is invalid."_qs);

    auto *takeover = view.takeover();
    auto sending = takeover->send(BrowserTakeoverAction::key(BrowserTakeoverAction::Key::enter));
    Q_UNUSED(sending);
    // The failed send must still end the busy state, or the bar's buttons would stay locked for
    // good.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !takeover->busy(); }));
    EXPECT_EQ(takeover->status(), BrowserTakeoverModel::Status::disconnected);
    EXPECT_EQ(NativeBrowserPreviewView::linkText(*takeover), u"Disconnected"_qs);
    // The two models report the same lack of a client differently: the preview names the invalid
    // server address, while take-over uses its own text for no response.
    EXPECT_EQ(takeover->error(), BrowserTakeoverModel::noResponseText());
}
