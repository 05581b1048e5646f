/*
 * Checks that an edited action counts as a change only when something is left after trimming and
 * it differs from the original, and that the message sent back for it ends with the trimmed edit.
 */
#include "TarselMacCore/Approvals/ApprovalRevision.h"

#include <gtest/gtest.h>

namespace {

using TarselMacCore::ApprovalRevision;

TEST(ApprovalRevision, onlyARealEditIsAChange)
{
    struct Case {
        QString original;
        QString edited;
        bool changed;
    };
    const std::vector<Case> cases = {
        {u"ls -la"_qs, u"  ls -la \n\n"_qs, false}, // surrounding spaces and blank lines only
        {u"ls -la"_qs, u" \n\t "_qs, false},        // nothing left
        {u""_qs, u""_qs, false},
        {u"ls -la"_qs, u"LS -la"_qs, true},  // letter case counts
        {u"ls -la"_qs, u"ls  -la"_qs, true}, // inner spacing counts
        {u"  ls"_qs, u"ls -l"_qs, true},
    };
    for (const Case &c : cases) {
        const ApprovalRevision revision{c.original, c.edited};
        EXPECT_EQ(revision.isChanged(), c.changed) << c.edited.toStdString();
        // The message exists exactly when there is a change, so a caller can test either one.
        EXPECT_EQ(revision.message().has_value(), c.changed);
    }
}

TEST(ApprovalRevision, messageEndsWithTheTrimmedEditAlone)
{
    // The spaces and the newline around the edit go, while the spaces inside the command stay,
    // because the message asks for exactly this text.
    const ApprovalRevision revision{u"rm -rf build"_qs, u" rm -rf build/cache \n"_qs};
    EXPECT_EQ(revision.normalizedEdit(), u"rm -rf build/cache"_qs);
    EXPECT_EQ(revision.message(),
              u"Not approved as proposed. The person edited the action. Ask again with exactly "
              u"this, unchanged:\nrm -rf build/cache"_qs);
}

} // namespace
