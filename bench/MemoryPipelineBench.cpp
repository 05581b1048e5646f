// Memory's pipeline at the scale of a long day: an hour of recognised fragments (3,600, one a second,
// with a pause every ten minutes) cut into notes and each note given its title, todos and facts; and
// listing a folder of 1,000 stored notes newest first. Targets: under 50 ms and under 200 ms.
#include "BenchCheck.h"

#include "ZuzodozizOrir/Memory/MemoryNoteStore.h"
#include "ZuzodozizOrir/Memory/MemorySegmenter.h"
#include "ZuzodozizOrir/Memory/MemorySummariser.h"
#include "ZuzodozizOrir/Memory/MemoryTodoExtractor.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <QTimeZone>

using namespace ZuzodozizOrir;

namespace {

// A fixed time in UTC from which both benchmarks count their seconds, so the gaps between
// fragments and between notes are the same on every run and in every time zone.
const QDateTime start(QDate(2026, 3, 4), QTime(9, 0), Qt::UTC);

const QStringList sentences = {
    u"we need to book the venue for the conference"_qs,
    u"I will send the invitation to everyone tomorrow morning"_qs,
    u"remind me to call the painter about the garden fence"_qs,
    u"my sister lives in Lisbon and works as an architect"_qs,
    u"the budget review moves to Thursday afternoon"_qs,
    u"please remember that Sam prefers short meetings"_qs,
};

QList<MemoryFragment> hourOfFragments()
{
    QList<MemoryFragment> fragments;
    fragments.reserve(3600);
    // Fragment 599 runs from second 599 to 600 and fragment 600 starts at 600 + 150 = 750, which
    // leaves 150 s of silence. Five such pauses fall inside the hour, so the last fragment, 3599,
    // starts at second 4349.
    for (int i = 0; i < 3600; ++i) {
        // A pause of 150 s after every ten minutes of talk closes a conversation.
        const int second = i + (i / 600) * 150;
        fragments.append(MemoryFragment::make(QUuid::createUuid(), sentences[i % sentences.size()],
                                              start.addSecs(second), start.addSecs(second + 1),
                                              MemoryCaptureSource::iPhone));
    }
    return fragments;
}

// The summary is made from the transcript and applied to the note first; the facts are then taken
// from the result of that step, so they have the last word on its memories.
MemoryNote completed(const MemoryNote &note)
{
    MemoryNote finished = MemorySummariser::apply(MemorySummariser::heuristic(note.transcript), note);
    // When no fact is found, the memories stay as the summary step left them instead of being
    // overwritten with an empty list.
    if (const QList<MemoryFact> facts = MemoryFactExtractor::extract(finished.transcript); !facts.isEmpty())
        finished.memories = facts;
    return finished;
}

void BM_SegmentAndSummariseAnHour(benchmark::State &state)
{
    const QList<MemoryFragment> fragments = hourOfFragments();
    {
        MemorySegmenter segmenter;
        qsizetype cut = 0;
        for (const MemoryFragment &fragment : fragments)
            cut += segmenter.add(fragment).has_value();
        // No later fragment can close the last conversation, so flush has to hand it over. Flush
        // adds at most one note, so a count above one proves that a pause was cut as well.
        cut += segmenter.flush().has_value();
        BenchCheck::require(cut > 1, "an hour with pauses is not cut into notes");
    }
    qsizetype notes = 0;
    for (auto _ : state) {
        // A new segmenter for each iteration keeps one pass from carrying open fragments into the
        // next.
        MemorySegmenter segmenter;
        QList<MemoryNote> finished;
        for (const MemoryFragment &fragment : fragments) {
            if (auto note = segmenter.add(fragment))
                finished.append(completed(*note));
        }
        if (auto note = segmenter.flush())
            finished.append(completed(*note));
        notes = finished.size();
        benchmark::DoNotOptimize(finished);
    }
    state.counters["fragments"] = double(fragments.size());
    state.counters["notes"] = double(notes);
}
BENCHMARK(BM_SegmentAndSummariseAnHour)->Unit(benchmark::kMillisecond);

void BM_ListAThousandNotes(benchmark::State &state)
{
    // Declared before the store, so the directory outlives it and is removed with its notes when
    // the function returns.
    QTemporaryDir folder;
    const MemoryNoteStore store(folder.path());
    for (int i = 0; i < 1000; ++i) {
        MemoryNote note;
        note.id = QUuid::createUuid();
        note.startedAt = start.addSecs(qint64(i) * 3600);
        note.endedAt = note.startedAt.addSecs(600);
        note.sources = {MemoryCaptureSource::iPhone};
        // The first sentence has 44 characters; with the full stop and space, repeated 20 times,
        // it makes a transcript of 920.
        note.transcript = QString(sentences[i % sentences.size()] + u". "_qs).repeated(20);
        note.title = u"Conversation "_qs + QString::number(i);
        note.todos = {MemoryTodo{u"Call the painter"_qs, MemoryOrigin::heuristic, false, std::nullopt}};
        store.save(note);
    }
    BenchCheck::require(store.all().notes.size() == 1000, "the folder does not list its 1,000 notes");
    qsizetype listed = 0;
    for (auto _ : state) {
        const auto listing = store.all();
        listed = listing.notes.size();
        benchmark::DoNotOptimize(listing);
    }
    state.counters["notes"] = double(listed);
}
BENCHMARK(BM_ListAThousandNotes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
