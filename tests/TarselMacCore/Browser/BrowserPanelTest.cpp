// The hosted browser panel: ids and addresses refused before sending, the bounded replies, the strict
// state and frame records, the JPEG frame check and the take-over.
#include "TarselMacCore/Browser/BrowserPanelClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

#include "TarselMacCore/Browser/BrowserTakeoverAction.h"

#include <QBuffer>
#include <QImage>

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// A JPEG written by Qt's own encoder.
QByteArray jpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A flat colour compresses well, so even a 1280 by 800 image stays far below the reply size
    // limit.
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    // The buffer writes into bytes and does not own it, so bytes is declared first and outlives
    // it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function.
    EXPECT_TRUE(image.save(&buffer, "JPEG", 50));
    return bytes;
}

// A genuine image in the wrong format: at a small size, the only reason left to refuse it is that
// it is not a JPEG.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes;
}

const QByteArray runningState = R"({"running":true,"url":"https://a.example","profile":"bot"})";

// Runs the client against a loopback server. Tests queue one reply per expected request, or set a
// handler where the number of requests is itself under test, then inspect the last request
// received.
class BrowserPanelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    BrowserPanelClient transport() const { return BrowserPanelClient(TransportCore(accountFor(server))); }
    // Parsing throws on an empty body, so requests sent without one are checked through the raw
    // bytes instead.
    nlohmann::json lastBody() const { return nlohmann::json::parse(server.lastRequest().body.toStdString()); }
    TestHttpServer server;
};

TEST_F(BrowserPanelTest, OperationsUseTheirPathsAndBodies)
{
    const BrowserPanelClient t = transport();
    server.enqueue(ScriptedReply::json(200, runningState));
    const BrowserPanelState started = runTask(t.startBrowserPanel("bot-1", BrowserPreviewProfile::guest));
    EXPECT_TRUE(started.running);
    EXPECT_EQ(started.url, QStringLiteral("https://a.example"));
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().target, "/api/bots/bot-1/browser-panel/start");
    EXPECT_EQ(lastBody(), nlohmann::json({{"profile", "guest"}}));

    // Whitespace around the address is trimmed and the space inside it is kept. No scheme is
    // added: what is sent is exactly "example.org/a b".
    server.enqueue(ScriptedReply::json(200, runningState));
    runTask(t.navigateBrowserPanel("bot-1", QStringLiteral(" \n example.org/a b \t")));
    EXPECT_EQ(server.lastRequest().target, "/api/bots/bot-1/browser-panel/navigate");
    EXPECT_EQ(lastBody(), nlohmann::json({{"url", "example.org/a b"}}));

    // Stopping sends neither a body nor a content type, and its reply is a confirmation instead of
    // a browser state.
    server.enqueue(ScriptedReply::json(200, R"({"ok":true})"));
    runTask(t.stopBrowserPanel("bot-1"));
    EXPECT_EQ(server.lastRequest().target, "/api/bots/bot-1/browser-panel/stop");
    EXPECT_TRUE(server.lastRequest().body.isEmpty());
    EXPECT_FALSE(server.lastRequest().hasHeader("Content-Type"));

    // A null frame and a missing agent are both normal and read as absent.
    server.enqueue(ScriptedReply::json(200, R"({"state":{"running":false,"profile":"bot"},"frame":null})"));
    const BrowserPanelFrame frame = runTask(t.browserPanelFrame("bot-1"));
    EXPECT_EQ(server.lastRequest().method, "GET");
    EXPECT_EQ(server.lastRequest().target, "/api/bots/bot-1/browser-panel/frame");
    EXPECT_FALSE(frame.frame);
    EXPECT_FALSE(frame.agent);
}

