/*
 * Holds the animation helpers and the small widgets from which the welcome is put together. The
 * motion functions come first: one spring curve and one pair of durations serve the fades and
 * slides, with a calmer variant for reduced motion. The widgets mostly paint themselves or style
 * labels in their constructors, with colours resolved against the widget they appear in. Those
 * that change later do so through setters that skip a value already set and otherwise restyle or
 * repaint. Two of them run a timer, but only while they are thinking or busy.
 */
#include "TarselMac/Onboarding/OnboardingElements.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMacCore/Onboarding/OnboardingCopy.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVariantAnimation>

#include <cmath>

namespace TarselMac {

namespace OnboardingMotion {

// Maps progress from 0 to 1 onto the spring's position. At 0 the decay and the cosine are 1 and
// the sine is 0, which gives 1 - 1 × (1 + 0) = 0. On its way the value can pass 1 and swing back,
// so whatever uses the curve must bear a small overshoot.
double spring(double progress)
{
    // An under-damped spring released from rest at 0 towards 1: x(t) = 1 - e^(-ζωt)(cos ω_d t + ζω/ω_d sin
    // ω_d t).
    const double t = progress * springMilliseconds / 1000.0;
    // The response is the period of the undamped spring in seconds: a response of 0.5 would give
    // 2π / 0.5, about 12.6 radians a second.
    const double omega = 2 * M_PI / springResponse;
    const double zeta = springDamping;
    // Needs a damping below 1. At exactly 1 this is zero and the division below has no meaning;
    // above 1 the root is not a number.
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    const double decay = std::exp(-zeta * omega * t);
    const double value = 1 - decay * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
    // The curve must end where it lands: the last thousandth is folded in.
    return progress >= 1 ? 1.0 : value;
}

namespace {
// QEasingCurve accepts only a plain function taking and returning qreal, so the spring is wrapped
// in one.
qreal springCurve(qreal progress)
{
    return spring(progress);
}
} // namespace

// Reduced motion gets a curve that never leaves the range 0 to 1, and so does without the spring's
// overshoot.
QEasingCurve curve(bool reduceMotion)
{
    if (reduceMotion)
        return QEasingCurve(QEasingCurve::InOutQuad);
    QEasingCurve easing;
    easing.setCustomType(&springCurve);
    return easing;
}

int duration(bool reduceMotion)
{
    return reduceMotion ? reducedMilliseconds : springMilliseconds;
}

// Fades a widget in by a temporary opacity effect and, if motion is allowed and the offset is
// positive, lets its contents slide up into place. The slide works through the widget's layout, so
// a widget without one only fades.
void fadeIn(QWidget *widget, bool reduceMotion, int offset)
{
    // Qt cannot paint an opacity effect inside another one: while the whole welcome fades, parts appear
    // at once.
    for (QWidget *above = widget->parentWidget(); above; above = above->parentWidget()) {
        // Returning here leaves the widget without an effect, and so fully visible from the start.
        if (above->graphicsEffect())
            return;
    }
    auto *effect = new QGraphicsOpacityEffect(widget);
    // Set before the effect is attached, so that the widget is not painted once at full strength
    // before the fade begins.
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    // The widget is the parent, so a widget deleted in mid-fade takes its animations with it.
    auto *group = new QParallelAnimationGroup(widget);
    auto *fade = new QPropertyAnimation(effect, "opacity", group);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(duration(reduceMotion));
    // The opacity does not follow the spring: values past 1 would have nothing to show, while the
    // slide makes the overshoot visible.
    fade->setEasingCurve(reduceMotion ? QEasingCurve(QEasingCurve::InOutQuad)
                                      : QEasingCurve(QEasingCurve::OutCubic));
    group->addAnimation(fade);
    if (!reduceMotion && offset > 0) {
        // The slide is a margin the widget's contents start below their place, shrunk to nothing.
        auto *slide = new QVariantAnimation(group);
        slide->setStartValue(offset);
        slide->setEndValue(0);
        slide->setDuration(duration(false));
        slide->setEasingCurve(curve(false));
        // Each step is counted from the stored base and not from the present margin, or the
        // offsets would add up. With a base of 18 and an offset of 12 the top margin runs from 30
        // to 18, perhaps dipping just below 18 when the spring overshoots.
        QObject::connect(slide, &QVariantAnimation::valueChanged, widget, [widget](const QVariant &value) {
            if (QLayout *layout = widget->layout()) {
                const QMargins margins = layout->contentsMargins();
                const int base = widget->property("onboardingBaseTop").toInt();
                layout->setContentsMargins(margins.left(), base + value.toInt(), margins.right(),
                                           std::max(0, margins.bottom()));
            }
        });
        // The base has to be stored before the group starts, since the handler above reads it from
        // the first step on.
        if (QLayout *layout = widget->layout())
            widget->setProperty("onboardingBaseTop", layout->contentsMargins().top());
        group->addAnimation(slide);
    }
    // Once in, the widget paints without an effect in the way.
    QObject::connect(group, &QAbstractAnimation::finished, widget,
                     [widget] { widget->setGraphicsEffect(nullptr); });
    // The group deletes itself and both animations once it ends; the effect is removed by the
    // handler above, because it belongs to the widget.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace OnboardingMotion

// The mark ------------------------------------------------------------------------------------------------

OnboardingMark::OnboardingMark(QWidget *parent)
    : QWidget(parent)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; })
{
    setObjectName(QStringLiteral("onboarding-mark"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Only the interval is set here. The timer first runs when setThinking turns the movement on,
    // so a resting mark costs no repaints.
    m_timer.setInterval(frameMilliseconds);
    QObject::connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

// Calls with the same value are ignored, so they neither restart the timer nor repaint.
void OnboardingMark::setThinking(bool thinking)
{
    if (m_thinking == thinking)
        return;
    m_thinking = thinking;
    if (thinking)
        m_timer.start();
    else
        m_timer.stop();
    // Needed above all on stopping: no further tick will come, and this last repaint brings the
    // mark back to its resting pose.
    update();
}

// Depends on the time alone, so a late or dropped frame does not disturb the movement. The three
// values swing between -6 and 6, 0.975 and 1.025, and -2 and 2. Their rates differ, so they drift
// against each other instead of moving in step; at t = 0 they are 0, 1 and 0.
OnboardingMark::Pose OnboardingMark::pose(double t)
{
    return Pose{6 * std::sin(3.6 * t), 1 + 0.025 * std::sin(3.3 * t), 2 * std::sin(1.7 * t)};
}

void OnboardingMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Pose now = m_thinking ? pose(m_clock()) : Pose{};
    const double side = std::min(width(), height());
    const QPointF centre = QRectF(rect()).center();
    // The origin moves to the centre first, so that turning and scaling happen about it, and then
    // back by half the side. In a widget of 80 × 60 the side is 60 and the centre (40, 30), so the
    // resting flower covers x from 10 to 70 and y from 0 to 60.
    painter.translate(centre.x(), centre.y() + now.drop);
    painter.rotate(now.rotation);
    painter.scale(now.scale, now.scale);
    painter.translate(-side / 2, -side / 2);
    painter.setOpacity(m_thinking ? 1.0 : FlowerView::idleOpacity);
    FlowerView::paintFlower(painter, QSizeF(side, side), FlowerView::colorFor(QStringLiteral("orange")), -4);
}

// Message rows --------------------------------------------------------------------------------------------

OnboardingMessageRow::OnboardingMessageRow(const TarselMacCore::OnboardingFlow::Entry &entry, bool isLatest,
                                           QWidget *parent)
    : QWidget(parent)
    , m_entry(entry)
    , m_latest(isLatest)
{
    setObjectName(QStringLiteral("onboarding-line-%1").arg(entry.id));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(entry.text, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    // The person's words become a bubble at the right edge; any other line is plain text over the
    // full width. The bubble gets its font and colour here for good, while the plain line gets
    // them from restyle.
    if (entry.speaker == TarselMacCore::OnboardingFlow::Speaker::person) {
        // The fixed gap keeps even the widest bubble away from the left edge, and the stretch
        // pushes a narrow one to the right.
        row->addSpacing(bubbleInset);
        row->addStretch(1);
        m_label->setObjectName(QStringLiteral("onboarding-bubble"));
        m_label->setAccessibleName(QStringLiteral("You: ") + entry.text);
        m_label->setFont(textStyleFont(TextStyle::body, font()));
        // The side margins take 28 of the 30 added to the text's width for the minimum below: a
        // text 100 wide asks for at least 130, and one 600 wide is held to the 440 limit, grown
        // with the font.
        m_label->setContentsMargins(14, 8, 14, 8);
        // Qt draws no corner rounder than half the height: one line of body text takes 14.
        m_label->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 14px; }")
                                   .arg(TarselAppearance::userBubble().resolve(this).name()));
        // A short answer stays on one line; a long one wraps within the column.
        m_label->setMinimumWidth(
            std::min(m_label->fontMetrics().horizontalAdvance(entry.text) + 30, grownWithFont(440, font())));
        row->addWidget(m_label, 0, Qt::AlignRight);
    } else {
        m_label->setObjectName(QStringLiteral("onboarding-tarsel-line"));
        m_label->setAccessibleName(entry.text);
        row->addWidget(m_label, 1);
    }
    restyle();
}

void OnboardingMessageRow::setLatest(bool latest)
{
    if (m_latest == latest)
        return;
    m_latest = latest;
    restyle();
}

// Gives a line its weight and ink by whether it is the latest, so older lines step back. A bubble
// does not depend on that and is left alone.
void OnboardingMessageRow::restyle()
{
    if (m_entry.speaker == TarselMacCore::OnboardingFlow::Speaker::person)
        return;
    QFont font = textStyleFont(TextStyle::title3, this->font());
    font.setWeight(m_latest ? QFont::DemiBold : QFont::Normal);
    m_label->setFont(font);
    ViewInk::setInk(m_label, m_latest ? palette().color(QPalette::WindowText)
                                      : TarselAppearance::secondaryInk().resolve(this));
}

// Buttons -------------------------------------------------------------------------------------------------

OnboardingButton::OnboardingButton(const QString &text, bool prominent, QWidget *parent)
    : QPushButton(text, parent)
    , m_prominent(prominent)
{
    // The font is set on the button itself, because both the size hint and the painting take their
    // measures from it.
    QFont bold = textStyleFont(TextStyle::body, font());
    bold.setWeight(QFont::DemiBold);
    setFont(bold);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
}

// A repaint is enough, as prominence changes colours but not the button's size.
void OnboardingButton::setProminent(bool prominent)
{
    if (m_prominent == prominent)
        return;
    m_prominent = prominent;
    update();
}

int OnboardingButton::textWidth() const
{
    return fontMetrics().horizontalAdvance(text());
}

// Adds the room that paintEvent leaves around the label, 18 at each side and 8 above and below. A
// text 60 wide in a font 17 high gives 96 × 33. The two places must change together.
QSize OnboardingButton::sizeHint() const
{
    return {textWidth() + 36, fontMetrics().height() + 16};
}

void OnboardingButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity holds for everything drawn below. Being disabled is tested first and so wins
    // over being pressed.
    painter.setOpacity(!isEnabled() ? 0.5 : isDown() ? 0.8 : 1.0);
    // Half a pixel inwards on each side, so that the one-pixel border falls inside the widget and
    // is not cut off.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = capsule.height() / 2;
    painter.setPen(m_prominent ? Qt::NoPen : QPen(TarselAppearance::border().resolve(this), 1));
    painter.setBrush(m_prominent ? TarselAppearance::accent().resolve(this)
                                 : TarselAppearance::raised().resolve(this));
    painter.drawRoundedRect(capsule, radius, radius);
    // The style's own focus frame is lost because this method paints the whole button, so it is
    // drawn here. Inset and radius both shrink by 2, which keeps the dotted line parallel to the
    // edge.
    if (hasFocus()) {
        painter.setPen(QPen(TarselAppearance::accent().resolve(this), 1.5, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(capsule.adjusted(2, 2, -2, -2), radius - 2, radius - 2);
    }
    const QColor ink =
        m_prominent ? TarselAppearance::accentInk().resolve(this) : palette().color(QPalette::ButtonText);
    paintLabel(painter, rect().adjusted(18, 8, -18, -8), ink);
}

void OnboardingButton::paintLabel(QPainter &painter, const QRect &area, const QColor &ink)
{
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(area, Qt::AlignCenter, text());
}

OnboardingPrimaryButton::OnboardingPrimaryButton(QWidget *parent)
    : OnboardingButton(TarselMacCore::OnboardingCopy::skipLabel(), false, parent)
{
    setObjectName(QStringLiteral("onboarding-primary"));
    // Twelve steps of 80 milliseconds make one turn in a little under a second.
    m_spinner.setInterval(80);
    QObject::connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_spin = (m_spin + 1) % 12;
        // Named in full because this class has an update of its own with three arguments, which
        // hides the one that repaints.
        QWidget::update();
    });
}

// Takes label, prominence and busy state together and repaints once at the end even if only the
// label is new.
void OnboardingPrimaryButton::update(const QString &label, bool prominent, bool busy)
{
    setText(label);
    setAccessibleName(label);
    setProminent(prominent);
    // The timer is touched only on a real change, since starting it again would put off its next
    // tick whenever the button is updated while busy.
    if (m_busy != busy) {
        m_busy = busy;
        if (busy)
            m_spinner.start();
        else
            m_spinner.stop();
    }
    QWidget::update();
}

// Measures both labels and not the present one, so the button keeps its width when "skip" turns
// into "continue" or the spinner takes the label's place. Labels 30 and 60 wide both give 96, the
// least width.
int OnboardingPrimaryButton::textWidth() const
{
    const QFontMetrics metrics = fontMetrics();
    return std::max({96, metrics.horizontalAdvance(TarselMacCore::OnboardingCopy::skipLabel()),
                     metrics.horizontalAdvance(TarselMacCore::OnboardingCopy::continueLabel())});
}

void OnboardingPrimaryButton::paintLabel(QPainter &painter, const QRect &area, const QColor &ink)
{
    if (!m_busy) {
        OnboardingButton::paintLabel(painter, area, ink);
        return;
    }
    // A small indicator of twelve spokes, the brightest one turning.
    const QPointF centre = QRectF(area).center();
    // The radius is at most 8, and less in a label area lower than 16.
    const double outer = std::min(area.height(), 16) / 2.0;
    for (int i = 0; i < 12; ++i) {
        QColor spoke = ink;
        // The remainder runs from 0, the faintest at 0.25, to 11, the full ink. With m_spin at 0
        // the brightest spoke is 11, with m_spin at 1 it is spoke 0, so the light moves on by one
        // spoke a tick. The added 12 keeps the remainder from going negative.
        spoke.setAlphaF(0.25 + 0.75 * ((12 + i - m_spin) % 12) / 11.0);
        painter.setPen(QPen(spoke, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Spokes stand 30 degrees apart, and as y grows downwards the count runs clockwise.
        const double angle = i * M_PI / 6;
        painter.drawLine(centre + QPointF(std::cos(angle), std::sin(angle)) * outer * 0.45,
                         centre + QPointF(std::cos(angle), std::sin(angle)) * outer);
    }
}

// Card, row and badge ------------------------------------------------------------------------------------

OnboardingCard::OnboardingCard(const QString &question, const QString &detail, QWidget *content,
                               QWidget *parent)
    : QFrame(parent)
{
    // The question is used only as the card's accessible name; no label made here shows it.
    setAccessibleName(question);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    m_detail =
        ViewInk::styledLabel(detail, TextStyle::callout, this, QStringLiteral("onboarding-card-detail"));
    m_detail->setWordWrap(true);
    ViewInk::setInk(m_detail, TarselAppearance::secondaryInk().resolve(this));
    column->addWidget(m_detail);
    // Adding the content to the layout makes the card its parent, and so its owner.
    column->addWidget(content);
    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(TarselAppearance::border().resolve(this).name()));
    column->addWidget(divider);
    // The footer starts empty and is kept in a member, so that buttons can be added after
    // construction.
    m_footer = new QHBoxLayout;
    m_footer->setSpacing(10);
    column->addLayout(m_footer);
    // The shadow is painted, not an effect: the card fades in with an effect of its own.
    setContentsMargins(shadowSpread, shadowSpread, shadowSpread, shadowSpread + shadowDrop);
}

void OnboardingCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Takes off the same margins that the constructor reserved for the shadow, plus half a pixel
    // for the border's pen. Changing one without the other would put the contents out of line with
    // the painted card.
    const QRectF card = QRectF(rect()).adjusted(shadowSpread + 0.5, shadowSpread + 0.5, -shadowSpread - 0.5,
                                                -shadowSpread - shadowDrop - 0.5);
    // Black at 6% spread softly, 4 points down.
    painter.setPen(Qt::NoPen);
    // The rings go from the largest to the smallest and overlap, so their faint blacks add up
    // towards the card and fade out at the rim. Each corner radius grows with its ring, which
    // keeps the outlines parallel.
    for (int ring = shadowSpread; ring > 0; --ring) {
        // This is an integer division; the added 1 keeps a ring from having no ink at all if the
        // spread were above 15. A spread of 10 would give 1 + 1 = 2 of 255 for each ring.
        painter.setBrush(QColor(0, 0, 0, 15 / shadowSpread + 1));
        painter.drawRoundedRect(card.adjusted(-ring, -ring + shadowDrop, ring, ring + shadowDrop), 16 + ring,
                                16 + ring);
    }
    // The card comes last, over the middle of the rings, which are filled shapes and not outlines.
    painter.setPen(QPen(TarselAppearance::border().resolve(this), 1));
    painter.setBrush(TarselAppearance::panel().resolve(this));
    painter.drawRoundedRect(card, 16, 16);
}

OnboardingRow::OnboardingRow(const QString &symbol, const QString &title, const QString &detail,
                             QWidget *trailing, QWidget *parent)
    : QWidget(parent)
    , m_trailing(trailing)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *tile = new QLabel(this);
    tile->setFixedSize(30, 30);
    tile->setAlignment(Qt::AlignCenter);
    ViewInk::setSymbol(tile, symbol, TarselAppearance::accent().resolve(this), 16);
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;")
                            .arg(TarselAppearance::raised().resolve(this).name()));
    // The tile only decorates the title beside it, so it has no name to be read out.
    tile->setAccessibleName(QString());
    row->addWidget(tile, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = ViewInk::styledLabel(title, TextStyle::body, this, QStringLiteral("onboarding-row-title"));
    // A large font wraps a long title beside its trailing button instead of cutting it.
    m_title->setWordWrap(true);
    // Starts from the font the label was just given, so that only the weight changes and the text
    // style's size stays.
    QFont medium = m_title->font();
    medium.setWeight(QFont::Medium);
    m_title->setFont(medium);
    m_detail =
        ViewInk::styledLabel(detail, TextStyle::caption, this, QStringLiteral("onboarding-row-detail"));
    m_detail->setWordWrap(true);
    ViewInk::setInk(m_detail, TarselAppearance::secondaryInk().resolve(this));
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    // The texts take all the width that the tile and the trailing widget leave, which pushes the
    // latter to the right edge.
    row->addLayout(texts, 1);
    row->addSpacing(8);
    // The trailing widget may be null, and the row then ends with its texts. Otherwise the row
    // becomes its parent and deletes it with itself.
    if (trailing) {
        trailing->setParent(this);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

DoneBadge::DoneBadge(const QString &text, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("onboarding-done"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(ViewInk::symbolLabel(QStringLiteral("checkmark.circle.fill"), QColor(ViewInk::systemGreen),
                                        15, this));
    m_text = ViewInk::styledLabel(text, TextStyle::callout, this, QStringLiteral("onboarding-done-text"));
    QFont medium = m_text->font();
    medium.setWeight(QFont::Medium);
    m_text->setFont(medium);
    row->addWidget(m_text);
    // The name is put on the badge as a whole, so that it reads as one thing and not just as a
    // symbol and a label.
    setAccessibleName(text);
}

// Makes a wrapping caption whose ink tells an error from an ordinary remark. The ink is resolved
// against the parent, in whose surroundings the label will stand.
QLabel *onboardingCaption(const QString &text, bool error, QWidget *parent)
{
    QLabel *label = ViewInk::styledLabel(text, TextStyle::caption, parent);
    label->setWordWrap(true);
    ViewInk::setInk(
        label, (error ? TarselAppearance::errorInk() : TarselAppearance::secondaryInk()).resolve(parent));
    return label;
}

// A flat button in the secondary ink looks like a link, yet keeps a button's keyboard handling and
// clicked signal.
QPushButton *onboardingLink(const QString &text, QWidget *parent)
{
    auto *link = new QPushButton(text, parent);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setAccessibleName(text);
    ViewInk::setInk(link, TarselAppearance::secondaryInk().resolve(parent));
    return link;
}

} // namespace TarselMac

#include "moc_OnboardingElements.cpp"
