/*
 * Checks how a summon shortcut is validated, stored and written out, and how the preferences
 * around it survive bad data. A shortcut is a key code with a set of modifier bits; building one
 * in code filters the bits, while reading JSON keeps them as stored, so decoded shortcuts need the
 * validity check. The preferences tests go through that same JSON path and show when one bad part
 * is replaced and when all of the stored values are dropped.
 */
#include "TarselMacCore/Voice/SummonShortcut.h"
#include "Platform/PlatformWords.h"
#include "TarselMacCore/Voice/SummonPreferences.h"

#include <QKeySequence>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using S = SummonShortcut;

namespace {

TEST(SummonShortcut, problemsAreCheckedEscFirstThenTheModifier)
{
    struct Case {
        S shortcut;
        std::optional<S::Problem> problem;
    };
    // Shift alone does not count as a modifier, but Shift with Control does. Key 53 without
    // modifiers breaks both rules and must report reservedKey, which shows that the key is looked
    // at before the modifiers.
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
    // All four bits lie inside 65535, so the mask leaves their sum: 4096 + 2048 + 512 + 256 =
    // 6912.
    EXPECT_EQ(S(49, 65535).modifiers, 6912u);
    const S decoded = S::fromJson(nlohmann::json{{"keyCode", 49}, {"modifiers", 65535}});
    EXPECT_EQ(decoded.modifiers, 65535u);
    EXPECT_EQ(decoded.toJson(), (nlohmann::json{{"keyCode", 49}, {"modifiers", 65535}}));
    // A missing field, a string in place of a number and a negative key code all throw, so a
    // caller reading stored data has to catch.
    EXPECT_THROW(S::fromJson(nlohmann::json{{"keyCode", 49}}), std::exception);
    EXPECT_THROW(S::fromJson(nlohmann::json{{"keyCode", "49"}, {"modifiers", 2048}}), std::exception);
    EXPECT_THROW(S::fromJson(nlohmann::json{{"keyCode", -1}, {"modifiers", 2048}}), std::exception);
}

// A voice shortcut reads as every other shortcut of this system: the Settings rows, the menus and the
// sentences that name it use the one writer of shortcuts (command is Ctrl here, option Alt, control Meta).
TEST(SummonShortcut, displayTextWritesTheShortcutAsTheSystemDoes)
{
    struct Case {
        S shortcut;
        QKeyCombination keys; // Qt::Key_unknown: a key Qt has no name for
        const char16_t *onLinux;
    };
    // The modifiers come out in the fixed order Ctrl, Alt, Shift, Meta, however they were
    // combined. The last two rows use codes with no Qt key, where the text falls back on "Key" and
    // the number.
    const Case cases[] = {
        {S::defaultShortcut(), Qt::ALT | Qt::Key_Space, u"Alt+Space"},
        {{49, S::control | S::option}, Qt::ALT | Qt::META | Qt::Key_Space, u"Alt+Meta+Space"},
        {{40, S::control | S::shift}, Qt::SHIFT | Qt::META | Qt::Key_K, u"Shift+Meta+K"},
        {{0, S::allModifiers},
         Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::META | Qt::Key_A,
         u"Ctrl+Alt+Shift+Meta+A"},
        {{40, S::command}, Qt::CTRL | Qt::Key_K, u"Ctrl+K"},
        {{51, S::command}, Qt::CTRL | Qt::Key_Backspace, u"Ctrl+Backspace"},
        {{126, S::option}, Qt::ALT | Qt::Key_Up, u"Alt+Up"},
        {{111, S::option}, Qt::ALT | Qt::Key_F12, u"Alt+F12"},
        {{50, S::option}, Qt::ALT | Qt::Key_QuoteLeft, u"Alt+`"},
        {{42, S::option}, Qt::ALT | Qt::Key_Backslash, u"Alt+\\"},
        {{200, S::command}, QKeyCombination(Qt::ControlModifier, Qt::Key_unknown), u"Ctrl+Key 200"},
        {{105, S::option}, QKeyCombination(Qt::AltModifier, Qt::Key_unknown), u"Alt+Key 105"},
    };
    for (const Case &c : cases) {
        const QString text = c.shortcut.displayText();
        // For a key unknown to Qt the shared writer supplies just the modifier part, and the key
        // name is added here: "Ctrl+" and "Key 200" give "Ctrl+Key 200".
        if (c.keys.key() != Qt::Key_unknown)
            EXPECT_EQ(text, Platform::PlatformWords::shortcut(QKeySequence(c.keys))) << text.toStdString();
        else
            EXPECT_EQ(text, Platform::PlatformWords::shortcut(QKeySequence(c.keys)) +
                                S::keyName(c.shortcut.keyCode));
#if !defined(Q_OS_MACOS)
        // The checks above take their expected text from the same writer the shortcut uses, so a
        // change there would move both sides. The literal catches that.
        EXPECT_EQ(text, QString::fromUtf16(c.onLinux));
#endif
    }
}

TEST(SummonShortcut, theKeyTableNamesSixtyEightDistinctKeys)
{
    const QList<quint32> codes = S::namedKeyCodes();
    EXPECT_EQ(codes.size(), 68);
    QSet<QString> names;
    for (const quint32 code : codes)
        names.insert(S::keyName(code));
    // A set drops duplicates, so 68 names for 68 codes means that no two keys read alike.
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
    // A missing or mistyped `enabled`, or a missing shortcut, discards the whole record: the row
    // with sendOnRelease true but no `enabled` still gives plain defaults. A readable shortcut
    // that breaks the rules is milder. Modifiers 512 is Shift alone, so only the shortcut is
    // replaced.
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

    // All four values differ from the defaults, so a field lost in writing or reading would show
    // up as a mismatch.
    const SummonPreferences changed{false, ctrlK, true, false};
    EXPECT_EQ(SummonPreferences::decode(changed.toJson()), changed);
}

} // namespace
