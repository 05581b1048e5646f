// The feedback rules: draft problems by user-perceived characters, the local vote, display order, the id
// rule, failure texts and the submission body.
#include "TarselMacCore/Feedback/FeedbackRules.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace TarselMacCore;

namespace {

const QString titleShort = QStringLiteral("Add a title of at least 3 characters.");
const QString titleLong = QStringLiteral("Keep the title under 120 characters.");
const QString bodyEmpty = QStringLiteral("Describe it in a sentence or two.");
const QString bodyLong = QStringLiteral("Keep the description under 4,000 characters.");

// Sets just the fields these rules look at. The creation time is optional so that undated requests
// can be sorted as well.
FeedbackRequest request(QString id, qint64 votes, std::optional<qint64> createdMs, bool voted = false)
{
    FeedbackRequest r;
    r.id = std::move(id);
    r.title = QStringLiteral("t");
    r.votes = votes;
    r.votedByMe = voted;
    if (createdMs)
        r.createdAt = QDateTime::fromMSecsSinceEpoch(*createdMs, QTimeZone::utc());
    return r;
}

// Keeps only the ids, so a failed order check prints a short, readable list.
QStringList ids(const QList<FeedbackRequest> &requests)
{
    QStringList result;
    for (const auto &r : requests)
        result.append(r.id);
    return result;
}

} // namespace

TEST(FeedbackRulesTest, DraftProblems)
{
    // Three emoji joined by zero-width joiners, which a reader sees as one character although it
    // takes eight UTF-16 units.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // Limits count perceived characters after trimming: "  ab \n" is 2, three families are 3, and
    // two letters with combining accents are 2 despite four code units. The title may have 3 to
    // 120 characters and the body up to 4000, each checked at its edge and one past it. A line
    // separator and a no-break space count as blank. The last case has two problems and must
    // report the title's.
    const struct {
        QString title;
        QString body;
        std::optional<QString> problem;
    } cases[] = {
        {QString(), QString(), titleShort},
        {QStringLiteral("  ab \n"), QStringLiteral("x"), titleShort},
        {QStringLiteral("abc"), QStringLiteral("x"), std::nullopt},
        {family + family + family, QStringLiteral("x"), std::nullopt},
        {QStringLiteral("e\u0301e\u0301"), QStringLiteral("x"), titleShort},
        {QString(120, u'a'), QStringLiteral("x"), std::nullopt},
        {QString(121, u'a'), QStringLiteral("x"), titleLong},
        {QStringLiteral("abc"), QStringLiteral(" \n\u2028\u00a0"), bodyEmpty},
        {QStringLiteral("abc"), QString(4000, u'b'), std::nullopt},
        {QStringLiteral("abc"), QString(4001, u'b'), bodyLong},
        {QStringLiteral("ab"), QString(), titleShort},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FeedbackRules::problem(c.title, c.body), c.problem) << c.title.toStdString();
}

TEST(FeedbackRulesTest, VotesToggleAndNeverGoBelowZero)
{
    // Taking back a vote from a count of 0 stays at 0, though the voted flag still flips.
    const FeedbackRequest removed =
        FeedbackRules::applyVote(request(QStringLiteral("a"), 0, std::nullopt, true));
    EXPECT_EQ(removed.votes, 0);
    EXPECT_FALSE(removed.votedByMe);
    // Adding a vote turns 4 into 5 and leaves the creation time alone.
    const FeedbackRequest added = FeedbackRules::applyVote(request(QStringLiteral("a"), 4, 5));
    EXPECT_EQ(added.votes, 5);
    EXPECT_TRUE(added.votedByMe);
    EXPECT_EQ(added.createdAt, request(QStringLiteral("a"), 4, 5).createdAt);
    // One more vote at the largest qint64 would be signed overflow, so the count has to stay where
    // it is.
    EXPECT_EQ(
        FeedbackRules::applyVote(request(QStringLiteral("a"), std::numeric_limits<qint64>::max(), 1)).votes,
        std::numeric_limits<qint64>::max());
}

