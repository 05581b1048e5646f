/*
 * Draws one compact row for a tool step: a button line with chevron, outcome symbol and title,
 * above a detail label that slides open. A click reaches setExpanded, which flips m_expanded, then
 * either jumps or runs a spring animation whose every value goes through setReveal. setReveal
 * stores m_reveal, which the line reads for the chevron's turn, and caps the label's height by it.
 * m_expanded is thus the wanted state and m_reveal the state on screen, and they differ while the
 * spring runs. m_animation is non-null just for that time, and setReveal relies on this to tell a
 * finished opening from a passing one.
 */
#include "TarselMac/Workbench/WorkbenchToolRow.h"

#include "GlassIntroKit/Motion/IntroAnimation.h"
#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEasingCurve>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace TarselMac {

namespace {

constexpr int chevronSide = 8;
constexpr int statusSide = 10;
constexpr int gap = 6;
constexpr int ruleWidth = 2;

// The desktop's monospaced font at `points` of a 13-point body, as the workbench's chrome is scaled.
QFont monospaced(double points)
{
    // An application font set in pixels reports a point size of -1, so 10 stands in for it. With a
    // 10-point body, 11.5 gives 10 * 11.5 / 13, about 8.8 points.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const double body = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10;
    font.setPointSizeF(body * points / 13.0);
    return font;
}

// A plain function, because QEasingCurve takes a function pointer and no captures. The animation
// hands in progress from 0 to 1, which is stretched to seconds of spring time. setExpanded uses
// the same settle time as the duration, so the spring plays at its true speed, and the two must
// stay in step.
double springEase(qreal progress)
{
    static const double settle = GlassIntroKit::IntroAnimation::springSettleTime(
        WorkbenchToolRow::springResponse, WorkbenchToolRow::springDamping);
    return GlassIntroKit::IntroAnimation::springStep(progress * settle, WorkbenchToolRow::springResponse,
                                                     WorkbenchToolRow::springDamping);
}

// The row's line: the chevron (turned as the detail opens), the outcome symbol and the title on one line.
class ToolLine : public QAbstractButton {
public:
    ToolLine(const WorkbenchToolRow *row, QWidget *parent)
        : QAbstractButton(parent)
        , m_row(row)
    {
        setObjectName(QStringLiteral("workbench-tool-line"));
        setFont(monospaced(11.5));
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The fixed part is 8 + 6 + 10 + 6 = 30 pixels, the same offset at which paintEvent starts the
    // title. Change the two together.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {chevronSide + gap + statusSide + gap + metrics.horizontalAdvance(text()),
                qMax(metrics.height(), statusSide) + 2};
    }
    // Leaves out the title's width, so a long title is elided in a narrow panel and does not force
    // the panel wider.
    QSize minimumSizeHint() const override
    {
        return {chevronSide + gap + statusSide + gap, sizeHint().height()};
    }

protected:
    // Reads the outcome, detail and reveal from the row at each paint and keeps no copy, so the
    // row has to call update() on the line when the reveal changes.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double dpr = devicePixelRatioF();
        const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
        const double middle = height() / 2.0;
        double x = 0;

        // Shown only when there is a detail to open; turned a quarter as it opens.
        if (m_row->detail()) {
            painter.save();
            painter.translate(x + chevronSide / 2.0, middle);
            // The bound keeps the chevron from turning past 90 degrees when the spring overshoots,
            // say at a reveal of 1.04.
            painter.rotate(90.0 * qBound(0.0, m_row->reveal(), 1.0));
            painter.drawPixmap(
                QPointF(-chevronSide / 2.0, -chevronSide / 2.0),
                SymbolRegistry::tintedPixmap(QStringLiteral("chevron.right"), secondary, chevronSide, dpr));
            painter.restore();
        }
        // The chevron's space is kept even when none is drawn, so symbols and titles line up
        // between rows with and without a detail.
        x += chevronSide + gap;

        const QColor status = m_row->ok() ? TarselAppearance::accent().resolve(this) : secondary;
        painter.drawPixmap(QPointF(x, middle - statusSide / 2.0),
                           SymbolRegistry::tintedPixmap(m_row->ok() ? QStringLiteral("checkmark.circle.fill")
                                                                    : QStringLiteral("circle.dashed"),
                                                        status, statusSide, dpr));
        x += statusSide + gap;

        painter.setFont(font());
        painter.setPen(secondary);
        const QRectF titleRect(x, 0, width() - x, height());
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, int(titleRect.width())));
        if (hasFocus()) {
            painter.setPen(QPen(TarselAppearance::accent().resolve(this), 1));
            // Inset by half a pixel so that the one-pixel outline falls on whole pixels and stays
            // inside the widget.
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        }
    }

private:
    const WorkbenchToolRow *m_row;
};

} // namespace

