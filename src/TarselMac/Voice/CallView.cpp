/*
 * Builds the call sheet and keeps it in step with a call controller it does not own. The
 * constructor creates the widgets from top to bottom, connects them, then fills them once from the
 * call's present state. After that the controller's change signal drives a full refresh, so the
 * sheet holds no call state of its own. Clicks go the other way, to the controller, and Esc takes
 * the same path as the Interrupt button. The controller is held by a guarded pointer, and code
 * that runs after construction checks it first, because the call can be destroyed while the sheet
 * is open.
 */
#include "TarselMac/Voice/CallView.h"

#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMac/Voice/CallController.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::CallPhase;

// The call must not be null: its bot's name and colour are read here without a check. The palette
// is set before any child is made, since the button symbol takes its colour from it.
CallView::CallView(CallController *call, QWidget *parent)
    : QDialog(parent)
    , m_call(call)
{
    setObjectName(QStringLiteral("callView"));
    setWindowTitle(QStringLiteral("Call"));
    setAccessibleName(QStringLiteral("Call with ") + call->bot().name);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(420, 380);
    // A sheet is a window of its own and inherits no palette: it takes its window's, so its text follows
    // the window's appearance.
    QPalette palette = parent ? parent->window()->palette() : this->palette();
    // The canvas colour is resolved against the parent, when there is one, because the sheet is
    // not yet shown and should match the window it covers.
    palette.setColor(QPalette::Window, TarselAppearance::canvas().resolve(parent ? parent : this));
    setPalette(palette);
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);
    column->addStretch(1);
    addTeammateAndWords(column);
    column->addLayout(buttons());
    column->addStretch(1);
    // Wiring and the first refresh come last because both use the labels and buttons made above.
    // The refresh is needed since the change signal reports only later changes, and the phase and
    // words labels start out empty.
    wireCall();
    refresh();
}

