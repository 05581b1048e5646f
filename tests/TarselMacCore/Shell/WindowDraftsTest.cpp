// A window's drafts by thread: a prepared text joins what the thread's draft holds, trimmed.
#include "TarselMacCore/Shell/WindowDrafts.h"

#include <gtest/gtest.h>

using TarselMacCore::WindowDrafts;

// Drives one WindowDrafts through prepare, keep and text, each expectation building on the draft
// the earlier calls left.
TEST(WindowDraftsTest, APreparedTextIsTrimmedAndFollowsTheDraftAfterABlankLine)
{
    WindowDrafts drafts;
    // Whitespace alone trims to nothing, so prepare reports false and the draft stays empty.
    EXPECT_FALSE(drafts.prepare(QStringLiteral("t1"), QStringLiteral(" \n\t ")));
    EXPECT_EQ(drafts.text(QStringLiteral("t1")), QString());
    EXPECT_TRUE(drafts.prepare(QStringLiteral("t1"), QStringLiteral("  Plan Friday\nwith slides \n")));
    EXPECT_EQ(drafts.text(QStringLiteral("t1")), QStringLiteral("Plan Friday\nwith slides"));
    // The kept draft now ends in its own blank line and spaces; these must not add to the
    // separator.
    drafts.keep(QStringLiteral("t1"), drafts.text(QStringLiteral("t1")) + QStringLiteral("\n\n  "));
    EXPECT_TRUE(drafts.prepare(QStringLiteral("t1"), QStringLiteral("And the budget.")));
    EXPECT_EQ(drafts.text(QStringLiteral("t1")),
              QStringLiteral("Plan Friday\nwith slides\n\nAnd the budget."));
    EXPECT_EQ(drafts.text(QStringLiteral("t2")), QString()) << "other threads keep their own drafts";
}
