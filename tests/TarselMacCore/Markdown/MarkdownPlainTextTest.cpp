// A teammate's Markdown handed to assistive tools as the words the row shows, never its marks.
#include "TarselMacCore/Markdown/MarkdownPlainText.h"

#include <gtest/gtest.h>

using TarselMacCore::MarkdownPlainText::of;

namespace {

TEST(MarkdownPlainText, marksGoWordsStay)
{
    struct Case {
        const char *markdown;
        const char *plain;
    };
    const Case cases[] = {
        {"Run **this** and *that*, then `ls -l`.", "Run this and that, then ls -l."},
        {"# Plan\n\nStep one.", "Plan\nStep one."},
        {"- one\n- **two**", "\u2022 one\n\u2022 two"},
        {"3. three\n4. four", "3. three\n4. four"},
        {"> quoted *words*", "quoted words"},
        {"```sh\necho \"*not emphasis*\"\n```", "echo \"*not emphasis*\""},
        {"See [the docs](https://example.test/docs).", "See the docs."},
        {"a\n\n---\n\nb", "a\nb"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(of(QString::fromUtf8(c.markdown)).toStdString(), c.plain) << c.markdown;
}

} // namespace
