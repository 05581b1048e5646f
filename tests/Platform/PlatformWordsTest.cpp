// How sentences name this computer, its programs and its shortcuts: on Linux the sentences that name the
// Mac as this computer say "this computer", every other sentence stays as written, and shortcuts read as
// Linux writes them. The source scan fails on a new sentence that names the Mac without the rule.
#include "Platform/PlatformWords.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Platform;

namespace {

TEST(PlatformWords, sentencesNamingThisComputer)
{
    struct Case {
        const char16_t *written;
        const char16_t *onLinux;
    };
    const Case cases[] = {
        {u"Work with your agents from your Mac", u"Work with your agents from your computer"},
        {u"This Mac", u"This Computer"},
        {u"This Mac's Tarsel server keeps these keys", u"This computer's Tarsel server keeps these keys"},
        {u"This Mac is listening on port 8810.", u"This computer is listening on port 8810."},
        {u"An agent is using this Mac", u"An agent is using this computer"},
        {u"Tarsel: All quiet. An agent is using this Mac",
         u"Tarsel: All quiet. An agent is using this computer"},
        {u"You\u2019re driving this Mac. Agents wait.", u"You\u2019re driving this computer. Agents wait."},
        {u"Fixture conversations \u00b7 prompts stay on this Mac",
         u"Fixture conversations \u00b7 prompts stay on this computer"},
        {u"Bring your assistants and their work into a focused Mac workspace.",
         u"Bring your assistants and their work into a focused desktop workspace."},
        {u"This server needs a newer version of Tarsel for Mac.",
         u"This server needs a newer version of Tarsel for Linux."},
        {u"This server can\u2019t sign in the Mac app with Google yet. Use an email code instead.",
         u"This server can\u2019t sign in the desktop app with Google yet. Use an email code instead."},
        {u"My Mac", u"My computer"},
        {u" You are still signed in, and this Mac can reconnect when you reopen Tarsel. Check Keychain "
         u"access, "
         u"then choose Sign out again from the account menu.",
         u" You are still signed in, and this computer can reconnect when you reopen Tarsel. Check access to "
         u"the "
         u"keyring, then choose Sign out again from the account menu."},
        {u"Tarsel could not safely access the Keychain entry for ",
         u"Tarsel could not safely access the keyring entry for "},
        {u"This removes only the local Keychain copy.", u"This removes only the local keyring copy."},
        // Sentences that do not name this computer stay as written.
        {u"Couldn't reach the server.", u"Couldn't reach the server."},
        {u"Machines and macros: this Machine", u"Machines and macros: this Machine"},
        {u"MacBook and this Macintosh", u"MacBook and this Macintosh"},
        {u"", u""},
    };
    for (const Case &c : cases) {
        const QString written = QString::fromUtf16(c.written);
#if defined(Q_OS_MACOS)
        EXPECT_EQ(PlatformWords::local(written), written);
#else
        EXPECT_EQ(PlatformWords::local(written), QString::fromUtf16(c.onLinux)) << written.toStdString();
#endif
    }
}

// A badge beside a row's name is not a title: it reads in sentence case, while the same words as a tab's
// title keep their capitals and longer sentences keep the sentence rule.
TEST(PlatformWords, labelsReadInSentenceCase)
{
    struct Case {
        const char16_t *written;
        const char16_t *onLinux;
    };
    const Case cases[] = {
        {u"This Mac", u"This computer"},
        {u"This Mac's Tarsel server keeps these keys", u"This computer's Tarsel server keeps these keys"},
        {u"An agent is using this Mac", u"An agent is using this computer"},
        {u"My Mac", u"My computer"},
        {u"Mac browser or app", u"Mac browser or app"},
        {u"", u""},
    };
    for (const Case &c : cases) {
        const QString written = QString::fromUtf16(c.written);
#if defined(Q_OS_MACOS)
        EXPECT_EQ(PlatformWords::label(written), written);
#else
        EXPECT_EQ(PlatformWords::label(written), QString::fromUtf16(c.onLinux)) << written.toStdString();
#endif
    }
#if !defined(Q_OS_MACOS)
    EXPECT_EQ(PlatformWords::local(QStringLiteral("This Mac")), u"This Computer")
        << "a title keeps its capitals";
#endif
}

TEST(PlatformWords, shortcutsReadAsTheSystemWritesThem)
{
    struct Case {
        QKeyCombination keys;
        const char16_t *onLinux;
        const char16_t *mac;
    };
    const Case cases[] = {
        {Qt::CTRL | Qt::META | Qt::Key_1, u"Ctrl+Meta+1", u"\u2303\u23181"},
        {Qt::CTRL | Qt::Key_1, u"Ctrl+1", u"\u23181"},
        {Qt::CTRL | Qt::Key_Comma, u"Ctrl+,", u"\u2318,"},
        {Qt::ALT | Qt::Key_Space, u"Alt+Space", u"\u2325Space"},
        {Qt::CTRL | Qt::Key_W, u"Ctrl+W", u"\u2318W"},
    };
    for (const Case &c : cases) {
#if defined(Q_OS_MACOS)
        EXPECT_EQ(PlatformWords::shortcut(QKeySequence(c.keys)), QString::fromUtf16(c.mac));
#else
        EXPECT_EQ(PlatformWords::shortcut(QKeySequence(c.keys)), QString::fromUtf16(c.onLinux));
#endif
    }
}

// Every sentence of the application that names the Mac as this computer goes through the rule, and no
// shortcut is written with the Mac's key symbols: a new one fails here with its file and line.
TEST(PlatformWords, noSentenceNamesTheMacWithoutTheRule)
{
    const QString root = QStringLiteral(TARSEL_SOURCE_DIR) + QStringLiteral("/src");
    static const QRegularExpression keySymbols(
        QStringLiteral("[\u2303\u2318\u2325\u21e7]|\\\\u23(03|18|25)|0x23(03|18|25)"));
    QStringList offenders;
    int sentences = 0;
    QDirIterator files(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // The intro kit is never shown by the application; the rule's own table names the phrases. The
        // phone side's shared sentences are shown by the phone tool, which passes each through the rule.
        if (path.contains(QLatin1String("/GlassIntroKit/")) ||
            path.contains(QLatin1String("/ZuzodozizOrir/CompanionClient/")) ||
            path.contains(QLatin1String("/PlatformWords.")))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        const QString relative = path.mid(root.size() + 1);
        const QStringList lines = text.split(u'\n');
        for (int i = 0; i < lines.size(); ++i) {
            const QString &line = lines[i];
            if (line.trimmed().startsWith(QLatin1String("//")) || line.startsWith(QLatin1String("#include")))
                continue;
            if (keySymbols.match(line).hasMatch())
                offenders << relative + u':' + QString::number(i + 1) + u" writes a Mac key symbol";
        }
        for (const PlatformWords::Replacement &replacement : PlatformWords::replacements()) {
            qsizetype at = 0;
            while ((at = text.indexOf(replacement.macText, at)) >= 0) {
                const qsizetype lineStart = text.lastIndexOf(u'\n', at) + 1;
                const QString before = text.mid(lineStart, at - lineStart);
                const qsizetype end = at + replacement.macText.size();
                const bool wholeWord = (at == 0 || !text.at(at - 1).isLetterOrNumber()) &&
                                       (end >= text.size() || !text.at(end).isLetterOrNumber());
                // Only whole words inside a string literal on a line of code.
                if (wholeWord && before.count(u'"') % 2 == 1 &&
                    !before.trimmed().startsWith(QLatin1String("//")) &&
                    !before.startsWith(QLatin1String("#include"))) {
                    ++sentences;
                    const QString context = text.mid(std::max<qsizetype>(0, at - 300), 300);
                    if (!context.contains(QLatin1String("PlatformWords::local(")) &&
                        !context.contains(QLatin1String("PlatformWords::label(")) &&
                        !(text.contains(QLatin1String("using Platform::PlatformWords::local;")) &&
                          context.contains(QLatin1String("local("))))
                        offenders << relative + u':' + QString::number(text.left(at).count(u'\n') + 1) +
                                         u" \"" + replacement.macText + u"\" without PlatformWords::local";
                }
                at += replacement.macText.size();
            }
        }
    }
#if !defined(Q_OS_MACOS)
    // The scan found the sentences it guards (it would pass on nothing if the table or the paths broke).
    EXPECT_GE(sentences, 14);
#endif
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(u'\n').toStdString();
}

} // namespace
