/*
 * Runs the welcome's conversation from the intro through the asked steps to the end. A step is
 * asked, markProgress notes that the person acted in it, and moveOn records its outcome, writes
 * both sides' lines and asks the next one. Calls that don't fit the current phase change nothing.
 */
#include "TarselMacCore/Onboarding/OnboardingFlow.h"

namespace TarselMacCore {

QList<OnboardingStep> OnboardingFlow::steps() const
{
    QList<OnboardingStep> list{OnboardingStep::name, OnboardingStep::models, OnboardingStep::permissions};
    const bool askingFirstAgent = m_phase == Phase::asking(OnboardingStep::firstAgent);
    // The list is worked out anew on each call: with teammates, and the first agent neither asked
    // nor left, it has three steps, and leaving permissions ends the conversation.
    if (!(m_hasAgents && !askingFirstAgent && !m_outcomes.contains(OnboardingStep::firstAgent)))
        list.append(OnboardingStep::firstAgent);
    return list;
}

std::optional<OnboardingStep> OnboardingFlow::currentStep() const
{
    if (m_phase.kind == Phase::Kind::asking)
        return m_phase.step;
    return std::nullopt;
}

void OnboardingFlow::begin()
{
    if (m_phase.kind != Phase::Kind::intro)
        return;
    ask(steps().first());
}

void OnboardingFlow::markProgress(OnboardingStep step)
{
    if (m_phase == Phase::asking(step))
        m_progressed.insert(step);
}

QString OnboardingFlow::primaryLabel(OnboardingStep step) const
{
    return hasProgress(step) ? OnboardingCopy::continueLabel() : OnboardingCopy::skipLabel();
}

void OnboardingFlow::moveOn(const std::optional<OnboardingAnswer> &answer)
{
    if (m_phase.kind != Phase::Kind::asking)
        return;
    const OnboardingStep current = m_phase.step;
    if (m_progressed.contains(current) && answer) {
        m_outcomes.insert(current, Outcome::done);
        append(Speaker::person, answer->reply);
        append(Speaker::tarsel, answer->acknowledgement);
    } else {
        m_outcomes.insert(current, Outcome::skipped);
        append(Speaker::person, OnboardingCopy::skippedReply());
        append(Speaker::tarsel, OnboardingCopy::skippedAcknowledgement(current));
    }
    // Read after the outcome is stored, so a first-agent step just left is still in the list. It
    // is then at index 3 of 4, no step follows, and the flow finishes.
    const QList<OnboardingStep> list = steps();
    const qsizetype at = list.indexOf(current);
    if (at >= 0 && at + 1 < list.size()) {
        ask(list.at(at + 1));
        return;
    }
    m_phase = Phase::finished();
    append(Speaker::tarsel, OnboardingCopy::finishedMessage());
}

void OnboardingFlow::setHasAgents(bool value)
{
    if (m_phase == Phase::asking(OnboardingStep::firstAgent) ||
        m_outcomes.contains(OnboardingStep::firstAgent))
        return;
    m_hasAgents = value;
}

void OnboardingFlow::ask(OnboardingStep step)
{
    m_phase = Phase::asking(step);
    append(Speaker::tarsel, OnboardingCopy::question(step));
}

void OnboardingFlow::append(Speaker speaker, const QString &text)
{
    // Ids count up from 0 and none is reused, so an entry can be told apart from another with the
    // same text.
    m_transcript.append(Entry{m_nextEntryID, speaker, text});
    ++m_nextEntryID;
}

} // namespace TarselMacCore
