#pragma once

#include "ZuzodozizOrir/Memory/MemoryFeature.h"
#include "ZuzodozizOrir/Memory/MemoryListenMachine.h"
#include "ZuzodozizOrir/Memory/MemoryNote.h"
#include "ZuzodozizOrir/Memory/MemorySegmenter.h"
#include "ZuzodozizOrir/Voice/WavAudio.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace ZuzodozizOrir {

// What one recognition leg gave: its words, or the recogniser's error as a domain and a code.
struct MemoryLegResult {
    std::optional<QString> text;
    QString errorDomain;
    qint64 errorCode = 0;

    bool isError() const { return !errorDomain.isEmpty(); }
};

// A platform happening at a moment of the recording (seconds from its start).
struct MemoryTimedEvent {
    double at = 0;
    MemoryListenMachine::Event event;
};

// Runs Memory's listening loop over recorded audio: each 20 ms buffer's level goes to the voice gate,
// the planner starts, ends and rotates recognition legs, the listen machine answers the happenings,
// recognised legs become fragments for the segmenter, and every finished note gets its title, todos and
// facts. Recognition itself is a function the caller supplies (the real recogniser, or a fixture).
class MemoryAudioListener {
public:
    using Recognize = std::function<MemoryLegResult(const QByteArray &samples)>;

    struct Options {
        QDateTime startedAt; // the wall-clock time of the audio's first sample
        MemoryCaptureSource source = MemoryCaptureSource::iPhone;
        QList<MemoryTimedEvent> events; // in time order
        MemorySegmenter::Policy segmenter = MemorySegmenter::Policy::standard();
        double silenceTimeout = 600; // Memory turns itself off after this much silence
        bool canRecordInBackground = true;
    };

    struct Callbacks {
        std::function<void(const QString &line)> report;  // gate transitions, legs, phases
        std::function<void(const MemoryNote &note)> note; // each finished note
        MemoryActivityPresenter *activity = nullptr;      // told each change of the live activity
    };

    static void run(const WavAudio &audio, const Options &options, const Recognize &recognize,
                    const Callbacks &callbacks);

    // "12.5 pause", "30 interruptionEnded true", "40 refused Some sentence." per line; '#' starts a comment.
    static std::variant<QList<MemoryTimedEvent>, QString> parseEvents(const QString &text);
};

} // namespace ZuzodozizOrir
