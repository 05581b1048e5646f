// How sentences name this computer, its programs and its shortcuts: on Linux the sentences that name the
// Mac as this computer say "this computer", every other sentence stays as written, and shortcuts read as
// Linux writes them. The source scan fails on a new sentence that names the Mac without the rule.
#include "Platform/PlatformWords.h"

#include <QDirIterator>
#include <QFile>
#include <QKeySequence>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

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
        {u"Show running tasks under the notch", u"Show running tasks at the top of the screen"},
        {u"Quick chat and notch", u"Quick chat and running tasks"},
        {u" You are still signed in, and this Mac can reconnect when you reopen Tarsel. Check Keychain "
         u"access, "
         u"then choose Sign out again from the account menu.",
         u" You are still signed in, and this computer can reconnect when you reopen Tarsel. Check access to "
         u"the "
         u"keyring, then choose Sign out again from the account menu."},
        {u"Tarsel could not safely access the Keychain entry for ",
         u"Tarsel could not safely access the keyring entry for "},
        {u"This removes only the local Keychain copy.", u"This removes only the local keyring copy."},
        // The system's settings, the phone and the watch, and the system's file preview.
        {u"Tarsel needs microphone access. Turn it on in System Settings \u2192 Privacy & Security \u2192 "
         u"Microphone.",
         u"Tarsel needs microphone access. Check that a microphone is connected and not muted in the sound "
         u"settings."},
        {u"Okay. You can turn these on later in Settings \u2192 Computers and System Settings.",
         u"Okay. You can turn these on later in Settings \u2192 Computers and the desktop\u2019s settings."},
        {u"Open System Settings", u"Open desktop settings"},
        {u"Let my iPhone and Apple Watch reach this Mac", u"Let my phone reach this computer"},
        {u"Sign-in sessions are account logins. Phone and Watch pairing are separate device connections.",
         u"Sign-in sessions are account logins. Phone pairings are separate device connections."},
        {u"Restore this recovery code on iPhone and connect Google Drive to unlock the same encrypted "
         u"history. Apple Watch relays Ask Tarsel through your paired, active iPhone; it keeps only a "
         u"temporary display copy and never stores the recovery key.",
         u"Restore this recovery code on your phone and connect Google Drive to unlock the same encrypted "
         u"history."},
        {u"Pair Tarsel on iPhone first. Its Apple Watch app connects through that iPhone.",
         u"Pair Tarsel on your phone first."},
        {u"Quick Look", u"Preview"},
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
        {Qt::CTRL | Qt::Key_K, u"Ctrl+K", u"\u2318K"},
        {Qt::CTRL | Qt::ALT | Qt::Key_Space, u"Ctrl+Alt+Space", u"\u2325\u2318Space"},
        {Qt::ALT | Qt::SHIFT | Qt::Key_Up, u"Alt+Shift+Up", u"\u2325\u21e7\u2191"},
    };
    for (const Case &c : cases) {
#if defined(Q_OS_MACOS)
        EXPECT_EQ(PlatformWords::shortcut(QKeySequence(c.keys)), QString::fromUtf16(c.mac));
#else
        EXPECT_EQ(PlatformWords::shortcut(QKeySequence(c.keys)), QString::fromUtf16(c.onLinux));
#endif
    }
    // A sentence that names modifiers alone ("Include Ctrl, Alt or Meta ...") writes each as a shortcut does.
    for (const Qt::KeyboardModifier modifier :
         {Qt::ControlModifier, Qt::AltModifier, Qt::ShiftModifier, Qt::MetaModifier}) {
        const QString written = PlatformWords::shortcut(QKeySequence(QKeyCombination(modifier, Qt::Key_A)));
        const QString name = PlatformWords::modifierName(modifier);
        EXPECT_FALSE(name.isEmpty());
        EXPECT_TRUE(written.startsWith(name)) << written.toStdString();
#if !defined(Q_OS_MACOS)
        EXPECT_EQ(written, name + u"+A");
#endif
    }
}

