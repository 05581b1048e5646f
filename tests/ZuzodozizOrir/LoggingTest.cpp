#include "ZuzodozizOrir/Logging.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

TEST(Logging, OutsideTextIsEscapedToOneUnambiguousLine)
{
    const std::pair<QString, QString> cases[] = {
        {u"plain text, é and 😀"_qs, u"plain text, é and 😀"_qs},
        {u"a\nb\rc\td"_qs, u"a\\nb\\rc\\td"_qs},
        {QString::fromUtf16(u"nul\0end", 7), u"nul\\u0000end"_qs},
        {u"\u001B[31mred"_qs, u"\\u001B[31mred"_qs},
        {u"del\u007F c1\u0085\u009F nbsp\u00A0"_qs, u"del\\u007F c1\\u0085\\u009F nbsp\u00A0"_qs},
        {u"line\u2028para\u2029"_qs, u"line\\u2028para\\u2029"_qs},
        // A backslash in the text cannot pass for an escape.
        {u"already \\n escaped"_qs, u"already \\\\n escaped"_qs},
    };
    for (const auto &[text, logged] : cases) {
        SCOPED_TRACE(qPrintable(logged));
        EXPECT_EQ(loggable(text), logged);
    }
}

} // namespace
