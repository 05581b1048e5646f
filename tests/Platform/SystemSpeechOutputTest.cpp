/*
 * Checks when SystemSpeechOutput completes an utterance, with a scripted engine in place of a real
 * synthesiser so that each test picks the order of the engine's reports. A test speaks or stops
 * through the output, compares the calls that reached the engine, sends states back with report(),
 * and then calls settle() to let queued completions run. The finished list collects the completed
 * texts in order, so a text completed twice or wrongly shows up there.
 */
#include "Platform/SystemSpeechOutput.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

using Platform::SpeechEngine;
using Platform::SystemSpeechOutput;

namespace {

// A synthesiser whose reports the test sends, late, as speech-dispatcher sends them.
class ScriptedEngine final : public SpeechEngine {
public:
    // The call list is borrowed and has to outlive the engine. The initial state lets a test start
    // with an engine already in error.
    explicit ScriptedEngine(QStringList *calls, State initial = State::ready)
        : m_calls(calls)
        , m_state(initial)
    {
    }
    State state() const override { return m_state; }
    void say(const QString &text) override { *m_calls << u"say "_qs + text; }
    void stop() override { *m_calls << u"stop"_qs; }
    void report(State state)
    {
        // The state is stored before the signal goes out, so a slot that asks state() sees the
        // value it was just sent.
        m_state = state;
        Q_EMIT stateChanged(state);
    }

private:
    QStringList *m_calls;
    State m_state;
};

struct Voice {
    QStringList calls;
    // Null until the factory has run, then a borrowed pointer to an engine handed over to the
    // output. It must not be used after output is reset.
    ScriptedEngine *engine = nullptr;
    QStringList finished;
    // Declared last so it is destroyed first, while the lists that its engine and completions
    // write to still exist.
    std::unique_ptr<SystemSpeechOutput> output;

    explicit Voice(SpeechEngine::State initial = SpeechEngine::State::ready)
    {
        // This lambda and the completions capture this, so a Voice must stay where it was built.
        output = std::make_unique<SystemSpeechOutput>([this, initial] {
            auto made = std::make_unique<ScriptedEngine>(&calls, initial);
            engine = made.get();
            return made;
        });
    }
    void speak(const QString &text)
    {
        output->speak(text, [this, text] { finished << text; });
    }
    // Completions run on the next turn, never inside the call that ended them.
    void settle() { QCoreApplication::processEvents(); }
};

} // namespace

TEST(SystemSpeechOutput, anUtteranceIsCompletedOnceByItsOwnEnd)
{
    Voice v;
    v.speak(u"A"_qs);
    EXPECT_EQ(v.calls, QStringList{u"say A"_qs});
    v.engine->report(SpeechEngine::State::speaking);
    v.engine->report(SpeechEngine::State::ready);
    EXPECT_TRUE(v.finished.isEmpty()) << "never inside the engine's report";
    v.settle();
    EXPECT_EQ(v.finished, QStringList{u"A"_qs});
    v.engine->report(SpeechEngine::State::ready); // a repeated report completes nothing more
    v.settle();
    EXPECT_EQ(v.finished, QStringList{u"A"_qs});
    EXPECT_FALSE(v.output->isSpeaking());
}

// B interrupts A: A's cancel arrives after B was said, before B begins. It must not complete B, and A's
// completion is dropped; B is completed by its own end.
TEST(SystemSpeechOutput, theLateCancelOfTheReplacedTextNeverCompletesTheNewOne)
{
    Voice v;
    v.speak(u"A"_qs);
    v.engine->report(SpeechEngine::State::speaking);
    v.speak(u"B"_qs);
    // The stop has to come between the two says. The extra parentheses keep the commas in the
    // braces from splitting the macro's arguments.
    EXPECT_EQ(v.calls, (QStringList{u"say A"_qs, u"stop"_qs, u"say B"_qs}));
    v.engine->report(SpeechEngine::State::ready); // A's cancel
    v.settle();
    EXPECT_TRUE(v.finished.isEmpty());
    EXPECT_TRUE(v.output->isSpeaking());
    v.engine->report(SpeechEngine::State::speaking); // B begins
    v.engine->report(SpeechEngine::State::ready);    // B ends
    v.settle();
    EXPECT_EQ(v.finished, QStringList{u"B"_qs});
}

TEST(SystemSpeechOutput, stopErrorsAndEmptyTextsEachCompleteTheirUtteranceOnce)
{
    {
        SCOPED_TRACE("stop completes at once; the engine's late ready completes nothing more");
        Voice v;
        v.speak(u"A"_qs);
        v.engine->report(SpeechEngine::State::speaking);
        v.output->stop();
        // The first stop's completion is still waiting for its turn here, so this second stop must
        // not queue another.
        v.output->stop();
        v.settle();
        EXPECT_EQ(v.finished, QStringList{u"A"_qs});
        v.engine->report(SpeechEngine::State::ready);
        v.settle();
        EXPECT_EQ(v.finished, QStringList{u"A"_qs});
    }
    {
        SCOPED_TRACE("stop before the text began");
        Voice v;
        v.speak(u"A"_qs);
        v.output->stop();
        v.settle();
        EXPECT_EQ(v.finished, QStringList{u"A"_qs});
    }
    {
        SCOPED_TRACE("the engine fails while speaking");
        Voice v;
        v.speak(u"A"_qs);
        v.engine->report(SpeechEngine::State::error);
        v.settle();
        EXPECT_EQ(v.finished, QStringList{u"A"_qs});
    }
    {
        SCOPED_TRACE("an engine already in error says nothing and completes");
        Voice v(SpeechEngine::State::error);
        v.speak(u"A"_qs);
        v.settle();
        // Neither a say nor a stop reaches the engine.
        EXPECT_EQ(v.calls, QStringList{});
        EXPECT_EQ(v.finished, QStringList{u"A"_qs});
    }
    {
        SCOPED_TRACE("an empty text is never begun, so it completes at once");
        Voice v;
        v.speak(u"  "_qs);
        v.settle();
        EXPECT_EQ(v.finished, QStringList{u"  "_qs});
    }
    {
        SCOPED_TRACE("a completion dropped with its voice never runs");
        Voice v;
        v.speak(u"A"_qs);
        v.output->stop();
        // Destroyed between the stop and the turn that would have run the completion.
        v.output.reset();
        v.settle();
        EXPECT_TRUE(v.finished.isEmpty());
    }
}
