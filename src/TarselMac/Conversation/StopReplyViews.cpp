/*
 * Draws the round-cornered stop button and the notice shown when a stop needs recovery. Both reach
 * the session only through StopLinks: they read a teammate's stop state from it, let
 * ConversationRules turn that state into a look, and send clicks back through its callbacks.
 * Neither view listens to the store, so after a change the owner calls refresh() or setBot() on
 * the button and builds a new recovery row.
 */
#include "TarselMac/Conversation/StopReplyViews.h"

#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace TarselMac {

using namespace TarselMacCore;

// A null session gives empty links: state() then returns a default StopReplyState and press() does
// nothing.
StopLinks StopLinks::of(LiveSessionModel *live)
{
    if (!live)
        return {};
    // The callbacks hold the session weakly, so links that outlive it turn into no-ops.
    QPointer<LiveSessionModel> session(live);
    // The order follows StopLinks' members. The three callbacks share one type, so swapping two
    // would still compile.
    return {live->stopStore(),
            [session](const QString &botId) {
                if (session)
                    session->stop(botId);
            },
            [session](const QString &botId) {
                if (session)
                    session->retryStopCleanup(botId);
            },
            [session](const QString &botId) {
                if (session)
                    session->dismissStop(botId);
            }};
}

StopReplyButton::StopReplyButton(StopLinks links, ZuzodozizOrir::Bot bot, QWidget *parent)
    : QWidget(parent)
    , m_links(std::move(links))
    , m_bot(std::move(bot))
    , m_spinner(new ActivitySpinner(14, this))
{
    setObjectName(QStringLiteral("native-stop-reply"));
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    // Centres the 14-pixel spinner in the 36-pixel button: (36 - 14) / 2 = 11. paintEvent draws
    // the stop symbol at the same spot.
    m_spinner->move(11, 11);
    m_spinner->hide();
    refresh();
}

void StopReplyButton::setBot(const ZuzodozizOrir::Bot &bot)
{
    m_bot = bot;
    refresh();
}

void StopReplyButton::refresh()
{
    const StopReplyState state = m_links.state(m_bot.id);
    const auto look = ConversationRules::stopButtonLook(m_bot, state);
    setAccessibleName(look.accessibleName);
    setToolTip(look.toolTip);
    setEnabled(look.enabled);
    // Kept for paintEvent, which leaves the symbol out while the spinner shows; update() below is
    // what gets it redrawn.
    m_spinning = look.spinner;
    m_spinner->setVisible(look.spinner);
    update();
}

// Checks isEnabled() itself because a direct call does not pass through Qt's filtering of mouse
// events on disabled widgets.
void StopReplyButton::press()
{
    if (!isEnabled() || !m_links.stops || !m_links.stop)
        return;
    m_links.stop(m_bot.id);
}

// Acts on release inside the bounds, so dragging off the button before letting go cancels the
// click.
void StopReplyButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        press();
}

void StopReplyButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset keeps the 1-pixel outline inside the widget: its centre runs from 0.5
    // to 35.5, so the line covers 0 to 36.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape, TarselAppearance::canvas().resolve(this));
    painter.setPen(QPen(TarselAppearance::border().resolve(this), 1));
    painter.drawPath(shape);
    if (m_spinning)
        return;
    const QPixmap symbol = SymbolRegistry::tintedPixmap(
        QStringLiteral("stop.fill"), TarselAppearance::secondaryInk().resolve(this), 14, devicePixelRatioF());
    painter.drawPixmap(QPointF(11, 11), symbol);
}

StopReplyRecoveryRow::StopReplyRecoveryRow(const StopLinks &links, ZuzodozizOrir::Bot bot,
                                           StopReplyRecovery recovery, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("native-stop-recovery"));
    const StopReplyState state = links.state(bot.id);
    const auto look = ConversationRules::stopRecoveryLook(recovery, state);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    row->addWidget(ViewInk::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                        QColor::fromRgba(ViewInk::systemOrange), 14, this),
                   0, Qt::AlignTop);
    QLabel *message =
        ViewInk::styledLabel(recovery.message, TextStyle::callout, this, QStringLiteral("message"));
    message->setWordWrap(true);
    row->addWidget(message, 1, Qt::AlignTop);
    row->addSpacing(8);
    if (look.showsRetry) {
        auto *retry = new QPushButton(look.retryTitle, this);
        retry->setObjectName(QStringLiteral("retry"));
        retry->setEnabled(look.buttonsEnabled);
        // The handler copies the callback and the id, since links is only borrowed and bot ends
        // with the constructor.
        connect(retry, &QPushButton::clicked, this, [retryCleanup = links.retryCleanup, id = bot.id] {
            if (retryCleanup)
                retryCleanup(id);
        });
        row->addWidget(retry, 0, Qt::AlignTop);
    }
    auto *dismiss = new QPushButton(QStringLiteral("Dismiss"), this);
    dismiss->setObjectName(QStringLiteral("dismiss"));
    dismiss->setEnabled(look.buttonsEnabled);
    connect(dismiss, &QPushButton::clicked, this, [dismissStop = links.dismiss, id = bot.id] {
        if (dismissStop)
            dismissStop(id);
    });
    row->addWidget(dismiss, 0, Qt::AlignTop);
}

void StopReplyRecoveryRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    QColor orange = QColor::fromRgba(ViewInk::systemOrange);
    orange.setAlphaF(0.10);
    painter.fillPath(shape, orange);
}

} // namespace TarselMac

#include "moc_StopReplyViews.cpp"
