// The "Dictation" tab in a real window: the notch switch clicked as a person clicks it (stored, and on by
// default), and the privacy rows as this computer has them and as a computer without a model has them.

#include "Platform/Preferences.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Conversation/WindowShots.h"
#include "TarselMac/Settings/SummonSettingsView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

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

TEST(DictationSettingsWindow, theNotchSwitchAndPrivacyRows)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QString suffix = scheme == ColorScheme::light ? u"light"_qs : u"dark"_qs;
        auto defaults = std::make_shared<Platform::Preferences>();
        bool available = true;
        SummonSettingsView::Services services;
        services.hasOnDeviceRecognizer = [&available] { return available; };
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
        EXPECT_EQ(textOf(tab, "dictation-speech"), u"Allowed"_qs);
        WindowShots::shoot(&window, u"dictation-1-available-"_qs + suffix);

        // The model goes away: "Check again" reads it again.
        available = false;
        QTest::mouseClick(tab->findChild<QPushButton *>(u"dictation-check-again"_qs), Qt::LeftButton);
        EXPECT_EQ(textOf(tab, "dictation-recognition"), u"Not available on this computer"_qs);
        EXPECT_EQ(
            textOf(tab, "dictation-privacy-caption"),
            u"On-device recognition isn't available for your language. Tarsel won't use server recognition, "
            u"so dictation stays off. Install the pocketsphinx-en-us package."_qs);
        WindowShots::shoot(&window, u"dictation-2-unavailable-"_qs + suffix);
    }
}

// This computer's own answer follows the model folder: an empty folder has no recogniser.
TEST(DictationSettingsWindow, aRecognizerIsFoundOnlyWhereAModelIsInstalled)
{
    const QByteArray saved = qgetenv("TARSEL_SPEECH_MODELS");
    qputenv("TARSEL_SPEECH_MODELS", QByteArray("/nonexistent-tarsel-models"));
    EXPECT_FALSE(SummonSettingsView::hasOnDeviceRecognizer());
    if (saved.isEmpty())
        qunsetenv("TARSEL_SPEECH_MODELS");
    else
        qputenv("TARSEL_SPEECH_MODELS", saved);
}
