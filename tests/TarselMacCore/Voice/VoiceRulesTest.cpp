#include "TarselMacCore/Voice/VoiceRules.h"
#include "TarselMacCore/Voice/DictateAnywherePreferences.h"

#include "Platform/PlatformWords.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using Platform::PlatformWords::ModifierSymbol;
using Platform::PlatformWords::modifierSymbol;
using S = SummonShortcut;

namespace {

TEST(VoiceShortcutCheck, refusesEscThenMissingModifiersThenSystemShortcutsThenTheOtherShortcut)
{
#if defined(Q_OS_MACOS)
    const QString cmd = modifierSymbol(ModifierSymbol::command);
    const QString opt = modifierSymbol(ModifierSymbol::option);
    const QString ctl = modifierSymbol(ModifierSymbol::control);
    const QString needsModifier =
        u"Include " + cmd + u", " + opt + u" or " + ctl + u" so the shortcut doesn't fire while you type.";
#else
    // Written as the desktop's menus write the keys, never in a Mac keyboard's symbols.
    const QString needsModifier =
        u"Include Ctrl, Alt or Meta so the shortcut doesn't fire while you type."_qs;
#endif
    const auto text = [](S shortcut) { return shortcut.displayText(); };
    const auto systemUse = [](const QString &shortcut, const QString &use) -> QString {
#if defined(Q_OS_MACOS)
        return shortcut + u" is used by macOS for " + use + u". Choose another.";
#else
        return shortcut + u" is used by the desktop for " + use + u". Choose another.";
#endif
    };
    struct Case {
        S shortcut;
        std::optional<S> other;
        std::optional<QString> problem;
    };
    const Case cases[] =
    { {{53, S::command | S::shift}, std::nullopt, u"Esc is reserved for cancelling dictation."_qs},
      {{53, 0}, std::nullopt, u"Esc is reserved for cancelling dictation."_qs},
      {{2, S::shift}, std::nullopt, needsModifier},
      {{2, S::control | S::shift}, std::nullopt, std::nullopt},
      {{20, S::command | S::shift},
       std::nullopt,
       systemUse(text({20, S::command | S::shift}), u"screenshots"_qs)},
      {{21, S::command | S::shift},
       std::nullopt,
       systemUse(text({21, S::command | S::shift}), u"screenshots"_qs)},
      {{23, S::command | S::shift},
       std::nullopt,
       systemUse(text({23, S::command | S::shift}), u"screenshots"_qs)},
      {{22, S::command | S::shift}, std::nullopt, std::nullopt},
#if !defined(Q_OS_MACOS)
      {{49, S::command}, std::nullopt, systemUse(text({49, S::command}), u"search"_qs)},
      {{49, S::command | S::option},
       std::nullopt,
       systemUse(text({49, S::command | S::option}), u"file search"_qs)},
#endif
      // Only the full modifier set matches a system row.
      {{9, S::command | S::option}, std::nullopt, std::nullopt},
      {{49, S::option}, S{49, S::option}, text({49, S::option}) + u" is already your other voice shortcut."},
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
    const S controlOptionSpace{49, 6144};
    EXPECT_EQ(DictateAnywherePreferences::defaultShortcut(), controlOptionSpace);
    struct Case {
        const char *stored;
        DictateAnywherePreferences expected;
    };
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
    const QString hello = u"  hello "_qs;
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
    for (const Case &c : cases)
        EXPECT_EQ(DictationInsertion::text(c.words, c.previous), c.typed)
            << c.previous.value_or(u"-"_qs).toStdString();
}

TEST(TalkSendRule, sendsOnlyAHoldIntoATeammatesEmptyComposer)
{
    struct Case {
        const char *name;
        bool sendOnRelease, handsFree;
        QString draft;
        bool attachments, room, chooser;
        bool send;
    };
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