WorkbenchToolRow::WorkbenchToolRow(const QString &title, std::optional<QString> detail, bool ok,
                                   std::function<bool()> reduceMotion, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_detail(std::move(detail))
    , m_ok(ok)
    , m_reduceMotion(std::move(reduceMotion))
{
    setObjectName(QStringLiteral("workbench-tool-row"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 2, 6, 2);
    column->setSpacing(4);
    // The line keeps a pointer to this row and reads it while painting. It is also the row's
    // child, so it does not outlive the row.
    m_toggle = new ToolLine(this, this);
    m_toggle->setText(m_title);
    m_toggle->setEnabled(m_detail.has_value());
    column->addWidget(m_toggle);
    if (m_detail) {
        m_detailLabel = new QLabel(*m_detail, this);
        m_detailLabel->setObjectName(QStringLiteral("workbench-tool-detail"));
        // Plain text keeps QLabel from guessing the format, so a detail that contains markup is
        // shown literally.
        m_detailLabel->setTextFormat(Qt::PlainText);
        m_detailLabel->setFont(monospaced(11));
        m_detailLabel->setWordWrap(true);
        m_detailLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_detailLabel->setContentsMargins(detailIndent, 0, 0, 0);
        m_detailLabel->setAccessibleName(*m_detail);
        m_detailLabel->hide();
        column->addWidget(m_detailLabel);
        connect(m_toggle, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
    }
    // The height may not grow past the size hint, so spare room in a list does not stretch a
    // closed row.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    refreshAccessibleText();
    applyInk();
}

bool WorkbenchToolRow::isAnimating() const
{
    return !m_animation.isNull();
}

// Does nothing for a row without detail or when the state is already the wanted one, so
// expandedChanged is emitted for real changes only. m_expanded is set first because
// refreshAccessibleText and setReveal both read it.
void WorkbenchToolRow::setExpanded(bool expanded, bool animated)
{
    if (!m_detail || expanded == m_expanded)
        return;
    m_expanded = expanded;
    refreshAccessibleText();
    if (m_animation) {
        // Disconnected before it stops, so the old animation can no longer write its values or its
        // old target. m_reveal keeps the point reached: a row closed again at 0.4 runs from 0.4 to
        // 0 without a jump.
        m_animation->disconnect(this);
        m_animation->stop();
        m_animation->deleteLater();
        m_animation = nullptr;
    }
    const double target = expanded ? 1.0 : 0.0;
    // A hidden row has no motion to show, so it takes its end state at once. The motion setting is
    // asked only when `animated` is true.
    if (!animated || (m_reduceMotion && m_reduceMotion()) || !isVisible()) {
        setReveal(target);
        Q_EMIT expandedChanged(expanded);
        return;
    }
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(m_reveal);
    m_animation->setEndValue(target);
    QEasingCurve spring;
    spring.setCustomType(&springEase);
    m_animation->setEasingCurve(spring);
    m_animation->setDuration(
        int(1000 * GlassIntroKit::IntroAnimation::springSettleTime(springResponse, springDamping)));
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setReveal(value.toDouble()); });
    connect(m_animation, &QVariantAnimation::finished, this, [this, target] {
        // Deleted later, since the animation is still emitting this signal. m_animation has to be
        // cleared before setReveal runs: while it is set, setReveal keeps the label capped, and an
        // open detail could not grow when the text wraps anew.
        if (m_animation)
            m_animation->deleteLater();
        m_animation = nullptr;
        setReveal(target);
    });
    m_animation->start();
    // Announces the new state as the spring starts; revealChanged marks the end of the movement.
    Q_EMIT expandedChanged(expanded);
}

void WorkbenchToolRow::setReveal(double reveal)
{
    m_reveal = reveal;
    if (m_detailLabel) {
        // The detail opens downwards from under the line: its height follows the spring, clipped.
        const QMargins margins = layout()->contentsMargins();
        // The label's height at the row's inner width: a row 300 wide leaves 288 after the side
        // margins of 6. The lower bound of 1 covers a row that has no width yet.
        const int full = m_detailLabel->heightForWidth(qMax(1, width() - margins.left() - margins.right()));
        const bool open = m_expanded && reveal >= 1.0 && !m_animation;
        // With a full height of 80, a reveal of 0.5 caps the label at 40, and an undershoot below
        // 0 counts as 0. Once fully open the cap is lifted, so the label can follow later width
        // changes.
        m_detailLabel->setMaximumHeight(open ? QWIDGETSIZE_MAX
                                             : int(std::lround(qMax(0.0, reveal) * qMax(full, 0))));
        m_detailLabel->setVisible(reveal > 0.0);
    }
    m_toggle->update();
    Q_EMIT revealChanged();
}

// Follows m_expanded and not m_reveal, so assistive tools get the detail as soon as opening
// begins.
void WorkbenchToolRow::refreshAccessibleText()
{
    // Read as one element: the title with its outcome, and the detail once it is open.
    QString name = m_title + (m_ok ? QStringLiteral(", succeeded") : QStringLiteral(", did not succeed"));
    m_toggle->setAccessibleName(name);
    m_toggle->setAccessibleDescription(m_detail ? (m_expanded ? *m_detail : QStringLiteral("Show the detail"))
                                                : QString());
    setAccessibleName(name);
}

void WorkbenchToolRow::paintEvent(QPaintEvent *)
{
    // The rule along the leading edge.
    QPainter painter(this);
    // Two pixels wide, inside the layout's left margin of 6, so it does not run under the line or
    // the label.
    painter.fillRect(QRect(0, 0, ruleWidth, height()), TarselAppearance::border().resolve(this));
}

void WorkbenchToolRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyInk();
}

// The label holds on to the ink it was given and needs it again after a palette change. The rule
// and the line resolve their colours while painting, so a repaint is enough for them.
void WorkbenchToolRow::applyInk()
{
    if (m_detailLabel)
        ViewInk::setInk(m_detailLabel, TarselAppearance::secondaryInk().resolve(this));
    update();
}

} // namespace TarselMac

#include "moc_WorkbenchToolRow.cpp"
