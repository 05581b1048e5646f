/*
 * Builds the rows that tell how an outgoing message is faring, one kind for teammate messages and
 * one for room messages. Each constructor turns the send's state into a status line through
 * ConversationRules, then lays out an indicator, the sentence and the buttons that apply. The rows
 * read the send only while being constructed and have no way to update, so a changed state needs a
 * new row. Clicks go out through the callbacks the caller gives; a row neither removes itself nor
 * changes the send.
 */
#include "TarselMac/Conversation/SendStatusRows.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Conversation/ConversationParts.h"
#include "TarselMacCore/Conversation/ConversationRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;

namespace {

constexpr int captionSymbol = 12;

// The click handler owns its copy of onDismiss and tests it first, because calling an empty
// std::function throws. With the parent as the connection's context, the handler goes away along
// with the row.
SymbolButton *dismissButton(const QString &accessibleName, const QString &objectName, QWidget *parent,
                            std::function<void()> onDismiss)
{
    auto *button = new SymbolButton(QStringLiteral("xmark"), QSize(16, 16), 9, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setInk(nullptr, ViewInk::hierarchical(parent, ViewInk::Level::tertiary));
    QObject::connect(button, &SymbolButton::clicked, parent, [onDismiss = std::move(onDismiss)] {
        if (onDismiss)
            onDismiss();
    });
    return button;
}

} // namespace

PendingSendRow::PendingSendRow(const PendingSend &pending, std::function<void()> onDismiss,
                               std::function<void()> onPutBack, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pending-send-") + pending.id);
    const StatusLine line = ConversationRules::pendingSendLine(pending.state);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 4);
    column->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(ConversationParts::indicator(line.indicator, captionSymbol, this), 0, Qt::AlignTop);
    row->addWidget(ConversationParts::statusText(line.text, line.fullHeight, this, QStringLiteral("status")),
                   1);
    // Only a message kept until dismissed gets buttons; for any other, neither callback is used
    // and the row shows its status alone.
    if (pending.keptUntilDismissed) {
        auto *putBack = new QPushButton(QStringLiteral("Put back"), this);
        putBack->setObjectName(QStringLiteral("putBack"));
        putBack->setAccessibleName(QStringLiteral("Put unsent message back in the composer"));
        putBack->setToolTip(putBack->accessibleName());
        putBack->setFont(textStyleFont(TextStyle::caption, font()));
        connect(putBack, &QPushButton::clicked, this, [onPutBack = std::move(onPutBack)] {
            if (onPutBack)
                onPutBack();
        });
        row->addWidget(putBack, 0, Qt::AlignTop);
        row->addWidget(dismissButton(QStringLiteral("Dismiss unsent message"), QStringLiteral("dismiss"),
                                     this, std::move(onDismiss)),
                       0, Qt::AlignTop);
    } else {
        row->addStretch();
    }
    column->addLayout(row);
    // Tested again here because the status row has to enter the column first for the text to sit
    // below it.
    if (pending.keptUntilDismissed) {
        // The words that did not go out, to copy into a new message.
        QLabel *text =
            ViewInk::styledLabel(pending.text, TextStyle::callout, this, QStringLiteral("unsentText"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // The 18 is captionSymbol (12) plus the row's spacing (6), which puts the text under the
        // status sentence and not under the indicator; change them together.
        text->setContentsMargins(18, 0, 0, 0);
        column->addWidget(text);
    }
}

RoomSendStatusRow::RoomSendStatusRow(const PendingRoomSend &pending, std::function<void()> onDismiss,
                                     QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("room-send-") + pending.id);
    const StatusLine line = ConversationRules::roomSendLine(pending.status);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 5, 20, 5);
    row->setSpacing(7);
    row->addWidget(ConversationParts::indicator(line.indicator, captionSymbol, this), 0, Qt::AlignTop);
    row->addWidget(ConversationParts::statusText(line.text, line.fullHeight, this, QStringLiteral("status")),
                   1, Qt::AlignTop);
    row->addSpacing(4);
    // No condition here, unlike in PendingSendRow: a room send can be dismissed whatever its
    // status.
    row->addWidget(dismissButton(QStringLiteral("Dismiss room message status"), QStringLiteral("dismiss"),
                                 this, std::move(onDismiss)),
                   0, Qt::AlignTop);
}

} // namespace TarselMac

#include "moc_SendStatusRows.cpp"
