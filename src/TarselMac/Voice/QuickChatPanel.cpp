/*
 * Puts a text field, a target chooser and a status line in front of a controller that holds the
 * text, the target and the sending state. What the user types or picks goes to the controller, and
 * its changed signal runs refresh(), which copies the controller's state back into the widgets.
 * present() refreshes as well, then sizes and places the panel before showing it and giving the
 * field the keyboard.
 */
#include "TarselMac/Voice/QuickChatPanel.h"

#include "TarselMacCore/Voice/QuickChatController.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Voice/FloatingCard.h"

#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::QuickChatController;
using TarselMacCore::QuickChatTarget;

QuickChatPanel::QuickChatPanel(QuickChatController *controller, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_controller(controller)
    , m_field(new QLineEdit)
    , m_target(new QComboBox)
    , m_status(new QLabel)
    , m_progress(new QProgressBar)
{
    setObjectName(QStringLiteral("quick-chat"));
    setAccessibleName(QStringLiteral("Quick chat"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(FloatingCard::width(panelWidth, this, QGuiApplication::primaryScreen()));

    auto *sparkles = new QLabel(QStringLiteral("\u2728"));
    sparkles->setAccessibleName(QString());
    m_field->setObjectName(QStringLiteral("quick-chat-field"));
    m_field->setAccessibleName(QStringLiteral("Message"));
    m_field->setFrame(false);
    QFont large = m_field->font();
    large.setPointSizeF(large.pointSizeF() * 1.3);
    m_field->setFont(large);
    m_target->setObjectName(QStringLiteral("quick-chat-target"));
    AccessibleControls::nameChoice(m_target, QStringLiteral("Send to"));
    m_target->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_status->setObjectName(QStringLiteral("quick-chat-status"));
    m_status->setTextFormat(Qt::PlainText);
    QFont small = m_status->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_status->setFont(small);
    m_status->setStyleSheet(QStringLiteral("color: palette(mid);"));
    // An equal minimum and maximum of 0 makes the bar a busy indicator with no percentage.
    m_progress->setRange(0, 0);
    m_progress->setFixedSize(40, 8);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(QStringLiteral("Sending"));

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(sparkles);
    top->addWidget(m_field, 1);
    top->addWidget(m_target);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_status);
    bottom->addStretch();
    bottom->addWidget(m_progress);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    column->addLayout(top);
    column->addLayout(bottom);

    // textEdited reports only the user's typing, not setText(), so the text refresh() writes into
    // the field is not sent back to the controller.
    connect(m_field, &QLineEdit::textEdited, controller, &QuickChatController::setText);
    connect(m_field, &QLineEdit::returnPressed, controller, &QuickChatController::send);
    // activated comes only from a choice by the user, not from the refilling in refresh(). The
    // index belongs to the list as it was last filled, so it is checked against the choices as
    // they are now.
    connect(m_target, &QComboBox::activated, this, [this](int index) {
        const QList<QuickChatTarget> choices = m_controller->choices();
        if (index >= 0 && index < choices.size())
            m_controller->setTarget(choices.at(index));
    });
    connect(controller, &QuickChatController::changed, this, &QuickChatPanel::refresh);
    connect(controller, &QuickChatController::closeRequested, this, &QWidget::hide);
    refresh();
}

void QuickChatPanel::refresh()
{
    // Writing the same text again would move the cursor to the end, which would disturb typing in
    // the middle of a line, as each edit can bring a refresh.
    if (m_field->text() != m_controller->text())
        m_field->setText(m_controller->text());
    m_field->setPlaceholderText(m_controller->placeholder());
    m_field->setEnabled(m_controller->signedIn() && !m_controller->sending());
    // The choices are read afresh: the fleet may have changed since the last look.
    const QList<QuickChatTarget> choices = m_controller->choices();
    // Clearing and refilling moves the box's current index; the block keeps these passing steps
    // from being reported as choices.
    m_target->blockSignals(true);
    m_target->clear();
    for (const QuickChatTarget &choice : choices)
        m_target->addItem(choice.name(), choice.id());
    // A target that is no longer among the choices gives -1, which leaves the box with nothing
    // selected.
    m_target->setCurrentIndex(int(choices.indexOf(m_controller->target())));
    m_target->blockSignals(false);
    // With no status to report, the line shows the controller's hint.
    const QString status = m_controller->status().value_or(QuickChatController::hint);
    m_status->setText(status);
    m_status->setAccessibleName(status);
    m_progress->setVisible(m_controller->sending());
}

void QuickChatPanel::paintEvent(QPaintEvent *)
{
    FloatingCard::paint(this, rect(), 18);
}

void QuickChatPanel::keyPressEvent(QKeyEvent *event)
{
    // Only hides the panel: the controller is not told, so its text is still there for the next
    // refresh().
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QuickChatPanel::present()
{
    // Null when the pointer is on no known screen; the primary one then stands in, and placing is
    // skipped if that is missing too.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Within the screen it opens on, which may be narrower than the first one.
    setFixedWidth(FloatingCard::width(panelWidth, this, screen));
    // Comes before adjustSize() because the status and the choices affect the size, and before
    // setFocus() because a disabled field cannot take the focus.
    refresh();
    adjustSize();
    if (screen) {
        // With a visible area starting at y 25 and 900 high, the top edge lands at 25 + 198 = 223.
        const QRect visible = screen->availableGeometry();
        move(visible.center().x() - width() / 2, visible.top() + int(visible.height() * topShare));
    }
    show();
    raise();
    activateWindow();
    m_field->setFocus();
}

} // namespace TarselMac

#include "moc_QuickChatPanel.cpp"
