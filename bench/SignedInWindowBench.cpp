// The signed-in window while replies stream: 30 teammates with twenty messages each, the fleet sidebar and
// the open conversation shown, and a Markdown reply (paragraphs, a list, a table, two code blocks a
// section) growing by whole-text "message.patch" frames, as the local server sends them.
//
// - SessionOnly: what one patch costs the session and its stores alone.
// - Patch/<KB>: one patch of a reply of about 1, 4 and 12 KB on the thread shown, painting included.
//   The figure to read is medianMs (the window thread's CPU per patch); the reply grows by 60 bytes a
//   patch over its last 1.5 KB and then starts that stretch again, so one patch in 25 takes text away.
// - HiddenThreadPatch: a 12 KB reply on a thread no view shows (only its sidebar row has news).
// - TenStreams: ten replies of about 12 KB growing at once on ten teammates' threads, one of them shown;
//   each patch is its own turn of the event loop, and longestStallMs is the longest turn.
// - Keystroke: one keystroke in the composer.
//
// Counters per patch: largeAllocations (allocations of 1 MiB or more: image buffers), paints (widgets
// painted) and layoutRequests; otherNotices counts keyed notices that reached threads and teammates other
// than the streaming one (0 is the goal). The views are shown on the offscreen platform, so each turn's
// update requests paint into its backing store.
//
// Before anything is timed the set-up is checked (the teammates decoded are the teammates given, the
// conversation shows its rows, the reply shows and is painted at the end of the view); the program exits
// with status 1 when it does not hold.
#include "BenchCheck.h"
#include "BenchSession.h"

#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/Conversation/LiveTranscriptView.h"
#include "TarselMac/Sidebar/FleetSidebar.h"
#include "TarselMacCore/Sidebar/FleetSidebarRows.h"
#include "TarselMacCore/LiveSession/TranscriptListModel.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "ZuzodozizOrir/Frames/StreamFrame.h"

#include <QApplication>
#include <QScrollBar>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include <time.h>

using namespace TarselMacCore;
using nlohmann::json;

// Allocations of 1 MiB or more are counted on their way to the C library's allocator: a window's image
// buffers are the only allocations of that size while a reply streams.
namespace {
std::atomic<qint64> largeAllocations{0};
constexpr size_t largeAllocation = 1024 * 1024;
} // namespace

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);

void *malloc(size_t size)
{
    if (size >= largeAllocation)
        largeAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    if (count * size >= largeAllocation)
        largeAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, size_t size)
{
    if (size >= largeAllocation)
        largeAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
}

