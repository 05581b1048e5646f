#include "TarselMac/Routines/SecretReveal.h"

#include "TarselMac/Appearance/TarselAppearance.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

SecretReveal::SecretReveal(QWidget *parent)
    : QFrame(parent)
    , m_title(new QLabel(this))
    , m_url(new QLabel(this))
{
    setObjectName(QStringLiteral("secretReveal"));
    setAccessibleName(QStringLiteral("New webhook URL"));
    const QColor accent = TarselAppearance::accent().resolve(this);
    const QColor panel = TarselAppearance::panel().resolve(this);
    setStyleSheet(
        QStringLiteral("#secretReveal { border: 1px solid %1; border-radius: 8px; background: %2; }")
            .arg(accent.name(), panel.name()));
    auto *layout = new QVBoxLayout(this);
    m_title->setObjectName(QStringLiteral("secretReveal.title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_url->setObjectName(QStringLiteral("secretReveal.url"));
    m_url->setTextFormat(Qt::PlainText);
    m_url->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_url->setWordWrap(true);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    m_url->setFont(mono);
    auto *buttons = new QHBoxLayout;
    auto *copy = new QPushButton(QStringLiteral("Copy URL"), this);
    copy->setObjectName(QStringLiteral("secretReveal.copy"));
    copy->setAccessibleName(QStringLiteral("Copy URL"));
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("secretReveal.done"));
    done->setAccessibleName(QStringLiteral("Done"));
    buttons->addStretch();
    buttons->addWidget(copy);
    buttons->addWidget(done);
    layout->addWidget(m_title);
    layout->addWidget(m_url);
    layout->addLayout(buttons);
    connect(copy, &QPushButton::clicked, this, [this] { copyToClipboard(m_copy); });
    connect(done, &QPushButton::clicked, this, &SecretReveal::doneClicked);
}

void SecretReveal::show(const TarselMacCore::WebhooksModel::Revealed &revealed)
{
    m_title->setText(QStringLiteral("Copy the URL for ") + revealed.name +
                     QStringLiteral(" now. Tarsel won’t show its secret again."));
    m_url->setText(revealed.credential.url);
    m_copy = revealed.credential.url;
}

void SecretReveal::copyToClipboard(const QString &url)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    auto *data = new QMimeData;
    data->setText(url);
    // Clipboard histories (KDE's Klipper and those following it) skip entries with this hint.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data);
}

} // namespace TarselMac

#include "moc_SecretReveal.cpp"
