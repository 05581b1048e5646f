// What the push-to-talk screen shows and speaks: a teammate's status and quote from the companion's
// state, the reply to read next, how a Markdown reply becomes speakable, and the nothing-heard sentences.
#include "ZuzodozizOrir/Voice/Walkie.h"

#include "ZuzodozizOrir/Memory/MemoryRecognitionPlanner.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using Walkie::Quote;
using Walkie::Status;

namespace {

// Checks the Walkie functions against bots, messages and companion states built in memory. The
// helpers place one bot on thread t1 and file its messages under that thread id, which is how
// status and quote find them. A quote comes from the partial words first, then the streaming text,
// then the history, while nextSpeakable and spokenText choose a reply and reduce it to plain
// words. The remaining checks cover which recogniser errors count as failures and which sentence
// is shown when no words came.
Bot teammate(std::optional<bool> busy = std::nullopt)
{
    Bot bot;
    bot.id = u"b1"_qs;
    bot.threadId = u"t1"_qs;
    bot.name = u"Ada"_qs;
    bot.busy = busy;
    return bot;
}

// The body is optional so that a message with no text can be told from one with blank text; the
// quote cases use both.
Message text(const QString &id, Message::Role role, std::optional<QString> body)
{
    Message message;
    message.id = id;
    message.role = role;
    message.kind = Message::Kind::text;
    message.text = std::move(body);
    return message;
}

// With dismissed and answered left unset the card is still open, which makes the bot wait on the
// user.
Message approval(const QString &id, const QString &title, std::optional<bool> dismissed = std::nullopt,
                 std::optional<QString> answered = std::nullopt)
{
    Message message;
    message.id = id;
    message.role = Message::Role::bot;
    message.kind = Message::Kind::options;
    OptionCard card;
    card.title = title;
    card.requestId = u"r-"_qs + id;
    card.dismissed = dismissed;
    card.answered = std::move(answered);
    message.card = card;
    return message;
}

CompanionState stateWith(const Bot &bot, QList<Message> messages)
{
    CompanionState state;
    state.bots = {bot};
    state.messages.insert(bot.threadId, std::move(messages));
    return state;
}

const auto user = Message::Role::user;
const auto botRole = Message::Role::bot;

} // namespace

TEST(Walkie, StatusAndLine)
{
    // One open approval serves the first two checks, so only the busy flag changes the answer. The
    // third check leaves busy unset, which counts as not busy.
    const CompanionState open = stateWith(teammate(), {approval(u"m1"_qs, u"Run tests?"_qs)});
    EXPECT_EQ(Walkie::status(teammate(true), open), Status::working); // busy wins
    EXPECT_EQ(Walkie::status(teammate(false), open), Status::waitingOnYou);
    EXPECT_EQ(Walkie::status(teammate(), stateWith(teammate(), {})), Status::ready);
    // An approval of another thread does not count.
    Bot other = teammate();
    // The second bot keeps the id b1 and differs only in its thread, so Ready here shows that
    // approvals are looked up by thread.
    other.threadId = u"t2"_qs;
    CompanionState both = open;
    both.bots.append(other);
    EXPECT_EQ(Walkie::status(other, both), Status::ready);

    EXPECT_EQ(Walkie::statusLine(Status::working), u"Working\u2026"_qs);
    EXPECT_EQ(Walkie::statusLine(Status::waitingOnYou), u"Waiting on you"_qs);
    EXPECT_EQ(Walkie::statusLine(Status::ready), u"Ready"_qs);
}

