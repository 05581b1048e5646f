// The "Dictation" tab in a window of its own: the notch switch clicked as a person clicks it (stored, and on
// by default), the privacy rows as this computer has them and as a computer without a model has them, and the
// two voice shortcuts recorded from the keyboard, and the switches flipped by their accessible action.

#include "../AccessibleTree.h"
#include "Platform/Preferences.h"
#include "TarselMac/Appearance/ReadableInk.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Conversation/WindowShots.h"
#include "TarselMac/Settings/SummonSettingsView.h"
#include "TarselMacCore/Voice/DictateAnywhereController.h"
#include "TarselMacCore/Voice/SummonController.h"
#include "TarselMacCore/Voice/VoiceFakes.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace TarselMac;

QString textOf(const QWidget *root, const char *name)
{
    return root->findChild<QLabel *>(QLatin1String(name))->text();
}

void expectNamedControls(const QWidget *root)
{
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(face);
        EXPECT_FALSE(face->text(QAccessible::Name).isEmpty()) << button->objectName().toStdString();
    }
}

} // namespace

TEST(DictationSettings, theNotchSwitchAndPrivacyRows)
{
    // As the application does: signal colours are shown in a shade that reads on either page.
    ReadableInk::install();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QString suffix = scheme == ColorScheme::light ? u"light"_qs : u"dark"_qs;
        auto defaults = std::make_shared<Platform::Preferences>();
        bool available = true;
        bool microphone = true;
        SummonSettingsView::Services services;
        services.hasOnDeviceRecognizer = [&available] { return available; };
        services.hasMicrophone = [&microphone] { return microphone; };
        QMainWindow window;
        TarselAppearance::setColorScheme(&window, scheme);
        auto *tab = new SummonSettingsView(defaults, services);
        window.setCentralWidget(tab);
        window.resize(620, 560);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        expectNamedControls(tab);

        // A first run with nothing stored shows the pill switched on; a click turns it off and stores it.
        auto *notch = tab->findChild<QCheckBox *>(u"dictation-notch"_qs);
        EXPECT_TRUE(notch->isChecked());
        QTest::mouseClick(notch, Qt::LeftButton, {}, QPoint(8, notch->height() / 2));
        EXPECT_FALSE(notch->isChecked());
        EXPECT_EQ(defaults->boolValue(QLatin1String(SummonSettingsView::notchKey)), false);

        EXPECT_EQ(textOf(tab, "dictation-recognition"), u"On this computer"_qs);
        EXPECT_EQ(textOf(tab, "dictation-privacy-caption"),
                  u"Your voice is turned into text on this computer. Audio is never sent to Tarsel."_qs);
        EXPECT_EQ(textOf(tab, "dictation-microphone"), u"Allowed"_qs);
        // No second "Speech Recognition" row: nothing on this computer grants or refuses recognition.
        EXPECT_EQ(tab->findChild<QLabel *>(u"dictation-speech"_qs), nullptr);
        const QImage availableShot = WindowShots::shoot(&window, u"dictation-1-available-"_qs + suffix);
        const QStringList unreadableAvailable = WindowShots::unreadableLabels(availableShot, &window);
        EXPECT_TRUE(unreadableAvailable.isEmpty())
            << suffix.toStdString() << ": " << unreadableAvailable.join(u'\n').toStdString();

        // The model and the microphone go away: "Check again" reads them again. Without an input device
        // the microphone is not "Allowed" beside dictation that cannot open it.
        available = false;
        microphone = false;
        QTest::mouseClick(tab->findChild<QPushButton *>(u"dictation-check-again"_qs), Qt::LeftButton);
        EXPECT_EQ(textOf(tab, "dictation-microphone"), u"No input device"_qs);
        EXPECT_EQ(tab->findChild<QLabel *>(u"dictation-microphone"_qs)->accessibleName(),
                  u"Microphone: No input device"_qs);
        EXPECT_EQ(textOf(tab, "dictation-recognition"), u"Not available on this computer"_qs);
        EXPECT_EQ(
            textOf(tab, "dictation-privacy-caption"),
            u"On-device recognition isn't available for your language. Tarsel won't use server recognition, "
            u"so dictation stays off. Install the pocketsphinx-en-us package."_qs);
        const QImage unavailableShot = WindowShots::shoot(&window, u"dictation-2-unavailable-"_qs + suffix);
        const QStringList unreadableUnavailable = WindowShots::unreadableLabels(unavailableShot, &window);
        EXPECT_TRUE(unreadableUnavailable.isEmpty())
            << suffix.toStdString() << ": " << unreadableUnavailable.join(u'\n').toStdString();
    }
}

