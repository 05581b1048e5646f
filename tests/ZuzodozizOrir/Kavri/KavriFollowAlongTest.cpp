/*
 * Checks the small packets that let a board follow a conversation, and the prompt sent after a
 * correction. Status text is folded to one line and cut to a byte budget before it is packed
 * behind a stage byte, and decoding takes the same layout back apart. Capability flags travel in a
 * packet of their own, from which only known bits are kept.
 */
#include "ZuzodozizOrir/Kavri/KavriFollowAlong.h"
#include "ZuzodozizOrir/Kavri/KavriWire.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using KavriFollowAlong::Stage;

namespace {

// Builds the expected packet independently of message(): the code 0x30, one stage byte, then the
// UTF-8 text.
QByteArray packet(Stage stage, const QByteArray &text)
{
    return QByteArray("\x30") + char(stage) + text;
}

} // namespace

TEST(KavriFollowAlong, StatusTextIsOneLineWithinItsBudget)
{
    struct Case {
        const char *name;
        QString text;
        qsizetype budget;
        QByteArray shown;
    };
    // The ellipsis takes three bytes of the budget. With 10 bytes, seven remain for "abcdef ",
    // whose trailing space is then dropped. With 7, four remain, enough for "ab" and one two-byte
    // letter. Below 3 the ellipsis is still sent whole, so the result exceeds the budget.
    const Case cases[] = {
        {"line breaks join with one space", u"a\n\nb"_qs, 120, "a b"},
        {"CR LF and paragraph separators", u" \r\nfirst\u2028 second  line\r\n"_qs, 120,
         "first  second  line"},
        {"exactly the budget stays whole", QString(10, u'x'), 10, "xxxxxxxxxx"},
        {"21 ASCII bytes in 10", u"abcdef ghijklmnopqrst"_qs, 10, "abcdef\xe2\x80\xa6"},
        {"cut by characters", u"ab\u00e9\u00e9\u00e9"_qs, 7, "ab\xc3\xa9\xe2\x80\xa6"},
        {"budget below 3", u"hello"_qs, 2, "\xe2\x80\xa6"},
        {"empty", QString(), 120, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KavriFollowAlong::message(Stage::heard, c.text, c.budget), packet(Stage::heard, c.shown));
    }
    // A family emoji (one character of 25 bytes) is never split.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"_qs;
    // A budget of 20 leaves 17 bytes before the ellipsis, too few for the emoji, so it goes
    // entirely.
    EXPECT_EQ(KavriFollowAlong::message(Stage::failed, u"ok "_qs + family, 20),
              packet(Stage::failed, "ok\xe2\x80\xa6"));
}

TEST(KavriFollowAlong, DecodeReadsOnlyStatusPacketsOfKnownStages)
{
    EXPECT_EQ(KavriFollowAlong::decode(packet(Stage::goAhead, "")),
              (KavriFollowAlong::Status{Stage::goAhead, {}}));
    EXPECT_EQ(KavriFollowAlong::decode(packet(Stage::heard, "caf\xc3\xa9")),
              (KavriFollowAlong::Status{Stage::heard, u"café"_qs}));
    // The packet with stage 0 is given its length explicitly, since a plain C string would end at
    // the zero byte.
    for (const QByteArray &refused :
         {QByteArray("\x30"), QByteArray("\x30\x04hi"), QByteArray("\x30\x00", 2), QByteArray("\x30\x07"),
          QByteArray("\x31\x01hi"), QByteArray("\x30\x01\xff")})
        EXPECT_EQ(KavriFollowAlong::decode(refused), std::nullopt) << refused.toHex().toStdString();
}

TEST(KavriFollowAlong, CorrectedPromptNamesWhatWasMisheard)
{
    EXPECT_EQ(KavriFollowAlong::correctedPrompt(u" Call Anna \n"_qs, std::nullopt), u"Call Anna"_qs);
    // Both texts are trimmed before they are compared, so a difference in outer whitespace adds no
    // correction note.
    EXPECT_EQ(KavriFollowAlong::correctedPrompt(u"Call Anna"_qs, u"  Call Anna\n"_qs), u"Call Anna"_qs);
    EXPECT_EQ(KavriFollowAlong::correctedPrompt(u"Call Anna"_qs, u" \n "_qs), u"Call Anna"_qs);
    EXPECT_EQ(KavriFollowAlong::correctedPrompt(u"Call Anna"_qs, u" Call Hannah"_qs),
              u"Call Anna\n\n(Correction: you misheard me before as \"Call Hannah\". Ignore that.)"_qs);
}

TEST(KavriWire, CapabilitiesKeepTheKnownFlags)
{
    EXPECT_EQ(KavriWire::capabilitiesMessage(
                  {KavriWire::Capabilities::memoryCapture | KavriWire::Capabilities::cards}),
              QByteArray("\x40\x03"));
    // Unknown bits are masked off, so 0xff becomes 3. The next case shows that bytes after the
    // flags are ignored.
    EXPECT_EQ(KavriWire::decodeCapabilities(QByteArray("\x40\xff")), KavriWire::Capabilities{3});
    EXPECT_EQ(KavriWire::decodeCapabilities(QByteArray("\x40\x02\x09")), KavriWire::Capabilities{2});
    EXPECT_EQ(KavriWire::decodeCapabilities(QByteArray("\x40")), std::nullopt);
    EXPECT_EQ(KavriWire::decodeCapabilities(QByteArray("\x41\x01")), std::nullopt);
}
