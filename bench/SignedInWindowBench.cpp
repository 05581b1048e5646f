// The signed-in window while one reply streams: 30 teammates, a reply growing to 5 KB by whole-text
// "message.patch" frames, as the local server sends them. What one patch costs the session and its stores
// alone, and with the fleet sidebar and the open conversation attached, of the thread shown and of one
// that is not shown; what one keystroke in the
// composer costs. The counters say how many keyed notices reached the other threads and teammates (0 is
// the goal) and how many session-wide notices went out per patch; with the views, how many widgets were
// painted and how many layouts were asked for per patch. The views are shown on the offscreen platform,
// so each turn's update requests paint into its backing store: the time of a patch includes its painting,
// and the paint count says that it did happen.
#include "BenchSession.h"

#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/Sidebar/FleetSidebar.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "ZuzodozizOrir/Frames/StreamFrame.h"

#include <QApplication>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>

using namespace TarselMacCore;
using nlohmann::json;

namespace {

constexpr int teammates = 30;
constexpr qsizetype replyBytes = 5 * 1024;

// A roster of 30 teammates with twenty messages each.
ZuzodozizOrir::Fleet roster()
{
    json bots = json::array();
    for (int i = 0; i < teammates; ++i) {
        const std::string id = "b" + std::to_string(i);
        json messages = json::array();
        for (int m = 0; m < 20; ++m)
            messages.push_back({{"id", id + "-m" + std::to_string(m)},
                                {"role", m % 2 ? "bot" : "user"},
                                {"kind", "text"},
                                {"text", "An earlier message of the conversation, of an ordinary length."},
                                {"at", 1000 + m}});
        bots.push_back({{"id", id},
                        {"name", "Teammate " + std::to_string(i)},
                        {"threadId", "t" + std::to_string(i)},
                        {"messages", messages}});
    }
    return ZuzodozizOrir::Fleet::fromJson({{"bots", bots}, {"groups", json::array()}});
}

QApplication &application()
{
    static int argc = 1;
    static char name[] = "bench";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

void turn()
{
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A connected session over the fake, with thread t0 selected; its keyed notices for everything but t0 and
// its teammate are counted.
struct SignedIn {
    std::shared_ptr<BenchSession::StreamOnlyTransport> transport =
        std::make_shared<BenchSession::StreamOnlyTransport>(roster());
    std::unique_ptr<LiveSessionModel> session;
    // The window's own state: its selection and composers.
    std::unique_ptr<LiveWindowState> windowState;
    QObject listeners;
    int otherNotices = 0;
    int sessionWideNotices = 0;

    SignedIn()
    {
        session = BenchSession::connected(transport, &turn);
        turn();
        windowState = std::make_unique<LiveWindowState>(session.get());
        windowState->setSelectedThreadId(QStringLiteral("t0"));
        for (int i = 1; i < teammates; ++i) {
            session->changes()->subscribe(SessionChanges::Entity::thread, QStringLiteral("t%1").arg(i),
                                          &listeners, [this](SessionChanges::Flags) { ++otherNotices; });
            session->changes()->subscribe(SessionChanges::Entity::teammate, QStringLiteral("b%1").arg(i),
                                          &listeners, [this](SessionChanges::Flags) { ++otherNotices; });
        }
        QObject::connect(session.get(), &LiveSessionModel::changed, &listeners,
                         [this] { ++sessionWideNotices; });
        turn();
        otherNotices = 0;
        sessionWideNotices = 0;
    }
    ~SignedIn()
    {
        session->disconnect();
        turn();
    }
};

// The frames of one reply growing by 50 bytes a patch up to 5 KB, decoded beforehand (the stream reader's
// share is EventStreamBench's).
QList<ZuzodozizOrir::StreamFrame> growingReply(const std::string &threadId, const std::string &messageId)
{
    QList<ZuzodozizOrir::StreamFrame> list;
    std::string text;
    while (qsizetype(text.size()) < replyBytes) {
        text += "A reply that grows by about fifty bytes each time. ";
        list.append(ZuzodozizOrir::StreamFrame::fromJson(
            {{"kind", "message.patch"},
             {"threadId", threadId},
             {"message",
              {{"id", messageId}, {"role", "bot"}, {"kind", "text"}, {"text", text}, {"at", 5000}}}}));
    }
    return list;
}

// A reply on the thread shown (t0), or on t5, which no view shows.
const QList<ZuzodozizOrir::StreamFrame> &replyPatches(bool shownThread = true)
{
    static const QList<ZuzodozizOrir::StreamFrame> shown = growingReply("t0", "reply");
    static const QList<ZuzodozizOrir::StreamFrame> hidden = growingReply("t5", "reply5");
    return shownThread ? shown : hidden;
}

// Paint events (one per widget painted) and layout requests delivered anywhere in the application.
class PaintCounter : public QObject {
public:
    PaintCounter() { QApplication::instance()->installEventFilter(this); }
    ~PaintCounter() override { QApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        else if (event->type() == QEvent::LayoutRequest)
            ++layouts;
        return false;
    }
    qint64 paints = 0;
    qint64 layouts = 0;
};

void runPatches(benchmark::State &state, SignedIn &window, bool shownThread = true)
{
    const auto &frames = replyPatches(shownThread);
    qsizetype next = 0;
    qint64 patches = 0;
    const PaintCounter counted;
    for (auto _ : state) {
        window.transport->onEvent(frames.at(next));
        turn();
        next = (next + 1) % frames.size();
        ++patches;
    }
    state.counters["otherNoticesPerPatch"] = double(window.otherNotices) / double(patches);
    state.counters["sessionWideNoticesPerPatch"] = double(window.sessionWideNotices) / double(patches);
    state.counters["paintsPerPatch"] = double(counted.paints) / double(patches);
    state.counters["layoutRequestsPerPatch"] = double(counted.layouts) / double(patches);
}

void SignedInWindow_PatchSessionOnly(benchmark::State &state)
{
    application();
    SignedIn window;
    runPatches(state, window);
}
BENCHMARK(SignedInWindow_PatchSessionOnly)->Unit(benchmark::kMicrosecond);

struct Views {
    TarselMac::FleetSidebar sidebar;
    TarselMac::LiveConversationView conversation;

    explicit Views(SignedIn &window)
        : sidebar(TarselMac::FleetSidebarLinks::of(window.session.get()), nullptr, {}, false, {})
        , conversation(TarselMac::ConversationLinks::of(window.session.get()), window.windowState.get())
    {
        sidebar.resize(280, 800);
        conversation.resize(1000, 800);
        sidebar.show();
        conversation.show();
        turn();
        turn();
    }
};

void SignedInWindow_PatchWithSidebarAndConversation(benchmark::State &state)
{
    application();
    SignedIn window;
    Views views(window);
    runPatches(state, window);
}
BENCHMARK(SignedInWindow_PatchWithSidebarAndConversation)->Unit(benchmark::kMillisecond);

// The same views while the reply streams on t5: only t5's sidebar row has something to show.
void SignedInWindow_HiddenThreadPatch(benchmark::State &state)
{
    application();
    SignedIn window;
    Views views(window);
    runPatches(state, window, false);
}
BENCHMARK(SignedInWindow_HiddenThreadPatch)->Unit(benchmark::kMicrosecond);

void SignedInWindow_Keystroke(benchmark::State &state)
{
    application();
    SignedIn window;
    Views views(window);
    QString draft;
    for (auto _ : state) {
        draft.append(u'x');
        if (draft.size() > 400)
            draft.clear();
        window.windowState->setDraft(QStringLiteral("t0"), draft);
        turn();
    }
}
BENCHMARK(SignedInWindow_Keystroke)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
