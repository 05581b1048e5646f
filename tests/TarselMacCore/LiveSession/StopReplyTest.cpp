/*
 * Checks how the reply to a stop request, or to a later cleanup retry, becomes one outcome:
 * stopped, failed with a sentence, or cleanup pending with a receipt. The parser takes the HTTP
 * status, the raw body, the operation and the receipt being retried, and one table walks through
 * combinations of them. Beside it stand two text rules: the form of a receipt and the form of an
 * id used in a path.
 */
#include "TarselMacCore/LiveSession/StopReply.h"

#include "TarselMacCore/Transport/TarselTransportError.h"

#include <gtest/gtest.h>

namespace {

using namespace TarselMacCore;
using Op = StopReplyOperation;

// Both are 64 lowercase hex digits, so both are valid; they differ so that a reply can name
// another receipt than the one being retried.
const QString receiptA = QString(64, u'a');
const QString receiptB = QString(63, u'b') + u'0';

TEST(StopReplyResponse, receiptRule)
{
    EXPECT_TRUE(StopReplyResponse::isReceipt(receiptA));
    EXPECT_TRUE(StopReplyResponse::isReceipt(u"0123456789abcdef"_qs.repeated(4)));
    // Upper case, 63 or 65 characters and a letter past f each break the rule alone, so a failure
    // points at one condition.
    EXPECT_FALSE(StopReplyResponse::isReceipt(QString(64, u'A')));
    EXPECT_FALSE(StopReplyResponse::isReceipt(QString(63, u'a')));
    EXPECT_FALSE(StopReplyResponse::isReceipt(QString(65, u'a')));
    EXPECT_FALSE(StopReplyResponse::isReceipt(QString(63, u'a') + u'g'));
    EXPECT_FALSE(StopReplyResponse::isReceipt(QString()));
}

TEST(StopReplyResponse, parseTable)
{
    const QByteArray pendingA =
        R"({"code":"STOP_CLEANUP_PENDING","cleanupReceipt":")" + receiptA.toUtf8() + R"("})";
    const QByteArray pendingAWithError =
        R"({"code":"STOP_CLEANUP_PENDING","error":"Still cleaning.","cleanupReceipt":")" + receiptA.toUtf8() +
        R"("})";
    // Used for a retry of receiptA: the outcome keeps receiptA and the fixed sentence, and "x" is
    // dropped. When a reply repeats the original receipt, its own text is used.
    const QByteArray pendingB =
        R"({"code":"STOP_CLEANUP_PENDING","error":"x","cleanupReceipt":")" + receiptB.toUtf8() + R"("})";
    const QByteArray pendingUpper =
        R"({"code":"STOP_CLEANUP_PENDING","cleanupReceipt":")" + QString(64, u'A').toUtf8() + R"("})";
    struct Case {
        int status;
        QByteArray body;
        Op operation;
        // Empty for a stop. A cleanup row carries the receipt its retry was made for, which
        // survives even an empty 502 or 204 body.
        std::optional<QString> original;
        StopReplyOutcome outcome;
    };
    const std::vector<Case> cases = {
        {200, R"({"ok":true,"error":"ignored"})", Op::stop, {}, StopReplyOutcome::stopped()},
        {200, R"({"ok":false})", Op::stop, {}, StopReplyOutcome::failed(StopReplyCopy::unknown())},
        {409,
         R"({"error":"Busy elsewhere."})",
         Op::stop,
         {},
         StopReplyOutcome::failed(u"Busy elsewhere."_qs)},
        {409, R"({"error":""})", Op::stop, {}, StopReplyOutcome::failed(StopReplyCopy::unknown())},
        {503,
         pendingA,
         Op::stop,
         {},
         StopReplyOutcome::cleanupPending(receiptA, StopReplyCopy::retryFailed())},
        {503,
         pendingAWithError,
         Op::stop,
         {},
         StopReplyOutcome::cleanupPending(receiptA, u"Still cleaning."_qs)},
        {503, pendingUpper, Op::stop, {}, StopReplyOutcome::failed(StopReplyCopy::unknown())},
        {500, "not json", Op::stop, {}, StopReplyOutcome::failed(StopReplyCopy::unknown())},
        {200, "[true]", Op::stop, {}, StopReplyOutcome::failed(StopReplyCopy::unknown())},
        // Cleanup retries never show the server's words.
        {503, pendingB, Op::cleanup, receiptA,
         StopReplyOutcome::cleanupPending(receiptA, StopReplyCopy::retryFailed())},
        {503, pendingAWithError, Op::cleanup, receiptA,
         StopReplyOutcome::cleanupPending(receiptA, u"Still cleaning."_qs)},
        {404, R"({"error":"gone"})", Op::cleanup, receiptA, StopReplyOutcome::failed(StopReplyCopy::stale())},
        {502, "", Op::cleanup, receiptA,
         StopReplyOutcome::cleanupPending(receiptA, StopReplyCopy::retryFailed())},
        {200, R"({"ok":true})", Op::cleanup, receiptA, StopReplyOutcome::stopped()},
        {204, "", Op::cleanup, receiptA,
         StopReplyOutcome::cleanupPending(receiptA, StopReplyCopy::retryFailed())},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(StopReplyResponse::parse(c.status, c.body, c.operation, c.original), c.outcome)
            << c.status << " " << c.body.toStdString();
    }
}

// An accepted id comes back unchanged, even at 300 characters. Letters and digits mean ASCII here,
// so "é" and the Arabic digit are refused.
TEST(StopReply, pathIdRule)
{
    for (const QString &good : {u"a"_qs, u"Bot-1_x"_qs, QString(300, u'z')})
        EXPECT_EQ(stopPathId(good), good);
    for (const QString &bad : {QString(), u"a.b"_qs, u"a b"_qs, u"a/b"_qs, u"é"_qs, u".."_qs, u"١"_qs})
        EXPECT_THROW(stopPathId(bad), TarselTransportError) << bad.toStdString();
}

} // namespace
