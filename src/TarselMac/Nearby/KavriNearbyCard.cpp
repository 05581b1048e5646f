/*
 * Shows the board that the bridge reports nearby as a card that slides up from the bottom edge of
 * its parent, and slides it out again when the board is gone. The bridge holds the state: its
 * signals lead to one refresh, which fills in the texts, picks the visible controls and starts a
 * slide when the card must come or go. The buttons only call the bridge, and the card changes when
 * the bridge signals back. While no slide runs, a changed sentence, a layout request or a resized
 * parent puts the card back at its resting place.
 */
#include "TarselMac/Nearby/KavriNearbyCard.h"

#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Conversation/ConversationParts.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMacCore/Nearby/KavriMacBridge.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

namespace {

using Kind = TarselMacCore::KavriNearbyPhase::Kind;

// The card's rounded, slightly translucent panel.
class CardPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A raised panel, a little translucent, with a hairline so that it stands off the dark canvas too.
        QColor fill = TarselAppearance::raised().resolve(this);
        fill.setAlphaF(0.96);
        QPainterPath path;
        // The one-pixel pen is centred on the path, so half a pixel of inset keeps the hairline
        // inside the widget and on whole pixels; without it the outer half would be clipped.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
        painter.fillPath(path, fill);
        painter.setPen(QPen(TarselAppearance::border().resolve(this), 1));
        painter.drawPath(path);
    }
};

} // namespace