// Every sentence of the application and its tools that names the Mac as this computer, or the notch as the
// place of its running-tasks pill, goes through the rule, and no shortcut is written with the Mac's key
// symbols: a new one fails here with its file and line.
TEST(PlatformWords, noSentenceNamesTheMacWithoutTheRule)
{
    const QString source = QStringLiteral(TARSEL_SOURCE_DIR) + u'/';
    static const QRegularExpression keySymbols(
        QStringLiteral("[\u2303\u2318\u2325\u21e7]|\\\\u23(03|18|25)|\\\\u21e7|0x23(03|18|25)"));
    // "under the notch", "and notch": the notch named in a sentence, not in an object's name.
    static const QRegularExpression notch(QStringLiteral("[A-Za-z] notch\\b"));
    // The phone side's shared sentences (and the phone tool's own) are shown only by the phone tool, which
    // prints every line through the rule: the scan accepts them because the tool's one printer does so.
    const QStringList phoneSide{QStringLiteral("src/ZuzodozizOrir/CompanionClient/"),
                                QStringLiteral("tools/phone-companion/")};
    {
        QFile tool(source + u"tools/phone-companion/main.cpp");
        ASSERT_TRUE(tool.open(QIODevice::ReadOnly));
        static const QRegularExpression printer(
            QStringLiteral("void out\\(const QString &line\\)\\s*\\{[^}]*PlatformWords::local\\(line\\)"));
        ASSERT_TRUE(printer.match(QString::fromUtf8(tool.readAll())).hasMatch())
            << "the phone tool prints its lines through the rule";
    }
    QStringList offenders;
    int sentences = 0;
    int files = 0;
    for (const QString folder : {u"src"_qs, u"tools"_qs}) {
        QDirIterator found(source + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (found.hasNext()) {
            const QString path = found.next();
            const QString relative = path.mid(source.size());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            // Adjacent literals are one sentence: "... to this " "Mac over ..." names the Mac too.
            static const QRegularExpression glue(QStringLiteral("\"\\s*\\n\\s*(?:u8|u|L)?\""));
            const QString text = QString::fromUtf8(file.readAll()).remove(glue);
            const bool usesLocal = text.contains(QLatin1String("using Platform::PlatformWords::local;"));
            const bool shownByThePhoneTool =
                std::any_of(phoneSide.begin(), phoneSide.end(),
                            [&](const QString &prefix) { return relative.startsWith(prefix); });
            // A word at `at` inside a string literal of a line of code, and whether the rule is applied
            // within the few lines before it.
            const auto inLiteral = [&](qsizetype at) {
                const qsizetype lineStart = text.lastIndexOf(u'\n', at) + 1;
                const QString before = text.mid(lineStart, at - lineStart);
                return before.count(u'"') % 2 == 1 && !before.trimmed().startsWith(QLatin1String("//")) &&
                       !before.startsWith(QLatin1String("#include"));
            };
            const auto throughTheRule = [&](qsizetype at) {
                if (shownByThePhoneTool)
                    return true;
                const QString context = text.mid(std::max<qsizetype>(0, at - 300), 300);
                return context.contains(QLatin1String("PlatformWords::local(")) ||
                       context.contains(QLatin1String("PlatformWords::label(")) ||
                       (usesLocal && context.contains(QLatin1String("local(")));
            };
            const auto lineOf = [&](qsizetype at) { return QString::number(text.left(at).count(u'\n') + 1); };
            const QStringList lines = text.split(u'\n');
            for (int i = 0; i < lines.size(); ++i) {
                const QString &line = lines[i];
                if (line.trimmed().startsWith(QLatin1String("//")) ||
                    line.startsWith(QLatin1String("#include")))
                    continue;
                if (keySymbols.match(line).hasMatch())
                    offenders << relative + u':' + QString::number(i + 1) + u" writes a Mac key symbol";
            }
            // The rule's own table names every phrase.
            if (relative.startsWith(QLatin1String("src/Platform/PlatformWords.")))
                continue;
            for (auto match = notch.globalMatch(text); match.hasNext();) {
                const qsizetype at = match.next().capturedStart() + 2;
                if (inLiteral(at)) {
                    ++sentences;
                    if (!throughTheRule(at))
                        offenders << relative + u':' + lineOf(at) +
                                         u" names the notch without PlatformWords::local";
                }
            }
            for (const PlatformWords::Replacement &replacement : PlatformWords::replacements()) {
                qsizetype at = 0;
                while ((at = text.indexOf(replacement.macText, at)) >= 0) {
                    const qsizetype end = at + replacement.macText.size();
                    const bool wholeWord = (at == 0 || !text.at(at - 1).isLetterOrNumber()) &&
                                           (end >= text.size() || !text.at(end).isLetterOrNumber());
                    if (wholeWord && inLiteral(at)) {
                        ++sentences;
                        if (!throughTheRule(at))
                            offenders << relative + u':' + lineOf(at) + u" \"" + replacement.macText +
                                             u"\" without PlatformWords::local";
                    }
                    at = end;
                }
            }
        }
    }
    // The scan read both trees and found the sentences it guards (it would pass on nothing if the table or
    // the paths broke).
    EXPECT_GE(files, 1000);
#if !defined(Q_OS_MACOS)
    EXPECT_GE(sentences, 14);
#endif
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(u'\n').toStdString();
}

} // namespace
