#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace TarselMacCore {

// The four questions of the first-run welcome, in the order in which they can be asked.
enum class OnboardingStep { name, models, permissions, firstAgent };

QString toString(OnboardingStep step);
// No step for any other text.
std::optional<OnboardingStep> onboardingStepFromString(const QString &text);
const QList<OnboardingStep> &allOnboardingSteps();

// The fixed sentences of the welcome that the conversation core owns.
namespace OnboardingCopy {

QString introTitle();
QString introMessage();
QString startButton();
QString skipLabel();
QString continueLabel();
QString skippedReply();
QString finishedMessage();
QString finishButton();
QString closeLabel();

// The step's question; it becomes a line of the transcript.
QString question(OnboardingStep step);
// The words under the question on the step's card; never part of the transcript.
QString detail(OnboardingStep step);
// What the application answers when the step is skipped.
QString skippedAcknowledgement(OnboardingStep step);

} // namespace OnboardingCopy

} // namespace TarselMacCore