TEST_F(BrowserPanelTest, TakeoverSendsTheActionObject)
{
    struct Case {
        BrowserTakeoverAction action;
        nlohmann::json body;
    };
    // Covers each member shape: integer coordinates, text outside ASCII, a key written by its name
    // "Backspace", and a negative fractional distance.
    const QList<Case> cases = {
        {BrowserTakeoverAction::click(10, 20), {{"type", "click"}, {"x", 10}, {"y", 20}}},
        {BrowserTakeoverAction::text("héllo"), {{"type", "text"}, {"text", "héllo"}}},
        {BrowserTakeoverAction::key(BrowserTakeoverAction::Key::backspace),
         {{"type", "key"}, {"key", "Backspace"}}},
        {BrowserTakeoverAction::scroll(-120.5), {{"type", "scroll"}, {"deltaY", -120.5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.dump());
        server.enqueue(
            ScriptedReply::json(200, R"({"running":true,"profile":"bot","takeoverEnabled":true})"));
        EXPECT_TRUE(runTask(transport().browserTakeover("bot-1", c.action)).takeoverEnabled);
        EXPECT_EQ(server.lastRequest().target, "/api/bots/bot-1/browser-panel/takeover");
        EXPECT_EQ(server.lastRequest().header("Content-Type"), "application/json");
        // The JSON library compares integers and floating-point numbers by value, so this
        // comparison cannot tell 3 from 3.0. That is why the number type is checked separately
        // after the loop.
        EXPECT_EQ(lastBody(), c.body);
    }
    // A whole-number scroll is still written as a floating-point number.
    EXPECT_TRUE(BrowserTakeoverAction::scroll(3).body()["deltaY"].is_number_float());
}

TEST_F(BrowserPanelTest, RefusedIdsAndAddressesSendNothing)
{
    const BrowserPanelClient t = transport();
    const QString longest(128, u'a');
    // The handler would answer any request with a good state, so a refusal below can only come
    // from the client itself.
    server.setHandler([](const RecordedRequest &) { return ScriptedReply::json(200, runningState); });
    runTask(t.startBrowserPanel(longest, BrowserPreviewProfile::bot));
    // The one accepted request, with an id of exactly 128 characters, is the baseline: the count
    // must still be 1 after all the refusals.
    ASSERT_EQ(server.requestCount(), 1);

    // One character too long, empty, then a slash, dots and a space. A single dot is enough for a
    // refusal, so ".." needs no rule of its own.
    for (const QString &id : {QString(129, u'a'), QString(), QStringLiteral("a/b"), QStringLiteral("a.b"),
                              QStringLiteral(".."), QStringLiteral("a b")}) {
        SCOPED_TRACE(id.toStdString());
        // A refused argument gives the same error as an unreadable reply, so the error alone does
        // not prove that nothing was sent; the request count does.
        EXPECT_EQ(transportError(t.browserPanelFrame(id)), TarselTransportError::unreadable());
        EXPECT_EQ(transportError(t.stopBrowserPanel(id)), TarselTransportError::unreadable());
        EXPECT_EQ(transportError(t.browserTakeover(id, BrowserTakeoverAction::click(1, 1))),
                  TarselTransportError::unreadable());
    }
    // In turn: whitespace that trims to nothing, one character over 8000, a zero-width joiner, a
    // control character, and a lone line separator.
    for (const QString &url :
         {QStringLiteral(" \n\t "), QString(8001, u'x'), QStringLiteral("a\u200Db.example"),
          QStringLiteral("a\u0007b"), QStringLiteral("\u2028")}) {
        // Traces the length because the addresses are either very long or contain characters that
        // do not print.
        SCOPED_TRACE(url.size());
        EXPECT_EQ(transportError(t.navigateBrowserPanel("bot-1", url)), TarselTransportError::unreadable());
    }
    EXPECT_EQ(server.requestCount(), 1);

    // Exactly 8000 characters go out uncut, so the limit is inclusive.
    runTask(t.navigateBrowserPanel("bot-1", QString(8000, u'x')));
    EXPECT_EQ(lastBody()["url"].get<std::string>().size(), 8000u);
}

TEST_F(BrowserPanelTest, StateRepliesAreReadStrictly)
{
    // The takeover value is the expected flag and is only looked at for readable bodies.
    struct Case {
        QByteArray body;
        bool readable;
        bool takeover = false;
    };
    const QByteArray title1024 = QByteArray(1024, 't');
    // Limits are tested on both sides where it matters: a start time of 0 passes and -1 does not,
    // a title of 1024 passes and 1025 does not. The profile is required and case-sensitive, and a
    // null url counts as absent. The take-over flag is the lenient exception: null or "yes" reads
    // as false instead of making the reply unreadable.
    const QList<Case> cases = {
        {R"({"running":true,"profile":"guest","startedAt":0})", true},
        {R"({"running":true,"profile":"guest","startedAt":-1})", false},
        {R"({"running":true,"profile":"Guest"})", false},
        {R"({"running":true})", false},
        {R"({"running":true,"profile":"bot","url":null,"title":")" + title1024 + R"("})", true},
        {R"({"running":true,"profile":"bot","title":")" + title1024 + R"(x"})", false},
        {R"({"running":true,"profile":"bot","error":")" + QByteArray(4097, 'e') + R"("})", false},
        {R"({"running":true,"profile":"bot","url":")" + QByteArray(8001, 'u') + R"("})", false},
        {R"({"running":true,"profile":"bot","takeoverEnabled":null})", true},
        {R"({"running":true,"profile":"bot","takeoverEnabled":"yes"})", true},
        {R"({"running":true,"profile":"bot","takeoverEnabled":true})", true, true},
    };
    for (const Case &c : cases) {
        // Some bodies run to thousands of characters, so only the start is traced.
        SCOPED_TRACE(c.body.left(80).toStdString());
        server.enqueue(ScriptedReply::json(200, c.body));
        if (c.readable)
            EXPECT_EQ(runTask(transport().startBrowserPanel("b", BrowserPreviewProfile::bot)).takeoverEnabled,
                      c.takeover);
        else
            EXPECT_EQ(transportError(transport().startBrowserPanel("b", BrowserPreviewProfile::bot)),
                      TarselTransportError::unreadable());
    }
}

TEST_F(BrowserPanelTest, StopSucceedsOnlyWhenConfirmed)
{
    // A 200 status is not enough: "ok" must be present and true.
    server.enqueue(ScriptedReply::json(200, R"({"ok":false})"));
    EXPECT_EQ(transportError(transport().stopBrowserPanel("b")), TarselTransportError::unreadable());
    server.enqueue(ScriptedReply::json(200, R"({})"));
    EXPECT_EQ(transportError(transport().stopBrowserPanel("b")), TarselTransportError::unreadable());
    // With an error status, the server's own message is carried in the error beside the code.
    server.enqueue(ScriptedReply::json(404, R"({"error":"No browser"})"));
    EXPECT_EQ(transportError(transport().stopBrowserPanel("b")),
              TarselTransportError::server(404, QStringLiteral("No browser")));
}

TEST_F(BrowserPanelTest, FrameImageMustBeABoundedJpeg)
{
    // The frame is inserted as raw JSON, so callers add the quotes around base64 themselves and
    // can also pass null.
    const auto frameReply = [](const QByteArray &frameJson, const QByteArray &agent = "null") {
        return ScriptedReply::json(200, R"({"state":{"running":true,"profile":"bot"},"frame":)" + frameJson +
                                            R"(,"agent":)" + agent + "}");
    };
    // Exactly the largest size accepted, and the result must be the original bytes, not a
    // re-encoded image.
    const QByteArray largest = jpeg(1280, 800);
    server.enqueue(frameReply('"' + largest.toBase64() + '"'));
    EXPECT_EQ(runTask(transport().browserPanelFrame("b")).frame, largest);
    // Comment segments and fill bytes before the frame header are walked over, not read.
    QByteArray commented = jpeg(640, 400);
    // Offset 2 is just after the start-of-image marker. The comment's length of 6 counts its own
    // two bytes plus the four of "note"; the two FF bytes after it are fill before the next
    // marker. The size of 10 is passed because the literal contains a zero byte, which would
    // otherwise end it.
    commented.insert(2, QByteArray("\xFF\xFE\x00\x06note\xFF\xFF", 10));
    server.enqueue(frameReply('"' + commented.toBase64() + '"'));
    EXPECT_EQ(runTask(transport().browserPanelFrame("b")).frame, commented);
    // A segment that claims more bytes than follow, and a data byte where a marker belongs.
    QByteArray overlong = jpeg(8, 8);
    // The length FF F0 claims 65520 bytes, far more than an 8 by 8 image has left.
    overlong.insert(2, QByteArray("\xFF\xFE\xFF\xF0", 4));
    QByteArray noMarker = jpeg(8, 8);
    // The length of 4 covers itself and "ab", so the next marker should begin at 12, which is not
    // FF. The literal is split because "ab" straight after \x04 would be read as more hex digits.
    noMarker.insert(2, QByteArray("\xFF\xFE\x00\x04"
                                  "ab"
                                  "\x12\x34",
                                  8));

    // The first two are one pixel over in width and in height. The inserted "\\n" is a JSON
    // escape, so the decoded string has a real line break inside its base64. The entry after it
    // uses the URL alphabet without padding, plus a stray character. Neither may be decoded
    // leniently.
    const QList<QByteArray> refused = {
        '"' + jpeg(1281, 800).toBase64() + '"',
        '"' + jpeg(1280, 801).toBase64() + '"',
        '"' + png(10, 10).toBase64() + '"',
        R"("")",
        '"' + jpeg(8, 8).toBase64().insert(8, "\\n") + '"',
        '"' + jpeg(8, 8).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) + "x\"",
        // The JPEG markers alone, with no frame header to give a size.
        '"' + QByteArray("\xFF\xD8\xFF\xE0\x00\x02\xFF\xD9").toBase64() + '"',
        '"' + overlong.toBase64() + '"',
        '"' + noMarker.toBase64() + '"',
    };
    for (const QByteArray &frame : refused) {
        SCOPED_TRACE(frame.left(40).toStdString());
        server.enqueue(frameReply(frame));
        EXPECT_EQ(transportError(transport().browserPanelFrame("b")), TarselTransportError::unreadable());
    }

    // An empty tool is kept as an empty string, and the page is read although there is no image.
    // An empty url below makes the whole reply unreadable.
    server.enqueue(frameReply("null", R"({"tool":"","url":"https://x.example","at":12.5})"));
    EXPECT_EQ(runTask(transport().browserPanelFrame("b")).agent,
              (BrowserAgentPage{QString(), QStringLiteral("https://x.example"), 12.5}));
    server.enqueue(frameReply("null", R"({"tool":"nav","url":"","at":1})"));
    EXPECT_EQ(transportError(transport().browserPanelFrame("b")), TarselTransportError::unreadable());
}

TEST_F(BrowserPanelTest, RepliesAreBoundedBeforeDecoding)
{
    // 8 MiB for a frame reply, even when its content would decode.
    QByteArray padded = R"({"state":{"running":true,"profile":"bot"},"pad":")";
    // The 2 leaves room for the closing quote and brace, so the total lands exactly on 8 MiB.
    padded += QByteArray(8 * 1024 * 1024 - padded.size() - 2, 'p') + "\"}";
    ASSERT_EQ(padded.size(), 8 * 1024 * 1024);
    // The unknown "pad" member is ignored, so at this size the reply still decodes.
    server.enqueue(ScriptedReply::json(200, padded));
    EXPECT_FALSE(runTask(transport().browserPanelFrame("b")).frame);
    // Inserted before the closing quote, the additional byte keeps the JSON valid: only the size,
    // now one over, can cause the refusal.
    padded.insert(padded.size() - 2, 'p');
    server.enqueue(ScriptedReply::json(200, padded));
    EXPECT_EQ(transportError(transport().browserPanelFrame("b")), TarselTransportError::unreadable());

    // 64 KiB for every state reply, the take-over's included.
    QByteArray state = R"({"running":true,"profile":"bot","pad":")" + QByteArray(64 * 1024, 'p') + "\"}";
    // The padding alone is 64 KiB, so the JSON around it puts the reply over the limit.
    server.enqueue(ScriptedReply::json(200, state));
    EXPECT_EQ(transportError(transport().browserTakeover("b", BrowserTakeoverAction::text("x"))),
              TarselTransportError::unreadable());
    // A queued reply serves one request, so the same body is queued again for each operation.
    server.enqueue(ScriptedReply::json(200, state));
    EXPECT_EQ(transportError(transport().navigateBrowserPanel("b", "x")), TarselTransportError::unreadable());
    server.enqueue(ScriptedReply::json(200, state));
    EXPECT_EQ(transportError(transport().startBrowserPanel("b", BrowserPreviewProfile::bot)),
              TarselTransportError::unreadable());
}

} // namespace
