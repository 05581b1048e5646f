/*
 * Pins down how an APIError turns into text for the user and how its cases are told apart. Errors
 * are built through the badURL, transport and status factories, and the same value is then read
 * through userText, what, the kind accessors and equality. A status carries an optional message
 * that, when present, replaces the text chosen from the code.
 */
#include "ZuzodozizOrir/CompanionLink/APIError.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

TEST(APIError, UserTextByCase)
{
    const struct {
        APIError error;
        QString text;
    } cases[] = {
        {APIError::badURL(), "That address doesn't look right."},
        {APIError::transport("Background sessions cannot be used for this computer connection."),
         "Background sessions cannot be used for this computer connection."},
        {APIError::status(401), "This phone is not paired with that computer."},
        {APIError::status(403), "That can only be done on the computer itself."},
        {APIError::status(404), "That is no longer there."},
        {APIError::status(409), QStringLiteral("The bot is busy \u2014 stop it first.")},
        {APIError::status(204), "The computer answered with an error (204)."},
        {APIError::status(500), "The computer answered with an error (500)."},
        {APIError::status(401, "Pair again."), "Pair again."},
        {APIError::status(500, ""), ""},
    };
    // An empty message still counts as present: status 500 with "" shows nothing, while status 500
    // without a message shows the generic sentence. what() must give the same text in UTF-8, which
    // the dash in the 409 row exercises.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(c.error.userText(), c.text);
        EXPECT_STREQ(c.error.what(), c.text.toUtf8().constData());
    }
}

TEST(APIError, UnauthorizedIsOnlyStatus401)
{
    EXPECT_TRUE(APIError::status(401).isUnauthorized());
    EXPECT_TRUE(APIError::status(401, "x").isUnauthorized());
    EXPECT_FALSE(APIError::status(403).isUnauthorized());
    EXPECT_FALSE(APIError::transport("401").isUnauthorized());
    EXPECT_FALSE(APIError::badURL().isUnauthorized());
}

TEST(APIError, CarriesItsPayload)
{
    const APIError status = APIError::status(302, "moved");
    EXPECT_EQ(status.kind(), APIError::Kind::status);
    EXPECT_EQ(status.code(), 302);
    EXPECT_EQ(status.message(), QString("moved"));
    EXPECT_EQ(APIError::status(204).message(), std::nullopt);
    EXPECT_EQ(APIError::transport("t").transportText(), "t");
    EXPECT_EQ(APIError::status(401), APIError::status(401));
    // Equality covers the message too, so two 401 errors differ when only one carries text.
    EXPECT_FALSE(APIError::status(401) == APIError::status(401, "x"));
}
