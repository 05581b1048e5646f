/*
 * Runs join over a table of part lists and the speech text expected from each.
 */
#include "ZuzodozizOrir/Text/SpokenSentences.h"

#include <gtest/gtest.h>

namespace {

using ZuzodozizOrir::SpokenSentences::join;

TEST(SpokenSentences, joinsPartsWithOneMarkBetweenSentences)
{
    struct Case {
        QStringList parts;
        QString spoken;
    } cases[] = {
        {{u"What can I help with?"_qs, u"Pick a teammate"_qs}, u"What can I help with? Pick a teammate"_qs},
        {{u"Saved."_qs, u"Off"_qs}, u"Saved. Off"_qs},
        {{u"Approval needed"_qs, u"ls -la"_qs}, u"Approval needed. ls -la"_qs},
        {{u"Loading…"_qs, u"Wait"_qs}, u"Loading… Wait"_qs},
        {{u"She said \u201Cyes.\u201D"_qs, u"Go"_qs}, u"She said \u201Cyes.\u201D Go"_qs},
        {{u"Key:"_qs, u"abc"_qs}, u"Key: abc"_qs},
        // Blank parts and surrounding spaces are left out.
        {{u"  "_qs, u" Off "_qs, QString(), u"Status"_qs}, u"Off. Status"_qs},
        {{}, QString()},
    };
    // The message shows the parts separated by "|", so a failing row can be recognised.
    for (const Case &c : cases)
        EXPECT_EQ(join(c.parts), c.spoken) << c.parts.join(u'|').toStdString();
}

} // namespace
