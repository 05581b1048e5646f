// The welcome's conversation core: which steps are asked, the transcript each answer or skip leaves, how
// progress and the teammates flag are honoured, and the fixed sentences.
#include "TarselMacCore/Onboarding/OnboardingFlow.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;

namespace {

using Speaker = OnboardingFlow::Speaker;
using Outcome = OnboardingFlow::Outcome;
using Phase = OnboardingFlow::Phase;

OnboardingAnswer answer(const char *reply, const char *acknowledgement)
{
    return OnboardingAnswer{QString::fromUtf8(reply), QString::fromUtf8(acknowledgement)};
}

TEST(OnboardingFlow, ASkippedRunWithoutTeammatesHasThirteenEntries)
{
    OnboardingFlow flow(false);
    EXPECT_TRUE(flow.transcript().isEmpty());
    flow.moveOn(answer("early", "ignored")); // before begin(): nothing happens
    EXPECT_EQ(flow, OnboardingFlow(false));

    flow.begin();
    flow.begin();
    ASSERT_EQ(flow.transcript().size(), 1);
    EXPECT_EQ(flow.transcript()[0], (OnboardingFlow::Entry{0, Speaker::tarsel, "What should I call you?"}));
    for (int i = 0; i < 4; ++i)
        flow.moveOn(std::nullopt);
    EXPECT_TRUE(flow.isFinished());
    EXPECT_EQ(flow.currentStep(), std::nullopt);

    struct Line {
        Speaker speaker;
        const char *text;
    };
    const Line expected[] = {
        {Speaker::tarsel, "What should I call you?"},
        {Speaker::person, "Skip for now"},
        {Speaker::tarsel, "No problem. Names can wait."},
        {Speaker::tarsel, "Which models should your agents use?"},
        {Speaker::person, "Skip for now"},
        {Speaker::tarsel,
         "Fine. Your agents use the server's models until you add one in Settings \u2192 Account."},
        {Speaker::tarsel, "Can Tarsel work on this computer?"},
        {Speaker::person, "Skip for now"},
        {Speaker::tarsel,
#if defined(Q_OS_MACOS)
         "Okay. You can turn these on later in Settings \u2192 Computers and System Settings."},
#else
         "Okay. You can turn these on later in Settings \u2192 Computers and the desktop\u2019s settings."},
#endif
        {Speaker::tarsel, "Shall we create your first agent?"},
        {Speaker::person, "Skip for now"},
        {Speaker::tarsel, "Sure. You can create one from the sidebar whenever you like."},
        {Speaker::tarsel, "That's everything. Your workspace is ready, and you can see this again from Help "
                          "\u2192 Show Welcome."},
    };
    ASSERT_EQ(flow.transcript().size(), std::size(expected));
    for (int i = 0; i < flow.transcript().size(); ++i) {
        EXPECT_EQ(flow.transcript()[i].id, i);
        EXPECT_EQ(flow.transcript()[i].speaker, expected[i].speaker) << i;
        EXPECT_EQ(flow.transcript()[i].text, QString::fromUtf8(expected[i].text)) << i;
    }
    const QHash<OnboardingStep, Outcome> allSkipped{{OnboardingStep::name, Outcome::skipped},
                                                    {OnboardingStep::models, Outcome::skipped},
                                                    {OnboardingStep::permissions, Outcome::skipped},
                                                    {OnboardingStep::firstAgent, Outcome::skipped}};
    EXPECT_EQ(flow.outcomes(), allSkipped);

    const OnboardingFlow finished = flow;
    flow.moveOn(std::nullopt);
    flow.begin();
    flow.setHasAgents(true);
    EXPECT_EQ(flow, finished);
}

TEST(OnboardingFlow, WithTeammatesThreeStepsAreAsked)
{
    OnboardingFlow flow(true);
    flow.begin();
    EXPECT_EQ(flow.steps(), (QList<OnboardingStep>{OnboardingStep::name, OnboardingStep::models,
                                                   OnboardingStep::permissions}));
    flow.moveOn(std::nullopt);
    flow.moveOn(std::nullopt);
    EXPECT_EQ(flow.phase(), Phase::asking(OnboardingStep::permissions));
    flow.moveOn(std::nullopt);
    EXPECT_TRUE(flow.isFinished());
    EXPECT_FALSE(flow.outcomes().contains(OnboardingStep::firstAgent));
    EXPECT_EQ(flow.transcript().size(), 10);
    EXPECT_EQ(flow.transcript().last().text, OnboardingCopy::finishedMessage());
}

TEST(OnboardingFlow, TheTeammatesFlagCountsOnlyWhileTheFirstAgentStepLiesAhead)
{
    const QList<OnboardingStep> three{OnboardingStep::name, OnboardingStep::models,
                                      OnboardingStep::permissions};
    const QList<OnboardingStep> four = three + QList<OnboardingStep>{OnboardingStep::firstAgent};

    OnboardingFlow flow(false);
    flow.begin();
    flow.setHasAgents(true);
    EXPECT_EQ(flow.steps(), three);
    flow.setHasAgents(false);
    EXPECT_EQ(flow.steps(), four);

    for (int i = 0; i < 3; ++i)
        flow.moveOn(std::nullopt);
    ASSERT_EQ(flow.currentStep(), OnboardingStep::firstAgent);
    flow.setHasAgents(true);
    EXPECT_FALSE(flow.hasAgents());
    EXPECT_EQ(flow.steps(), four);

    // Asked while the flag was false, then the account gained a teammate: the step that began stays.
    OnboardingFlow started(true);
    started.begin();
    started.setHasAgents(false);
    for (int i = 0; i < 3; ++i)
        started.moveOn(std::nullopt);
    ASSERT_EQ(started.currentStep(), OnboardingStep::firstAgent);
    started.setHasAgents(true);
    EXPECT_FALSE(started.hasAgents());
    started.moveOn(std::nullopt);
    EXPECT_TRUE(started.isFinished());
    started.setHasAgents(true);
    EXPECT_EQ(started.steps(), four);
    EXPECT_EQ(started.outcomes().value(OnboardingStep::firstAgent), Outcome::skipped);
}

