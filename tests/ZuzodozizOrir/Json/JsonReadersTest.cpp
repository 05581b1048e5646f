/*
 * Exercises the typed JSON readers and writers through a small struct and an enum defined here,
 * which plug into them by fromJson/toJson and by an EnumText specialization. Values go from text
 * to a JSON tree and then to C++ types, and most checks look at what happens when a step refuses
 * its input: the kind of error, the path to the bad value and the wording. The list tests also
 * capture the log, using a process-wide Qt message handler that has to be put back afterwards. The
 * last test goes the other way, from values to compact text and back.
 */
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

// The second name differs from its JSON spelling, "light-blue", so a reader that used the C++
// identifier would be caught.
enum class Colour { red, lightBlue };

// Sample record with one required and one optional field, enough to provoke a missing key, a wrong
// type and an absent value.
struct Point {
    qint64 x = 0;
    std::optional<QString> label;
    bool operator==(const Point &) const = default;

    static Point fromJson(const json &value)
    {
        // Checked first, so that an array or a number is reported as not being an object, and not
        // as a missing "x".
        Json::expectObject(value);
        return Point{Json::required<qint64>(value, "x"), Json::optional<QString>(value, "label")};
    }
    json toJson() const
    {
        // A default-constructed json is null; starting from an object gives {} even before a key
        // is added.
        json object = json::object();
        Json::put(object, "x", x);
        // Leaves the key out when there is no label, so a bare point is written as {"x":5}.
        Json::putIfPresent(object, "label", label);
        return object;
    }
};

} // namespace

// A specialization has to be declared in a namespace enclosing its template, so the unnamed
// namespace is closed around it. It also has to come before the first use of Colour with the
// readers.
template <> struct ZuzodozizOrir::EnumText<Colour> {
    // This text shows up in error descriptions, as in "Cannot initialize Colour from an
    // unrecognised text."
    static constexpr std::string_view typeName = "Colour";
    static constexpr std::array names{std::pair{Colour::red, std::string_view("red")},
                                      std::pair{Colour::lightBlue, std::string_view("light-blue")}};
};