// This computer's own answer follows the model folder: an empty folder has no recogniser.
TEST(DictationSettings, aRecognizerIsFoundOnlyWhereAModelIsInstalled)
{
    const QByteArray saved = qgetenv("TARSEL_SPEECH_MODELS");
    qputenv("TARSEL_SPEECH_MODELS", QByteArray("/nonexistent-tarsel-models"));
    EXPECT_FALSE(SummonSettingsView::hasOnDeviceRecognizer());
    if (saved.isEmpty())
        qunsetenv("TARSEL_SPEECH_MODELS");
    else
        qputenv("TARSEL_SPEECH_MODELS", saved);
}

TEST(DictationSettings, recordingAShortcutSuspendsBothAndRefusesWhatCannotBeOne)
{
    using namespace TarselMacCore;
    using S = SummonShortcut;
    auto hotKeys = std::make_shared<VoiceFakes::FakeHotKeys>();
    auto defaults = std::make_shared<Platform::Preferences>();
    SummonController::Services summonServices;
    summonServices.hotKeys = hotKeys;
    summonServices.dictation = std::make_shared<VoiceFakes::FakeDictation>();
    SummonController summon({}, defaults, summonServices);
    DictateAnywhereController::Services anywhereServices;
    anywhereServices.hotKeys = hotKeys;
    anywhereServices.dictation = std::make_shared<VoiceFakes::FakeDictation>();
    DictateAnywhereController anywhere([&summon] { return summon.preferences().shortcut; }, defaults,
                                       anywhereServices);
    anywhere.update({true, DictateAnywherePreferences::defaultShortcut()});
    summon.setActive(true);
    summon.syncShortcutRegistration();
    anywhere.setActive(true);
    anywhere.sync();
    ASSERT_EQ(hotKeys->registered.size(), 2);

    bool trusted = false;
    int settingsOpened = 0;
    SummonSettingsView::Services services;
    services.hasOnDeviceRecognizer = [] { return true; };
    services.summon = &summon;
    services.anywhere = &anywhere;
    services.accessibility = [&trusted](bool prompt) {
        if (prompt)
            trusted = true;
        return trusted;
    };
    services.openAccessibilitySettings = [&settingsOpened] { ++settingsOpened; };
    QMainWindow window;
    auto *tab = new SummonSettingsView(defaults, services);
    window.setCentralWidget(tab);
    window.resize(620, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    expectNamedControls(tab);
    const QString alt = S::defaultShortcut().displayText();
    EXPECT_EQ(textOf(tab, "dictation-summon-shortcut"), alt);
#if !defined(Q_OS_MACOS)
    // The desktop's own key names, never the Mac's symbols or its notch.
    EXPECT_EQ(alt, u"Alt+Space"_qs);
    EXPECT_EQ(textOf(tab, "dictation-anywhere-shortcut"), u"Alt+Meta+Space"_qs);
    EXPECT_EQ(tab->findChild<QCheckBox *>(u"dictation-notch"_qs)->text(),
              u"Show running tasks at the top of the screen"_qs);
    EXPECT_EQ(tab->findChild<QGroupBox *>(u"dictation-notch-section"_qs)->title(),
              u"Quick chat and running tasks"_qs);
    EXPECT_EQ(textOf(tab, "dictation-tap-caption"),
              u"A quick tap of Alt+Space opens a small window to type to Tarsel Bot or an agent. Holding "
              u"still talks."_qs);
#endif
    EXPECT_EQ(textOf(tab, "dictation-accessibility"), u"Not allowed"_qs);

    // The labelled rows of every section share one title column: each title starts and ends where the
    // others do, and each value (the "Check again" button under them too) starts at one x after them.
    {
        const auto leftOf = [tab](const QWidget *widget) { return widget->mapTo(tab, QPoint(0, 0)).x(); };
        const QStringList titleTexts{u"Shortcut"_qs, u"Accessibility"_qs, u"Speech recognition"_qs,
                                     u"Microphone"_qs, u"Speech Recognition"_qs};
        QList<QLabel *> titles;
        for (QLabel *label : tab->findChildren<QLabel *>()) {
            if (label->isVisible() && titleTexts.contains(label->text()))
                titles.append(label);
        }
        ASSERT_EQ(titles.size(), 5) << "two shortcut rows and three more";
        for (const QLabel *title : std::as_const(titles)) {
            EXPECT_EQ(leftOf(title), leftOf(titles.first())) << title->text().toStdString();
            EXPECT_EQ(leftOf(title) + title->width(), leftOf(titles.first()) + titles.first()->width())
                << title->text().toStdString();
        }
        const int valuesAt = leftOf(tab->findChild<QWidget *>(u"dictation-summon-shortcut"_qs));
        EXPECT_GE(valuesAt, leftOf(titles.first()) + titles.first()->width());
        for (const char *value : {"dictation-anywhere-shortcut", "dictation-accessibility",
                                  "dictation-recognition", "dictation-microphone", "dictation-check-again"})
            EXPECT_EQ(leftOf(tab->findChild<QWidget *>(QLatin1String(value))), valuesAt) << value;
        // The two shortcuts' buttons stand one above the other, however long each shortcut's name is.
        EXPECT_EQ(leftOf(tab->findChild<QWidget *>(u"dictation-summon-change"_qs)),
                  leftOf(tab->findChild<QWidget *>(u"dictation-anywhere-change"_qs)));
        WindowShots::shootLightAndDark(&window, u"dictation-6-aligned"_qs);
    }

    auto *change = tab->findChild<QPushButton *>(u"dictation-summon-change"_qs);
    QTest::mouseClick(change, Qt::LeftButton);
    EXPECT_TRUE(tab->isRecording());
    EXPECT_TRUE(hotKeys->registered.isEmpty());
    EXPECT_EQ(textOf(tab, "dictation-summon-shortcut"), u"Press a shortcut\u2026"_qs);
    EXPECT_FALSE(tab->findChild<QPushButton *>(u"dictation-anywhere-change"_qs)->isEnabled());
    WindowShots::shoot(&window, u"dictation-3-recording"_qs);

    // Shift alone does not count; the other voice shortcut is taken; Ctrl+Esc is refused, not an end.
    QTest::keyClick(change, Qt::Key_D, Qt::ShiftModifier);
    EXPECT_TRUE(textOf(tab, "dictation-summon-record-problem").startsWith(u"Include "_qs));
#if !defined(Q_OS_MACOS)
    EXPECT_EQ(textOf(tab, "dictation-summon-record-problem"),
              u"Include Ctrl, Alt or Meta so the shortcut doesn't fire while you type."_qs);
#endif
    QTest::keyClick(change, Qt::Key_Space, Qt::MetaModifier | Qt::AltModifier);
    EXPECT_EQ(textOf(tab, "dictation-summon-record-problem"),
              DictateAnywherePreferences::defaultShortcut().displayText() +
                  u" is already your other voice shortcut.");
    QTest::keyClick(change, Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_EQ(textOf(tab, "dictation-summon-record-problem"),
              u"Esc is reserved for cancelling dictation."_qs);
    EXPECT_TRUE(tab->isRecording());
    WindowShots::shoot(&window, u"dictation-4-refused"_qs);

    QTest::keyClick(change, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(tab->isRecording());
    EXPECT_EQ(summon.preferences().shortcut, S(40, S::command | S::shift));
    EXPECT_TRUE(hotKeys->has(40, S::command | S::shift));
    EXPECT_TRUE(hotKeys->has(49, DictateAnywherePreferences::defaultShortcut().modifiers));
    // The refusal stays under the row until the next recording.
    EXPECT_FALSE(tab->findChild<QLabel *>(u"dictation-summon-record-problem"_qs)->isHidden());
    auto *reset = tab->findChild<QPushButton *>(u"dictation-summon-reset"_qs);
    ASSERT_FALSE(reset->isHidden());
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_EQ(summon.preferences().shortcut, S::defaultShortcut());
    EXPECT_TRUE(reset->isHidden());

    // A plain Esc ends recording with nothing changed.
    QTest::mouseClick(tab->findChild<QPushButton *>(u"dictation-anywhere-change"_qs), Qt::LeftButton);
    QTest::keyClick(tab, Qt::Key_Escape);
    EXPECT_FALSE(tab->isRecording());
    EXPECT_EQ(anywhere.preferences().shortcut, DictateAnywherePreferences::defaultShortcut());
    EXPECT_EQ(hotKeys->registered.size(), 2);

    QTest::mouseClick(tab->findChild<QPushButton *>(u"dictation-allow-accessibility"_qs), Qt::LeftButton);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(textOf(tab, "dictation-accessibility"), u"Allowed"_qs);
    WindowShots::shoot(&window, u"dictation-5-shortcuts"_qs);

    // Each switch flipped as a screen reader flips it (the toggle action sets the state without a click)
    // changes its preference, and flipped back restores it.
    const struct {
        const char *name;
        std::function<bool()> value;
    } switches[] = {
        {"dictation-summon-enabled", [&] { return summon.preferences().enabled; }},
        {"dictation-send-on-release", [&] { return summon.preferences().sendOnRelease; }},
        {"dictation-tap-quick-chat", [&] { return summon.preferences().tapOpensQuickChat; }},
        {"dictation-anywhere-enabled", [&] { return anywhere.preferences().enabled; }},
    };
    for (const auto &each : switches) {
        auto *box = tab->findChild<QCheckBox *>(QLatin1String(each.name));
        ASSERT_TRUE(box) << each.name;
        const bool before = each.value();
        EXPECT_EQ(box->isChecked(), before) << each.name;
        ASSERT_TRUE(AccessibleTree::toggle(box)) << each.name;
        EXPECT_EQ(each.value(), !before) << each.name;
        EXPECT_EQ(box->isChecked(), !before) << each.name;
        ASSERT_TRUE(AccessibleTree::toggle(box)) << each.name;
        EXPECT_EQ(each.value(), before) << each.name;
    }
}
