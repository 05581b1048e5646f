// The sentences read from a server's error body.
#include "TarselMacCore/Transport/TransportTestSupport.h"

using namespace TarselMacCore;

namespace {

// Feeds raw response bodies to TransportCore::serverErrorMessage and compares the sentence, or its
// absence, for each. The rows fix an order of preference: a non-empty "error" string wins, then a
// known code, then a non-empty "message" string. Two codes treat the message differently:
// RESEND_COOLDOWN prefers it to its own sentence, RATE_LIMITED ignores it. Bodies that are not
// JSON objects give no sentence and must not throw.
TEST(ServerErrorMessage, CodeTable)
{
    struct Case {
        QByteArray body;
        // Empty means that the body holds nothing fit to show, which leaves the caller to word the
        // failure from the status.
        std::optional<QString> expected;
    };
    // Expected whenever the wait is missing, zero, negative or not a number; the string "30"
    // counts as not a number.
    const QString cooldownMoment =
        QStringLiteral("A code was just sent. Wait a moment before requesting another.");
    // Codes match by exact case, so otp_expired is unknown and its message is used. A fractional
    // wait is cut, not rounded: 12.9 gives 12 seconds.
    const QList<Case> cases = {
        {"", std::nullopt},
        {"Internal error", std::nullopt},
        {"[1,2]", std::nullopt},
        {"{}", std::nullopt},
        {"null", std::nullopt},
        {R"({"error":"Nope","code":"OTP_EXPIRED"})", QStringLiteral("Nope")},
        {R"({"error":"","code":"OTP_EXPIRED"})", QStringLiteral("That code expired. Request a new one.")},
        {R"({"error":{"x":1},"message":"From message"})", QStringLiteral("From message")},
        {R"({"error":7})", std::nullopt},
        {R"({"message":""})", std::nullopt},
        {R"({"code":"OTP_EXPIRED"})", QStringLiteral("That code expired. Request a new one.")},
        {R"({"code":"otp_expired","message":"lower"})", QStringLiteral("lower")},
        {R"({"code":"INVALID_OTP","message":"m"})",
         QStringLiteral("That code isn’t right. Check the latest code and try again.")},
        {R"({"code":"TOO_MANY_ATTEMPTS"})", QStringLiteral("Too many attempts. Request a new code.")},
        {R"({"code":"RESEND_COOLDOWN","message":"Wait please","retryAfterSeconds":30})",
         QStringLiteral("Wait please")},
        {R"({"code":"RESEND_COOLDOWN","retryAfterSeconds":30})",
         QStringLiteral("A code was just sent. Wait 30 seconds before requesting another.")},
        {R"({"code":"RESEND_COOLDOWN","retryAfterSeconds":1})",
         QStringLiteral("A code was just sent. Wait 1 seconds before requesting another.")},
        {R"({"code":"RESEND_COOLDOWN","retryAfterSeconds":0})", cooldownMoment},
        {R"({"code":"RESEND_COOLDOWN","retryAfterSeconds":-5})", cooldownMoment},
        {R"({"code":"RESEND_COOLDOWN"})", cooldownMoment},
        {R"({"code":"RESEND_COOLDOWN","retryAfterSeconds":"30"})", cooldownMoment},
        {R"({"code":"RATE_LIMITED","message":"ignored","retryAfterSeconds":12.9})",
         QStringLiteral("Too many code requests. Please wait 12 seconds and try again.")},
        {R"({"code":"RATE_LIMITED","retryAfterSeconds":3600})",
         QStringLiteral("Too many code requests. Please wait 3600 seconds and try again.")},
        {R"({"code":"RATE_LIMITED","message":"ignored"})",
         QStringLiteral("Too many code requests. Please wait and try again.")},
        {R"({"code":"SIGNUPS_CLOSED"})", QStringLiteral("Sign-ups are closed on this deployment.")},
        {R"({"code":"GOOGLE_ONLY_SIGNUP"})",
         QStringLiteral("Sign up with Google — manual sign-up is turned off on this deployment.")},
        {R"({"code":"INVALID_EMAIL"})", QStringLiteral("Enter a valid email address.")},
        {R"({"code":"SOMETHING_ELSE","message":"Plain"})", QStringLiteral("Plain")},
        {R"({"code":"SOMETHING_ELSE"})", std::nullopt},
        {R"({"code":5,"message":"Numeric code"})", QStringLiteral("Numeric code")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        // Both sides are optional, so a row that expects nothing also fails if an empty sentence
        // comes back.
        EXPECT_EQ(TransportCore::serverErrorMessage(c.body), c.expected);
    }
}

} // namespace
