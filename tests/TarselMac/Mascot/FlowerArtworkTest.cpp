/*
 * Tests the reading of the mascot's outline from path text and the two colour steps, from a name
 * to a hex string and from a hex string to a QColor. The built-in outline is checked against a
 * second, independent reading of the same text, while short strings pin down how the parser treats
 * odd input. Each colour step has its own test, so a wrong colour on screen can be traced to one
 * of them. The parameterised cases compare complete results, so an extra command fails as surely
 * as a missing one.
 */
#include "TarselMac/Mascot/FlowerArtwork.h"
#include "TarselMac/Appearance/HexColor.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace TarselMac;

namespace {

// Flattens the commands into x, y pairs in drawing order: even indexes hold x, odd ones y. A close
// adds nothing, so the pairing survives it.
QList<double> numbersOf(const QList<FlowerPathCommand> &commands)
{
    QList<double> numbers;
    for (const FlowerPathCommand &command : commands) {
        if (const auto *m = std::get_if<FlowerMove>(&command))
            numbers << m->x << m->y;
        else if (const auto *c = std::get_if<FlowerCurve>(&command))
            numbers << c->c1x << c->c1y << c->c2x << c->c2y << c->x << c->y;
    }
    return numbers;
}

// Text for failure messages only. A curve shows just its end point, with ".." in place of its
// control points, so two unequal lists can print alike.
std::string describe(const QList<FlowerPathCommand> &commands)
{
    std::string text;
    for (const FlowerPathCommand &command : commands) {
        if (const auto *m = std::get_if<FlowerMove>(&command))
            text += "M(" + std::to_string(m->x) + "," + std::to_string(m->y) + ") ";
        else if (const auto *c = std::get_if<FlowerCurve>(&command))
            text += "C(.." + std::to_string(c->x) + "," + std::to_string(c->y) + ") ";
        else
            text += "Z ";
    }
    return text;
}

} // namespace

TEST(FlowerArtwork, BodyReadsAsOneMoveSixtyFourCurvesAndAClose)
{
    ASSERT_EQ(FlowerArtwork::bodyPath.size(), 2432);
    const QList<FlowerPathCommand> &body = FlowerArtwork::body();
    // One move, 64 curves and a close make 66. This has to stop the test on failure, because the
    // fixed indexes below would run past a shorter list.
    ASSERT_EQ(body.size(), 66);
    EXPECT_EQ(body.first(), FlowerPathCommand(FlowerMove{92.79, 0.33}));
    EXPECT_EQ(body.last(), FlowerPathCommand(FlowerClose{}));
    for (qsizetype i = 1; i < 65; ++i)
        EXPECT_TRUE(std::holds_alternative<FlowerCurve>(body[i])) << "command " << i;
    // The last curve ends on the starting point of the move, so the close adds no visible straight
    // edge.
    const auto &lastCurve = std::get<FlowerCurve>(body[64]);
    EXPECT_DOUBLE_EQ(lastCurve.x, 92.79);
    EXPECT_DOUBLE_EQ(lastCurve.y, 0.33);

    // Every number of the text, signs and all, lands in the commands in order.
    QList<double> expected;
    // A minus sign starts a new number, so "1-2" gives 1 and -2 without a separator. The pattern
    // knows no exponents, so the comparison relies on the outline's text having none.
    const QRegularExpression number(QStringLiteral("-?[0-9.]+"));
    for (const auto &match : number.globalMatch(FlowerArtwork::bodyPath))
        expected << match.captured().toDouble();
    EXPECT_EQ(numbersOf(body), expected);

    // The outline's extent, control points counted.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    const QList<double> numbers = numbersOf(body);
    for (qsizetype i = 0; i + 1 < numbers.size(); i += 2) {
        minX = std::min(minX, numbers[i]);
        maxX = std::max(maxX, numbers[i]);
        minY = std::min(minY, numbers[i + 1]);
        maxY = std::max(maxY, numbers[i + 1]);
    }
    // The menu bar glyph is laid out from the same extent: 97.12 + 97.27 gives its width of
    // 194.39, and 89.49 + 100 its height of 189.49.
    EXPECT_DOUBLE_EQ(minX, -97.27);
    EXPECT_DOUBLE_EQ(maxX, 97.12);
    EXPECT_DOUBLE_EQ(minY, -100);
    EXPECT_DOUBLE_EQ(maxY, 89.49);
}

struct ParseCase {
    const char16_t *text;
    QList<FlowerPathCommand> expected;
};

void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << QString::fromUtf16(c.text).toStdString();
}

class FlowerPathText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FlowerPathText, ReadsCommands)
{
    const QList<FlowerPathCommand> commands = FlowerArtwork::parse(GetParam().text);
    EXPECT_EQ(commands, GetParam().expected) << describe(commands);
}