TEST(FeedbackRulesTest, DisplayOrderIsStable)
{
    // The two instants are one hour apart (3,600,000 ms).
    const qint64 ten = 1774000800000, eleven = ten + 3'600'000;
    // The names tell the role: "new5" and "old5" tie on votes but not on time, while the twins and
    // the bare pair tie on both.
    const QList<FeedbackRequest> input{request(QStringLiteral("old5"), 5, ten),
                                       request(QStringLiteral("undated9"), 9, std::nullopt),
                                       request(QStringLiteral("new5"), 5, eleven),
                                       request(QStringLiteral("twinA"), 1, ten),
                                       request(QStringLiteral("twinB"), 1, ten),
                                       request(QStringLiteral("bareA"), 0, std::nullopt),
                                       request(QStringLiteral("bareB"), 0, std::nullopt)};
    // By votes, the missing date does not hold "undated9" back. The tie at 5 goes to the newer
    // request, and full ties keep their input order.
    EXPECT_EQ(ids(FeedbackRules::sorted(input, FeedbackSort::top)),
              (QStringList{"undated9", "new5", "old5", "twinA", "twinB", "bareA", "bareB"}));
    // By date, the requests without one go last, even the one with 9 votes.
    EXPECT_EQ(ids(FeedbackRules::sorted(input, FeedbackSort::newest)),
              (QStringList{"new5", "old5", "twinA", "twinB", "undated9", "bareA", "bareB"}));
}

TEST(FeedbackRulesTest, SafeIds)
{
    // Allowed are 1 to 100 ASCII letters, digits, hyphens and underscores; the last id sits
    // exactly at the upper limit.
    for (const QString &id : {QStringLiteral("a"), QStringLiteral("A-z_09"), QString(100, u'x')})
        EXPECT_TRUE(FeedbackRules::isSafeId(id)) << id.toStdString();
    // The accented letters and the Arabic digit would pass a Unicode letter or digit test, so the
    // rule must check ASCII. Dots and percent signs are refused too, since they have a meaning of
    // their own in a path.
    for (const QString &id : {QString(), QString(101, u'x'), QStringLiteral("a/b"), QStringLiteral("a b"),
                              QStringLiteral("a.b"), QStringLiteral(".."), QStringLiteral("\u00e9t\u00e9"),
                              QStringLiteral("\u0663"), QStringLiteral("a%2F")})
        EXPECT_FALSE(FeedbackRules::isSafeId(id)) << id.toStdString();
}

TEST(FeedbackRulesTest, FailureTexts)
{
    // The server's own text wins, even for a status that has a fixed wording here.
    EXPECT_EQ(FeedbackRules::message(429, QStringLiteral("Slow down.")), QStringLiteral("Slow down."));
    // An empty server text counts as none, so the user never sees a blank message. Statuses
    // without a wording of their own, such as 404, get the generic line with the number.
    EXPECT_EQ(FeedbackRules::message(429, QString()),
              QStringLiteral("Too many submissions — try again in a little while."));
    EXPECT_EQ(FeedbackRules::message(401, std::nullopt), QStringLiteral("Sign in to continue."));
    EXPECT_EQ(FeedbackRules::message(404, std::nullopt), QStringLiteral("Request failed (404)."));
    EXPECT_EQ(FeedbackRules::message(500, QStringLiteral("Oops")), QStringLiteral("Oops"));
}

TEST(FeedbackRulesTest, SubmissionBody)
{
    // "Linux " is 6 characters, so with 144 nines the version has 150 and must be cut to 100,
    // which leaves 94 nines.
    const QString version150 = QStringLiteral("Linux ") + QString(144, u'9');
    // Spaces, tabs and line breaks around the title and body must be gone from what is sent.
    EXPECT_EQ(FeedbackRules::submission(FeedbackKind::bug, QStringLiteral("  Crash \n"),
                                        QStringLiteral("\tIt broke. "), version150),
              (nlohmann::json{{"kind", "bug"},
                              {"title", "Crash"},
                              {"body", "It broke."},
                              {"page", "macos/settings"},
                              {"appVersion", version150.left(100).toStdString()}}));
    // An absent version and an empty one both leave the key out instead of sending null or an
    // empty text.
    for (const std::optional<QString> &none : {std::optional<QString>(), std::optional<QString>(QString())}) {
        const nlohmann::json body = FeedbackRules::submission(FeedbackKind::request, QStringLiteral("abc"),
                                                              QStringLiteral("x"), none);
        EXPECT_EQ(body["kind"], "request");
        EXPECT_FALSE(body.contains("appVersion"));
    }
}
