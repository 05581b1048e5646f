// The welcome-card action records: keys, operations, phases and the sentences an action shows.
#include "ZuzodozizOrir/SeedCard/SeedAction.h"
#include "ZuzodozizOrir/Json/EnumText.h"
#include "ZuzodozizOrir/SeedCard/SeedCardContract.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

// Pins down the small value types behind a welcome card's actions. A reference adds a signature to
// the values that form its key, so two states of one card compare as different yet land in the
// same slot of a set. Operations and phases are read from text by exact name, and an action pairs
// one operation with an optional answer kept as typed. Whether that answer is acceptable is a
// separate rule of the contract, and the sentences shown to the user are compared word for word.
TEST(SeedAction, ReferencesThatDifferOnlyInSignatureShareTheirKey)
{
    const QUuid session = QUuid::createUuid();
    const SeedReference before{session, "bot", "thread", "card", "sig-1"};
    const SeedReference after{session, "bot", "thread", "card", "sig-2"};
    EXPECT_NE(before, after);
    EXPECT_EQ(before.key(), after.key());
    EXPECT_EQ(qHash(before.key()), qHash(after.key()));

    // Equal keys must hash alike, or QSet could keep both; here the second insert is a duplicate
    // and one entry remains.
    QSet<SeedActionKey> keys{before.key(), after.key()};
    EXPECT_EQ(keys.size(), 1);

    // Any other field makes another card.
    const SeedActionKey others[] = {{QUuid::createUuid(), "bot", "thread", "card"},
                                    {session, "bot2", "thread", "card"},
                                    {session, "bot", "thread2", "card"},
                                    {session, "bot", "thread", "card2"}};
    // Each entry differs from the first key in one value, so a comparison that skipped that value
    // would fail here.
    for (const auto &other : others)
        EXPECT_NE(other, before.key());
}

TEST(SeedAction, OperationsAndPhasesReadOnlyTheirExactNames)
{
    const struct {
        const char *text;
        std::optional<SeedOperation> operation;
    } rows[] = {{"answer", SeedOperation::answer},
                {"check", SeedOperation::check},
                {"start", SeedOperation::start},
                {"Answer", std::nullopt},
                {"", std::nullopt},
                {"start ", std::nullopt},
                {"pending", std::nullopt}};
    // The lookup neither trims nor folds case: "start " and "Answer" give no value. "pending"
    // names a phase, which must not read as an operation.
    for (const auto &row : rows)
        EXPECT_EQ(fromString<SeedOperation>(QString::fromUtf8(row.text)), row.operation) << row.text;

    EXPECT_EQ(fromString<SeedActionPhase>(u"settled"), SeedActionPhase::settled);
    EXPECT_EQ(fromString<SeedActionPhase>(u"failed"), SeedActionPhase::failed);
    EXPECT_EQ(fromString<SeedActionPhase>(u"Pending"), std::nullopt);
    EXPECT_EQ(toString(SeedActionPhase::pending), "pending");
    EXPECT_EQ(toString(SeedOperation::check), "check");
}

TEST(SeedAction, ActionsNameTheirOperationAndCarryTheAnswerAsTyped)
{
    const auto answer = SeedAction::answer("  Life admin \n");
    EXPECT_EQ(answer.operation(), SeedOperation::answer);
    EXPECT_EQ(answer.answerText(), QString("  Life admin \n"));
    EXPECT_EQ(SeedAction::check().operation(), SeedOperation::check);
    EXPECT_EQ(SeedAction::start().operation(), SeedOperation::start);
    // A missing answer is nullopt rather than an empty string, so an action without an answer
    // stays distinct from one with text.
    EXPECT_EQ(SeedAction::start().answerText(), std::nullopt);
    // Equality covers the answer to its last space, as nothing is trimmed on the way in.
    EXPECT_NE(SeedAction::answer("a"), SeedAction::answer("a "));
}

// The bound is 4000 UTF-16 units, counted without trimming, and at least one unit must lie outside
// the blank set. 3999 spaces and a letter make 4000 and pass; one more space makes 4001 and fails.
TEST(SeedAction, AnswerRule)
{
    // UTF-16 stores this character as a surrogate pair. After 3999 letters the length is 3999 + 2
    // = 4001 and is refused; after 3998 it is exactly 4000 and passes.
    const QString astral = QString::fromUcs4(U"\U0001F600"); // two UTF-16 units
    const struct {
        const char *name;
        QString text;
        bool valid;
    } rows[] = {
        {"4000 units with one visible", QString(3999, ' ') + 'a', true},
        {"4001 units", QString(4000, ' ') + 'a', false},
        {"astral pushes past the bound", QString(3999, 'a') + astral, false},
        {"astral within the bound", QString(3998, 'a') + astral, true},
        {"blank set only",
         QStringLiteral(" \t\n\r\u000B\u000C\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF"),
         false},
        {"next line is not blank", QStringLiteral("\u0085"), true},
        {"empty", QString(), false},
        {"zero width space is not in the blank set", QStringLiteral("\u200B"), true},
    };
    for (const auto &row : rows)
        EXPECT_EQ(SeedCardContract::isValidAnswer(row.text), row.valid) << row.name;
}

TEST(SeedAction, EverySentenceOfTheCard)
{
    const struct {
        QString actual;
        const char *expected;
    } rows[] = {
        {SeedActionText::invalidAnswer(), "Enter a nonblank answer of up to 4,000 characters."},
        {SeedActionText::alreadyAnswered(),
         "This question already has a saved answer. Check its status before continuing."},
        {SeedActionText::cannotStartAgain(),
         "This saved task cannot be started again. Check status and review the conversation."},
        {SeedActionText::taskChanged(), "The saved task changed. Check its status before starting it."},
        {SeedActionText::timedOut(),
         "The request timed out. Check the saved status after the previous request closes."},
        {SeedActionText::stillClosing(),
         "The previous request is still closing. Check status after it finishes."},
        {SeedActionText::notMatched(),
         "The saved answer could not be matched to this conversation. Check its status."},
        {SeedActionText::couldNotConfirm(),
         "Could not confirm the request response. Check the saved status before trying again."},
        {SeedActionText::notAccepted("That is no longer there."),
         "The request was not accepted. That is no longer there."},
        {SeedActionText::checkFailed(SeedActionText::notMatchedError()),
         "Could not check the saved status. The saved answer could not be matched to this conversation. Try "
         "checking again."},
        {SeedActionText::refreshKeptChanging(),
         "The conversation changed while refreshing. Reconnect to confirm its latest state."},
        {SeedActionText::unrecognizedReceipt(),
         "The computer returned an unrecognized saved-answer receipt."},
        {SeedActionText::differentAnswer(), "The computer returned a different saved answer."},
        {SeedActionText::receiptChanged(), "The saved task receipt changed."},
    };
    // Whole sentences are compared, including those that notAccepted and checkFailed build around
    // their argument, so a change of wording has to be repeated in the table.
    for (const auto &row : rows)
        EXPECT_EQ(row.actual, QString::fromUtf8(row.expected));
}

} // namespace
