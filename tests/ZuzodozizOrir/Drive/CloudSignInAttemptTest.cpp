// The phone side's browser sign-in attempt: its proof, the verdict on every address that comes back, and
// the one hand-out of its code.
#include "ZuzodozizOrir/Drive/CloudSignInAttempt.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ZuzodozizOrir;
using Attempt = CloudSignInAttempt;

namespace {

// 40 letters and three more characters make 43, the length a code must have. The tail brings in
// "-", "_" and a digit, so the accepting tests also cover the less common part of the alphabet.
const QString code = QString(40, u'c') + "-_9";
// Equally well formed but different, so a refusal of it comes from its value and not from its
// shape.
const QString otherCode = QString(43, u'd');

// Random bytes 0, 1, 2, ... so that state and verifier are known.
Attempt::RandomSource counting()
{
    // The counter belongs to the returned source and runs on between its calls: a first request
    // for 32 bytes gives 0 to 31, the next 32 to 63. A new call of counting() starts at 0 again,
    // so two attempts begun this way get the same state and verifier.
    return [next = 0](qsizetype count) mutable {
        QByteArray bytes;
        for (qsizetype i = 0; i < count; ++i)
            bytes.append(char(next++));
        return bytes;
    };
}

// Puts a callback address together. The rest of the fragment must bring its own leading "&", which
// lets a test append broken pairs exactly as written.
QString callback(const QString &state, const QString &fragmentRest = "&v=1&code=" + code,
                 const QString &prefix = "tarsel://oauth/finish")
{
    return prefix + "#state=" + state + fragmentRest;
}

const char *verdictName(const Attempt::Callback &verdict)
{
    // Indexed by the position of the alternative in Callback, so the names must keep the order of
    // the variant's types.
    static const char *names[] = {"exchange", "unrelated", "rejected", "duplicate"};
    return names[verdict.index()];
}

} // namespace

