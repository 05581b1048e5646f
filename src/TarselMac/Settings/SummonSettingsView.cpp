#include "TarselMac/Settings/SummonSettingsView.h"

#include "Platform/PlatformWords.h"
#include "Platform/PocketSphinxRecognizer.h"
#include "Platform/Preferences.h"
#include "TarselMac/Appearance/ViewInk.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

namespace {

QLabel *caption(const QString &text, QWidget *parent, const QString &name)
{
    QLabel *label = ViewInk::styledLabel(text, TextStyle::caption, parent, name);
    label->setWordWrap(true);
    label->setProperty("secondaryCaption", true);
    return label;
}

// Linux has no speech or microphone permission: what the sound server offers can be read.
QLabel *allowedRow(QWidget *parent, const QString &name)
{
    QLabel *status = ViewInk::styledLabel(QStringLiteral("Allowed"), TextStyle::body, parent, name);
    ViewInk::setInk(status, QColor::fromRgba(ViewInk::systemGreen));
    return status;
}

} // namespace

SummonSettingsView::SummonSettingsView(std::shared_ptr<Platform::Preferences> defaults, Services services,
                                       QWidget *parent)
    : SettingsTabView("settings.dictation", parent)
    , m_defaults(std::move(defaults))
    , m_services(std::move(services))
{
    if (!m_services.hasOnDeviceRecognizer)
        m_services.hasOnDeviceRecognizer = &SummonSettingsView::hasOnDeviceRecognizer;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto *notchBox = new QGroupBox(QStringLiteral("Quick chat and notch"), this);
    notchBox->setObjectName(QStringLiteral("dictation-notch-section"));
    auto *notchColumn = new QVBoxLayout(notchBox);
    m_notch = new QCheckBox(QStringLiteral("Show running tasks under the notch"), notchBox);
    m_notch->setObjectName(QStringLiteral("dictation-notch"));
    m_notch->setAccessibleName(m_notch->text());
    // The pill reads the same key with the same default: shown until the user turns it off.
    m_notch->setChecked(m_defaults ? m_defaults->boolValue(QLatin1String(notchKey)).value_or(true) : true);
    connect(m_notch, &QCheckBox::toggled, this, [this](bool on) {
        if (m_defaults)
            m_defaults->setBool(QLatin1String(notchKey), on);
    });
    notchColumn->addWidget(m_notch);
    notchColumn->addWidget(
        caption(QStringLiteral("A small pill at the top of the screen shows what's running and "
                               "what needs your review. It hides when there's nothing."),
                notchBox, QStringLiteral("dictation-notch-caption")));
    column->addWidget(notchBox);

    auto *privacy = new QGroupBox(QStringLiteral("Privacy"), this);
    privacy->setObjectName(QStringLiteral("dictation-privacy-section"));
    auto *rows = new QFormLayout(privacy);
    m_recognition =
        ViewInk::styledLabel(QString(), TextStyle::body, privacy, QStringLiteral("dictation-recognition"));
    rows->addRow(QStringLiteral("Speech recognition"), m_recognition);
    m_privacyCaption = caption(QString(), privacy, QStringLiteral("dictation-privacy-caption"));
    rows->addRow(m_privacyCaption);
    m_microphone = allowedRow(privacy, QStringLiteral("dictation-microphone"));
    rows->addRow(QStringLiteral("Microphone"), m_microphone);
    m_speech = allowedRow(privacy, QStringLiteral("dictation-speech"));
    rows->addRow(QStringLiteral("Speech Recognition"), m_speech);
    m_checkAgain = new QPushButton(QStringLiteral("Check again"), privacy);
    m_checkAgain->setObjectName(QStringLiteral("dictation-check-again"));
    m_checkAgain->setAccessibleName(m_checkAgain->text());
    m_checkAgain->setAutoDefault(false);
    connect(m_checkAgain, &QPushButton::clicked, this, &SummonSettingsView::refresh);
    rows->addRow(QString(), m_checkAgain);
    column->addWidget(privacy);
    column->addStretch(1);
    refresh();
}

void SummonSettingsView::showEvent(QShowEvent *event)
{
    SettingsTabView::showEvent(event);
    refresh();
}

void SummonSettingsView::refresh()
{
    using Platform::PlatformWords::local;
    // Captions take the secondary ink of the window the tab is shown in (known only once it is placed).
    for (QLabel *label : findChildren<QLabel *>()) {
        if (label->property("secondaryCaption").toBool())
            ViewInk::setInk(label, ViewInk::hierarchical(this, ViewInk::Level::secondary));
    }
    const bool onDevice = m_services.hasOnDeviceRecognizer();
    m_recognition->setText(
        local(onDevice ? QStringLiteral("On this Mac") : QStringLiteral("Not available on this Mac")));
    ViewInk::setInk(m_recognition, QColor::fromRgba(onDevice ? ViewInk::systemGreen : ViewInk::systemOrange));
    m_privacyCaption->setText(local(
        onDevice ? QStringLiteral(
                       "Your voice is turned into text on this Mac. Audio is never sent to Tarsel or Apple.")
                 : QStringLiteral(
                       "On-device recognition isn't available for your language. Tarsel won't use server "
                       "recognition, so dictation stays off. Add a dictation language in System "
                       "Settings \u2192 Keyboard \u2192 Dictation.")));
}

bool SummonSettingsView::hasOnDeviceRecognizer()
{
    QStringList candidates = QLocale::system().uiLanguages();
    candidates << QLocale().name() << QStringLiteral("en-US");
    for (const QString &locale : std::as_const(candidates)) {
        if (auto recognizer = Platform::PocketSphinxRecognizer::make(locale);
            recognizer && recognizer->supportsOnDevice())
            return true;
    }
    return false;
}

} // namespace TarselMac