namespace {

// Runs the body and returns a copy of the DecodingError it throws, so a test can inspect its kind,
// path and text. Other exceptions pass through to the test framework.
DecodingError captureError(const std::function<void()> &body)
{
    try {
        body();
    } catch (const DecodingError &error) {
        return error;
    }
    // Nothing was thrown: record the failure and return a placeholder error, so the caller's
    // remaining checks can still run.
    ADD_FAILURE() << "expected a DecodingError";
    return DecodingError(DecodingError::Kind::dataCorrupted, {});
}

TEST(JsonReaders, RequiredTellsMissingFromNullFromWrongType)
{
    const json object = json::parse(R"({"n": null, "s": "text", "b": true, "i": 1})");
    struct Case {
        const char *key;
        DecodingError::Kind kind;
    } cases[] = {{"absent", DecodingError::Kind::keyNotFound},
                 {"n", DecodingError::Kind::valueNotFound},
                 {"b", DecodingError::Kind::typeMismatch},
                 {"i", DecodingError::Kind::typeMismatch}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const auto error = captureError([&] { Json::required<QString>(object, c.key); });
        EXPECT_EQ(error.kind(), c.kind);
        // The path names the key even when the key is absent, so the error tells which field was
        // wanted.
        EXPECT_EQ(error.path(), QString::fromLatin1(c.key));
    }
    EXPECT_EQ(Json::required<QString>(object, "s"), u"text");
    // The message is the path, a colon and the description joined together.
    EXPECT_EQ(captureError([&] { Json::required<QString>(object, "absent"); }).message(),
              u"absent: No value associated with key \"absent\".");
}

TEST(JsonReaders, OptionalAndAttemptReportPresence)
{
    const json object = json::parse(R"({"n": null, "s": "text", "i": 3})");
    EXPECT_EQ(Json::optional<QString>(object, "absent"), std::nullopt);
    EXPECT_EQ(Json::optional<QString>(object, "n"), std::nullopt);
    EXPECT_EQ(Json::optional<QString>(object, "s"), u"text");
    // optional() forgives a missing key and a null, but not a value of the wrong type.
    EXPECT_THROW(Json::optional<QString>(object, "i"), DecodingError);

    const auto missing = Json::attempt<QString>(object, "absent");
    const auto null = Json::attempt<QString>(object, "n");
    const auto malformed = Json::attempt<QString>(object, "i");
    const auto good = Json::attempt<QString>(object, "s");
    // attempt() does not throw and keeps three outcomes apart: a missing key is neither null nor
    // malformed, a null is not malformed, and a wrong type carries its error along.
    EXPECT_FALSE(missing.isNullOrMalformed());
    EXPECT_TRUE(null.isNullOrMalformed());
    EXPECT_FALSE(null.isMalformed());
    EXPECT_TRUE(malformed.isMalformed());
    // Stops the test here if there is no error, because the next line dereferences it.
    ASSERT_TRUE(malformed.error.has_value());
    EXPECT_EQ(malformed.error->path(), u"i");
    EXPECT_FALSE(good.isNullOrMalformed());
    // The same value made optional() throw above; lenient() drops the error and reports no value.
    EXPECT_EQ(Json::lenient<QString>(object, "i"), std::nullopt);
}

TEST(JsonReaders, BooleansAndNumbersStayApart)
{
    // Neither 1 nor 0 stands in for a boolean or a string, and true and false are not numbers.
    EXPECT_THROW(Json::readBool(json(1)), DecodingError);
    EXPECT_THROW(Json::readNumber(json(true)), DecodingError);
    EXPECT_THROW(Json::readInteger(json(false)), DecodingError);
    EXPECT_THROW(Json::readString(json(0)), DecodingError);
    EXPECT_TRUE(Json::readBool(json(true)));
    EXPECT_DOUBLE_EQ(Json::readNumber(json::parse("2.5")), 2.5);
    // A number written without a fraction is still accepted where a double is wanted.
    EXPECT_DOUBLE_EQ(Json::readNumber(json::parse("1723000000000")), 1723000000000.0);
}

TEST(JsonReaders, StringsKeepALeadingByteOrderMark)
{
    // U+FEFF at the start is a character of the string (a format character the rules refuse), not a mark.
    const std::pair<const char *, QString> cases[] = {
        {R"("\ufeffuser-1")", u"\uFEFFuser-1"_qs},   {"\"\xEF\xBB\xBFuser-1\"", u"\uFEFFuser-1"_qs},
        {R"("\ufeff\ufeffx")", u"\uFEFF\uFEFFx"_qs}, {R"("\ufeff")", u"\uFEFF"_qs},
        {R"("user\ufeff-1")", u"user\uFEFF-1"_qs},   {R"("user-1")", u"user-1"_qs},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        const QString read = Json::readString(json::parse(text));
        EXPECT_EQ(read, expected);
        // U+FEFF is invisible in failure output, so the length makes a lost mark plain: "user-1"
        // has 6 characters, and 7 with the mark in front.
        EXPECT_EQ(read.size(), expected.size());
    }
}

// integralValue accepts a number whose value is whole, however it is written, so 2.0 gives 2 and
// 2e3 gives 2000. integerToken accepts just the plain integer form and refuses both. Neither may
// round: 9007199254740993 is 2^53 + 1 and would change if it passed through a double, and
// 9223372036854775808 is one more than a qint64 can hold.
TEST(JsonReaders, IntegersAreExactAndIntegral)
{
    struct Case {
        const char *text;
        std::optional<qint64> integralValue;
        std::optional<qint64> integerToken;
    } cases[] = {
        {"2", 2, 2},
        {"2.0", 2, std::nullopt},
        {"-0.0", 0, std::nullopt},
        {"2e3", 2000, std::nullopt},
        {"2.5", std::nullopt, std::nullopt},
        {"9007199254740993", 9007199254740993LL, 9007199254740993LL},
        {"9223372036854775807", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"1e19", std::nullopt, std::nullopt},
        {"\"3\"", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const json value = json::parse(c.text);
        for (auto [form, expected] : {std::pair{Json::IntegerForm::integralValue, c.integralValue},
                                      std::pair{Json::IntegerForm::integerToken, c.integerToken}}) {
            if (expected)
                EXPECT_EQ(Json::readInteger(value, form), *expected);
            else
                EXPECT_THROW(Json::readInteger(value, form), DecodingError);
        }
    }
    // readInt narrows to 32 bits: 2147483648 is one above the largest int and is refused, while
    // the smallest int still fits.
    EXPECT_THROW(Json::readInt(json::parse("2147483648")), DecodingError);
    EXPECT_EQ(Json::readInt(json::parse("-2147483648")), std::numeric_limits<int>::min());
}

TEST(JsonReaders, NestedErrorsCarryTheirPath)
{
    const json object = json::parse(R"({"points": [{"x": 1}, {"x": 2, "label": 7}]})");
    const auto error = captureError([&] { Json::required<QList<Point>>(object, "points"); });
    // The index counts from 0, so the bad label is in the second element. The path is complete
    // from the key of the list down to the field.
    EXPECT_EQ(error.path(), u"points[1].label");
    EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(error.description(), u"Expected a string but found a whole number instead.");
    EXPECT_STREQ(error.what(), "points[1].label: Expected a string but found a whole number instead.");
}

TEST(JsonReaders, LossyListSkipsBadElementsInOrder)
{
    const json object =
        json::parse(R"({"points": [{"x": 1}, null, {"x": "no"}, 4, {"x": 3}], "notArray": {}, "n": null})");
    const auto points = Json::lossyList<Point>(object, "points");
    // Stops on a wrong size, because the next lines index into the list. The null, the point with
    // a text x and the number 4 are dropped, leaving 1 and 3 in their original order.
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[0].x, 1);
    EXPECT_EQ(points[1].x, 3);
    EXPECT_TRUE(Json::lossyList<Point>(object, "absent").isEmpty());
    EXPECT_TRUE(Json::lossyList<Point>(object, "n").isEmpty());
    // Leniency covers the elements, not the container: a missing or null list is empty, but an
    // object in its place is an error.
    EXPECT_EQ(captureError([&] { Json::lossyList<Point>(object, "notArray"); }).path(), u"notArray");
}

// Kept outside the test because a Qt message handler is a plain function pointer and cannot
// capture local state.
QStringList jsonLog;

void captureJsonLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // The category pointer is tested for null before it is compared. Messages of other categories
    // are dropped, so they cannot disturb the expected lines.
    if (context.category && QByteArrayView(context.category) == "com.tarsel.json")
        jsonLog.append(message);
}

