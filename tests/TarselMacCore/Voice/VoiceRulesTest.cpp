/*
 * Checks the rules that decide about voice shortcuts and dictated words: which shortcuts are
 * refused and with what sentence, what stored dictation preferences decode to, how words join the
 * text before the cursor, and when releasing the key sends them. The rules are called as plain
 * functions of their arguments, so the tests are tables of inputs and results. The preferences
 * test leans on the shortcut rules, since a stored shortcut they would refuse gives way to the
 * default.
 */
#include "TarselMacCore/Voice/VoiceRules.h"
#include "TarselMacCore/Voice/DictateAnywherePreferences.h"

#include "Platform/PlatformWords.h"

#include <QKeySequence>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using S = SummonShortcut;

namespace {

TEST(VoiceShortcutCheck, refusesEscThenMissingModifiersThenSystemShortcutsThenTheOtherShortcut)
{
    // Shortcuts as the menus write them: command is Ctrl here, option Alt, control Meta.
    const auto keys = [](QKeyCombination combination) {
        return Platform::PlatformWords::shortcut(QKeySequence(combination));
    };
#if defined(Q_OS_MACOS)
    // The sentences name keys and system differently on macOS, so the expected text is chosen when
    // compiling.
    const QString needsModifier =
        u"Include \u2318, \u2325 or \u2303 so the shortcut doesn't fire while you type."_qs;
#else
    const QString needsModifier =
        u"Include Ctrl, Alt or Meta so the shortcut doesn't fire while you type."_qs;
#endif
    const auto systemUse = [](const QString &shortcut, const QString &use) -> QString {
#if defined(Q_OS_MACOS)
        return shortcut + u" is used by macOS for " + use + u". Choose another.";
#else
        return shortcut + u" is used by the desktop for " + use + u". Choose another.";
#endif
    };
    // `other` is the second voice shortcut, if one is set, and an empty `problem` means that the
    // shortcut is accepted.
    struct Case {
        S shortcut;
        std::optional<S> other;
        std::optional<QString> problem;
    };
    // Key 53 without modifiers gets the Esc sentence and not the one about modifiers, so the order
    // of the checks can be seen by the user. Keys 20, 21 and 23 with Command and Shift are taken,
    // while 22 with the same modifiers is free. A clash with the other shortcut needs key and
    // modifiers to match: Space with Option against Space with Control and Option passes.
    const Case cases[] = {
        {{53, S::command | S::shift}, std::nullopt, u"Esc is reserved for cancelling dictation."_qs},
        {{53, 0}, std::nullopt, u"Esc is reserved for cancelling dictation."_qs},
        {{2, S::shift}, std::nullopt, needsModifier},
        {{2, S::control | S::shift}, std::nullopt, std::nullopt},
        {{20, S::command | S::shift},
         std::nullopt,
         systemUse(keys(Qt::CTRL | Qt::SHIFT | Qt::Key_3), u"screenshots"_qs)},
        {{21, S::command | S::shift},
         std::nullopt,
         systemUse(keys(Qt::CTRL | Qt::SHIFT | Qt::Key_4), u"screenshots"_qs)},
        {{23, S::command | S::shift},
         std::nullopt,
         systemUse(keys(Qt::CTRL | Qt::SHIFT | Qt::Key_5), u"screenshots"_qs)},
        {{22, S::command | S::shift}, std::nullopt, std::nullopt},
#if !defined(Q_OS_MACOS)
        {{49, S::command}, std::nullopt, systemUse(keys(Qt::CTRL | Qt::Key_Space), u"search"_qs)},
        {{49, S::command | S::option},
         std::nullopt,
         systemUse(keys(Qt::CTRL | Qt::ALT | Qt::Key_Space), u"file search"_qs)},
#endif
        // Only the full modifier set matches a system row.
        {{9, S::command | S::option}, std::nullopt, std::nullopt},
        {{49, S::option},
         S{49, S::option},
         keys(Qt::ALT | Qt::Key_Space) + u" is already your other voice shortcut."},
        {{49, S::option}, S{49, S::control | S::option}, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(VoiceShortcutCheck::problem(c.shortcut, c.other), c.problem)
            << c.shortcut.keyCode << " " << c.shortcut.modifiers;
    }
}

TEST(DictateAnywherePreferences, decodesWhatWasStoredUnlessNoVoiceShortcutMayBeIt)
{
    const S summon = S::defaultShortcut();
    // Control and Option together: 4096 + 2048 = 6144.
    const S controlOptionSpace{49, 6144};
    EXPECT_EQ(DictateAnywherePreferences::defaultShortcut(), controlOptionSpace);
    struct Case {
        const char *stored;
        DictateAnywherePreferences expected;
    };
    // There are two grades of fallback. A readable shortcut that may not be used, such as Esc or
    // the summon shortcut, is replaced while `enabled` stays true. A missing field or a wrong
    // type, such as 1 in place of true, drops the record, and dictation comes out switched off.
    const Case cases[] = {
        {R"({"enabled":true,"shortcut":{"keyCode":2,"modifiers":4608}})", {true, S{2, 4608}}},
        // Command-Space belongs to the system; Option-Space is the summon shortcut.
        {R"({"enabled":true,"shortcut":{"keyCode":49,"modifiers":256}})", {true, controlOptionSpace}},
        {R"({"enabled":true,"shortcut":{"keyCode":49,"modifiers":2048}})", {true, controlOptionSpace}},
        {R"({"enabled":true,"shortcut":{"keyCode":53,"modifiers":2048}})", {true, controlOptionSpace}},
        {R"({"shortcut":{"keyCode":2,"modifiers":4608}})", {false, controlOptionSpace}},
        {R"({"enabled":1,"shortcut":{"keyCode":2,"modifiers":4608}})", {false, controlOptionSpace}},
        {R"({"enabled":true})", {false, controlOptionSpace}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DictateAnywherePreferences::decode(nlohmann::json::parse(c.stored), summon), c.expected)
            << c.stored;
    EXPECT_EQ(DictateAnywherePreferences::decode(std::nullopt, summon),
              (DictateAnywherePreferences{false, controlOptionSpace}));
    // The default itself is never compared with the summon shortcut.
    EXPECT_EQ(DictateAnywherePreferences::decode(std::nullopt, controlOptionSpace).shortcut,
              controlOptionSpace);
    // Differs from the fallback in both fields, so a decode that failed and returned the default
    // could not pass. 4608 is Control and Shift, 4096 + 512.
    const DictateAnywherePreferences stored{true, S{2, 4608}};
    EXPECT_EQ(DictateAnywherePreferences::decode(stored.toJson(), summon), stored);
}

TEST(DictationInsertion, oneSpaceAfterALetterAndNoneAfterSpacesBracketsQuotesOrNothing)
{
    struct Case {
        QString words;
        std::optional<QString> previous;
        QString typed;
    };
    // Spaces on both sides, so the rows also show that the words are trimmed before a space is put
    // in front.
    const QString hello = u"  hello "_qs;
    // The last character before the cursor decides: "end." gives " hello", but "call(" gives
    // "hello". An unreadable field is treated like an empty one, without a space. Words that are
    // blank after trimming type nothing, not even the joining space after "word".
    const Case cases[] = {
        {hello, u"Dear Ada"_qs, u" hello"_qs}, {hello, u"3"_qs, u" hello"_qs},
        {hello, u"end."_qs, u" hello"_qs},     {hello, u"a "_qs, u"hello"_qs},
        {hello, u"line\n"_qs, u"hello"_qs},    {hello, u"tab\t"_qs, u"hello"_qs},
        {hello, u"call("_qs, u"hello"_qs},     {hello, u"["_qs, u"hello"_qs},
        {hello, u"{"_qs, u"hello"_qs},         {hello, u"say \""_qs, u"hello"_qs},
        {hello, u"'"_qs, u"hello"_qs},         {hello, u"path/"_qs, u"hello"_qs},
        {hello, u""_qs, u"hello"_qs},          {hello, std::nullopt, u"hello"_qs},
        {u"   "_qs, u"word"_qs, u""_qs},       {u"   "_qs, std::nullopt, u""_qs},
    };
    // A missing previous text is printed as "-" so that a failing row can be told from the one
    // with empty text.
    for (const Case &c : cases)
        EXPECT_EQ(DictationInsertion::text(c.words, c.previous), c.typed)
            << c.previous.value_or(u"-"_qs).toStdString();
}

TEST(TalkSendRule, sendsOnlyAHoldIntoATeammatesEmptyComposer)
{
    // The flags stand in the order in which shouldSend takes them, with the expected answer last.
    struct Case {
        const char *name;
        bool sendOnRelease, handsFree;
        QString draft;
        bool attachments, room, chooser;
        bool send;
    };
    // The first row allows sending, and the refusing rows each change one input from it, so a
    // failure points to a single condition. A draft of only spaces and newlines counts as empty
    // and still sends.
    const Case cases[] = {
        {"everything allows it", true, false, {}, false, false, false, true},
        {"blank draft of spaces and newlines", true, false, u" \n \n"_qs, false, false, false, true},
        {"switch off", false, false, {}, false, false, false, false},
        {"hands-free", true, true, {}, false, false, false, false},
        {"text in the composer", true, false, u"hi"_qs, false, false, false, false},
        // Files attached with no text would leave with the dictated words.
        {"files attached", true, false, {}, true, false, false, false},
        {"a room", true, false, {}, false, true, false, false},
        {"picked in the chooser", true, false, {}, false, false, true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            TalkSendRule::shouldSend(c.sendOnRelease, c.handsFree, c.draft, c.attachments, c.room, c.chooser),
            c.send)
            << c.name;
}

} // namespace
