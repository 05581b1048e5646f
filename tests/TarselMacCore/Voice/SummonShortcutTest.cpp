#include "TarselMacCore/Voice/SummonShortcut.h"
#include "Platform/PlatformWords.h"
#include "TarselMacCore/Voice/SummonPreferences.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using Platform::PlatformWords::ModifierSymbol;
using Platform::PlatformWords::modifierSymbol;
using S = SummonShortcut;

namespace {

const QString ctrl = modifierSymbol(ModifierSymbol::control);
const QString opt = modifierSymbol(ModifierSymbol::option);
const QString shf = modifierSymbol(ModifierSymbol::shift);
const QString cmd = modifierSymbol(ModifierSymbol::command);

TEST(SummonShortcut, problemsAreCheckedEscFirstThenTheModifier)
{
    struct Case {
        S shortcut;
        std::optional<S::Problem> problem;
    };
    const Case cases[] = {
        {{49, S::option}, std::nullopt},     {{2, S::shift}, S::Problem::needsModifier},
        {{2, 0}, S::Problem::needsModifier}, {{2, S::control | S::shift}, std::nullopt},
        {{2, S::command}, std::nullopt},     {{53, S::command}, S::Problem::reservedKey},
        {{53, 0}, S::Problem::reservedKey},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.shortcut.problem(), c.problem) << c.shortcut.keyCode << " " << c.shortcut.modifiers;
        EXPECT_EQ(c.shortcut.isValid(), !c.problem);
    }
}

TEST(SummonShortcut, keepsOnlyTheFourModifierBitsWhenMadeButNotWhenDecoded)
{
    EXPECT_EQ(S(49, 65535).modifiers, 6912u);
    const S decoded = S::fromJson(nlohmann::json{{"keyCode", 49}, {"modifiers", 65535}});
    EXPECT_EQ(decoded.modifiers, 65535u);
    EXPECT_EQ(decoded.toJson(), (nlohmann::json{{"keyCode", 49}, {"modifiers", 65535}}));
    EXPECT_THROW(S::fromJson(nlohmann::json{{"keyCode", 49}}), std::exception);
    EXPECT_THROW(S::fromJson(nlohmann::json{{"keyCode", "49"}, {"modifiers", 2048}}), std::exception);
    EXPECT_THROW(S::fromJson(nlohmann::json{{"keyCode", -1}, {"modifiers", 2048}}), std::exception);
}

// A Mac keyboard names its modifiers by symbol; elsewhere every screen writes a shortcut as the menus do.
TEST(SummonShortcut, displayTextPutsTheSymbolsInOneOrderThenTheKeyName)
{
    struct Case {
        S shortcut;
        QString text;
    };
    const Case cases[] = {
        {S::defaultShortcut(), opt + u"Space"},
        {{40, S::control | S::shift}, ctrl + shf + u"K"},
        {{0, S::allModifiers}, ctrl + opt + shf + cmd + u"A"},
        {{200, S::command}, cmd + u"Key 200"},
        {{105, S::option}, opt + u"Key 105"},
        {{51, S::command}, cmd + u"Delete"},
        {{126, S::option}, opt + u"\u2191"},
        {{111, S::option}, opt + u"F12"},
        {{50, S::option}, opt + u"`"},
        {{42, S::option}, opt + u"\\"},
    };
    for (const Case &c : cases) {
#if defined(Q_OS_MACOS)
        EXPECT_EQ(c.shortcut.displayText(), c.text) << c.text.toStdString();
#else
        EXPECT_EQ(c.shortcut.displayText(), c.shortcut.menuText()) << c.text.toStdString();
#endif
    }
    EXPECT_EQ(S(49, S::option).menuText(),
              Platform::PlatformWords::shortcut(QKeySequence(Qt::ALT | Qt::Key_Space)));
#if !defined(Q_OS_MACOS)
    EXPECT_EQ(S::defaultShortcut().displayText(), u"Alt+Space"_qs);
    EXPECT_EQ(S(49, S::control | S::option).displayText(), u"Alt+Meta+Space"_qs);
#endif
}

TEST(SummonShortcut, theKeyTableNamesSixtyEightDistinctKeys)
{
    const QList<quint32> codes = S::namedKeyCodes();
    EXPECT_EQ(codes.size(), 68);
    QSet<QString> names;
    for (const quint32 code : codes)
        names.insert(S::keyName(code));
    EXPECT_EQ(names.size(), 68);
    EXPECT_TRUE(names.contains(u"Esc"_qs));
    EXPECT_EQ(S::keyName(29), u"0"_qs);
    EXPECT_EQ(S::keyName(39), u"'"_qs);
}

TEST(SummonPreferences, decodesWhatWasStoredAndFallsBackOnTheDefaults)
{
    const SummonPreferences defaults;
    EXPECT_EQ(defaults, (SummonPreferences{true, S::defaultShortcut(), false, true}));
    struct Case {
        const char *stored;
        SummonPreferences expected;
    };
    const S ctrlK{40, S::command};
    const Case cases[] = {
        {R"({"enabled":false,"shortcut":{"keyCode":40,"modifiers":256},"sendOnRelease":true,"tapOpensQuickChat":false})",
         {false, ctrlK, true, false}},
        // The two switches are optional.
        {R"({"enabled":false,"shortcut":{"keyCode":40,"modifiers":256}})", {false, ctrlK, false, true}},
        // The two others are not.
        {R"({"shortcut":{"keyCode":40,"modifiers":256},"sendOnRelease":true})", defaults},
        {R"({"enabled":false,"sendOnRelease":true})", defaults},
        {R"({"enabled":"no","shortcut":{"keyCode":40,"modifiers":256}})", defaults},
        {R"([1,2])", defaults},
        // A stored shortcut that is not valid gives Option-Space and keeps the switches.
        {R"({"enabled":false,"shortcut":{"keyCode":0,"modifiers":512},"sendOnRelease":true,"tapOpensQuickChat":false})",
         {false, S::defaultShortcut(), true, false}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SummonPreferences::decode(nlohmann::json::parse(c.stored)), c.expected) << c.stored;
    EXPECT_EQ(SummonPreferences::decode(std::nullopt), defaults);

    const SummonPreferences changed{false, ctrlK, true, false};
    EXPECT_EQ(SummonPreferences::decode(changed.toJson()), changed);
}

} // namespace
