// Titles, summaries, todos and facts from transcripts: the rule-based route, the cleaning of a model's
// answers, and the merge that keeps what the user did to a note's todos.
#include "ZuzodozizOrir/Memory/MemorySummariser.h"
#include "ZuzodozizOrir/Memory/MemoryTodoExtractor.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

QStringList todoTexts(const QList<MemoryTodo> &todos)
{
    QStringList texts;
    for (const auto &todo : todos) {
        EXPECT_EQ(todo.origin, MemoryOrigin::heuristic);
        EXPECT_FALSE(todo.done);
        texts.append(todo.text);
    }
    return texts;
}

// Numbers each word, so words(3) gives "word0 word1 word2". The count is exact, which the length
// limits need.
QString words(int count, const QString &word = QStringLiteral("word"))
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(word + QString::number(i));
    return list.join(u' ');
}

} // namespace

TEST(MemoryTodoExtractor, Table)
{
    const struct {
        QString transcript;
        QStringList todos;
    } cases[] = {
        {"So we need to book the venue, and I'll send the invite.",
         {"We need to book the venue", "I'll send the invite"}},
        {"Let me think about it.", {}},
        {"Let me check the numbers.", {"Let me check the numbers"}},
        {"Call home.", {}},
        {"Please send it. please send it!", {"Please send it"}},
        {"I'll be there at six", {}},
        {"I'll bring the slides", {"I'll bring the slides"}},
        {"WE SHOULD ask the landlord", {"WE SHOULD ask the landlord"}},
        // " so " separates clauses before any filler is looked at.
        {"and so we should meet", {"We should meet"}},
        {"um okay we should book it\r\nnow", {"We should book it\r\nnow"}},
        // A stop that a combining mark joins is no sentence break.
        {u"we should paint it.\u0301 call the painter"_qs,
         {u"We should paint it.\u0301 call the painter"_qs}},
        {"i need to " + words(22), {"I need to " + words(22)}},
        {"i need to " + words(23), {}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(todoTexts(MemoryTodoExtractor::extract(c.transcript)), c.todos)
            << c.transcript.toStdString();

    QStringList twelve;
    for (int i = 0; i < 12; ++i)
        twelve.append(QStringLiteral("we should do task %1").arg(i));
    const auto todos = MemoryTodoExtractor::extract(twelve.join(u". "));
    // Twelve tasks are offered and the first ten are kept, so the last one is number 9, counting
    // from 0.
    ASSERT_EQ(todos.size(), 10);
    EXPECT_EQ(todos.last().text, QStringLiteral("We should do task 9"));
}

TEST(MemoryTodoExtractor, ClausesTrimPunctuationAndFillers)
{
    // Quotation marks and commas are trimmed from the ends, and "but okay" falls away in front of
    // "then". The " so " in the last sentence splits it, which leaves "And" as a clause of its
    // own.
    EXPECT_EQ(MemoryTodoExtractor::clauses(u"\u201CWell, she said\u201D, but okay then! And so we met."),
              (QStringList{"Well", "she said", "then", "And", "we met"}));
    // Fillers are dropped once each, in their order: "um " comes after "and ".
    EXPECT_EQ(MemoryTodoExtractor::clauses(u"and um we met"), QStringList{"we met"});
    // "and " is looked for first, while "um" is still in front of it. By the time "um " is
    // removed, the turn of "and " has passed, so it stays.
    EXPECT_EQ(MemoryTodoExtractor::clauses(u"um and we met"), QStringList{"and we met"});
}

TEST(MemoryFactExtractor, Table)
{
    const QString value160 = QString(160, u'x');
    const struct {
        QString transcript;
        // The speaker's "I" and "my" become "You" and "Your". Values like "it" or a single letter
        // say nothing and are dropped, "We" isn't taken as the speaker, and runs of spaces shrink
        // to one.
        QStringList facts;
    } cases[] = {
        {"I live in Berlin.", {"You live in Berlin"}},
        {"my name is on the list", {"Your name is on the list"}},
        {"I like it.", {}},
        {"I like X", {}},
        {"I work in sales and I like tennis", {"You work in sales and I like tennis"}},
        {"I like jazz. I LIKE JAZZ!", {"You like jazz"}},
        {"We live in Rome", {}},
        {"I prefer " + value160, {"You prefer " + value160}},
        {"I prefer " + value160 + "y", {}},
        {"  i love   Café au lait  \n", {"You love Café au lait"}},
    };
    for (const auto &c : cases) {
        QStringList texts;
        for (const auto &fact : MemoryFactExtractor::extract(c.transcript)) {
            EXPECT_EQ(fact.origin, MemoryFactOrigin::heuristic);
            // Ids are new for each fact and can't be predicted, so the test only asks that one is
            // set.
            EXPECT_FALSE(fact.id.isNull());
            texts.append(fact.text);
        }
        EXPECT_EQ(texts, c.facts) << c.transcript.toStdString();
    }
    QStringList nine;
    for (int i = 0; i < 9; ++i)
        nine.append(QStringLiteral("I like colour %1").arg(i));
    // Nine facts are offered and eight are kept.
    EXPECT_EQ(MemoryFactExtractor::extract(nine.join(u". ")).size(), 8);
}

TEST(MemorySummariser, HeuristicTitles)
{
    // Greetings and fillers are passed over to find a clause with something to say, and a long
    // clause is cut: eight words about the plan become five. If no clause qualifies, as in "yes.
    // ok. fine", the first is used, and an empty transcript gets a fixed title.
    const struct {
        QString transcript;
        QString title;
    } cases[] = {
        {"", "Untitled conversation"},
        {"we talked about the plan for the budget", "We talked about the plan"},
        {"Hi. Okay so um the garden fence needs paint", "The garden fence needs paint"},
        {"yes. ok. fine", "Yes"},
        {"hello there, the quarterly numbers look strong", "The quarterly numbers look strong"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MemorySummariser::heuristicTitle(c.transcript), c.title) << c.transcript.toStdString();

    const MemorySummary summary = MemorySummariser::heuristic(
        u"The roof leaks again. We need to call the roofer, and I'll buy a bucket.");
    EXPECT_EQ(summary, (MemorySummary{"The roof leaks again",
                                      std::nullopt,
                                      {"We need to call the roofer", "I'll buy a bucket"},
                                      MemoryOrigin::heuristic}));
}

// Length isn't the only test for a content word: "the" and "it's" are long enough and still left
// out as common words. Quotation marks around a word are removed, but the apostrophe inside
// "cafe's" stays.
TEST(MemorySummariser, ContentWordsAndLongClauses)
{
    // Folded words of three characters or more; a letter outside the Basic Multilingual Plane takes
    // two code units but counts once.
    EXPECT_EQ(MemorySummariser::contentWords(u"The CAF\u00C9's \uFF21\uFF22\uFF23 it's ok "
                                             u"\U0001D400\U0001D401 \U0001D400\U0001D401\U0001D402 'quoted'"),
              (QStringList{"cafe's", "abc", u"\U0001D400\U0001D401\U0001D402"_qs, "quoted"}));

    // Speech without stops is one long clause: its content words are found however far in they begin,
    // also past a folded character, and the first clause without any does not become the title.
    const QString joiners = QStringLiteral("the ").repeated(300);
    // With both "café" and "garden" the long clause qualifies, although they come after 300 other
    // words. The title is still taken from the front of the clause, where there's only "the".
    EXPECT_EQ(
        MemorySummariser::heuristicTitle(QString(u"hello there. "_qs + joiners + u"caf\u00E9 garden"_qs)),
        QStringLiteral("The"));
    // One content word isn't enough, so the title falls back to the first clause, with its
    // greeting removed.
    EXPECT_EQ(MemorySummariser::heuristicTitle(QString(u"hello there. "_qs + joiners + u"garden"_qs)),
              QStringLiteral("There"));
    const MemorySummary hour = MemorySummariser::heuristic(
        QStringLiteral("remind me to call the painter about the fence ").repeated(400));
    EXPECT_EQ(hour.title, QStringLiteral("Remind me to call the painter"));
    EXPECT_TRUE(hour.todos.isEmpty()); // one clause of 3,600 words
}

TEST(MemorySummariser, CleaningAndClipping)
{
    const struct {
        QString text;
        // The limit counts characters, and the ellipsis comes on top: 70 letters without a space
        // become 60 plus one. Otherwise the cut goes back to a whole word: 13 characters of the
        // Greek letter names end in ", g", which leaves "alpha beta" and the ellipsis.
        int limit;
        bool keepStop;
        QString expected;
    } cases[] = {
        {"\u201CTitle: Budget review.\u201D", 60, false, "Budget review"},
        {"TITLE:   \"Budget\"", 60, false, "\"Budget"}, // a quote after the label stays
        {"  many\n\n spaces   here ", 60, false, "many spaces here"},
        {"Ends with stops.;:", 60, false, "Ends with stops"},
        {"Keeps its stop.", 280, true, "Keeps its stop."},
        {QString(70, u'a'), 60, false, QString(60, u'a') + u'\u2026'},
        {"alpha beta, gamma delta", 13, false, "alpha beta\u2026"},
        {"\"'.", 60, false, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MemorySummariser::clean(c.text, c.limit, c.keepStop), c.expected) << c.text.toStdString();

    QString exact;
    // Each round adds five characters, so the loop ends on exactly 9000, the longest text that
    // passes unchanged.
    while (exact.size() < 9000)
        exact += u"word ";
    exact.truncate(9000);
    EXPECT_EQ(MemorySummariser::clipped(exact), exact);
    // One character over the limit is enough to trigger clipping, which keeps the opening and the
    // end and drops the middle.
    const QString longer = exact + u'x';
    const QString clipped = MemorySummariser::clipped(longer);
    const qsizetype joint = clipped.indexOf(u" \u2026 ");
    ASSERT_GT(joint, 0);
    EXPECT_LE(joint, 6000);
    EXPECT_TRUE(longer.startsWith(clipped.left(joint)));
    // The joint is three characters long (space, ellipsis, space), so the tail starts right behind
    // it.
    const QString tail = clipped.mid(joint + 3);
    EXPECT_LE(tail.size(), 3000);
    EXPECT_TRUE(longer.endsWith(tail));
    EXPECT_FALSE(tail.startsWith(u' '));
    EXPECT_EQ(MemorySummariser::prompt(u"hello"), QStringLiteral("Transcript:\nhello"));
}

TEST(MemorySummariser, ModelAnswersAreCleanedAndGrounded)
{
    const QString transcript =
        QStringLiteral("We must call the landlord about the lease and send the deck to Sam");
    QStringList todos{"- [ ] call the landlord about the lease.",
                      "2) Send the deck",
                      "CALL THE LANDLORD ABOUT THE LEASE",
                      "Book flights to Lisbon",
                      "",
                      "* ok"};
    MemorySummary summary = MemorySummariser::fromModel(u"one two three four five six seven eight nine",
                                                        u"  They discussed the lease.  ", todos, transcript);
    // A model title of up to eight words is kept whole, as the next case shows. Nine words are
    // over that and are cut to six, not to eight.
    EXPECT_EQ(summary.title, QStringLiteral("One two three four five six"));
    EXPECT_EQ(summary.summary, QStringLiteral("They discussed the lease."));
    EXPECT_EQ(summary.todos, (QStringList{"Call the landlord about the lease", "Send the deck"}));
    EXPECT_EQ(summary.origin, MemoryOrigin::onDeviceModel);

    EXPECT_EQ(
        MemorySummariser::fromModel(u"one two three four five six seven eight", u"", {}, transcript).title,
        QStringLiteral("One two three four five six seven eight"));
    // Nothing usable from the model: the rule-based title, no summary.
    summary = MemorySummariser::fromModel(u"\"\u201C.\u201D\"", u"   ", {}, transcript);
    EXPECT_EQ(summary.title, MemorySummariser::heuristicTitle(transcript));
    EXPECT_EQ(summary.summary, std::nullopt);
    // No content words in the transcript: no todo is grounded.
    EXPECT_TRUE(MemorySummariser::fromModel(u"t", u"", {"Call the landlord"}, u"ok yes").todos.isEmpty());

    QStringList eleven;
    for (int i = 0; i < 11; ++i)
        eleven.append(QStringLiteral("Call the landlord %1").arg(i));
    // The number at the end makes each of the eleven different, so it's the limit of ten that
    // drops one, not the check for repeats.
    EXPECT_EQ(MemorySummariser::fromModel(u"t", u"", eleven, transcript).todos.size(), 10);
    // The long run of letters doesn't fit, so the cut goes back to "Call the landlord", 17
    // characters, and the ellipsis makes 18.
    const QString overlong = QStringLiteral("Call the landlord ") + QString(200, u'z');
    EXPECT_EQ(UnicodeText::graphemeCount(
                  MemorySummariser::fromModel(u"t", u"", {overlong}, transcript).todos.value(0)),
              18);
}

TEST(MemorySummariser, ApplyKeepsUserWork)
{
    MemoryNote note;
    note.title = QStringLiteral("Old");
    note.summary = QStringLiteral("Old summary");
    note.todos = {
        {"Call the roofer", MemoryOrigin::heuristic, true, QStringLiteral("task-1")},
        {"Old done thing", MemoryOrigin::heuristic, true, std::nullopt},
        {"Buy a BUCKET", MemoryOrigin::user, false, QStringLiteral("task-2")},
    };
    const MemorySummary summary{"New",
                                std::nullopt,
                                {"call the ROOFER", "Buy a bucket", "Fix the gutter"},
                                MemoryOrigin::onDeviceModel};
    const MemoryNote applied = MemorySummariser::apply(summary, note);
    EXPECT_EQ(applied.title, QStringLiteral("New"));
    // A summary without text clears the old one; it isn't kept beside a new title that it may not
    // fit.
    EXPECT_EQ(applied.summary, std::nullopt);
    EXPECT_EQ(applied.summaryOrigin, MemoryOrigin::onDeviceModel);
    EXPECT_EQ(applied.todos, (QList<MemoryTodo>{
                                 {"call the ROOFER", MemoryOrigin::onDeviceModel, true, std::nullopt},
                                 {"Fix the gutter", MemoryOrigin::onDeviceModel, false, std::nullopt},
                                 {"Buy a BUCKET", MemoryOrigin::user, false, QStringLiteral("task-2")},
                             }));
    // apply works on a copy, so the caller's note is unchanged and the result has to be stored by
    // the caller.
    EXPECT_EQ(note.title, QStringLiteral("Old"));

    // A model pass is wanted when there's no summary yet or only a rule-based one. A model's own
    // result isn't redone, and what the user wrote isn't overwritten.
    MemoryNote plain;
    EXPECT_TRUE(MemorySummariser::wantsModelPass(plain));
    plain.summaryOrigin = MemoryOrigin::heuristic;
    EXPECT_TRUE(MemorySummariser::wantsModelPass(plain));
    plain.summaryOrigin = MemoryOrigin::onDeviceModel;
    EXPECT_FALSE(MemorySummariser::wantsModelPass(plain));
    plain.summaryOrigin = MemoryOrigin::user;
    EXPECT_FALSE(MemorySummariser::wantsModelPass(plain));
}