// Surplus numbers are dropped: thirteen after C make two curves and lose the last, and M takes
// only its first pair. Upper-case M and C draw, their lower-case forms do not, yet z closes like
// Z. A minus after an e belongs to the exponent, so "1e-2" is 0.01, while in "--1" the first minus
// is a buffer of its own that does not read.
INSTANTIATE_TEST_SUITE_P(
    Texts, FlowerPathText,
    ::testing::Values(ParseCase{u"M1 2 3 4", {FlowerMove{1, 2}}}, ParseCase{u"M1-2", {FlowerMove{1, -2}}},
                      ParseCase{u"M1e-2 3", {FlowerMove{0.01, 3}}}, ParseCase{u"M1,2", {FlowerMove{1, 2}}},
                      ParseCase{u"M1\n2", {FlowerMove{1, 2}}}, ParseCase{u"M.5-.5", {FlowerMove{0.5, -0.5}}},
                      ParseCase{u"M--1 2", {FlowerMove{-1, 2}}}, ParseCase{u"m1 2", {}},
                      ParseCase{u"L1 2", {}},
                      ParseCase{u"M1 2Z M3 4", {FlowerMove{1, 2}, FlowerClose{}, FlowerMove{3, 4}}},
                      ParseCase{u"M1 2z", {FlowerMove{1, 2}, FlowerClose{}}},
                      ParseCase{u"C1 2 3 4 5 6 7 8 9 10 11 12 13",
                                {FlowerCurve{1, 2, 3, 4, 5, 6}, FlowerCurve{7, 8, 9, 10, 11, 12}}},
                      ParseCase{u"C1 2 3 4 5", {}}, ParseCase{u"c1 2 3 4 5 6", {}},
                      // Numbers before the first letter wait for it.
                      ParseCase{u"1 2 M", {FlowerMove{1, 2}}},
                      // A buffer that does not read is dropped, whatever numeric characters it holds.
                      ParseCase{u"M1e 2 3", {FlowerMove{2, 3}}},
                      ParseCase{u"M1\u0661 2 3", {FlowerMove{2, 3}}},
                      // A tab is no separator: it becomes the command letter, so what follows draws nothing.
                      ParseCase{u"M1\t2", {}},
                      ParseCase{u"M1 2\tC1 2 3 4 5 6", {FlowerMove{1, 2}, FlowerCurve{1, 2, 3, 4, 5, 6}}},
                      ParseCase{u"", {}}, ParseCase{u"Z", {FlowerClose{}}}));

TEST(FlowerArtwork, ColourNamesGiveTheirHexAndEveryOtherNameTheFallback)
{
    const QHash<QString, QString> expected{
        {"green", "#009957"},  {"blue", "#377FE6"},  {"red", "#D94B52"},  {"orange", "#E78531"},
        {"purple", "#8057C8"}, {"cyan", "#0EA5C6"},  {"pink", "#D84F8B"}, {"yellow", "#D8A729"},
        {"teal", "#01A492"},   {"coral", "#E5634E"},
    };
    // Comparing the whole table also catches a colour added on one side only, which the lookups
    // below would miss.
    EXPECT_EQ(FlowerArtwork::agentHex(), expected);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(FlowerArtwork::agentColorHex(it.key()), it.value()) << it.key().toStdString();
    // Names match exactly, with no trimming or case folding. The comparison is between strings, so
    // the fallback's lower-case digits matter too.
    for (const QString &name :
         {QStringLiteral("Green"), QString(), QStringLiteral(" green"), QStringLiteral("grey")})
        EXPECT_EQ(FlowerArtwork::agentColorHex(name), QStringLiteral("#f08a24")) << name.toStdString();
}

struct HexCase {
    const char16_t *hex;
    QRgb expected;
};

void PrintTo(const HexCase &c, std::ostream *os)
{
    *os << QString::fromUtf16(c.hex).toStdString();
}

class HexText : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexText, MakesAnOpaqueColour)
{
    const QColor color = colorFromHex(GetParam().hex);
    EXPECT_EQ(color.rgba(), GetParam().expected) << std::hex << color.rgba();
    // An invalid QColor also reads as opaque black, so the value alone could not tell the "#zz"
    // and empty cases from a colour that was never set.
    EXPECT_EQ(color.spec(), QColor::Rgb);
}

// One leading # is optional, and a second one leaves nothing readable, which gives black. Short
// input is not widened: "#12g4" stops after 0x12 and becomes 0x000012, a very dark blue. For
// "#80009957" the top byte 0x80 is cut off and the result is still opaque.
INSTANTIATE_TEST_SUITE_P(Texts, HexText,
                         ::testing::Values(HexCase{u"#009957", 0xFF009957}, HexCase{u"009957", 0xFF009957},
                                           HexCase{u"#f08a24", 0xFFF08A24}, HexCase{u"#F08A24", 0xFFF08A24},
                                           HexCase{u"#zz", 0xFF000000}, HexCase{u"", 0xFF000000},
                                           HexCase{u"##ffffff", 0xFF000000},
                                           // Only the low 24 bits are the colour.
                                           HexCase{u"#80009957", 0xFF009957},
                                           // Reading stops at the first other character.
                                           HexCase{u"#12g4", 0xFF000012}, HexCase{u"#0x0EA5C6", 0xFF0EA5C6},
                                           HexCase{u"# ff", 0xFF0000FF}));