TEST(Walkie, QuoteRules)
{
    // The reply is padded with spaces so that the expected quote also proves trimming.
    const QList<Message> history{text(u"1"_qs, user, u"fix the build"_qs),
                                 text(u"2"_qs, botRole, u" Done. "_qs)};
    CompanionState state = stateWith(teammate(), history);
    // This state holds both a history and streaming text, so the cases using it show which one
    // wins.
    state.streaming.insert(u"t1"_qs, u"  Writing the fix"_qs);

    // The second value of a Quote is true for words still arriving, partial or streaming, and
    // false for words from the history. A blank or missing newest reply ends the search without
    // falling back to the older one, whereas a dismissed card is passed over and the card before
    // it is quoted.
    const struct {
        const char *why;
        Bot bot;
        CompanionState state;
        std::optional<QString> partial;
        std::optional<Quote> expected;
    } cases[] = {
        {"partial first", teammate(), state, u" call mum "_qs, Quote{u"call mum"_qs, true}},
        {"blank partial falls to streaming", teammate(), state, u"  "_qs, Quote{u"Writing the fix"_qs, true}},
        {"ready quotes the last reply", teammate(), stateWith(teammate(), history), std::nullopt,
         Quote{u"Done."_qs, false}},
        {"working quotes the user's words", teammate(true), stateWith(teammate(), history), std::nullopt,
         Quote{u"fix the build"_qs, false}},
        {"newest reply empty: no quote", teammate(),
         stateWith(teammate(), {text(u"1"_qs, botRole, u"Older"_qs), text(u"2"_qs, botRole, u" "_qs)}),
         std::nullopt, std::nullopt},
        {"newest reply without text: no quote", teammate(),
         stateWith(teammate(), {text(u"1"_qs, botRole, u"Older"_qs), text(u"2"_qs, botRole, std::nullopt)}),
         std::nullopt, std::nullopt},
        {"dismissed card skipped", teammate(),
         stateWith(teammate(), {approval(u"1"_qs, u"Deploy?"_qs), approval(u"2"_qs, u"Delete?"_qs, true)}),
         std::nullopt, Quote{u"Deploy?"_qs, false}},
        {"empty thread", teammate(), CompanionState{}, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Walkie::quote(c.bot, c.state, c.partial), c.expected) << c.why;
}

TEST(Walkie, NextSpeakable)
{
    // Oldest first. Message 4 is blank and message 5 is a card, so neither can be spoken, and
    // message 3 is the newest that can.
    const QList<Message> messages{text(u"1"_qs, botRole, u"First reply"_qs),
                                  text(u"2"_qs, user, u"thanks"_qs),
                                  text(u"3"_qs, botRole, u"Second reply"_qs),
                                  text(u"4"_qs, botRole, u" \n"_qs), approval(u"5"_qs, u"Card"_qs)};
    // With nothing spoken yet the newest reply is chosen, not the oldest: message 1 is never
    // offered once message 3 exists.
    EXPECT_EQ(Walkie::nextSpeakable(messages, std::nullopt)->id, u"3"_qs);
    EXPECT_EQ(Walkie::nextSpeakable(messages, u"1"_qs)->id, u"3"_qs);
    // The newest was spoken: nothing, although older replies exist.
    EXPECT_EQ(Walkie::nextSpeakable(messages, u"5"_qs), std::nullopt);
    // Only the blank reply and the card follow message 3, so there is nothing new to read.
    EXPECT_EQ(Walkie::nextSpeakable(messages, u"3"_qs), std::nullopt);
    EXPECT_EQ(Walkie::nextSpeakable({}, std::nullopt), std::nullopt);
}

TEST(Walkie, SpokenText)
{
    // Lines are joined with single spaces, and fenced code, rules and tables are dropped; an
    // unclosed fence drops everything to the end. One leading marker is removed from each line,
    // even with no space after it, so 3.5 loses its "3." and a quoted bullet keeps its dash. That
    // happens before emphasis is matched, which is why bold at the start of a line keeps stray
    // asterisks while bold later in a line is cleaned. Underscores inside words and asterisks
    // between spaces stay.
    const struct {
        const char *reply;
        const char *spoken;
    } cases[] = {
        {"## Plan\n1. Buy milk\n2. Call home", "Plan Buy milk Call home"},
        {"Before\n```\ncode here\n```\nAfter", "Before After"},
        {"Before\n~~~\nunclosed\nstill code", "Before"},
        {"Top\n---\n___\nBottom", "Top Bottom"},
        {"***", "**"}, // loses its first asterisk; the two left match nothing
        {"3.5 hours", "5 hours"},
        {"-5 degrees", "5 degrees"},
        {"| a | b |\n|---|---|\n| 1 | 2 |", ""},
        {"> - quoted bullet", "- quoted bullet"},
        {"Say **Bold** and _it_ and ~~gone~~ and `a*b`", "Say Bold and it and gone and a*b"},
        {"**Bold** first", "*Bold** first"}, // a leading asterisk is a bullet marker
        {"See [the docs](https://example.com) or ![chart](c.png) at <https://x.org>",
         "See the docs or chart at https://x.org"},
        {"snake_case_name stays, 2 * 3 * 4 too, and \\*escaped\\*",
         "snake_case_name stays, 2 * 3 * 4 too, and *escaped*"},
        {"   \n\t\n", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Walkie::spokenText(QString::fromUtf8(c.reply)), QString::fromUtf8(c.spoken)) << c.reply;
}

TEST(Walkie, RecognizerOutcomesAndNothingHeard)
{
    // Domain and code are judged together: 1110 is harmless in the first domain but a failure in
    // another, and the same domain with code 203 is a failure too.
    EXPECT_FALSE(Walkie::recognizerFailed(u"kAFAssistantErrorDomain", 1110));
    EXPECT_FALSE(Walkie::recognizerFailed(PocketSphinxOutcome::domain, PocketSphinxOutcome::emptyHypothesis));
    EXPECT_TRUE(Walkie::recognizerFailed(u"kAFAssistantErrorDomain", 203));
    EXPECT_TRUE(Walkie::recognizerFailed(PocketSphinxOutcome::domain, PocketSphinxOutcome::decodeFailed));
    EXPECT_TRUE(Walkie::recognizerFailed(u"other", 1110));

    // The second argument picks between two sentences when the first is true; with both false the
    // user is told how to hold and release.
    EXPECT_EQ(Walkie::nothingHeard(true, true),
              u"No microphone audio detected.\nCheck that the mic is clear."_qs);
    EXPECT_EQ(Walkie::nothingHeard(true, false), u"Speech recognition stopped.\nTry again."_qs);
    EXPECT_EQ(Walkie::nothingHeard(false, false),
              u"Didn't catch any words.\nHold to speak, then release."_qs);
}
