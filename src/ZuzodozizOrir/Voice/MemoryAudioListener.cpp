/*
 * Replays a recording as if it were live capture, with times taken from the sample position and
 * not from a clock. The state of a run lives in local objects that the lambdas share: apply passes
 * a happening to the machine and carries out the effect, endLeg sends the collected samples to the
 * recogniser and its words to the segmenter, and finishNote completes what the segmenter releases.
 * For each buffer the due events come first, then the gate, the planner, the leg's samples, the
 * segmenter and the silence deadline. parseEvents builds the event list from text.
 */
#include "ZuzodozizOrir/Voice/MemoryAudioListener.h"

#include "ZuzodozizOrir/Memory/MemoryRecognitionPlanner.h"
#include "ZuzodozizOrir/Memory/MemorySummariser.h"
#include "ZuzodozizOrir/Memory/MemoryTodoExtractor.h"
#include "ZuzodozizOrir/Memory/MemoryVoiceGate.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace ZuzodozizOrir {

namespace {

constexpr qsizetype bufferSamples = WavAudio::sampleRate / 50; // 20 ms
constexpr double bufferSeconds = 0.02;

// Root mean square of count samples starting at sample index from, on a scale where full amplitude
// is 1: a steady 16384 gives 0.5. The caller keeps from + count within the samples, as nothing is
// checked here.
double rmsOf(const QByteArray &samples, qsizetype from, qsizetype count)
{
    if (count <= 0)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double value = qFromLittleEndian<qint16>(samples.constData() + 2 * (from + i)) / 32768.0;
        sum += value * value;
    }
    return std::sqrt(sum / double(count));
}

QString seconds(double at)
{
    return QString::number(at, 'f', 2) + u" s"_qs;
}

using EK = MemoryListenMachine::Event::Kind;

} // namespace

