/*
 * A button that passes its own copy of a message to the shared speaker and mirrors what that
 * speaker is reading. Its label and icon are worked out from the speaker's current id, so a
 * reading started or ended elsewhere also updates it, through speakingMessageIdChanged.
 */
#include "TarselMac/Voice/SpeakReplyButton.h"

#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Voice/ReplySpeaker.h"

#include <QFontMetrics>

namespace TarselMac {

// The speaker is kept by reference and must outlive the button.
SpeakReplyButton::SpeakReplyButton(ReplySpeaker &speaker, ZuzodozizOrir::Message message, QWidget *parent)
    : QToolButton(parent)
    , m_speaker(speaker)
    , m_message(std::move(message))
{
    setObjectName(QStringLiteral("speakReplyButton"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    const int side = QFontMetrics(textStyleFont(TextStyle::caption, font())).height();
    setIconSize(QSize(side, side));
    setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    connect(this, &QToolButton::clicked, this, [this] { m_speaker.toggle(m_message); });
    connect(&m_speaker, &ReplySpeaker::speakingMessageIdChanged, this, &SpeakReplyButton::refresh);
    refresh();
}

void SpeakReplyButton::setMessage(ZuzodozizOrir::Message message)
{
    m_message = std::move(message);
    refresh();
}

bool SpeakReplyButton::reading() const
{
    // When nothing is being read the optional is empty and equals no id, so this is false.
    return m_speaker.speakingMessageId() == m_message.id;
}

QString SpeakReplyButton::symbolName() const
{
    return reading() ? QStringLiteral("stop.circle.fill") : QStringLiteral("speaker.wave.2");
}

void SpeakReplyButton::refresh()
{
    const QString label = reading() ? QStringLiteral("Stop reading") : QStringLiteral("Read aloud");
    setToolTip(label);
    setAccessibleName(label);
    // The ink and the pixel ratio are fixed into the pixmap here, so the icon takes up a change of
    // either only at the next refresh().
    setIcon(QIcon(SymbolRegistry::tintedPixmap(symbolName(), TarselAppearance::secondaryInk().resolve(this),
                                               iconSize().width(), devicePixelRatioF())));
}

} // namespace TarselMac

#include "moc_SpeakReplyButton.cpp"
