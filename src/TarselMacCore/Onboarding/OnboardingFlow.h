#pragma once

#include "TarselMacCore/Onboarding/OnboardingCopy.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace TarselMacCore {

// What the person's turn of one step says and what the application answers to it.
struct OnboardingAnswer {
    QString reply;
    QString acknowledgement;
    bool operator==(const OnboardingAnswer &) const = default;
};

// The conversation of the first-run welcome as a plain value: the transcript, whether each step that was
// left was done or skipped, and which question comes next. It does no input or output; the welcome's model
// owns one and drives it.
class OnboardingFlow {
public:
    enum class Speaker { tarsel, person };
    enum class Outcome { done, skipped };

    struct Phase {
        enum class Kind { intro, asking, finished };
        Kind kind = Kind::intro;
        // Only for `asking`.
        OnboardingStep step = OnboardingStep::name;

        static Phase intro() { return {}; }
        static Phase asking(OnboardingStep step) { return {Kind::asking, step}; }
        static Phase finished() { return {Kind::finished, OnboardingStep::name}; }
        bool operator==(const Phase &other) const
        {
            return kind == other.kind && (kind != Kind::asking || step == other.step);
        }
    };

    struct Entry {
        int id = 0;
        Speaker speaker = Speaker::tarsel;
        QString text;
        bool operator==(const Entry &) const = default;
    };

    explicit OnboardingFlow(bool hasAgents)
        : m_hasAgents(hasAgents)
    {
    }

    const Phase &phase() const { return m_phase; }
    const QList<Entry> &transcript() const { return m_transcript; }
    const QHash<OnboardingStep, Outcome> &outcomes() const { return m_outcomes; }
    bool hasAgents() const { return m_hasAgents; }

    // The steps of this conversation in the order in which they are asked: name, models, permissions, and
    // the first agent unless the account has teammates and that step has neither begun nor been left.
    QList<OnboardingStep> steps() const;
    std::optional<OnboardingStep> currentStep() const;
    bool isFinished() const { return m_phase.kind == Phase::Kind::finished; }

    // Asks the first question; only from the intro.
    void begin();
    // Notes that the person did something in `step`, only while that step is asked.
    void markProgress(OnboardingStep step);
    bool hasProgress(OnboardingStep step) const { return m_progressed.contains(step); }
    // "Continue" once the person did something in the step, else "Skip for now".
    QString primaryLabel(OnboardingStep step) const;
    // Leaves the asked step: done when it has progress and an answer is given, else skipped (an answer
    // without progress is dropped). Then asks the next step or finishes with the closing line.
    void moveOn(const std::optional<OnboardingAnswer> &answer);
    // Whether the account has teammates now; ignored once the first-agent step was asked or left.
    void setHasAgents(bool value);

    bool operator==(const OnboardingFlow &) const = default;

private:
    void ask(OnboardingStep step);
    void append(Speaker speaker, const QString &text);

    Phase m_phase;
    QList<Entry> m_transcript;
    QHash<OnboardingStep, Outcome> m_outcomes;
    QSet<OnboardingStep> m_progressed;
    bool m_hasAgents = false;
    int m_nextEntryID = 0;
};

} // namespace TarselMacCore