TEST(OnboardingFlow, ProgressAndAnswersDecideDoneOrSkipped)
{
    struct Case {
        const char *what;
        bool progress;
        bool withAnswer;
        Outcome outcome;
        const char *reply;
        const char *acknowledgement;
    };
    const Case cases[] = {
        {"progress and answer", true, true, Outcome::done, "Sam", "Nice to meet you, Sam."},
        {"progress, no answer", true, false, Outcome::skipped, "Skip for now", "No problem. Names can wait."},
        {"answer without progress is dropped", false, true, Outcome::skipped, "Skip for now",
         "No problem. Names can wait."},
        {"neither", false, false, Outcome::skipped, "Skip for now", "No problem. Names can wait."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OnboardingFlow flow(false);
        flow.begin();
        EXPECT_EQ(flow.primaryLabel(OnboardingStep::name), "Skip for now");
        if (c.progress)
            flow.markProgress(OnboardingStep::name);
        EXPECT_EQ(flow.hasProgress(OnboardingStep::name), c.progress);
        EXPECT_EQ(flow.primaryLabel(OnboardingStep::name), c.progress ? "Continue" : "Skip for now");
        flow.moveOn(c.withAnswer ? std::optional(answer("Sam", "Nice to meet you, Sam.")) : std::nullopt);
        EXPECT_EQ(flow.outcomes().value(OnboardingStep::name), c.outcome);
        ASSERT_EQ(flow.transcript().size(), 4);
        EXPECT_EQ(flow.transcript()[1], (OnboardingFlow::Entry{1, Speaker::person, c.reply}));
        EXPECT_EQ(flow.transcript()[2], (OnboardingFlow::Entry{2, Speaker::tarsel, c.acknowledgement}));
        EXPECT_EQ(flow.transcript()[3],
                  (OnboardingFlow::Entry{3, Speaker::tarsel, "Which models should your agents use?"}));
    }
}

TEST(OnboardingFlow, ProgressForAnotherStepIsIgnored)
{
    OnboardingFlow flow(false);
    flow.markProgress(OnboardingStep::name); // in the intro
    flow.begin();
    EXPECT_FALSE(flow.hasProgress(OnboardingStep::name));
    flow.markProgress(OnboardingStep::models);
    EXPECT_FALSE(flow.hasProgress(OnboardingStep::models));
    EXPECT_EQ(flow.primaryLabel(OnboardingStep::models), "Skip for now");
    flow.moveOn(std::nullopt);
    // Progress noted while models was not asked does not carry into it.
    flow.moveOn(answer("Used Ollama", "Good."));
    EXPECT_EQ(flow.outcomes().value(OnboardingStep::models), Outcome::skipped);
    EXPECT_FALSE(flow.transcript().contains(OnboardingFlow::Entry{4, Speaker::person, "Used Ollama"}));
}

TEST(OnboardingCopy, StepsAndSentences)
{
    struct Case {
        OnboardingStep step;
        const char *raw;
        const char *question;
        const char *detail;
    };
    const Case cases[] = {
        {OnboardingStep::name, "name", "What should I call you?",
         "I'll use it when your agents talk to you."},
        {OnboardingStep::models, "models", "Which models should your agents use?",
         "Use a model already running on this computer, or add a key from a provider. Skip this to use "
         "whatever your server already has."},
        {OnboardingStep::permissions, "permissions", "Can Tarsel work on this computer?",
         "Notifications tell you when an agent needs an answer. Computer use lets an agent see the screen "
         "and "
         "use apps for you. Nothing is asked until you click."},
        {OnboardingStep::firstAgent, "firstAgent", "Shall we create your first agent?",
         "An agent is a teammate with its own conversation, memory and tools. It asks before risky steps."},
    };
    QList<OnboardingStep> order;
    for (const Case &c : cases) {
        order << c.step;
        EXPECT_EQ(toString(c.step), c.raw);
        EXPECT_EQ(onboardingStepFromString(c.raw), c.step);
        EXPECT_EQ(OnboardingCopy::question(c.step), QString::fromUtf8(c.question));
        EXPECT_EQ(OnboardingCopy::detail(c.step), QString::fromUtf8(c.detail));
    }
    EXPECT_EQ(allOnboardingSteps(), order);
    for (const char *other : {"", "Name", "first_agent", "firstAgent ", "intro"})
        EXPECT_EQ(onboardingStepFromString(other), std::nullopt) << other;

    EXPECT_EQ(OnboardingCopy::introTitle(), "Hi, I'm Tarsel.");
    EXPECT_EQ(OnboardingCopy::introMessage(),
              "Let's get your team ready. It takes about a minute, and you can skip anything.");
    EXPECT_EQ(OnboardingCopy::startButton(), "Start");
    EXPECT_EQ(OnboardingCopy::finishButton(), "Open Tarsel");
    EXPECT_EQ(OnboardingCopy::closeLabel(), "Close welcome");
}

} // namespace
