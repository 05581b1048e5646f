/*
 * Checks that message text passes unchanged through the JSON that WireMessageFactory writes. The
 * same awkward texts go two ways: user() and bot() return messages to compare directly, and
 * wireJson() returns raw bytes, which a Python process parses and hands back. The second way would
 * catch a mistake that the C++ writer and reader share.
 */
#include "TarselMacCore/Demo/WireMessageFactory.h"

#include <QProcess>
#include <QStandardPaths>

#include "support/RequiredTools.h"
#include <gtest/gtest.h>

using namespace TarselMacCore;
using ZuzodozizOrir::Message;

namespace {

// Covers quotes, backslashes, line breaks, control characters, an embedded NUL, a character that
// takes two UTF-16 units, and a null string. A \x escape swallows the hex digits that follow it,
// so the space after \x1f keeps the e of "end" out.
const QStringList awkwardTexts{
    QStringLiteral("She said \"hi\""),
    QStringLiteral("C:\\path\\to\\file"),
    QStringLiteral("line one\nline two\r\n\ttabbed"),
    QStringLiteral("bell\x07 nul") + QChar(0) + QStringLiteral(" unit\x1f end"),
    QStringLiteral("emoji \U0001F600 and </script>"),
    QString(),
};

} // namespace

TEST(WireMessageFactory, TextSurvivesTheWireExactly)
{
    for (const QString &text : awkwardTexts) {
        const auto user = WireMessageFactory::user(QStringLiteral("local-1"), text, 1724000000000.0);
        ASSERT_TRUE(user) << text.toStdString();
        EXPECT_EQ(user->id, "local-1");
        EXPECT_EQ(user->role, Message::Role::user);
        EXPECT_EQ(user->kind, Message::Kind::text);
        EXPECT_EQ(user->at, 1724000000000.0);
        // text is an optional, so for the null string this also demands that a text is present and
        // not dropped.
        EXPECT_EQ(user->text, text);
        EXPECT_FALSE(user->card);
        EXPECT_FALSE(user->tool);

        const auto bot = WireMessageFactory::bot(QStringLiteral("fixture-stream"), text, 5);
        ASSERT_TRUE(bot);
        EXPECT_EQ(bot->role, Message::Role::bot);
        EXPECT_EQ(bot->kind, Message::Kind::text);
        EXPECT_EQ(bot->text, text);
    }
}

TEST(WireMessageFactory, WritesCompactJsonInWireOrder)
{
    // The whole byte string is compared: key order, no spaces, and the time 12 written as 12.0.
    EXPECT_EQ(WireMessageFactory::wireJson(Message::Role::bot, "r-2", "a\"b", 12),
              QByteArray(R"({"id":"r-2","role":"bot","kind":"text","at":12.0,"text":"a\"b"})"));
}

TEST(WireMessageFactory, AnIndependentJsonReaderReadsTheSameText)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "python3 is missing";
        GTEST_SKIP() << "python3 is not installed";
    }
    for (const QString &text : awkwardTexts) {
        QProcess process;
        process.start(python,
                      {QStringLiteral("-c"),
                       QStringLiteral("import json,sys\n"
                                      "m=json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                                      "assert list(m)==['id','role','kind','at','text'], list(m)\n"
                                      "sys.stdout.buffer.write(m['text'].encode('utf-8','surrogatepass'))")});
        ASSERT_TRUE(process.waitForStarted());
        process.write(WireMessageFactory::wireJson(Message::Role::user, "local-7", text, 1));
        // The script reads to the end of its input, so without closing the channel it would wait
        // until the 30-second limit.
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(30000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), text) << text.toStdString();
    }
}
