/*
 * Checks the small rules behind the teammate detail views without opening a window: how sizes,
 * days and section names become text, what the stand-by NoTopicWrites answers, and how a memory
 * view behaves without a facts model. Tasks are run to completion by runTask, so each result or
 * exception is available at once. The formatting test changes the process-wide default locale and
 * puts it back before it ends.
 */
#include "TarselMac/TeammateDetail/BotMemoryFactsView.h"
#include "TarselMac/TeammateDetail/BotMemoryView.h"
#include "TarselMac/TeammateDetail/NoTopicWrites.h"
#include "TarselMacCore/TeammateMemory/BotMemoryModel.h"
#include "TarselMacCore/TeammateMemory/BotMemoryRules.h"
#include "support/TaskRunner.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using TestSupport::runTask;

namespace {

// Drops the result so that tasks of different types fit in one array. An exception still passes
// through the co_await.
template <typename T> QCoro::Task<> awaited(QCoro::Task<T> task)
{
    co_await std::move(task);
}

} // namespace

TEST(TeammateDetailRules, BytesSectionsAndDays)
{
    // Bytes are shown whole up to 1023. From 1024 they are divided by 1024 with one decimal, so
    // 1536 gives 1.5 KB.
    const struct {
        qint64 count;
        const char *text;
    } sizes[] = {{0, "0 B"},       {512, "512 B"},   {1023, "1023 B"},
                 {1024, "1.0 KB"}, {1536, "1.5 KB"}, {262144, "256.0 KB"}};
    const QLocale before;
    // German writes a decimal comma, so text that followed the locale would read "1,0 KB" and
    // fail.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const auto &c : sizes)
        EXPECT_EQ(BotMemoryView::bytes(c.count), QString::fromLatin1(c.text));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(BotMemoryFactsView::dayText(u"2025-03-04"_qs), u"Mar 4, 2025");
    // A day that can't be read as a date is shown as it was stored.
    EXPECT_EQ(BotMemoryFactsView::dayText(u"someday"_qs), u"someday");
    QLocale::setDefault(before);

    EXPECT_EQ(BotMemoryView::sectionFromString(u"History"), BotMemoryView::Section::history);
    // Section names match by exact case.
    EXPECT_EQ(BotMemoryView::sectionFromString(u"history"), std::nullopt);
    EXPECT_EQ(BotMemoryView::toString(BotMemoryView::Section::facts), u"Facts");
}

TEST(TeammateDetailRules, NoTopicWritesReadsAndWritesNothing)
{
    const NoTopicWrites standBy;
    EXPECT_TRUE(runTask(standBy.memoryHistory(u"bot"_qs)).isEmpty());
    // Each call is wrapped so that it starts inside the try block below, whether it throws at once
    // or when awaited.
    const std::function<QCoro::Task<>()> refused[] = {
        [&] { return awaited(standBy.memorySnapshot(u"bot"_qs)); },
        [&] { return awaited(standBy.saveMemory(u"bot"_qs, u"t"_qs)); },
        [&] { return awaited(standBy.memoryTopic(u"bot"_qs, u"a.md"_qs)); },
        [&] { return awaited(standBy.memoryVersionText(u"bot"_qs, u"v"_qs)); },
        [&] { return awaited(standBy.restoreMemory(u"bot"_qs, u"v"_qs)); },
        [&] { return awaited(standBy.saveMemoryTopic(u"bot"_qs, u"a.md"_qs, u"t"_qs)); },
    };
    for (const auto &call : refused) {
        try {
            runTask(call());
            ADD_FAILURE() << "no refusal";
        } catch (...) {
            // Refusals are compared by the sentence the person would read, not by exception type.
            EXPECT_EQ(BotMemoryModel::describe(std::current_exception()),
                      u"That memory note can\u2019t be opened.");
        }
    }
}

TEST(TeammateDetailRules, AMemoryViewWithoutFactsOffersThreeSections)
{
    auto standBy = std::make_shared<NoTopicWrites>();
    BotMemoryView view(u"Wren"_qs, new BotMemoryModel(u"wren"_qs, standBy), nullptr,
                       BotMemoryView::Section::memory, {}, true);
    EXPECT_FALSE(view.hasFacts());
    EXPECT_EQ(view.factsView(), nullptr);
    EXPECT_EQ(view.minimumSize(), QSize(0, 0)) << "no minimum size in the workbench";
    EXPECT_EQ(view.findChild<QWidget *>(u"memory-done"_qs), nullptr) << "no close action, no Done";
    // Without a facts model the request is ignored and the current section stays.
    view.setSection(BotMemoryView::Section::facts);
    EXPECT_EQ(view.section(), BotMemoryView::Section::memory);
}
