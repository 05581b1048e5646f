// Take-over of a teammate's hosted browser: where a point on the shown image lands in the page, scroll
// amounts, and the input model's one-at-a-time sending, text rules and failure sentences.
#include "TarselMacCore/Browser/BrowserTakeoverMapping.h"
#include "TarselMacCore/Browser/BrowserTakeoverModel.h"
#include "TarselMacCore/Browser/FakeBrowserPanel.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace TarselMacCore;
using namespace BrowserTest;

namespace {

// NaN and infinity go into both mapping tables, because arithmetic on an unusable image size or
// wheel delta can yield them and converting such a value to an integer is undefined.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The expected values fit a 1280x800 page: a coordinate is divided by the shown size, scaled,
// reduced to a whole pixel and clamped to 0..1279 and 0..799. For 320.7 of 640 that is 641.4, so
// 641; for 640 of 640 it is 1280, one past the last column, so 1279.
TEST(BrowserTakeoverMappingTest, PointsOnTheShownImageLandInTheViewport)
{
    struct Case {
        QPointF point;
        QSizeF shown;
        std::optional<BrowserTakeoverAction> expected;
    };
    // An unusable size (zero, negative or NaN) or a NaN coordinate gives no action, while an
    // infinite or huge coordinate still has a direction and is clamped to the edge. In the
    // infinity row y stays an ordinary 5 / 400 * 800 = 10.
    const Case cases[] = {
        {{640, 400}, {640, 400}, BrowserTakeoverAction::click(1279, 799)}, // the bottom right corner
        {{-3, -3}, {640, 400}, BrowserTakeoverAction::click(0, 0)},
        {{320.7, 200.2}, {640, 400}, BrowserTakeoverAction::click(641, 400)},
        {{320, 200}, {640, 400}, BrowserTakeoverAction::click(640, 400)}, // the centre
        {{0.4, 0.4}, {1280, 800}, BrowserTakeoverAction::click(0, 0)},
        {{10, 10}, {0, 400}, std::nullopt},
        {{10, 10}, {640, 0}, std::nullopt},
        {{10, 10}, {-640, 400}, std::nullopt},
        {{10, 10}, {nan, 400}, std::nullopt},
        {{nan, 10}, {640, 400}, std::nullopt},
        {{1e300, -1e300}, {640, 400}, BrowserTakeoverAction::click(1279, 0)},
        {{infinity, 5}, {640, 400}, BrowserTakeoverAction::click(1279, 10)},
        {{5, 5}, {1e-300, 1e-300}, BrowserTakeoverAction::click(1279, 799)},
    };
    // Comparing optionals covers both outcomes in one line: nullopt equals only nullopt, so a
    // refused point that yields a click fails here too.
    for (const Case &c : cases)
        EXPECT_EQ(BrowserTakeoverMapping::click(c.point, c.shown), c.expected)
            << c.point.x() << "," << c.point.y() << " on " << c.shown.width() << "x" << c.shown.height();
}

TEST(BrowserTakeoverMappingTest, ScrollAmountsAreHeldWithinTheLimit)
{
    // Zero of either sign and non-finite amounts give no action. Other amounts keep their sign and
    // fraction and are cut to 5000 either way, so -12000 becomes -5000 and 0.5 stays 0.5.
    const std::pair<double, std::optional<BrowserTakeoverAction>> cases[] = {
        {0.0, std::nullopt},
        {-0.0, std::nullopt},
        {nan, std::nullopt},
        {infinity, std::nullopt},
        {-infinity, std::nullopt},
        {12000, BrowserTakeoverAction::scroll(5000)},
        {-12000, BrowserTakeoverAction::scroll(-5000)},
        {-600, BrowserTakeoverAction::scroll(-600)},
        {0.5, BrowserTakeoverAction::scroll(0.5)},
    };
    for (const auto &[amount, expected] : cases)
        EXPECT_EQ(BrowserTakeoverMapping::scroll(amount), expected) << amount;
}

TEST(BrowserTakeoverActionTest, BodiesAreTheServersInputs)
{
    EXPECT_EQ(BrowserTakeoverAction::key(BrowserTakeoverAction::Key::tab).body(),
              nlohmann::json({{"type", "key"}, {"key", "Tab"}}));
    const nlohmann::json click = BrowserTakeoverAction::click(10, 20).body();
    // The type is checked separately because nlohmann::json treats 10 and 10.0 as equal, so the
    // comparison below would also pass for floating-point coordinates.
    EXPECT_TRUE(click["x"].is_number_integer() && click["y"].is_number_integer());
    EXPECT_EQ(click, nlohmann::json({{"type", "click"}, {"x", 10}, {"y", 20}}));
}

class BrowserTakeoverModelTest : public ::testing::Test {
protected:
    // Starts the task and drops the handle. The coroutine runs up to the fake's wait, so the call
    // is already recorded when this returns, and a later answer() still finishes it.
    void run(QCoro::Task<> task) { Q_UNUSED(task); }
    Calls &calls() { return *server->calls; }
    // Must stay declared above the model: members are initialised in declaration order, and the
    // model's initialiser reads this pointer. The test and the model share the one fake, so
    // calls() shows what the model sent.
    std::shared_ptr<FakeBrowserPanel> server = std::make_shared<FakeBrowserPanel>();
    BrowserTakeoverModel model{QStringLiteral("bot-1"), server};
};

TEST_F(BrowserTakeoverModelTest, TextWithinTheLimitIsSentCountedAsCharactersPeopleSee)
{
    const QString thumb =
        QStringLiteral("👍🏽"); // a thumb with a skin tone: two code points, one character
    const QString flag = QStringLiteral("🇫🇷");
    // The limit of 10000 counts visible characters, not UTF-16 units: the repeated thumb has a
    // size() of 40000 and still passes. 5000 flags plus 5000 letters make exactly 10000, and 10001
    // flags are one too many. Empty text sends nothing.
    const std::pair<QString, bool> cases[] = {
        {QString(10000, u'a'), true},  {QString(10001, u'a'), false},
        {thumb.repeated(10000), true}, {flag.repeated(5000) + QString(5000, u'b'), true},
        {flag.repeated(10001), false}, {QString(), false},
    };
    for (const auto &[text, sent] : cases) {
        // The model and the call list live across the cases, so the check is on growth from this
        // count and not on a fixed total.
        const auto before = calls().list.size();
        model.setText(text);
        run(model.sendText());
        EXPECT_EQ(calls().list.size(), before + (sent ? 1 : 0)) << text.size();
        if (sent) {
            EXPECT_EQ(
                nlohmann::json::parse(calls().last()->argument.toStdString())["text"].get<std::string>(),
                text.toStdString());
            // The reply has to arrive before the next case: while an input is under way, another
            // one is dropped. A successful reply also empties the field.
            answer(calls().last(), running());
            EXPECT_TRUE(model.text().isEmpty());
        } else {
            // Refused text is not a failure: the model stays live and the field keeps what was
            // typed.
            EXPECT_EQ(model.status(), BrowserTakeoverModel::Status::live);
            EXPECT_EQ(model.text(), text);
        }
    }
}

TEST_F(BrowserTakeoverModelTest, OneInputAtATimeAndNothingForNone)
{
    // Nothing to send is what the mapping returns for an unusable point or amount, so its result
    // can be passed straight to send().
    run(model.send(std::nullopt));
    EXPECT_TRUE(calls().list.empty());
    EXPECT_EQ(model.status(), BrowserTakeoverModel::Status::live);

    run(model.send(BrowserTakeoverAction::click(1, 2)));
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(model.status(), BrowserTakeoverModel::Status::updating);
    run(model.send(BrowserTakeoverAction::key(BrowserTakeoverAction::Key::enter)));
    EXPECT_EQ(calls().list.size(), 1U) << "the second input is dropped, not queued";
    answer(calls().last(), running());
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.status(), BrowserTakeoverModel::Status::live);
    // Counted again after the reply, because a queued Enter would go out only once the click had
    // finished.
    EXPECT_EQ(calls().list.size(), 1U);
}

