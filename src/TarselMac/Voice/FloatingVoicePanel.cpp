/*
 * Provides the window, the painted card and the row parts that a floating voice card is assembled
 * from. The constructor nests a card widget in a transparent window and gives it an initially
 * empty column, which a subclass fills through the helpers. The static helpers return labels with
 * no parent, so the caller must add them to a layout of the card, which then owns them through the
 * card widget. A notice combines these parts into a complete card.
 */
#include "TarselMac/Voice/FloatingVoicePanel.h"

#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Voice/FloatingCard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

FloatingVoicePanel::FloatingVoicePanel(const QString &objectName, const QString &accessibleName,
                                       int cornerRadius, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint)
    , m_card(new QWidget(this))
    , m_content(new QVBoxLayout)
    , m_cornerRadius(cornerRadius)
{
    setObjectName(objectName);
    setAccessibleName(accessibleName);
    // Never activated: the keyboard stays with the app in front, and a click on a button acts at once.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The window is transparent so that the desktop, not a square background, shows around the
    // card's rounded corners.
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    auto *outer = new QVBoxLayout(this);
    // This margin surrounds the card, so the window is 12 wider and taller than it: a card of 360
    // gives a window of 372.
    outer->setContentsMargins(6, 6, 6, 6);
    outer->addWidget(m_card);
    m_card->setLayout(m_content);
}

void FloatingVoicePanel::paintEvent(QPaintEvent *)
{
    // The panel paints the card's shape on itself, beneath the card widget, which holds only the
    // rows.
    FloatingCard::paint(this, m_card->geometry(), m_cornerRadius);
}

QHBoxLayout *FloatingVoicePanel::addRow(int spacing)
{
    auto *layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    m_content->addLayout(layout);
    return layout;
}

QLabel *FloatingVoicePanel::line(const QString &text, const QString &objectName)
{
    QLabel *label = PageKit::plainLabel(text, nullptr, objectName);
    label->setAccessibleName(text);
    return label;
}

QLabel *FloatingVoicePanel::headline(const QString &text, const QString &objectName)
{
    QLabel *label = line(text, objectName);
    PageKit::embolden(label);
    return label;
}

QLabel *FloatingVoicePanel::caption(const QString &text, const QString &objectName)
{
    QLabel *label = line(text, objectName);
    PageKit::scaleFont(label, 0.85);
    label->setStyleSheet(QStringLiteral("color: palette(mid);"));
    return label;
}

QLabel *FloatingVoicePanel::words(const QString &text, const QString &objectName, int lines, bool secondary)
{
    QLabel *label = line(text, objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (secondary)
        label->setStyleSheet(QStringLiteral("color: palette(mid);"));
    // The cap must be set before fitHeight runs, which takes the smaller of the wrapped height and
    // this maximum. With a line spacing of 17, four lines give 70.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * lines + 2);
    return label;
}

QPushButton *FloatingVoicePanel::button(const QString &text, const QString &objectName)
{
    QPushButton *pushButton = PageKit::button(text, objectName, m_card);
    pushButton->setFocusPolicy(Qt::NoFocus);
    return pushButton;
}

void FloatingVoicePanel::addNotice(const QString &prefix, const QString &message,
                                   const std::optional<QString> &text, const QString &textName, int textLines,
                                   int width, const std::function<QPushButton *()> &action,
                                   QObject *closeContext, std::function<void()> close)
{
    m_content->setSpacing(8);
    QLabel *shown = line(message, prefix + QStringLiteral(".message"));
    // The notice is as tall as its wrapped lines: a card sized from one line would cut the rest.
    FloatingCard::fitHeight(shown, width);
    m_content->addWidget(shown);
    if (text) {
        QLabel *offered = words(*text, textName, textLines, false);
        FloatingCard::fitHeight(offered, width);
        m_content->addWidget(offered);
    }
    QHBoxLayout *buttons = addRow(8);
    buttons->addStretch();
    // Two cases leave the button out: no function was given, or the function returned null.
    if (action)
        if (QPushButton *first = action())
            buttons->addWidget(first);
    if (text) {
        QPushButton *copy = button(QStringLiteral("Copy"), prefix + QStringLiteral(".copy"));
        // The words are captured by value because the click comes long after the caller's optional
        // may be gone.
        connect(copy, &QPushButton::clicked, this,
                [text = *text] { QGuiApplication::clipboard()->setText(text); });
        buttons->addWidget(copy);
    }
    QPushButton *closing = button(QStringLiteral("Close"), prefix + QStringLiteral(".close"));
    // The connection is tied to the context object, so once that is destroyed the button no longer
    // runs the close function.
    connect(closing, &QPushButton::clicked, closeContext, std::move(close));
    buttons->addWidget(closing);
}

} // namespace TarselMac
