// A teammate's Markdown handed to assistive tools as the words the row shows, never its marks.
#include "TarselMacCore/Markdown/MarkdownPlainText.h"
#include "ZuzodozizOrir/Models/Message.h"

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
        // A table reads row by row, its cells apart, never as pipes (a routine's preview, a sidebar line).
        {"| Item | **Cost** |\n|---|--:|\n| Tea | 3 |", "Item \u00B7 Cost\nTea \u00B7 3"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(of(QString::fromUtf8(c.markdown)).toStdString(), c.plain) << c.markdown;
}

// A preview reads a reply's first words only: they start the whole text's words, up to the first line with
// any, whatever comes before them (a rule, an empty heading, blank lines) or after (code still open).
TEST(MarkdownPlainText, theLeadingWordsStartTheWholeTextsWords)
{
    const char *texts[] = {
        "Run **this**.\n\n```sh\nstill open\n\nmore",
        "---\n\n#\n\n***\n\n- first item\n- second\n\nThen a paragraph.",
        "```\n\n\ncode first\n```\n\nText.",
        "\n\n\n",
        "| a | b |\n|---|---|\n| 1 | 2 |\n\nAfter.",
    };
    for (const char *text : texts) {
        const QString markdown = QString::fromUtf8(text);
        const QString whole = of(markdown);
        const QString leading = TarselMacCore::MarkdownPlainText::ofLeading(markdown);
        EXPECT_TRUE(whole.startsWith(leading)) << text;
        const QString firstWords = whole.trimmed().section(u'\n', 0, 0);
        EXPECT_EQ(leading.trimmed().section(u'\n', 0, 0), firstWords) << text;
    }
    EXPECT_EQ(TarselMacCore::MarkdownPlainText::ofLeading(QStringLiteral("One.\n\nTwo.")), u"One.");
}

} // namespace

namespace {

// What a screen reader hears of a transcript row, painted or open: a tool step names its tool and outcome.
TEST(MarkdownPlainText, aRowIsSpokenAsItShows)
{
    using ZuzodozizOrir::Message;
    using ZuzodozizOrir::ToolActivity;
    const auto message = [](Message::Role role, std::optional<QString> text,
                            std::optional<ToolActivity> tool) {
        Message m;
        m.role = role;
        m.text = std::move(text);
        m.tool = std::move(tool);
        return m;
    };
    struct Case {
        const char *name;
        Message message;
        const char *spoken;
    };
    const auto card = [](const char *title, const char *subtitle) {
        Message m;
        m.card = ZuzodozizOrir::OptionCard{};
        m.card->title = QString::fromUtf8(title);
        m.card->subtitle = QString::fromUtf8(subtitle);
        return m;
    };
    const Case cases[] = {
        {"a question and its hint, one mark between them",
         card("What do you mostly want help with?", "Pick one or write your own."),
         "What do you mostly want help with? Pick one or write your own."},
        {"a title and its action", card("Run a command", "ls -la"), "Run a command. ls -la"},
        {"a reply's Markdown", message(Message::Role::bot, "Run **this**.", std::nullopt), "Run this."},
        {"a user's text as typed", message(Message::Role::user, "Run **this**.", std::nullopt),
         "Run **this**."},
        {"a step that succeeded, with its output",
         message(Message::Role::bot, " M README.md", ToolActivity{"Ran git status --short", true, {}, {}}),
         "Ran git status --short, succeeded.  M README.md"},
        {"a step that failed, without output",
         message(Message::Role::bot, std::nullopt, ToolActivity{"Ran npm test", false, {}, {}}),
         "Ran npm test, did not succeed"},
        {"a step whose outcome is not known yet",
         message(Message::Role::bot, "  ", ToolActivity{"Ran npm test", std::nullopt, {}, {}}),
         "Ran npm test, did not succeed"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TarselMacCore::MarkdownPlainText::ofMessage(c.message).toStdString(), c.spoken) << c.name;
}

} // namespace