TEST(JsonReaders, LossyListLogsEachElementItLeavesOutWithItsReasonButNotItsContent)
{
    struct Case {
        const char *name;
        const char *list;
        QStringList lines;
    };
    // The refused values contain "secret" so that the test can detect content leaking into the
    // log; the lines may give the path and the type, not the value.
    const QList<Case> cases{
        {"every element read", R"([{"x": 1}, {"x": 2, "label": "two"}])", {}},
        {"a missing key and a value of the wrong type",
         R"([{"x": 1}, {"label": "secret-1"}, {"x": "secret-2"}, {"x": 4}])",
         {u"left out an element of a list it could not read: points[1].x: No value associated with key \"x\"."_qs,
          u"left out an element of a list it could not read: points[2].x: Expected a whole number but found "
          u"a "
          u"string instead."_qs}},
        {"not an object",
         R"([7])",
         {u"left out an element of a list it could not read: points[0]: Expected an object but found a whole "
          u"number instead."_qs}},
    };
    // The handler is process-wide, so the previous one is kept and installed again once the last
    // list has been read.
    const QtMessageHandler previous = qInstallMessageHandler(captureJsonLog);
    // Counts the lines the table produces, which is 0 + 2 + 1 = 3, because they use up part of the
    // per-minute allowance checked at the end.
    qsizetype logged = 0;
    for (const Case &c : cases) {
        jsonLog.clear();
        const json object = {{"points", json::parse(c.list)}};
        Json::lossyList<Point>(object, "points");
        EXPECT_EQ(jsonLog.join(u'\n').toStdString(), c.lines.join(u'\n').toStdString()) << c.name;
        EXPECT_FALSE(jsonLog.join(u'\n').contains(u"secret")) << c.name;
        logged += jsonLog.size();
    }
    // A server that sends a thousand bad records fills no log: a minute's lines, then silence.
    jsonLog.clear();
    // Empty objects lack the required "x", so all 1000 elements are left out and each would be
    // worth a line.
    json many = json::array();
    for (int i = 0; i < 1000; ++i)
        many.push_back(json::object());
    Json::lossyList<Point>(json{{"points", many}}, "points");
    qInstallMessageHandler(previous);
    // The limit is shared between calls, not restarted for each list, hence the lines already
    // logged by the table are subtracted.
    EXPECT_EQ(jsonLog.size(), Json::droppedElementLinesPerMinute - logged);
}

TEST(JsonReaders, EnumsReadByExactName)
{
    EXPECT_EQ(Json::read<Colour>(json("light-blue")), Colour::lightBlue);
    EXPECT_EQ(enumToString(Colour::lightBlue), u"light-blue");
    // Names match by letter case: "Red" is not "red". enumFromString answers with no value, while
    // the reader below throws for the same text.
    EXPECT_EQ(enumFromString<Colour>(u"Red"), std::nullopt);
    const auto error = captureError([] { Json::read<Colour>(json("Red")); });
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    // The description names the type but does not repeat the text that was refused.
    EXPECT_EQ(error.description(), u"Cannot initialize Colour from an unrecognised text.");
    EXPECT_EQ(Json::write(Colour::red), json("red"));
}

