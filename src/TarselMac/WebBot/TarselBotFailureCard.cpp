/*
 * Draws a rounded, slightly see-through card that tells of a failed page load and offers a way on.
 * The constructor builds the labels and buttons and wires the callbacks; setDescription() puts in
 * the reason later. Painting resolves the fill and border colours afresh each time, while the
 * symbol and the description keep the colours applyInk() gave them, at construction and again when
 * the palette or the parent changes.
 */
#include "TarselMac/WebBot/TarselBotFailureCard.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

namespace {

constexpr int cornerRadius = 24;
constexpr int symbolSide = 36;

} // namespace

TarselBotFailureCard::TarselBotFailureCard(std::function<void()> onTryAgain, std::function<void()> onLeave,
                                           QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tarsel-bot-failure"));
    // Leaves the corners outside the rounded path unpainted, so what lies behind the card shows
    // there.
    setAttribute(Qt::WA_TranslucentBackground);
    setMaximumWidth(460);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(10);

    m_symbol = new QLabel(this);
    m_symbol->setObjectName(QStringLiteral("tarsel-bot-failure-symbol"));
    m_symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_symbol, 0, Qt::AlignHCenter);

    m_title = new QLabel(QStringLiteral("Tarsel Bot can't load"), this);
    m_title->setObjectName(QStringLiteral("tarsel-bot-failure-title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    QFont headline = m_title->font();
    headline.setBold(true);
    // Scales the label's own size, so a 10 point font gives a 13 point headline.
    headline.setPointSizeF(headline.pointSizeF() * 1.3);
    m_title->setFont(headline);
    layout->addWidget(m_title);

    // The reason comes from the server or the network as it is: plain text, not translated.
    m_description = new QLabel(this);
    m_description->setObjectName(QStringLiteral("tarsel-bot-failure-description"));
    m_description->setTextFormat(Qt::PlainText);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_description);

    m_tryAgain = new QPushButton(QStringLiteral("Try again"), this);
    m_tryAgain->setObjectName(QStringLiteral("tarsel-bot-retry"));
    m_tryAgain->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // Called without a check, so onTryAgain must not be empty; onLeave may be.
    QObject::connect(m_tryAgain, &QPushButton::clicked, this,
                     [onTryAgain = std::move(onTryAgain)] { onTryAgain(); });
    layout->addSpacing(4);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The stretches on both sides keep the row centred with one button or two.
    buttons->addStretch(1);
    // Without it the card is a dead end: the mode's shortcut is the only other way out.
    if (onLeave) {
        m_leave = new QPushButton(QStringLiteral("Back to Teammates"), this);
        m_leave->setObjectName(QStringLiteral("tarsel-bot-leave"));
        QObject::connect(m_leave, &QPushButton::clicked, this, [onLeave = std::move(onLeave)] { onLeave(); });
        buttons->addWidget(m_leave);
    }
    buttons->addWidget(m_tryAgain);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    applyInk();
}

void TarselBotFailureCard::setDescription(const QString &description)
{
    m_description->setText(description);
}

void TarselBotFailureCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Half a pixel in on each side, so the one-pixel border falls on whole pixels and is not cut
    // off at the edge: a card 460 wide gets a path from 0.5 to 459.5.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    QColor fill = TarselAppearance::raised().resolve(this);
    fill.setAlphaF(0.92);
    painter.fillPath(card, fill);
    painter.setPen(QPen(TarselAppearance::border().resolve(this), 1));
    painter.drawPath(card);
}

void TarselBotFailureCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Both changes can alter what the colours resolve to, and the symbol and the description hold
    // theirs until set again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyInk();
}

void TarselBotFailureCard::applyInk()
{
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    ViewInk::setSymbol(m_symbol, QStringLiteral("wifi.exclamationmark"), secondary, symbolSide);
    // Works on a copy of the label's palette and sets it on the label only, so this step does not
    // bring the card another palette change.
    QPalette palette = m_description->palette();
    palette.setColor(QPalette::WindowText, secondary);
    m_description->setPalette(palette);
}

} // namespace TarselMac

#include "moc_TarselBotFailureCard.cpp"