TEST_F(BrowserTakeoverModelTest, TextEditedWhileOnItsWayIsKept)
{
    model.setText(QStringLiteral("hello"));
    run(model.sendText());
    // The edit lands mid-flight: "hello" has been sent and its reply is still outstanding. The
    // field no longer holds the sent text when the reply comes, so it is not cleared.
    model.setText(QStringLiteral("hello again"));
    answer(calls().last(), running());
    EXPECT_EQ(model.text(), QStringLiteral("hello again"));
}

TEST_F(BrowserTakeoverModelTest, FailuresDisconnectWithTheServersSentenceOrNoResponse)
{
    // Only a server failure that carries its own sentence shows that sentence. A 500 without one,
    // an unreadable reply and a missing session all fall back to the fixed text.
    const std::pair<TarselTransportError, QString> cases[] = {
        {TarselTransportError::server(409, QStringLiteral("The browser preview is not open. Open it first.")),
         QStringLiteral("The browser preview is not open. Open it first.")},
        {TarselTransportError::server(500), BrowserTakeoverModel::noResponseText()},
        {TarselTransportError::unreadable(), BrowserTakeoverModel::noResponseText()},
        {TarselTransportError::noSession(), BrowserTakeoverModel::noResponseText()},
    };
    // From the second case on, the model starts out disconnected, so the loop also shows that a
    // failure does not block the next input.
    for (const auto &[error, sentence] : cases) {
        model.setText(QStringLiteral("kept"));
        run(model.sendText());
        fail(calls().last(), error);
        EXPECT_EQ(model.status(), BrowserTakeoverModel::Status::disconnected);
        EXPECT_EQ(model.error(), sentence);
        // The text outlives the failure, so it can be sent again without retyping.
        EXPECT_EQ(model.text(), QStringLiteral("kept"));
        EXPECT_FALSE(model.busy());
    }
    // The wording is spelled out here because the table above compares noResponseText() with
    // itself and would accept any change to it.
    EXPECT_EQ(BrowserTakeoverModel::noResponseText(),
              QStringLiteral("The browser didn’t respond. Refresh the preview and try again."));
    run(model.send(BrowserTakeoverAction::scroll(600)));
    // The error goes as soon as the input is sent, while the status becomes live again only with
    // the reply below.
    EXPECT_FALSE(model.error()) << "cleared when the next input goes out";
    answer(calls().last(), running());
    EXPECT_EQ(model.status(), BrowserTakeoverModel::Status::live);
}

} // namespace