TEST(JsonReaders, QtTypes)
{
    EXPECT_EQ(Json::read<QByteArray>(json("aGk=")), QByteArray("hi"));
    // Base64 without its padding is refused, not completed.
    EXPECT_THROW(Json::read<QByteArray>(json("aGk")), DecodingError);
    EXPECT_EQ(Json::read<QUrl>(json("https://example.com/a?b=c")), QUrl("https://example.com/a?b=c"));
    // An empty text and a host with a space in it are both refused, so a QUrl that was read is not
    // empty.
    EXPECT_THROW(Json::read<QUrl>(json("")), DecodingError);
    EXPECT_THROW(Json::read<QUrl>(json("http://exa mple.com")), DecodingError);
    const QUuid uuid("{6f1c0b0e-1d2a-4c4e-9a0b-2f3e4d5c6b7a}");
    // Upper-case digits are accepted but braces are not, although the QUuid constructor above
    // takes them. Writing gives lower case without braces.
    EXPECT_EQ(Json::read<QUuid>(json("6F1C0B0E-1D2A-4C4E-9A0B-2F3E4D5C6B7A")), uuid);
    EXPECT_THROW(Json::read<QUuid>(json("{6f1c0b0e-1d2a-4c4e-9a0b-2f3e4d5c6b7a}")), DecodingError);
    EXPECT_EQ(Json::write(uuid), json("6f1c0b0e-1d2a-4c4e-9a0b-2f3e4d5c6b7a"));
    // The offset is applied: 05:06:40.5 at +02:00 is 03:06:40.5 UTC, and the half second is kept
    // as 500 milliseconds.
    EXPECT_EQ(Json::read<QDateTime>(json("2024-08-07T05:06:40.5+02:00")),
              QDateTime::fromMSecsSinceEpoch(1723000000500, Qt::UTC));
    // Dates are written in UTC with three digits of milliseconds, even when these are zero.
    EXPECT_EQ(Json::write(QDateTime::fromMSecsSinceEpoch(1723000000000, Qt::UTC)),
              json("2024-08-07T03:06:40.000Z"));
    EXPECT_EQ(Json::read<std::optional<QString>>(json()), std::nullopt);
    EXPECT_EQ(Json::read<QList<QString>>(json::parse(R"(["a","b"])")), (QList<QString>{"a", "b"}));
}

TEST(JsonReaders, UnknownKeys)
{
    const json object = json::parse(R"({"a": 1, "b": 2})");
    EXPECT_EQ(Json::firstUnknownKey(object, {"a", "b"}), std::nullopt);
    EXPECT_EQ(Json::firstUnknownKey(object, {"a"}), std::string("b"));
    const auto error =
        captureError([&] { Json::rejectUnknownKeys(object, {"a"}, QStringLiteral("Unknown field")); });
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    // The caller's text is the whole message, with no path in front of it.
    EXPECT_EQ(error.message(), u"Unknown field");
}

TEST(JsonReaders, ParseAllowsScalarsAndRefusesBadText)
{
    ASSERT_TRUE(Json::parse("true").has_value());
    EXPECT_TRUE(Json::parse("null")->is_null());
    // The parser keeps 2.0 as a floating-point number, which is what lets integerToken tell it
    // from 2.
    EXPECT_TRUE(Json::parse("2.0")->is_number_float());
    EXPECT_FALSE(Json::parse("").has_value());
    EXPECT_FALSE(Json::parse("{").has_value());
    EXPECT_FALSE(Json::parse("\"\xC3\x28\"").has_value()); // invalid UTF-8
    EXPECT_FALSE(Json::parse("[1,]").has_value());
    EXPECT_EQ(Json::decode<Point>(R"({"x": 4})").x, 4);
    // Text that is not JSON and JSON of the wrong shape both surface as a DecodingError, told
    // apart by the description.
    EXPECT_EQ(captureError([] { Json::decode<Point>("nope"); }).description(),
              u"The given data was not valid JSON.");
    EXPECT_EQ(captureError([] { Json::decode<Point>("[]"); }).description(),
              u"Expected an object but found an array instead.");
}

TEST(JsonWriters, NeverWriteNullAndRoundTrip)
{
    const Point bare{5, std::nullopt};
    EXPECT_EQ(Json::serialize(bare.toJson()), QByteArray(R"({"x":5})"));
    const Point labelled{-3, QStringLiteral("é ✓")};
    // The label has characters outside ASCII, so this also covers UTF-8 on the way out and back
    // in.
    EXPECT_EQ(Point::fromJson(Json::parseOrThrow(Json::serialize(labelled.toJson()))), labelled);
    // A double with a whole value is written without ".0" or an exponent, while 0.25 keeps its
    // fraction.
    EXPECT_EQ(Json::serialize(Json::write(1723000000000.0)), QByteArray("1723000000000"));
    EXPECT_EQ(Json::serialize(Json::write(0.25)), QByteArray("0.25"));
}

} // namespace
