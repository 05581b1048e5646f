/*
 * Shows the panel model as a small floating widget whose rows are thrown away and built again on
 * each update. The model's changed signal runs present(), which either hides the widget or
 * rebuilds, sizes, places and shows it, in that order. Clicks and the pointer leaving only call
 * the model, and the expanded state is kept there, so this widget redraws from the model rather
 * than altering its rows in place.
 */
#include "TarselMac/Voice/NotchPill.h"

#include "TarselMacCore/Voice/NotchPanelModel.h"

#include "TarselMac/Voice/FloatingCard.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::NotchPanelModel;
using TarselMacCore::NotchSummary;

namespace {

const QColor green(52, 199, 89);
const QColor orange(255, 149, 0);

// A flat button whose face is a row of labels; the whole rectangle takes the click.
QPushButton *rowButton(const char *name, const QString &accessibleName, int height)
{
    // Made without a parent; adding it to m_content hands it to the pill's widget, which then owns
    // it.
    auto *button = new QPushButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(accessibleName);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedHeight(height);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel *label(const QString &text, qreal scale, bool medium, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Plain text shows a task title holding markup characters as it was typed. The mouse attribute
    // lets a click on the words fall through to the button beneath.
    l->setTextFormat(Qt::PlainText);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = l->font();
    // The scale works on the inherited size: a 12 pt font with 0.85 becomes 10.2 pt.
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(medium ? QFont::Medium : QFont::Normal);
    l->setFont(font);
    // Shown at once, so that the button's layout counts it when the pill is sized in this turn.
    l->show();
    return l;
}

} // namespace

NotchPill::NotchPill(NotchPanelModel *model, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint)
    , m_model(model)
    , m_content(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("notch-panel"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(6);
    // Ties the window's size to the layout's size hint, so it shrinks again when the list folds.
    m_content->setSizeConstraint(QLayout::SetFixedSize);
    // Nothing is shown from here; the pill first appears when the model changes or someone calls
    // present().
    connect(model, &NotchPanelModel::changed, this, &NotchPill::present);
}

void NotchPill::paintEvent(QPaintEvent *)
{
    FloatingCard::paint(this, rect(), 16, QColor(128, 128, 128, 60));
}

void NotchPill::leaveEvent(QEvent *event)
{
    // Moving the pointer away folds the list.
    if (m_model->isExpanded())
        m_model->setExpanded(false);
    QWidget::leaveEvent(event);
}

void NotchPill::present()
{
    if (!m_model->isVisible()) {
        hide();
        return;
    }
    rebuild();
    // Rows added to a visible window show only on the next turn; shown now, they count in its size.
    for (int i = 0; i < m_content->count(); ++i) {
        if (QWidget *widget = m_content->itemAt(i)->widget())
            widget->show();
    }
    // Lays the new rows out now, so that adjustSize() and the width() used for centring see them
    // and not the old ones.
    m_content->activate();
    adjustSize();
    FloatingCard::keepOffTheKeyboardOnWayland(this);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        // An available area from x 0, 1440 wide, has its centre at 719, so a pill 300 wide starts
        // at 719 - 150 = 569.
        const QRect available = screen->availableGeometry();
        move(available.center().x() - width() / 2, available.top() + topGap);
    }
    show();
    raise();
}

void NotchPill::rebuild()
{
    // The old rows must go first, since everything below is appended to the same layout.
    FloatingCard::retireRows(m_content);
    const NotchSummary &summary = m_model->summary();
    const bool expanded = m_model->isExpanded();

    QPushButton *pill = rowButton("notch-pill", summary.accessibilityLabel(), 28);
    pill->setToolTip(QStringLiteral("Shows the tasks"));
    pill->setAccessibleDescription(QStringLiteral("Shows the tasks"));
    auto *pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(12, 0, 12, 0);
    pillRow->setSpacing(8);
    auto *dot = new QLabel(pill);
    dot->setFixedSize(7, 7);
    // One task to review is enough to turn the dot from green to orange. name() gives the #rrggbb
    // form that a style sheet takes, #34c759 for the green.
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                           .arg((summary.needsReview < 1 ? green : orange).name()));
    dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    dot->show();
    pillRow->addWidget(dot);
    QLabel *headline = label(summary.headline(), 1.0, true, pill);
    headline->setObjectName(QStringLiteral("notch-headline"));
    pillRow->addWidget(headline);
    QLabel *chevron = label(expanded ? QStringLiteral("\u25b4") : QStringLiteral("\u25be"), 0.8, true, pill);
    chevron->setStyleSheet(QStringLiteral("color: palette(mid);"));
    pillRow->addWidget(chevron);
    // Unfolded, the button is wider than its labels, and the stretch keeps them together at the
    // left.
    if (expanded)
        pillRow->addStretch();
    // A button's own size knows nothing of the labels laid over it.
    pill->setMinimumSize(pillRow->sizeHint());
    // The lambda keeps the model and not the button, because the click leads to a rebuild that
    // retires this button.
    connect(pill, &QPushButton::clicked, m_model,
            [model = m_model] { model->setExpanded(!model->isExpanded()); });
    m_content->addWidget(pill);

    if (!expanded)
        return;
    // The rows belong to the model's summary, so the click handler below copies the task id
    // instead of keeping a reference to the row.
    for (const NotchSummary::Row &row : summary.rows) {
        QPushButton *button =
            rowButton("notch-row", row.title + u", " + row.badge + u". Opens Tarsel Bot.", 26);
        auto *line = new QHBoxLayout(button);
        line->setContentsMargins(10, 0, 10, 0);
        line->setSpacing(8);
        QLabel *title = label(row.title, 1.0, false, button);
        title->setObjectName(QStringLiteral("notch-row-title"));
        line->addWidget(title, 1);
        line->addSpacing(8);
        QLabel *badge = label(row.badge, 0.85, true, button);
        // The badge text itself picks the ink: exactly "Running" is muted and anything else is
        // orange.
        badge->setStyleSheet(row.badge == u"Running" ? QStringLiteral("color: palette(mid);")
                                                     : QStringLiteral("color: %1;").arg(orange.name()));
        line->addWidget(badge);
        connect(button, &QPushButton::clicked, m_model,
                [model = m_model, taskId = row.taskId] { model->open(taskId); });
        m_content->addWidget(button);
    }
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: palette(mid);"));
    m_content->addWidget(divider);
    QPushButton *open = rowButton("notch-open-bot", QStringLiteral("Open Tarsel Bot"), 24);
    open->setText(QStringLiteral("Open Tarsel Bot"));
    open->setStyleSheet(QStringLiteral("text-align: left; padding-left: 10px;"));
    // No task id is passed here, unlike the rows above, which each open their own task.
    connect(open, &QPushButton::clicked, m_model, [model = m_model] { model->open(std::nullopt); });
    m_content->addWidget(open);
    m_content->addSpacing(6);
    // Runs after the last row is added so that the pill, the rows, the divider and the link share
    // one width. The spacing item has no widget, hence the test. A folded pill returned earlier
    // and keeps its natural width.
    for (int i = 0; i < m_content->count(); ++i) {
        if (QWidget *widget = m_content->itemAt(i)->widget())
            widget->setFixedWidth(expandedWidth);
    }
}

} // namespace TarselMac

#include "moc_NotchPill.cpp"
