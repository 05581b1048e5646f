// The identifier and capability tests that every companion request passes before it is built.
#include "ZuzodozizOrir/CompanionLink/CompanionIdentifiers.h"

#include <QString>

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

// An id is a non-empty run of ASCII letters, digits, "_" and "-", which keeps dots, slashes and
// percent escapes out. A UUID text must also have its hyphens in the usual places and only hex
// digits, in either case. Without hyphens, or with a "g" at the end, it is still an id but no
// longer a UUID.
TEST(CompanionIdentifiers, IdsUuidsAndCapabilities)
{
    const struct {
        const char *text;
        bool id;
        bool uuid;
    } rows[] = {
        {"bot_1-A", true, false},
        {"", false, false},
        {"a.b", false, false},
        {"a/b", false, false},
        {"..", false, false},
        {"a%2Fb", false, false},
        {"6f1c2a52-3d4e-4b6f-8a9b-0c1d2e3f4a5b", true, true},
        {"6F1C2A52-3D4E-4B6F-8A9B-0C1D2E3F4A5B", true, true},
        {"{6f1c2a52-3d4e-4b6f-8a9b-0c1d2e3f4a5b}", false, false},
        {"6f1c2a523d4e4b6f8a9b0c1d2e3f4a5b", true, false},
        {"6f1c2a52-3d4e-4b6f-8a9b-0c1d2e3f4a5g", true, false},
        {"6f1c2a52_3d4e-4b6f-8a9b-0c1d2e3f4a5b", true, false},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(CompanionIdentifiers::validId(QString::fromUtf8(row.text)), row.id) << row.text;
        EXPECT_EQ(CompanionIdentifiers::validUuidText(QString::fromUtf8(row.text)), row.uuid) << row.text;
    }
    EXPECT_FALSE(CompanionIdentifiers::validId(QStringLiteral("b\u00F6t")));

    const QString capability = QString(32, u'0') + QString(32, u'f');
    EXPECT_TRUE(CompanionIdentifiers::validCapability(capability));
    // Upper-casing turns the f half into F, and the zeros then become A, so the length stays 64
    // and only the letter case is wrong.
    EXPECT_FALSE(CompanionIdentifiers::validCapability(capability.toUpper().replace(u'0', u'A')));
    EXPECT_FALSE(CompanionIdentifiers::validCapability(capability.left(63)));
    EXPECT_FALSE(CompanionIdentifiers::validCapability(QString(capability + u'0')));
    EXPECT_FALSE(CompanionIdentifiers::validCapability(QString(capability.left(63) + QChar(0x00E9))));
}

} // namespace