// The teammate (its flower and name), the call's phase, the words heard or said, and the hint.
void CallView::addTeammateAndWords(QVBoxLayout *column)
{
    m_flower = new FlowerView(m_call->bot().color, false, -4, this);
    m_flower->setObjectName(QStringLiteral("call-flower"));
    m_flower->setFixedSize(96, 96);
    m_flower->setAccessibleName(m_call->bot().name);
    column->addWidget(m_flower, 0, Qt::AlignHCenter);

    QLabel *name =
        ViewInk::styledLabel(m_call->bot().name, TextStyle::title2, this, QStringLiteral("call-name"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);

    // The ink is resolved once, against the parent where there is one, and the phase, the words
    // and the hint all share that fixed colour.
    const QColor secondary = TarselAppearance::secondaryInk().resolve(parentWidget() ? parentWidget() : this);
    m_phase = ViewInk::styledLabel(QString(), TextStyle::headline, this, QStringLiteral("call-phase"));
    m_phase->setAlignment(Qt::AlignHCenter);
    m_phase->setWordWrap(true);
    ViewInk::setInk(m_phase, secondary);
    column->addWidget(m_phase);

    m_words = ViewInk::styledLabel(QString(), TextStyle::callout, this, QStringLiteral("call-words"));
    m_words->setAlignment(Qt::AlignHCenter);
    m_words->setWordWrap(true);
    ViewInk::setInk(m_words, secondary);
    column->addWidget(m_words);

    QLabel *hint = ViewInk::styledLabel(QStringLiteral("The microphone is off while ") + m_call->bot().name +
                                            QStringLiteral(" speaks. Press Esc to interrupt."),
                                        TextStyle::caption, this, QStringLiteral("call-hint"));
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    ViewInk::setInk(hint, secondary);
    // Shown only while it is true (the teammate answers, the microphone is off); its room is kept, so
    // the buttons do not move as it comes and goes.
    QSizePolicy keepRoom = hint->sizePolicy();
    // A layout normally gives a hidden widget's space to its neighbours; this flag makes it hold
    // the space instead.
    keepRoom.setRetainSizeWhenHidden(true);
    hint->setSizePolicy(keepRoom);
    m_hint = hint;
    column->addWidget(hint);
}

// "Interrupt" and "Hang up".
QHBoxLayout *CallView::buttons()
{
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    buttons->addStretch(1);
    m_interrupt = new QPushButton(QStringLiteral("Interrupt"), this);
    m_interrupt->setObjectName(QStringLiteral("call-interrupt"));
    m_interrupt->setAccessibleName(QStringLiteral("Interrupt"));
    ViewInk::setSymbol(m_interrupt, QStringLiteral("hand.raised"), palette().color(QPalette::ButtonText), 16);
    // Push buttons in a dialog are auto-default unless told otherwise, so Enter could press one by
    // accident. Both buttons turn this off, which matters most for Hang up.
    m_interrupt->setAutoDefault(false);
    buttons->addWidget(m_interrupt);
    m_hangUp = new QPushButton(QStringLiteral("Hang up"), this);
    m_hangUp->setObjectName(QStringLiteral("call-hang-up"));
    m_hangUp->setAccessibleName(QStringLiteral("Hang up"));
    // The icon is tinted white to match the fixed white text on red in the style sheet below, and
    // is drawn for the sheet's device pixel ratio.
    m_hangUp->setIcon(QIcon(
        SymbolRegistry::tintedPixmap(QStringLiteral("phone.down.fill"), Qt::white, 16, devicePixelRatioF())));
    m_hangUp->setAutoDefault(false);
    m_hangUp->setStyleSheet(QStringLiteral("QPushButton { background: #FF3B30; color: white; border: none; "
                                           "border-radius: 6px; padding: 5px 14px; font-weight: 600; }"
                                           "QPushButton:pressed { background: #D70015; }"));
    buttons->addWidget(m_hangUp);
    buttons->addStretch(1);
    return buttons;
}

void CallView::wireCall()
{
    connect(m_interrupt, &QPushButton::clicked, this, [this] {
        if (m_call)
            m_call->interrupt();
    });
    connect(m_hangUp, &QPushButton::clicked, this, [this] {
        if (m_call)
            m_call->hangUp();
        // The sheet closes even when the call is already gone; only the hang-up itself depends on
        // it.
        accept();
    });
    connect(m_call, &CallController::changed, this, &CallView::refresh);
}

void CallView::keyPressEvent(QKeyEvent *event)
{
    // Esc is Interrupt here, never a way to close the sheet: while listening it does nothing.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Going through the button keeps one path for key and mouse. The event is accepted even
        // when the button is disabled, because QDialog would otherwise take a plain Esc as a
        // rejection and close the sheet.
        if (m_interrupt->isEnabled())
            m_interrupt->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CallView::refresh()
{
    if (!m_call)
        return;
    const CallPhase &phase = m_call->phase();
    m_phase->setText(phase.label());
    m_flower->setBusy(phase.kind == CallPhase::Kind::waiting || phase.kind == CallPhase::Kind::speaking);
    // Words still being heard win over finished ones, and only finished ones get quotation marks.
    // With partial "turn on" and heard "hello" the label shows turn on; once partial is empty it
    // shows “hello”; with both empty the label is hidden.
    const QString words = !m_call->partial().isEmpty() ? m_call->partial()
                          : !m_call->heard().isEmpty()
                              ? QStringLiteral("\u201C") + m_call->heard() + QStringLiteral("\u201D")
                              : QString();
    m_words->setText(words);
    m_words->setVisible(!words.isEmpty());
    // Waiting and speaking are the two phases that can be interrupted. The same test enables the
    // button, and so Esc, and shows the hint; any other phase turns them off.
    const bool answering = phase.kind == CallPhase::Kind::waiting || phase.kind == CallPhase::Kind::speaking;
    m_interrupt->setEnabled(answering);
    m_hint->setVisible(answering);
}

} // namespace TarselMac

#include "moc_CallView.cpp"