KavriNearbyCard::KavriNearbyCard(TarselMacCore::KavriMacBridge &bridge, QWidget *parent)
    : QWidget(parent)
    , m_bridge(&bridge)
{
    setObjectName(QStringLiteral("kavri-nearby-card"));
    setAccessibleName(QStringLiteral("Tarsel Kavri nearby"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *outer = new QVBoxLayout(this);
    // The panel's shadow falls outside the panel, so this margin is the room it is drawn in.
    outer->setContentsMargins(outerMargin, outerMargin, outerMargin, outerMargin);
    m_box = new CardPanel(this);
    m_box->setObjectName(QStringLiteral("kavri-nearby-panel"));
    m_box->setMaximumWidth(maximumWidth);
    auto *shadow = new QGraphicsDropShadowEffect(m_box);
    shadow->setColor(QColor(0, 0, 0, 84)); // a third of black
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    m_box->setGraphicsEffect(shadow);
    outer->addWidget(m_box);

    auto *row = new QHBoxLayout(m_box);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    m_flower = new FlowerView(QStringLiteral("orange"), false, -4, m_box);
    m_flower->setFixedSize(48, 48);
    row->addWidget(m_flower, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_name = ViewInk::styledLabel({}, TextStyle::headline, m_box, QStringLiteral("kavri-nearby-name"));
    m_phase = ViewInk::styledLabel({}, TextStyle::callout, m_box, QStringLiteral("kavri-nearby-phase"));
    m_phase->setWordWrap(true);
    ViewInk::setInk(m_phase, TarselAppearance::secondaryInk().resolve(this));
    texts->addWidget(m_name);
    texts->addWidget(m_phase);
    // The texts take the spare width, which keeps the controls at the right end of the row.
    row->addLayout(texts, 1);
    row->addSpacing(8);
    m_connect = PageKit::button(QStringLiteral("Connect"), QStringLiteral("kavri-nearby-connect"), m_box);
    m_connect->setDefault(true);
    m_spinner = new ActivitySpinner(16, m_box);
    m_spinner->setAccessibleName(QStringLiteral("Connecting"));
    m_done = PageKit::button(QStringLiteral("Done"), QStringLiteral("kavri-nearby-done"), m_box);
    m_close = new SymbolButton(QStringLiteral("xmark.circle.fill"), QSize(20, 20), 16, m_box);
    m_close->setObjectName(QStringLiteral("kavri-nearby-close"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setInk(&TarselAppearance::secondaryInk());
    for (QWidget *action : {static_cast<QWidget *>(m_connect), static_cast<QWidget *>(m_spinner),
                            static_cast<QWidget *>(m_done), static_cast<QWidget *>(m_close)})
        row->addWidget(action, 0, Qt::AlignVCenter);

    connect(m_connect, &QPushButton::clicked, this, [this] {
        if (m_bridge)
            m_bridge->connectNearby();
    });
    const auto close = [this] {
        if (m_bridge)
            m_bridge->closeNearby();
    };
    connect(m_done, &QPushButton::clicked, this, close);
    connect(m_close, &SymbolButton::clicked, this, close);

    // It comes in from the bottom edge and leaves the same way.
    m_slide = new QPropertyAnimation(this, "pos", this);
    m_slide->setDuration(350);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    // This runs at the end of a slide in either direction, so the flag tells whether the card has
    // just left. A slide that is stopped halfway does not finish, and so cannot hide a card that
    // is coming back.
    connect(m_slide, &QPropertyAnimation::finished, this, [this] {
        if (!m_shown)
            hide();
    });

    // The card needs a parent from the start: it follows that widget's size through this filter.
    parent->installEventFilter(this);
    connect(&bridge, &TarselMacCore::KavriMacBridge::nearbyChanged, this, &KavriNearbyCard::refresh);
    connect(&bridge, &TarselMacCore::KavriMacBridge::changed, this, &KavriNearbyCard::refresh);
    // The order matters: the refresh brings the card in at once when the bridge already has a
    // board, and hiding afterwards would undo that.
    hide();
    refresh();
}

QString KavriNearbyCard::phaseText() const
{
    if (!m_bridge)
        return {};
    const TarselMacCore::KavriNearbyPhase &phase = m_bridge->nearbyPhase();
    switch (phase.kind) {
    case Kind::offering:
        return QStringLiteral("Nearby and ready to pair with this computer.");
    case Kind::connecting:
        return QStringLiteral("Enter the code shown on the board when this computer asks.");
    case Kind::connected:
        return QStringLiteral("Connected. Hold the board's button to talk.");
    case Kind::failed:
        return phase.failure;
    }
    return {};
}

void KavriNearbyCard::refresh()
{
    if (!m_bridge)
        return;
    const std::optional<TarselMacCore::KavriNearbyBoard> &board = m_bridge->nearby();
    // Without a board the texts and controls are left alone, so the card slides out still showing
    // what it last said.
    if (board) {
        const Kind kind = m_bridge->nearbyPhase().kind;
        m_name->setText(board->name);
        m_phase->setText(phaseText());
        m_flower->setBusy(kind == Kind::connecting);
        // A failed attempt offers the same button again, beside the reason for the failure, so the
        // person can retry.
        m_connect->setVisible(kind == Kind::offering || kind == Kind::failed);
        m_spinner->setVisible(kind == Kind::connecting);
        m_done->setVisible(kind == Kind::connected);
        setAccessibleDescription(board->name + u": "_qs + phaseText());
    }
    const bool wanted = board.has_value();
    if (wanted == m_shown) {
        // A longer sentence may wrap onto more lines: the card grows upwards from the bottom edge.
        if (wanted && m_slide->state() != QAbstractAnimation::Running) {
            // The new text must be laid out first, as the resting height is taken from the layout.
            layout()->activate();
            place();
        }
        return;
    }
    layout()->activate();
    // Set before the slide starts, because the handler at its end reads it to decide whether to
    // hide.
    m_shown = wanted;
    QWidget *area = parentWidget();
    const QRect rest = restingGeometry();
    // The parent's full height as the top edge puts the card just out of sight under the bottom
    // edge.
    const QPoint below(rest.x(), area ? area->height() : rest.bottom());
    m_slide->stop();
    if (wanted) {
        // The animation moves only the position, so the size has to be right before it starts.
        setGeometry(QRect(below, rest.size()));
        show();
        raise();
        m_slide->setStartValue(below);
        m_slide->setEndValue(rest.topLeft());
    } else {
        // Leaving starts from where the card is now, so one caught on its way in turns back
        // without a jump.
        m_slide->setStartValue(pos());
        m_slide->setEndValue(below);
    }
    m_slide->start();
}

QRect KavriNearbyCard::restingGeometry() const
{
    const QWidget *area = parentWidget();
    if (!area)
        return geometry();
    // The limit applies to the panel, so both side margins are added to it; a narrower parent
    // shrinks the card to its own width.
    const int width = std::min(area->width(), maximumWidth + 2 * outerMargin);
    // The phase sentence wraps: the height follows the width.
    const int height = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
    // Centred and flush with the bottom: a card of 400 by 120 in a parent of 800 by 600 rests at x
    // 200, y 480.
    return QRect((area->width() - width) / 2, area->height() - height, width, height);
}

void KavriNearbyCard::place()
{
    setGeometry(restingGeometry());
    raise();
}

bool KavriNearbyCard::event(QEvent *event)
{
    // The base class handles the event first, so the geometry compared below comes from the
    // updated layout. Placing only on a difference keeps a layout request from causing another
    // move when the card already rests where it should.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest && m_shown &&
        m_slide->state() != QAbstractAnimation::Running && geometry() != restingGeometry())
        place();
    return handled;
}

bool KavriNearbyCard::eventFilter(QObject *watched, QEvent *event)
{
    // A running slide is left to finish, since placing the card in the middle of it would fight
    // the animation over the position. The parent still receives its event, because the base
    // filter's answer is returned.
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_shown &&
        m_slide->state() != QAbstractAnimation::Running)
        place();
    return QWidget::eventFilter(watched, event);
}

void KavriNearbyCard::paintEvent(QPaintEvent *)
{
    // Only the panel is drawn; the margin around it shows the window.
}

} // namespace TarselMac

#include "moc_KavriNearbyCard.cpp"
