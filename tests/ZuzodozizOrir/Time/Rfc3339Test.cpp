/*
 * Pins which timestamps are read, which are refused and how instants are written. Reading accepts
 * a strict form and turns any offset into UTC; writing always gives UTC with a four-digit year.
 * The last test runs both directions at the edges of years 0001 and 9999, where an offset or a
 * fraction could push the result out of range.
 */
#include "ZuzodozizOrir/Time/Rfc3339.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

TEST(Rfc3339, AcceptsTheInternetDateTimeForms)
{
    // Four rows name the same instant in different ways: 05:06:40 at +02:00 and 22:36:40 the
    // evening before at -04:30 are both 03:06:40 UTC. Digits beyond milliseconds are accepted but
    // not kept.
    struct Case {
        const char *text;
        qint64 msecs;
    } cases[] = {
        {"2024-08-07T03:06:40Z", 1723000000000},      {"2024-08-07T03:06:40.000Z", 1723000000000},
        {"2024-08-07T03:06:40.5Z", 1723000000500},    {"2024-08-07T03:06:40.123456789Z", 1723000000123},
        {"2024-08-07T05:06:40+02:00", 1723000000000}, {"2024-08-06T22:36:40.000-04:30", 1723000000000},
        {"2024-02-29T00:00:00Z", 1709164800000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto instant = Rfc3339::parse(QString::fromLatin1(c.text));
        // Has to be an ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(instant.has_value());
        EXPECT_EQ(instant->toMSecsSinceEpoch(), c.msecs);
        // The original offset is not remembered; only the instant survives.
        EXPECT_EQ(instant->timeSpec(), Qt::UTC);
    }
}

TEST(Rfc3339, RefusesEverythingElse)
{
    // Covers three kinds of refusal: a wrong shape, such as lower-case letters, one-digit offset
    // hours or stray white space; values out of range, such as 29 February in a non-leap year or
    // second 60; and instants outside the supported years. At +01:00, the first moment of year 1
    // falls in the year before it.
    for (const char *text : {
             "",
             "2024-08-07t03:06:40Z",
             "2024-08-07T03:06:40z",
             "2024-08-07 03:06:40Z",
             "2024-08-07T03:06:40",
             "2024-08-07T03:06:40+0200",
             "2024-08-07T03:06Z",
             "2024-08-07T03:06:40.Z",
             "24-08-07T03:06:40Z",
             " 2024-08-07T03:06:40Z",
             "2024-08-07T03:06:40Z ",
             "2024-08-07T03:06:40Z\n",
             "2023-02-29T00:00:00Z",
             "2024-13-01T00:00:00Z",
             "2024-08-07T24:00:00Z",
             "2024-08-07T03:60:00Z",
             "2024-08-07T03:06:60Z",
             "2024-08-07T03:06:40+24:00",
             "2024-08-07T03:06:40+02:60",
             "2024-08-07T03:06:40+2:00",
             "\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa4-08-07T03:06:40Z", // Arabic-Indic digits
             // Well-formed, but the offset carries the instant out of the four-digit years.
             "0001-01-01T00:00:00+01:00",
             "9999-12-31T23:59:59-01:00",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Rfc3339::parse(QString::fromUtf8(text)).has_value());
        // isValid must give the same verdict as parse.
        EXPECT_FALSE(Rfc3339::isValid(QString::fromUtf8(text)));
    }
}

TEST(Rfc3339, WritesUtcWithMilliseconds)
{
    const QDateTime whole = QDateTime::fromMSecsSinceEpoch(1723000000000, Qt::UTC);
    EXPECT_EQ(Rfc3339::toString(whole), u"2024-08-07T03:06:40.000Z");
    EXPECT_EQ(Rfc3339::toString(whole, Rfc3339::Fraction::none), u"2024-08-07T03:06:40Z");
    // Local time here is five hours ahead, 08:06:40.042, yet the text shows the UTC time.
    const QDateTime offset = QDateTime::fromMSecsSinceEpoch(1723000000042, Qt::OffsetFromUTC, 5 * 3600);
    EXPECT_EQ(Rfc3339::toString(offset), u"2024-08-07T03:06:40.042Z");
    // An invalid date gives empty text, not a made-up timestamp.
    EXPECT_EQ(Rfc3339::toString(QDateTime()), QString());
    // Year 5 is padded to "0005", as parse refuses years with fewer than four digits.
    EXPECT_EQ(Rfc3339::toString(QDateTime(QDate(5, 1, 2), QTime(3, 4, 5), Qt::UTC)),
              u"0005-01-02T03:04:05.000Z");
    // What we write, we read back.
    EXPECT_EQ(Rfc3339::parse(Rfc3339::toString(offset)), offset.toUTC());
}

TEST(Rfc3339, EveryInstantReadIsWrittenAsTextThatReadsBackToIt)
{
    // The offsets all point inwards, so the instants stay in range: 00:59:59+00:59 is 00:00:59 UTC
    // on the first day of year 1.
    for (const char *text :
         {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00-01:00", "0001-01-01T00:59:59+00:59",
          "9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59+01:00", "9999-12-31T23:00:00-00:59"}) {
        SCOPED_TRACE(text);
        const auto instant = Rfc3339::parse(QString::fromLatin1(text));
        ASSERT_TRUE(instant.has_value());
        for (const auto fraction : {Rfc3339::Fraction::milliseconds, Rfc3339::Fraction::none}) {
            const QString written = Rfc3339::toString(*instant, fraction);
            const auto again = Rfc3339::parse(written);
            ASSERT_TRUE(again.has_value()) << qPrintable(written);
            // Compared in whole seconds because Fraction::none drops the milliseconds:
            // 23:59:59.999 reads back as 23:59:59. Rounding up instead would leave year 9999.
            EXPECT_EQ(again->toMSecsSinceEpoch() / 1000, instant->toMSecsSinceEpoch() / 1000);
        }
    }
}

} // namespace