// Returns the events, or a sentence naming the first line that can't be read; the events before
// that line are then dropped. An empty text gives an empty list.
std::variant<QList<MemoryTimedEvent>, QString> MemoryAudioListener::parseEvents(const QString &text)
{
    static const QList<std::pair<QString, EK>> names{
        {u"start"_qs, EK::start},
        {u"pause"_qs, EK::pause},
        {u"resume"_qs, EK::resume},
        {u"stop"_qs, EK::stop},
        {u"silenceTimeout"_qs, EK::silenceTimeout},
        {u"interruptionBegan"_qs, EK::interruptionBegan},
        {u"interruptionEnded"_qs, EK::interruptionEnded},
        {u"mediaServicesReset"_qs, EK::mediaServicesReset},
        {u"routeChanged"_qs, EK::routeChanged},
        {u"enteredBackground"_qs, EK::enteredBackground},
        {u"enteredForeground"_qs, EK::enteredForeground},
        {u"microphoneClaimed"_qs, EK::microphoneClaimed},
        {u"microphoneReleased"_qs, EK::microphoneReleased},
        {u"refused"_qs, EK::refused},
    };
    QList<MemoryTimedEvent> events;
    int lineNumber = 0;
    for (const QString &rawLine : text.split(u'\n')) {
        ++lineNumber;
        // The comment is cut before anything else, so a refusal sentence can't contain '#'. Blank
        // and comment lines still count in the line number.
        const QString line = rawLine.section(u'#', 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        const QString where = u"Line "_qs + QString::number(lineNumber) + u" of the events: "_qs;
        const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
        bool numeric = false;
        const double at = parts.value(0).toDouble(&numeric);
        // The size check also guards parts[1] below.
        if (!numeric || at < 0 || parts.size() < 2)
            return where + u"write a time in seconds and an event."_qs;
        const auto found =
            std::find_if(names.begin(), names.end(), [&](const auto &n) { return n.first == parts[1]; });
        if (found == names.end())
            return where + u"unknown event."_qs;
        MemoryTimedEvent event{at, {found->second, false, {}}};
        if (event.event.kind == EK::refused) {
            // The remaining words become the sentence, with runs of spaces reduced to one since
            // empty parts were skipped.
            event.event.text = parts.mid(2).join(u' ');
        } else if (event.event.kind == EK::interruptionEnded || event.event.kind == EK::routeChanged ||
                   event.event.kind == EK::enteredBackground) {
            if (parts.value(2) != u"true" && parts.value(2) != u"false")
                return where + u"this event needs true or false."_qs;
            event.event.flag = parts[2] == u"true";
        }
        // Equal times are allowed and keep their order. run relies on the order, as it stops at
        // the first event that isn't due yet.
        if (!events.isEmpty() && at < events.last().at)
            return where + u"events must be in time order."_qs;
        events.append(event);
    }
    return events;
}

void MemoryAudioListener::run(const WavAudio &audio, const Options &options, const Recognize &recognize,
                              const Callbacks &callbacks)
{
    MemoryVoiceGate gate;
    MemoryRecognitionPlanner planner(30, 60, 3);
    MemorySilenceDeadline deadline(options.silenceTimeout, 0);
    MemoryListenMachine machine;
    MemorySegmenter segmenter(options.segmenter);
    const auto report = [&](const QString &line) {
        if (callbacks.report)
            callbacks.report(line);
    };
    const auto dateAt = [&](double at) {
        return options.startedAt.addMSecs(qint64(std::llround(at * 1000)));
    };

    // The live activity follows the phase and whether a conversation is being collected; it is told
    // only of changes, with the time the current phase began.
    std::optional<MemoryActivityContent> shownActivity;
    double phaseSince = 0;
    const auto refreshActivity = [&] {
        if (!callbacks.activity)
            return;
        const auto content = MemoryActivityContent::make(machine.phase(), segmenter.isCollecting(),
                                                         dateAt(phaseSince), options.canRecordInBackground);
        if (content == shownActivity)
            return;
        shownActivity = content;
        callbacks.activity->present(content);
    };

    // Takes each result of the segmenter, note or not: collecting may have started or ended, so
    // the activity is refreshed first. Extracted facts replace the note's memories only when there
    // are some.
    const auto finishNote = [&](std::optional<MemoryNote> note) {
        refreshActivity();
        if (!note)
            return;
        MemoryNote finished = MemorySummariser::apply(MemorySummariser::heuristic(note->transcript), *note);
        if (const QList<MemoryFact> facts = MemoryFactExtractor::extract(finished.transcript);
            !facts.isEmpty())
            finished.memories = facts;
        if (callbacks.note)
            callbacks.note(finished);
    };

    QByteArray legSamples;
    double legStart = 0;
    bool stopped = false;
    int legNumber = 0;

    // Closes the open leg, if there is one, and recognises it at once. A benign error counts
    // neither as a failure nor as a result for the planner. When recordFailure returns true, the
    // machine is told of a refusal, the pending conversation is flushed if the effect asks for it,
    // and the run ends.
    const auto endLeg = [&](double at) {
        if (!planner.hasLeg())
            return;
        planner.legEnded();
        const MemoryLegResult result = recognize(legSamples);
        legSamples.clear();
        ++legNumber;
        if (result.isError()) {
            if (MemoryRecognitionPlanner::isBenignRecognizerError(result.errorDomain, result.errorCode)) {
                report(u"leg "_qs + QString::number(legNumber) + u" heard no words"_qs);
                return;
            }
            report(u"leg "_qs + QString::number(legNumber) + u" failed ("_qs + result.errorDomain + u' ' +
                   QString::number(result.errorCode) + u')');
            if (planner.recordFailure()) {
                const auto effect = machine.handle({EK::refused, false, MemoryRefusal::recognizerFailing()});
                report(u"phase: "_qs + machine.statusText());
                if (effect.kind == MemoryListenMachine::Effect::Kind::stopCapture && effect.flush)
                    finishNote(segmenter.flush());
                refreshActivity();
                stopped = true;
            }
            return;
        }
        planner.recordResult();
        const QString text = result.text.value_or(QString());
        report(u"leg "_qs + QString::number(legNumber) + u' ' + seconds(legStart) + u" to "_qs + seconds(at) +
               u": "_qs + (text.isEmpty() ? u"(no words)"_qs : text));
        finishNote(segmenter.add(
            MemoryFragment::make(QUuid::createUuid(), text, dateAt(legStart), dateAt(at), options.source)));
    };

    const auto apply = [&](const MemoryListenMachine::Event &event, double at) {
        const QString before = machine.statusText();
        const auto effect = machine.handle(event);
        using Kind = MemoryListenMachine::Effect::Kind;
        // The leg ends before the flush, so its last words reach the segmenter in time to be part
        // of the flushed note.
        if (effect.kind == Kind::stopCapture || effect.kind == Kind::restartCapture)
            endLeg(at);
        if (effect.kind == Kind::stopCapture && effect.flush)
            finishNote(segmenter.flush());
        if (effect.kind == Kind::startCapture || effect.kind == Kind::restartCapture) {
            // Capture from a file starts at once; a restarted capture judges levels afresh.
            gate.reset();
            machine.handle({EK::captureStarted, false, {}});
        }
        if (machine.statusText() != before) {
            // Set before refreshActivity, which passes this time on.
            phaseSince = at;
            report(seconds(at) + u" phase: "_qs + machine.statusText());
        }
        refreshActivity();
        if (!machine.isOn())
            stopped = true;
    };

    apply({EK::start, false, {}}, 0);
    qsizetype nextEvent = 0;
    const qsizetype total = audio.sampleCount();
    for (qsizetype from = 0; from < total && !stopped; from += bufferSamples) {
        const double at = double(from) / WavAudio::sampleRate;
        // Events take effect at the start of a buffer: one at 12.51 s is applied at 12.52 s,
        // before that buffer is judged.
        while (nextEvent < options.events.size() && options.events[nextEvent].at <= at && !stopped)
            apply(options.events[nextEvent++].event, at);
        if (stopped)
            break;
        // While not capturing, the buffer is skipped whole: no level, no segmenter tick and no
        // check of the silence deadline.
        if (!machine.isCapturing())
            continue;

        const qsizetype count = std::min(bufferSamples, total - from);
        const float level = MemoryVoiceGate::decibels(rmsOf(audio.samples, from, count));
        if (const auto transition = gate.process(level, at)) {
            const bool opened = transition->kind == MemoryVoiceGate::Transition::Kind::opened;
            report(seconds(transition->at) + (opened ? u" gate opened"_qs : u" gate closed"_qs));
        }
        const bool speaking = gate.isOpen();
        if (speaking)
            deadline.observedSpeech(at);
        const bool quiet = level < gate.closeThresholdDB();
        switch (planner.decide(speaking, quiet, at, false)) {
        case MemoryRecognitionPlanner::Action::none:
            break;
        case MemoryRecognitionPlanner::Action::startLeg: {
            // The gate opens after its attack: the leg begins where the loud run began.
            const double opened = std::max(0.0, at - gate.policy().attack - bufferSeconds);
            // Rounded down to a whole buffer. With an attack of 0.1 s and a gate opening at 0.06
            // s, the leg starts at sample 0. The current buffer is left out here because it is
            // appended after the switch.
            const qsizetype start = qsizetype(opened * WavAudio::sampleRate) / bufferSamples * bufferSamples;
            legSamples = audio.samples.mid(2 * start, 2 * (from - start));
            legStart = double(start) / WavAudio::sampleRate;
            planner.legStarted(at);
            break;
        }
        case MemoryRecognitionPlanner::Action::endLeg:
            endLeg(at);
            break;
        case MemoryRecognitionPlanner::Action::rotateLeg:
            endLeg(at);
            // The old leg stops before the current buffer and the new one starts with it, so the
            // two share no sample and leave no gap.
            legStart = at;
            planner.legStarted(at);
            break;
        }
        if (planner.hasLeg())
            legSamples += audio.samples.mid(2 * from, 2 * count);
        // The segmenter is given the time even when no leg ended, as it may release a note on any
        // buffer.
        finishNote(segmenter.tick(dateAt(at)));
        if (deadline.hasExpired(at))
            apply({EK::silenceTimeout, false, {}}, at);
    }
    // The end of the audio goes through apply like any other event, with the same order of ending
    // the leg and flushing.
    if (!stopped)
        apply({EK::stop, false, {}}, audio.duration());
}

} // namespace ZuzodozizOrir
