/*
 * Holds a strict Base64 codec to its rules by encoding and decoding fixed pairs and by feeding it
 * malformed text. Decoding gives an optional: a refusal is no value, while empty input is a valid
 * empty result. Text and byte views go through the same pairs, so both ways in must agree.
 */
#include "ZuzodozizOrir/Encoding/Base64.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

TEST(Base64, DecodesStandardPaddedText)
{
    // RFC 4648 section 10 vectors.
    const std::pair<const char *, const char *> vectors[] = {{"", ""},
                                                             {"f", "Zg=="},
                                                             {"fo", "Zm8="},
                                                             {"foo", "Zm9v"},
                                                             {"foob", "Zm9vYg=="},
                                                             {"fooba", "Zm9vYmE="},
                                                             {"foobar", "Zm9vYmFy"}};
    for (const auto &[plain, encoded] : vectors) {
        SCOPED_TRACE(encoded);
        EXPECT_EQ(Base64::decode(QString::fromLatin1(encoded)), QByteArray(plain));
        EXPECT_EQ(Base64::decode(QByteArrayView(encoded)), QByteArray(plain));
        EXPECT_EQ(Base64::encode(QByteArray(plain)), QString::fromLatin1(encoded));
    }
    // The two symbols beyond letters and digits are 62 and 63. 111110 111111 111110 111111
    // regroups into the bytes fb, ff and bf.
    EXPECT_EQ(Base64::decode(u"+/+/"), QByteArray("\xfb\xff\xbf", 3));
}

TEST(Base64, RefusesAnythingOutsideTheAlphabetOrShape)
{
    // These break the shape or the alphabet: whitespace, missing or surplus padding, padding
    // before the end, and the URL-safe "-" and "_".
    for (const char *text : {"Zm9v\n", "Zm 9v", "Zm9v YmFy", "Zg",
                             "Zg=", "Zg===", "Z===", "=Zg=", "Zg==Zg==", "-_-_", "Zm9v!", "Zm=v"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Base64::decode(QString::fromLatin1(text)).has_value());
    }
    // Four characters long, so the shape is right and only the alphabet check can refuse it.
    EXPECT_FALSE(Base64::decode(QString::fromUtf8("Zm9\u00e9")).has_value());
}

TEST(Base64, RefusesSpareBitsThatAreNotZero)
{
    // One byte leaves four spare bits in the second character, two bytes leave two in the third.
    const std::pair<const char *, bool> cases[] = {
        {"YQ==", true}, {"YR==", false}, {"YS==", false}, {"YV==", false}, {"Y/==", false},
        {"YWI=", true}, {"YWJ=", false}, {"YWK=", false}, {"YWL=", false}, {"Zm9vYR==", false},
        {"AA==", true}, {"AB==", false}, {"AAA=", true},  {"AAB=", false},
    };
    // "Q" is 010000, so "YQ==" leaves 0000 spare; "R" is 010001 and leaves 0001. Accepting both
    // would give one byte two spellings.
    for (const auto &[text, valid] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Base64::decode(QString::fromLatin1(text)).has_value(), valid);
        EXPECT_EQ(Base64::decode(QByteArrayView(text)).has_value(), valid);
    }
}

} // namespace
