/*
 * Paints a row of character boxes while a nearly transparent line edit on top of them takes the
 * input, so typing, pasting and assistive access come from a real text field. A user's edit runs
 * through normalized() into m_code, back into the line edit where the two differ, and out as
 * codeChanged and perhaps the completion callback. setCode() goes the other way and triggers
 * neither. Painting depends on m_code, the focus and the disabled flag, so code that changes one
 * of them has to call update().
 */
#include "TarselMac/SignIn/SignInCodeBoxes.h"

#include "TarselMac/Appearance/TarselAppearance.h"

#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace TarselMac {

namespace {

constexpr int boxWidth = 36;
constexpr int boxHeight = 46;
constexpr int spacing = 6;
constexpr int controlHeight = 48;
constexpr qreal cornerRadius = 9;

} // namespace

SignInCodeBoxes::SignInCodeBoxes(int length, QWidget *parent)
    : QWidget(parent)
    , m_length(length)
    , m_input(new QLineEdit(this))
{
    setFocusPolicy(Qt::StrongFocus);
    // Focus given to this widget lands in the line edit, which is why activeBox() asks m_input and
    // not this widget.
    setFocusProxy(m_input);
    setAccessibleName(QString()); // the line edit is what assistive technology reads
    m_input->setObjectName(QStringLiteral("signIn.code"));
    m_input->setAccessibleName(QStringLiteral("Code from your email"));
    m_input->setAccessibleDescription(
        QStringLiteral("Enter the 8-character code. Sign-in starts automatically after the last character."));
    m_input->setFrame(false);
    m_input->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_input->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);
    // The field is made almost transparent instead of hidden, because a hidden widget receives no
    // focus, keys or clicks.
    auto *opacity = new QGraphicsOpacityEffect(m_input);
    opacity->setOpacity(0.02);
    m_input->setGraphicsEffect(opacity);
    m_input->installEventFilter(this);
    // textEdited fires for the user's edits but not for setText(), so writing text back in
    // edited() or setCode() does not come round again.
    connect(m_input, &QLineEdit::textEdited, this, &SignInCodeBoxes::edited);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString SignInCodeBoxes::normalized(const QString &text, int length)
{
    // Full case mapping: "ß" becomes "SS".
    const QString upper = text.toUpper();
    QString kept;
    for (const QChar c : upper) {
        // With length 4, "ab-12 ß" becomes "AB-12 SS"; the dash is skipped and the loop stops
        // after "AB12".
        if (c.unicode() < 128 && c.isLetterOrNumber())
            kept.append(c);
        if (kept.size() == length)
            break;
    }
    return kept;
}

void SignInCodeBoxes::edited(const QString &text)
{
    const QString next = normalized(text, m_length);
    // Compared before m_code is replaced. With a full "ABCD1234", a ninth character at the end is
    // cut off and nothing completes; deleting the 4 and typing it again does complete, because
    // m_code was "ABCD123" in between.
    const bool completes = next.size() == m_length && next != m_code;
    m_code = next;
    if (m_input->text() != m_code)
        m_input->setText(m_code); // a rejected character never shows
    update();
    // Listeners get the code before the completion callback runs, so a callback that submits finds
    // the new code already stored.
    Q_EMIT codeChanged(m_code);
    if (completes && m_onComplete)
        m_onComplete();
}

void SignInCodeBoxes::setCode(const QString &code)
{
    // A code that comes back unchanged from a listener stops here, which leaves the cursor where
    // the user put it.
    if (code == m_code)
        return;
    m_code = code;
    m_input->setText(code);
    update();
}

void SignInCodeBoxes::setDisabled(bool disabled)
{
    m_disabled = disabled;
    m_input->setEnabled(!disabled);
    setFocusPolicy(disabled ? Qt::NoFocus : Qt::StrongFocus);
    update();
}

int SignInCodeBoxes::activeBox() const
{
    if (!m_input->hasFocus())
        return -1;
    // Three characters make box 3, the next to fill, active; a full code of 8 is held at box 7.
    return std::min(m_length - 1, int(m_code.size()));
}

QSize SignInCodeBoxes::sizeHint() const
{
    // For 8 boxes this is 288 + 42 = 330 px plus the dash with its margins. paintEvent() centres
    // with the same sum, so change both together.
    const int dash = fontMetrics().horizontalAdvance(u'\u2013') + 2 * spacing;
    return {m_length * boxWidth + (m_length - 1) * spacing + dash, controlHeight};
}

void SignInCodeBoxes::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_input->setGeometry(rect());
}

void SignInCodeBoxes::mousePressEvent(QMouseEvent *event)
{
    if (!m_disabled)
        m_input->setFocus(Qt::MouseFocusReason);
    // Accepted even when disabled, so the press does not travel on to the parent.
    event->accept();
}

bool SignInCodeBoxes::eventFilter(QObject *watched, QEvent *event)
{
    // The focus events go to the line edit, so they are watched here to move the accent border;
    // they are still passed on.
    if (watched == m_input && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void SignInCodeBoxes::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_disabled)
        painter.setOpacity(0.6);
    const QFontMetrics metrics = fontMetrics();
    const int dashWidth = metrics.horizontalAdvance(u'\u2013') + 2 * spacing;
    const int total = m_length * boxWidth + (m_length - 1) * spacing + dashWidth;
    int x = (width() - total) / 2;
    const int y = (height() - boxHeight) / 2;
    const int active = activeBox();
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(20);
    digits.setWeight(QFont::Medium);
    for (int i = 0; i < m_length; ++i) {
        const QRectF box(x, y, boxWidth, boxHeight);
        const qreal line = i == active ? 2 : 1;
        QPainterPath shape;
        // A pen is centred on its path. Insetting by half the line, 1 px for the active box and
        // 0.5 px for the others, keeps the border inside the box.
        shape.addRoundedRect(box.adjusted(line / 2, line / 2, -line / 2, -line / 2), cornerRadius,
                             cornerRadius);
        painter.fillPath(shape, TarselAppearance::panel().resolve(this));
        painter.setPen(QPen(i == active ? TarselAppearance::accent().resolve(this)
                                        : TarselAppearance::border().resolve(this),
                            line));
        painter.drawPath(shape);
        if (i < m_code.size()) {
            painter.setFont(digits);
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(box, Qt::AlignCenter, QString(m_code.at(i)));
        }
        x += boxWidth;
        // With 8 boxes the dash follows box 3 and splits the row into two groups of four.
        if (i == m_length / 2 - 1) {
            painter.setFont(font());
            painter.setPen(TarselAppearance::secondaryInk().resolve(this));
            painter.drawText(QRect(x, y, dashWidth, boxHeight), Qt::AlignCenter, QStringLiteral("\u2013"));
            x += dashWidth;
        } else if (i < m_length - 1) {
            x += spacing;
        }
    }
}

} // namespace TarselMac

#include "moc_SignInCodeBoxes.cpp"
