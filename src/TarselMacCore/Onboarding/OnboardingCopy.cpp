/*
 * Supplies the welcome's fixed English sentences and converts its steps to and from text. The
 * texts that depend on a step come from switches without a default, and a value outside the enum
 * yields an empty string. Sentences that mention this Mac or System Settings pass through
 * PlatformWords::local, and a new one of that kind should too.
 */
#include "TarselMacCore/Onboarding/OnboardingCopy.h"

#include "Platform/PlatformWords.h"

namespace TarselMacCore {

// These texts are also what onboardingStepFromString accepts, so a changed spelling here stops the
// old one from being recognised.
QString toString(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::name:
        return QStringLiteral("name");
    case OnboardingStep::models:
        return QStringLiteral("models");
    case OnboardingStep::permissions:
        return QStringLiteral("permissions");
    case OnboardingStep::firstAgent:
        return QStringLiteral("firstAgent");
    }
    return {};
}

// Tries each listed step and compares its toString text exactly, case included: "firstAgent" is
// found, "firstagent" is not. Sharing toString keeps the two directions in agreement.
std::optional<OnboardingStep> onboardingStepFromString(const QString &text)
{
    for (OnboardingStep step : allOnboardingSteps())
        if (toString(step) == text)
            return step;
    return std::nullopt;
}

// A step added to the enum must be added here as well, or onboardingStepFromString can't find it.
// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const QList<OnboardingStep> &allOnboardingSteps()
{
    static const QList<OnboardingStep> steps{OnboardingStep::name, OnboardingStep::models,
                                             OnboardingStep::permissions, OnboardingStep::firstAgent};
    return steps;
}

namespace OnboardingCopy {

using Platform::PlatformWords::local;

QString introTitle()
{
    return QStringLiteral("Hi, I'm Tarsel.");
}

QString introMessage()
{
    return QStringLiteral("Let's get your team ready. It takes about a minute, and you can skip anything.");
}

QString startButton()
{
    return QStringLiteral("Start");
}

QString skipLabel()
{
    return QStringLiteral("Skip for now");
}

QString continueLabel()
{
    return QStringLiteral("Continue");
}

// Has the same words as skipLabel but another role: that one labels a button, while this one is
// written to the transcript as the person's line.
QString skippedReply()
{
    return QStringLiteral("Skip for now");
}

// OnboardingFlow::moveOn appends this as the last transcript line when no step is left.
QString finishedMessage()
{
    return QStringLiteral("That's everything. Your workspace is ready, and you can see this again from Help "
                          "\u2192 Show Welcome.");
}

QString finishButton()
{
    return QStringLiteral("Open Tarsel");
}

QString closeLabel()
{
    return QStringLiteral("Close welcome");
}

QString question(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::name:
        return QStringLiteral("What should I call you?");
    case OnboardingStep::models:
        return QStringLiteral("Which models should your agents use?");
    case OnboardingStep::permissions:
        return local(QStringLiteral("Can Tarsel work on this Mac?"));
    case OnboardingStep::firstAgent:
        return QStringLiteral("Shall we create your first agent?");
    }
    return {};
}

QString detail(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::name:
        return QStringLiteral("I'll use it when your agents talk to you.");
    case OnboardingStep::models:
        return local(QStringLiteral("Use a model already running on this Mac, or add a key from a provider. "
                                    "Skip this to use whatever your server already has."));
    case OnboardingStep::permissions:
        return QStringLiteral(
            "Notifications tell you when an agent needs an answer. Computer use lets an agent "
            "see the screen and use apps for you. Nothing is asked until you click.");
    case OnboardingStep::firstAgent:
        return QStringLiteral("An agent is a teammate with its own conversation, memory and tools. It asks "
                              "before risky steps.");
    }
    return {};
}

// Follows skippedReply in the transcript, so each text has to read as an answer to "Skip for now".
QString skippedAcknowledgement(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::name:
        return QStringLiteral("No problem. Names can wait.");
    case OnboardingStep::models:
        return QStringLiteral(
            "Fine. Your agents use the server's models until you add one in Settings \u2192 "
            "Account.");
    case OnboardingStep::permissions:
        return local(
            QStringLiteral("Okay. You can turn these on later in Settings \u2192 Computers and System "
                           "Settings."));
    case OnboardingStep::firstAgent:
        return QStringLiteral("Sure. You can create one from the sidebar whenever you like.");
    }
    return {};
}

} // namespace OnboardingCopy

} // namespace TarselMacCore
