/*
 * Shows a freshly made webhook URL in a framed panel and copies it on request. The constructor
 * lays out the widgets once; show() then fills in the title, the label and the copy text, and can
 * be called again for another URL. Hiding the panel is left to whoever listens to doneClicked.
 */
#include "TarselMac/Routines/SecretReveal.h"

#include "TarselMac/Appearance/ElidedLabel.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

namespace {

constexpr int symbolSide = 14;

} // namespace

SecretReveal::SecretReveal(QWidget *parent)
    : RoundedBox({&TarselAppearance::panel(), {}, &TarselAppearance::accent(), 1, 1, 10}, parent)
    , m_title(new QLabel(this))
    , m_url(new ElidedLabel(QString(), this))
{
    setObjectName(QStringLiteral("secretReveal"));
    setAccessibleName(QStringLiteral("New webhook URL"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    QLabel *key = ViewInk::symbolLabel(QStringLiteral("key.fill"), TarselAppearance::accent().resolve(this),
                                       symbolSide, this);
    key->setAccessibleName(QStringLiteral("Secret"));
    heading->addWidget(key, 0, Qt::AlignTop);
    m_title->setObjectName(QStringLiteral("secretReveal.title"));
    // The title contains the webhook's name, so markup typed into a name appears as plain
    // characters.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont semibold = textStyleFont(TextStyle::callout, font());
    semibold.setWeight(QFont::DemiBold);
    m_title->setFont(semibold);
    heading->addWidget(m_title, 1);
    layout->addLayout(heading);

    // The URL on one line, shortened in the middle where it does not fit: both its host and the end of
    // its secret stay in view. Selecting and copying it takes the whole URL.
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_url->setObjectName(QStringLiteral("secretReveal.url"));
    m_url->setElideMode(Qt::ElideMiddle);
    m_url->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = textStyleFont(TextStyle::callout, font());
    mono.setFamily(QStringLiteral("monospace"));
    // If no family called "monospace" is found, the hint still steers font matching to a
    // fixed-width face.
    mono.setStyleHint(QFont::Monospace);
    m_url->setFont(mono);
    row->addWidget(m_url, 1);
    auto *copy = new QPushButton(QStringLiteral("Copy URL"), this);
    copy->setObjectName(QStringLiteral("secretReveal.copy"));
    copy->setAccessibleName(QStringLiteral("Copy URL"));
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("secretReveal.done"));
    done->setAccessibleName(QStringLiteral("Done"));
    row->addWidget(copy);
    row->addWidget(done);
    layout->addLayout(row);
    // Reads m_copy at the time of the click, so one connection serves whichever URL show() set
    // last.
    connect(copy, &QPushButton::clicked, this, [this] { copyToClipboard(m_copy); });
    connect(done, &QPushButton::clicked, this, &SecretReveal::doneClicked);
}

ElidedLabel *SecretReveal::urlLabel() const
{
    return m_url;
}

// Fills the panel but leaves its visibility alone: this overload hides QWidget::show(), and
// WebhooksView uses setVisible() for that.
void SecretReveal::show(const TarselMacCore::WebhooksModel::Revealed &revealed)
{
    m_title->setText(QStringLiteral("Copy the URL for ") + revealed.name +
                     QStringLiteral(" now. Tarsel won’t show its secret again."));
    m_url->setText(revealed.credential.url);
    // Kept apart from the label, so what the button copies does not depend on how the label
    // shortens or selects its text.
    m_copy = revealed.credential.url;
}

void SecretReveal::copyToClipboard(const QString &url)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Has no parent and is not deleted here, because setMimeData() hands it over to the clipboard.
    auto *data = new QMimeData;
    data->setText(url);
    // Clipboard histories (KDE's Klipper and those following it) skip entries with this hint.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data);
}

} // namespace TarselMac

#include "moc_SecretReveal.cpp"