namespace {

constexpr int teammates = 30;
constexpr int earlierMessages = 20;
constexpr qsizetype growthPerPatch = 60;
constexpr qsizetype streamedStretch = 1536;

QString teammateId(int i)
{
    return QStringLiteral("b%1").arg(i);
}

QString threadOf(int i)
{
    return QStringLiteral("t%1").arg(i);
}

// A roster of 30 teammates, each with every field a teammate record requires, and twenty messages each.
json rosterJson()
{
    json bots = json::array();
    for (int i = 0; i < teammates; ++i) {
        const std::string id = teammateId(i).toStdString();
        json messages = json::array();
        for (int m = 0; m < earlierMessages; ++m)
            messages.push_back({{"id", id + "-m" + std::to_string(m)},
                                {"role", m % 2 ? "bot" : "user"},
                                {"kind", "text"},
                                {"text", "An earlier message of the conversation, of an ordinary length."},
                                {"at", 1000 + m}});
        bots.push_back({{"id", id},
                        {"name", "Teammate " + std::to_string(i)},
                        {"title", "Research assistant"},
                        {"description", "Reads papers and writes summaries."},
                        {"notifications", true},
                        {"color", "blue"},
                        {"unread", false},
                        {"modelSelection", {{"instanceId", "local"}, {"model", "model-a"}}},
                        {"createdAt", 1700000000.0 + i},
                        {"threadId", threadOf(i).toStdString()},
                        {"messages", messages}});
    }
    return {{"bots", bots}, {"groups", json::array()}};
}

// A teammate's Markdown reply of at least `bytes` bytes: sections of a heading, paragraphs with inline
// emphasis and code, a list, a table and two fenced code blocks.
std::string markdownReply(qsizetype bytes)
{
    std::string text;
    for (int section = 1; qsizetype(text.size()) < bytes; ++section) {
        const std::string n = std::to_string(section);
        text += "## Step " + n + "\n\n";
        text += "The change in step " + n + " keeps the **reader's place** while the text grows, and the "
                "`layout` of every earlier block stays as it was. Only the block that grows is laid out "
                "again; the others keep their height for the width they were measured at.\n\n";
        text += "- the first thing to check, with *emphasis*\n- the second, with a [link](https://example.com/"
                "docs)\n- the third, which is a little longer than the others and wraps on a narrow window\n\n";
        text += "| Name | Value |\n|---|---|\n| rows | " + n + "0 |\n| width | 720 |\n\n";
        text += "```cpp\nint measure(int width)\n{\n    return layout.heightForWidth(width) + " + n +
                ";\n}\n```\n\n";
        text += "A second paragraph explains the numbers above; it is plain text of an ordinary length, "
                "written the way a teammate answers a question about the code.\n\n";
        text += "```sh\ncmake --build build --target bench-" + n + "\n```\n\n";
    }
    return text;
}

ZuzodozizOrir::StreamFrame patch(const QString &threadId, const QString &messageId, const std::string &text)
{
    return ZuzodozizOrir::StreamFrame::fromJson(
        {{"kind", "message.patch"},
         {"threadId", threadId.toStdString()},
         {"message",
          {{"id", messageId.toStdString()}, {"role", "bot"}, {"kind", "text"}, {"text", text}, {"at", 5000}}}});
}

// The frames of one reply streaming its last stretch up to `bytes`: the first frame holds all but the
// stretch (it is applied before timing), each next one 60 bytes more.
QList<ZuzodozizOrir::StreamFrame> streamedReply(const QString &threadId, const QString &messageId,
                                                qsizetype bytes)
{
    const std::string full = markdownReply(bytes);
    QList<ZuzodozizOrir::StreamFrame> frames;
    const qsizetype start = std::max<qsizetype>(growthPerPatch, qsizetype(full.size()) - streamedStretch);
    for (qsizetype size = start; size <= qsizetype(full.size()); size += growthPerPatch)
        frames.append(patch(threadId, messageId, full.substr(0, size_t(size))));
    return frames;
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

// The turns that follow one frame: the stores' notices, the views' layouts, the posted scroll to the end,
// and the paint.
void turn()
{
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A connected session over the fake, with thread t0 selected; its keyed notices for every thread and
// teammate but those streaming are counted.
struct SignedIn {
    std::shared_ptr<BenchSession::StreamOnlyTransport> transport;
    std::unique_ptr<LiveSessionModel> session;
    // The window's own state: its selection and composers.
    std::unique_ptr<LiveWindowState> windowState;
    QObject listeners;
    int otherNotices = 0;

    explicit SignedIn(const QList<int> &streaming = {0})
    {
        const json given = rosterJson();
        const ZuzodozizOrir::Fleet fleet = ZuzodozizOrir::Fleet::fromJson(given);
        BenchCheck::require(fleet.bots.size() == teammates,
                            "the roster decodes to " + std::to_string(fleet.bots.size()) + " of " +
                                std::to_string(teammates) + " teammates");
        transport = std::make_shared<BenchSession::StreamOnlyTransport>(fleet);
        session = BenchSession::connected(transport, &turn);
        turn();
        QStringList ids;
        for (const auto &bot : session->fleet().bots)
            ids.append(bot.id);
        QStringList givenIds;
        for (const auto &bot : given["bots"])
            givenIds.append(QString::fromStdString(bot["id"].get<std::string>()));
        BenchCheck::require(ids == givenIds, "the session's teammates are not the teammates given");
        BenchCheck::require(session->transcript(threadOf(0)).size() == earlierMessages,
                            "the shown thread does not hold its twenty messages");
        windowState = std::make_unique<LiveWindowState>(session.get());
        windowState->setSelectedThreadId(threadOf(0));
        for (int i = 0; i < teammates; ++i) {
            if (streaming.contains(i))
                continue;
            session->changes()->subscribe(SessionChanges::Entity::thread, threadOf(i), &listeners,
                                          [this](SessionChanges::Flags) { ++otherNotices; });
            session->changes()->subscribe(SessionChanges::Entity::teammate, teammateId(i), &listeners,
                                          [this](SessionChanges::Flags) { ++otherNotices; });
        }
        turn();
        otherNotices = 0;
    }
    ~SignedIn()
    {
        session->disconnect();
        turn();
    }
};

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
        TarselMac::LiveTranscriptView *transcript = conversation.transcript();
        BenchCheck::require(transcript && transcript->isVisible() && !transcript->showsEmptyState(),
                            "the conversation does not show the thread's transcript");
        BenchCheck::require(transcript->list()->model()->rowCount() == earlierMessages,
                            "the transcript does not show the thread's twenty rows");
        BenchCheck::require(sidebar.rows()->rowCount() >= teammates,
                            "the sidebar does not list the thirty teammates");
    }

    // The reply `messageId` is the transcript's last row, shown at the end of the view and painted.
    void requireShown(const QString &messageId, qint64 paints)
    {
        TarselMac::TranscriptListView *list = conversation.transcript()->list();
        const int rows = list->model()->rowCount();
        BenchCheck::require(rows == earlierMessages + 1, "the reply is not the transcript's new row");
        const QModelIndex last = list->model()->index(rows - 1, 0);
        BenchCheck::require(last.data(TranscriptListModel::IdRole).toString() == messageId,
                            "the transcript's last row is not the reply");
        BenchCheck::require(list->visualRect(last).intersects(list->viewport()->rect()),
                            "the reply is not in view");
        BenchCheck::require(list->verticalScrollBar()->value() == list->verticalScrollBar()->maximum(),
                            "the view does not follow the end of the reply");
        BenchCheck::require(paints > 0, "nothing was painted for the reply");
    }
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct PatchFigures {
    std::vector<double> cpuMs;
    double longestMs = 0;
    qint64 patches = 0;
    qint64 allocations = 0;
    qint64 paints = 0;
    qint64 layouts = 0;
};

void report(benchmark::State &state, const PatchFigures &figures, const SignedIn &window)
{
    const double patches = double(std::max<qint64>(1, figures.patches));
    state.counters["medianMs"] = median(figures.cpuMs);
    state.counters["longestStallMs"] = figures.longestMs;
    state.counters["largeAllocations"] = double(figures.allocations) / patches;
    state.counters["paints"] = double(figures.paints) / patches;
    state.counters["layoutRequests"] = double(figures.layouts) / patches;
    state.counters["otherNotices"] = double(window.otherNotices) / patches;
}

// Streams `frames` (one list per thread) into the window, one patch a turn; the first frame of each list is
// applied before timing. Every patch is timed on the window thread's CPU clock.
void stream(benchmark::State &state, SignedIn &window, const QList<QList<ZuzodozizOrir::StreamFrame>> &frames,
            const std::function<void(qint64 paints)> &checkShown = {})
{
    {
        const PaintCounter painted;
        for (const auto &list : frames)
            window.transport->onEvent(list.first());
        turn();
        turn();
        if (checkShown)
            checkShown(painted.paints);
    }
    PatchFigures figures;
    const PaintCounter counted;
    const qint64 allocationsBefore = largeAllocations.load();
    qsizetype next = 1;
    window.otherNotices = 0;
    for (auto _ : state) {
        for (const auto &list : frames) {
            const double start = threadCpuMs();
            window.transport->onEvent(list.at(next % list.size()));
            turn();
            const double spent = threadCpuMs() - start;
            figures.cpuMs.push_back(spent);
            figures.longestMs = std::max(figures.longestMs, spent);
            ++figures.patches;
        }
        ++next;
    }
    figures.allocations = largeAllocations.load() - allocationsBefore;
    figures.paints = counted.paints;
    figures.layouts = counted.layouts;
    report(state, figures, window);
}

void SignedInWindow_SessionOnly(benchmark::State &state)
{
    application();
    SignedIn window;
    stream(state, window, {streamedReply(threadOf(0), QStringLiteral("reply"), 4 * 1024)});
}
BENCHMARK(SignedInWindow_SessionOnly)->Unit(benchmark::kMicrosecond);

void SignedInWindow_Patch(benchmark::State &state)
{
    application();
    SignedIn window;
    Views views(window);
    const QString reply = QStringLiteral("reply");
    stream(state, window, {streamedReply(threadOf(0), reply, state.range(0) * 1024)},
           [&](qint64 paints) { views.requireShown(reply, paints); });
}
BENCHMARK(SignedInWindow_Patch)->ArgName("KB")->Arg(1)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond);

// The same views while the reply streams on t5: only t5's sidebar row has something to show.
void SignedInWindow_HiddenThreadPatch(benchmark::State &state)
{
    application();
    SignedIn window({5});
    Views views(window);
    stream(state, window, {streamedReply(threadOf(5), QStringLiteral("reply5"), 12 * 1024)});
    BenchCheck::require(window.session->transcript(threadOf(5)).size() == earlierMessages + 1,
                        "the hidden thread did not receive the reply");
}
BENCHMARK(SignedInWindow_HiddenThreadPatch)->Unit(benchmark::kMicrosecond);

void SignedInWindow_TenStreams(benchmark::State &state)
{
    application();
    constexpr int streams = 10;
    SignedIn window({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    Views views(window);
    QList<QList<ZuzodozizOrir::StreamFrame>> frames;
    for (int i = 0; i < streams; ++i)
        frames.append(streamedReply(threadOf(i), QStringLiteral("reply%1").arg(i), 12 * 1024));
    stream(state, window, frames, [&](qint64 paints) { views.requireShown(QStringLiteral("reply0"), paints); });
}
BENCHMARK(SignedInWindow_TenStreams)->Unit(benchmark::kMillisecond);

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
        window.windowState->setDraft(threadOf(0), draft);
        turn();
    }
    BenchCheck::require(window.windowState->draft(threadOf(0)) == draft, "the composer's draft is not kept");
}
BENCHMARK(SignedInWindow_Keystroke)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