TEST(CloudSignInAttempt, ProofFromTheRandomSourceAndTheRFC7636Challenge)
{
    // RFC 7636, appendix B.
    EXPECT_EQ(Attempt::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    Attempt attempt;
    const Attempt::Proof proof = attempt.begin(counting());
    // The state takes the first 32 bytes, the verifier the next 32.
    QByteArray first, second;
    // Rebuilds the two halves of the counting sequence by hand, so that swapping state and
    // verifier, or drawing a different number of bytes, would show.
    for (int i = 0; i < 32; ++i) {
        first.append(char(i));
        second.append(char(32 + i));
    }
    EXPECT_EQ(proof.state, QString::fromLatin1(first.toBase64(QByteArray::Base64UrlEncoding |
                                                              QByteArray::OmitTrailingEquals)));
    EXPECT_EQ(proof.verifier, QString::fromLatin1(second.toBase64(QByteArray::Base64UrlEncoding |
                                                                  QByteArray::OmitTrailingEquals)));
    // 32 bytes are 256 bits, and at six bits a character that takes 43 characters once the padding
    // is left off.
    EXPECT_EQ(proof.state.size(), 43);
    // The query carries the challenge and not the verifier. The verifier stays with the attempt
    // until a claim hands it out for the exchange.
    EXPECT_EQ(proof.queryItems(),
              (QList<std::pair<QString, QString>>{{"state", proof.state},
                                                  {"code_challenge", Attempt::challenge(proof.verifier)},
                                                  {"code_challenge_method", "S256"}}));
    // The attempt is active as soon as it has begun, but it counts as exchanging only after a
    // callback has been claimed.
    EXPECT_EQ(attempt.activeID(), proof.id);
    EXPECT_FALSE(attempt.isExchanging());

    // Real randomness: two attempts never share a state or verifier.
    Attempt real;
    // Beginning again replaces the running attempt without an explicit cancel, which is why the
    // active id below is that of the second proof.
    const Attempt::Proof a = real.begin();
    const Attempt::Proof b = real.begin();
    EXPECT_NE(a.state, b.state);
    EXPECT_NE(a.verifier, b.verifier);
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(real.activeID(), b.id);
}

TEST(CloudSignInAttempt, AFailingRandomSourceLeavesTheRunningAttempt)
{
    Attempt attempt;
    const Attempt::Proof proof = attempt.begin(counting());
    // The source fails before anything of the running attempt is replaced. Its id stays active,
    // and its state still matches a callback, which the claim below proves.
    EXPECT_THROW(attempt.begin([](qsizetype) -> QByteArray { throw std::runtime_error("no entropy"); }),
                 std::runtime_error);
    EXPECT_EQ(attempt.activeID(), proof.id);
    EXPECT_TRUE(std::holds_alternative<Attempt::Exchange>(attempt.claim(callback(proof.state))));
}

TEST(CloudSignInAttempt, VerdictsOnIncomingAddresses)
{
    Attempt attempt;
    const Attempt::Proof proof = attempt.begin(counting());
    // The rows below vary one valid fragment, so each differs from an acceptable callback in the
    // detail under test.
    const QString s = proof.state;
    const QString validFragment = "state=" + s + "&v=1&code=" + code;
    struct Case {
        QString url;
        std::size_t verdict; // index into Callback
    };
    // These follow the order of the alternatives in Callback, as the names in verdictName do.
    constexpr std::size_t unrelated = 1, rejected = 2;
    // An address that is not exactly the callback's, or text that does not hold up as an address,
    // is unrelated. Once the address matches, a bad fragment is rejected, even an empty or missing
    // one. The rejected rows cover empty pairs, a pair without "=", a repeated state, a version
    // other than "1", a code of the wrong length or alphabet, an escape that is not valid UTF-8,
    // and a state that is wrong or absent. The wrong state swaps its last character for "A", or
    // for "B" if it already ends in "A", so it surely differs.
    const QList<Case> cases{
        // Not a sign-in callback at all.
        {"tarsel://oauth/Finish#" + validFragment, unrelated},
        {"tarsel://oauth/finish/#" + validFragment, unrelated},
        {"tarsel://oauth/finish?x=1#" + validFragment, unrelated},
        {"tarsel://oauth/finish?#" + validFragment, unrelated},
        {"tarsel://oauth:8080/finish#" + validFragment, unrelated},
        {"tarsel://user@oauth/finish#" + validFragment, unrelated},
        {"tarsel://user:pw@oauth/finish#" + validFragment, unrelated},
        {"tarsel-native://oauth/finish#" + validFragment, unrelated},
        {"tarsel:oauth/finish#" + validFragment, unrelated},
        {"https://oauth/finish#" + validFragment, unrelated},
        {"tarsel://oauth/finish#" + validFragment + " ", unrelated},
        {"tarsel://oauth/finish#" + validFragment + "#", unrelated},
        {"", unrelated},
        // Callbacks that are refused.
        {"tarsel://oauth/finish", rejected},
        {"tarsel://oauth/finish#", rejected},
        {callback(s, "&&v=1&code=" + code), rejected},
        {callback(s, "&v=1&code=" + code + "&"), rejected},
        {callback(s, "&v=1&code=" + code + "&flag"), rejected},
        {callback(s, "&v=1&code=" + code + "&state=" + s), rejected},
        {callback(s, "&code=" + code), rejected},
        {callback(s, "&v=2&code=" + code), rejected},
        {callback(s, "&v=01&code=" + code), rejected},
        {callback(s, "&v=1"), rejected},
        {callback(s, "&v=1&code=" + code.left(42)), rejected},
        {callback(s, "&v=1&code=" + code + "A"), rejected},
        {callback(s, "&v=1&code=" + code.left(42) + "+"), rejected},
        {callback(s, "&v=1&code=" + code.left(42) + "%2F"), rejected},
        {callback(s, "&v=1&code=" + code.left(42) + "="), rejected},
        {callback(s, "&v=1&na%FFme=x&code=" + code), rejected},
        {callback(s.left(42) + (s.endsWith(u'A') ? "B" : "A")), rejected},
        {"tarsel://oauth/finish#v=1&code=" + code, rejected},
    };
    // One attempt serves all rows. That works only because no row claims it; an accepted row would
    // change the verdicts that follow.
    for (const Case &c : cases) {
        const Attempt::Callback verdict = attempt.claim(c.url);
        EXPECT_EQ(verdict.index(), c.verdict) << c.url.toStdString() << " gave " << verdictName(verdict);
    }
    // None of those claimed the code.
    EXPECT_FALSE(attempt.isExchanging());
}

TEST(CloudSignInAttempt, CaseOfSchemeAndHostExtraParametersAndTheFragmentLimit)
{
    Attempt attempt;
    const Attempt::Proof proof = attempt.begin(counting());
    // "&x=" plus padding brings the fragment to exactly 2048 bytes, then one more.
    const QString base = "state=" + proof.state + "&v=1&code=" + code + "&x=";
    // The base is 6 + 43 + 10 + 43 + 3 = 105 characters, so the padding is 1943. The "#" is not
    // counted in the 2048.
    const QString padding(2048 - base.size(), u'p');
    // The oversized address goes first: index 2 means rejected, and a rejection leaves the attempt
    // free to accept the next address.
    EXPECT_EQ(attempt.claim("tarsel://oauth/finish#" + base + padding + "p").index(), 2u);
    // Scheme and host match in any case, while the path does not, as "Finish" in the table above
    // shows. The extra parameter "x" does not stand in the way.
    const Attempt::Callback accepted = attempt.claim("TARSEL://OAuth/finish#" + base + padding);
    EXPECT_EQ(accepted, Attempt::Callback(Attempt::Exchange{proof.id, code, proof.verifier}));
}

TEST(CloudSignInAttempt, TheCodeIsHandedOutOnceAndFinishNeedsTheWholeExchange)
{
    Attempt attempt;
    // With no attempt a well-formed callback is refused, not ignored.
    EXPECT_EQ(attempt.claim(callback(QString(43, u's'))), Attempt::Callback(Attempt::Rejected{}));

    const Attempt::Proof proof = attempt.begin(counting());
    // The first valid callback moves the attempt to exchanging and hands out the id, the code and
    // the verifier together.
    const Attempt::Callback first = attempt.claim(callback(proof.state));
    ASSERT_TRUE(std::holds_alternative<Attempt::Exchange>(first));
    const Attempt::Exchange exchange = std::get<Attempt::Exchange>(first);
    EXPECT_TRUE(attempt.isExchanging());
    // The same callback again is a duplicate, so a second delivery of one address can be told from
    // a real refusal. The right state with another code is refused instead.
    EXPECT_EQ(attempt.claim(callback(proof.state)), Attempt::Callback(Attempt::Duplicate{}));
    EXPECT_EQ(attempt.claim(callback(proof.state, "&v=1&code=" + otherCode)),
              Attempt::Callback(Attempt::Rejected{}));

    // Each entry is wrong in one field: the verifier, the code, or the attempt id. A mismatch must
    // not end the attempt, or the true exchange could not finish afterwards.
    for (const Attempt::Exchange &wrong :
         {Attempt::Exchange{exchange.attemptID, exchange.code, exchange.verifier + "x"},
          Attempt::Exchange{exchange.attemptID, otherCode, exchange.verifier},
          Attempt::Exchange{QUuid::createUuid(), exchange.code, exchange.verifier}}) {
        EXPECT_FALSE(attempt.finish(wrong));
        EXPECT_EQ(attempt.activeID(), proof.id);
    }
    // Finishing clears the attempt, so the same exchange does not succeed a second time.
    EXPECT_TRUE(attempt.finish(exchange));
    EXPECT_EQ(attempt.activeID(), std::nullopt);
    EXPECT_FALSE(attempt.finish(exchange));

    // A new attempt refuses the old attempt's callback.
    const Attempt::Proof older = attempt.begin(counting());
    // This one uses real randomness on purpose. A second counting() would start at 0 again and
    // give the same state, and the older callback would then match.
    attempt.begin();
    EXPECT_EQ(attempt.claim(callback(older.state)), Attempt::Callback(Attempt::Rejected{}));
}

TEST(CloudSignInAttempt, Cancel)
{
    Attempt attempt;
    // Without an id, cancel means whatever is running; here nothing is, so it reports false.
    EXPECT_FALSE(attempt.cancel(std::nullopt));
    const Attempt::Proof proof = attempt.begin(counting());
    // With an id, only the attempt of that id is ended, so a late cancel for an earlier attempt
    // cannot stop a newer one.
    EXPECT_FALSE(attempt.cancel(QUuid::createUuid()));
    EXPECT_EQ(attempt.activeID(), proof.id);
    EXPECT_TRUE(attempt.cancel(proof.id));
    EXPECT_EQ(attempt.activeID(), std::nullopt);

    // A claimed attempt ends too, and its code cannot be redeemed any more.
    const Attempt::Proof again = attempt.begin(counting());
    const Attempt::Callback claimed = attempt.claim(callback(again.state));
    ASSERT_TRUE(std::holds_alternative<Attempt::Exchange>(claimed));
    // No id is given, so the running attempt ends although it is already exchanging. The exchange
    // claimed before is then worthless to finish.
    EXPECT_TRUE(attempt.cancel(std::nullopt));
    EXPECT_FALSE(attempt.finish(std::get<Attempt::Exchange>(claimed)));
}
