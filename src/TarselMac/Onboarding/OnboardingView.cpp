/*
 * Draws the first-run welcome over a window and turns each change of its model into widgets, focus
 * and motion. A change goes through modelChanged(), which switches the page when the stage has
 * moved, then adds the new transcript rows, then replaces the step card or adds the closing row.
 * Controls call the model, and the view redraws from the signal that comes back. One mark widget
 * floats above the pages and is moved onto the empty slot that the current page reserves for it.
 * An application-wide event filter keeps Tab, Return, Escape and the focus within the welcome, and
 * finish() is the common way out.
 */
#include "TarselMac/Onboarding/OnboardingView.h"
#include "Platform/PlatformWords.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Onboarding/OnboardingElements.h"
#include "TarselMac/Onboarding/OnboardingPanels.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVariantAnimation>

namespace TarselMac {

using TarselMacCore::OnboardingFlow;
using TarselMacCore::OnboardingModel;
using TarselMacCore::OnboardingStep;
namespace Copy = TarselMacCore::OnboardingCopy;
using Stage = OnboardingModel::Stage;

namespace {

// Sides of the squares kept free for the mark: it shrinks from 120 to 64 on its way from the intro
// page to the top of the conversation.
constexpr int introMarkSide = 120;
constexpr int headerMarkSide = 64;
constexpr int columnWidth = 560;
// A new step's card is laid out before it is scrolled into view.
constexpr int cardScrollDelay = 400;

// An empty widget of fixed size that holds a place in a layout. The mark itself stays out of the
// layouts, so it can travel between two pages that are not shown together.
QWidget *markSlot(int side, QWidget *parent)
{
    auto *slot = new QWidget(parent);
    slot->setFixedSize(side, side);
    return slot;
}

// The pointer is taken by value so that the coroutine's frame owns a copy; a reference could
// dangle once the caller has returned. A model that is already gone ends it at once.
QCoro::Task<void> play(QPointer<OnboardingModel> model)
{
    if (!model)
        co_return;
    auto intro = model->playIntro();
    co_await std::move(intro);
}

} // namespace

// Stage and lift start from the model's present values, so a welcome opened on a model that has
// already advanced appears in that state without a transition.
OnboardingView::OnboardingView(OnboardingModel *model, Options options, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_options(std::move(options))
    , m_stage(model->stage())
    , m_lift(model->stage() == Stage::dim ? 0.0 : 1.0)
{
    setObjectName(QStringLiteral("onboarding"));
    setAccessibleName(QStringLiteral("Welcome to Tarsel"));
    AccessibleControls::markAsDialog(this);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);

    auto *stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    auto *dim = new QWidget(this);
    dim->setObjectName(QStringLiteral("onboarding-dim"));
    // Added first, which makes it index 0: applyStage() fetches the dim page by that index, as no
    // member keeps it.
    stack->addWidget(dim);
    m_intro = makeIntro();
    stack->addWidget(m_intro);
    m_conversation = makeConversation();
    stack->addWidget(m_conversation);

    // The button and the mark are children of the view but belong to no layout. resizeEvent() and
    // placeMark() position them by hand.
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("onboarding-close"));
    m_close->setFlat(true);
    m_close->setFixedSize(26, 26);
    ViewInk::setSymbol(m_close, QStringLiteral("xmark"), TarselAppearance::secondaryInk().resolve(this), 12);
    m_close->setToolTip(Copy::closeLabel());
    m_close->setAccessibleName(Copy::closeLabel());
    m_close->setCursor(Qt::PointingHandCursor);
    QObject::connect(m_close, &QPushButton::clicked, this, &OnboardingView::finish);

    m_mark = new OnboardingMark(this);
    m_mark->setAccessibleName(QString());

    // Escape leaves the welcome from every stage, the darkened one included. It is taken before the window's
    // own Escape shortcuts (a reply's stop, a panel's close), which lie behind the welcome.
    qApp->installEventFilter(this);
    // Return is the default action where no field takes it: "Start" and "Open Tarsel".
    m_return = new QShortcut(QKeySequence(Qt::Key_Return), this);
    // The shortcut works wherever the focus is in the window, so applyStage() and syncCard()
    // enable it just for the welcome stage and the finished conversation. While a step is open it
    // stays disabled and Return is left to the fields.
    m_return->setContext(Qt::WindowShortcut);
    QObject::connect(m_return, &QShortcut::activated, this, [this] {
        if (!m_model)
            return;
        if (m_model->stage() == Stage::welcome)
            m_model->start();
        else if (m_model->flow().isFinished())
            finish();
    });

    QObject::connect(model, &OnboardingModel::changed, this, &OnboardingView::modelChanged);
    // The first fill comes after the mark, the close button and the shortcut exist: applyStage()
    // uses all three, and syncCard() enables the shortcut if the flow is already finished.
    syncTranscript();
    syncCard();
    applyStage(false);
}

OnboardingView::~OnboardingView()
{
    // The intro coroutine runs on the model, not on the view, so it has to be told to stop when
    // the view goes first.
    if (m_model)
        m_model->cancelIntro();
}

QWidget *OnboardingView::makeIntro()
{
    auto *intro = new QWidget(this);
    intro->setObjectName(QStringLiteral("onboarding-intro"));
    auto *column = new QVBoxLayout(intro);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(22);
    column->addStretch(1);
    m_markSlotIntro = markSlot(introMarkSide, intro);
    column->addWidget(m_markSlotIntro, 0, Qt::AlignHCenter);

    auto *texts = new QWidget(intro);
    auto *textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(10);
    // Makes the layout's minimum size the minimum of the block, so a low window cannot squeeze the
    // title and the message into each other.
    textColumn->setSizeConstraint(QLayout::SetMinimumSize);
    auto *title = new QLabel(Copy::introTitle(), texts);
    title->setObjectName(QStringLiteral("onboarding-title"));
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = font();
    titleFont.setPixelSize(grownPixelSize(30, font()));
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);
    textColumn->addWidget(title);
    QLabel *message = ViewInk::styledLabel(Copy::introMessage(), TextStyle::title3, texts,
                                           QStringLiteral("onboarding-intro-message"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    // Wrapped at its full width and never cut: the block is as tall as the text needs there. The width
    // grows with the font, so a large font wraps the same words to about as many lines.
    const int messageWidth = grownWithFont(420, font());
    message->setFixedWidth(messageWidth);
    // A wrapping label in nested layouts may be given less height than its lines need. Asking for
    // the height at the fixed width, with the font already set, reserves room for every line.
    message->setMinimumHeight(message->heightForWidth(messageWidth));
    ViewInk::setInk(message, TarselAppearance::secondaryInk().resolve(this));
    textColumn->addWidget(message, 0, Qt::AlignHCenter);
    column->addWidget(texts, 0, Qt::AlignHCenter);

    m_start = new OnboardingButton(Copy::startButton(), true, intro);
    m_start->setObjectName(QStringLiteral("onboarding-start"));
    m_start->setMinimumWidth(grownWithFont(96 + 36, font()));
    QObject::connect(m_start, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->start();
    });
    column->addWidget(m_start, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return intro;
}

// Builds the lasting frame of the conversation: the mark's slot above a scrolling column. The
// rows, cards and the closing row are inserted later by syncTranscript() and syncCard().
QWidget *OnboardingView::makeConversation()
{
    auto *conversation = new QWidget(this);
    conversation->setObjectName(QStringLiteral("onboarding-conversation"));
    auto *column = new QVBoxLayout(conversation);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(12);
    m_markSlotHeader = markSlot(headerMarkSide, conversation);
    column->addWidget(m_markSlotHeader, 0, Qt::AlignHCenter);
    column->addSpacing(6);

    m_scroll = new QScrollArea(conversation);
    // Its controls take the focus and Tab scrolls to each; the area itself is no Tab stop.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setObjectName(QStringLiteral("onboarding-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The hidden bar still holds the scroll position and range, which scrollToEnd() animates.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(1);
    auto *messages = new QWidget(content);
    messages->setObjectName(QStringLiteral("onboarding-column"));
    // The 64 makes up for the column's left and right margins of 32, so the cards themselves get
    // the full 560. With an ungrown font the column is at most 624 wide.
    messages->setMaximumWidth(grownWithFont(columnWidth, font()) + 64);
    messages->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_column = new QVBoxLayout(messages);
    m_column->setContentsMargins(32, 24, 32, 36);
    m_column->setSpacing(14);
    // This marker and the stretch after it stay last in the column. Everything else is inserted at
    // an index counted from the top, and the stretch takes up the spare height so that a short
    // conversation sits at the top.
    auto *bottom = new QWidget(messages);
    bottom->setObjectName(QStringLiteral("bottom"));
    bottom->setFixedHeight(1);
    m_column->addWidget(bottom);
    m_column->addStretch(1);
    // The weight of 100 against 1 on each side gives the column nearly the whole width until it
    // reaches its maximum; the rest then goes to the sides equally. In a width of 1000, a column
    // of 624 leaves 188 on each side.
    centre->addWidget(messages, 100);
    centre->addStretch(1);
    // setWidget() takes ownership of the content and turns its background filling on, so the calls
    // that turn it off have to come after it.
    m_scroll->setWidget(content);
    // The backdrop shows through the scrolling area.
    content->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    return conversation;
}

// Builds the card for one step: its panel, the links the host can serve, and the primary button.
// It also points m_primary at the new button, which syncCard() then labels and enables. The card
// has no place in the column until syncCard() inserts it.
QWidget *OnboardingView::makeCard(OnboardingStep step)
{
    QWidget *content = nullptr;
    switch (step) {
    case OnboardingStep::name:
        content = new OnboardingNamePanel(m_model);
        break;
    case OnboardingStep::models:
        content = new OnboardingModelsPanel(m_model);
        break;
    case OnboardingStep::permissions:
        content = new OnboardingPermissionsPanel(m_model);
        break;
    case OnboardingStep::firstAgent:
        content = new OnboardingFirstAgentPanel(m_model);
        break;
    }
    auto *card = new OnboardingCard(Copy::question(step), Copy::detail(step), content);
    card->setObjectName(QStringLiteral("card-") + TarselMacCore::toString(step));
    // The link appears just when the host supplied a callback. The lambda keeps its own copy of
    // that callback, so it does not read the options later.
    if (step == OnboardingStep::models && m_options.showSettings) {
        QPushButton *link = onboardingLink(QStringLiteral("More in Settings"), card);
        link->setObjectName(QStringLiteral("onboarding-more-settings"));
        QObject::connect(link, &QPushButton::clicked, this, [open = m_options.showSettings] { open(); });
        card->footer()->addWidget(link);
    }
    if (step == OnboardingStep::permissions && m_options.openAccessibilitySettings) {
        QPushButton *link =
            onboardingLink(Platform::PlatformWords::local(QStringLiteral("Open System Settings")), card);
        link->setObjectName(QStringLiteral("onboarding-system-settings"));
        QObject::connect(link, &QPushButton::clicked, this,
                         [open = m_options.openAccessibilitySettings] { open(); });
        card->footer()->addWidget(link);
    }
    // The stretch keeps the links at the leading edge and pushes the primary button to the other
    // end.
    card->footer()->addStretch(1);
    m_primary = new OnboardingPrimaryButton(card);
    QObject::connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->moveOn();
    });
    card->footer()->addWidget(m_primary);
    return card;
}

// Records the account as welcomed and tells the owner. The close button, Escape, the closing
// button and Return on a finished flow all come here.
void OnboardingView::finish()
{
    if (!m_model || m_finished)
        return;
    // Set before anything is called, so a second Escape or click, or a call that comes back in
    // through onFinish, does nothing.
    m_finished = true;
    TarselMacCore::OnboardingAccountStore store = m_model->store();
    // The completion is stored before the owner hears of the finish. OnboardingPresenter drops the
    // model in that callback and asks the store at the next session change; without the record it
    // would show the welcome again.
    store.markCompleted(m_model->account());
    // A copy keeps the callable alive for the whole call, even if the callback leads to the model
    // being replaced or deleted.
    const std::function<void()> done = m_model->onFinish;
    if (done)
        done();
}

void OnboardingView::modelChanged()
{
    if (!m_model)
        return;
    if (m_model->stage() != m_stage)
        applyStage(true);
    syncTranscript();
    syncCard();
    // applyStage() sets this when the stage changes; here it follows the model's busy state while
    // the conversation stays open.
    if (m_model->stage() == Stage::conversation)
        m_mark->setThinking(m_model->busy() && !m_options.reduceMotion);
}

// Brings page, backdrop, mark, focus and Return shortcut into line with the model's stage. With
// animated false, as in the constructor, everything jumps to its final state.
void OnboardingView::applyStage(bool animated)
{
    const Stage previous = m_stage;
    m_stage = m_model->stage();
    auto *stack = static_cast<QStackedLayout *>(layout());
    QWidget *content = m_stage == Stage::dim       ? stack->widget(0)
                       : m_stage == Stage::welcome ? m_intro
                                                   : m_conversation;
    stack->setCurrentWidget(content);
    // Passes true where rows and cards pass the reduced-motion setting, so a whole page fades in
    // the same way under either setting.
    if (animated && m_stage != Stage::dim)
        OnboardingMotion::fadeIn(content, true, 0);
    m_close->setVisible(m_stage == Stage::conversation);
    // QStackedLayout raises the page it makes current, which would cover the close button, and the
    // mark too; both are raised again after the switch.
    m_close->raise();

    const double lift = m_stage == Stage::dim ? 0.0 : 1.0;
    // Compares with the value now painted, not with the last target. If the conversation opens
    // while the backdrop has reached 0.4, the animation restarts from 0.4 towards 1; if it is
    // already at 1, nothing runs.
    if (animated && lift != m_lift) {
        if (!m_liftAnimation) {
            m_liftAnimation = new QVariantAnimation(this);
            QObject::connect(m_liftAnimation, &QVariantAnimation::valueChanged, this,
                             [this](const QVariant &value) {
                                 m_lift = value.toDouble();
                                 update();
                             });
        }
        m_liftAnimation->stop();
        m_liftAnimation->setStartValue(m_lift);
        m_liftAnimation->setEndValue(lift);
        m_liftAnimation->setDuration(OnboardingMotion::duration(m_options.reduceMotion));
        m_liftAnimation->setEasingCurve(m_options.reduceMotion ? QEasingCurve(QEasingCurve::InOutQuad)
                                                               : QEasingCurve(QEasingCurve::OutCubic));
        m_liftAnimation->start();
    } else {
        m_lift = lift;
        update();
    }

    m_mark->setVisible(m_stage != Stage::dim);
    m_mark->raise();
    if (m_stage == Stage::welcome)
        m_mark->setThinking(!m_options.reduceMotion);
    else if (m_stage == Stage::conversation)
        m_mark->setThinking(m_model->busy() && !m_options.reduceMotion);
    else
        m_mark->setThinking(false);
    // The layouts place the slots on the next turn; the mark follows them there.
    const bool travels = animated && previous == Stage::welcome && m_stage == Stage::conversation;
    // The mark travels just from the welcome to the conversation. Other changes put it straight
    // onto its slot.
    QTimer::singleShot(0, this, [this, travels] { placeMark(travels); });
    if (m_stage == Stage::welcome)
        m_start->setFocus(Qt::OtherFocusReason);
    m_return->setEnabled(m_stage == Stage::welcome || m_model->flow().isFinished());
}

// The slot's rectangle in the view's own coordinates, which are those of the mark, since it is a
// direct child. It is right only once the layouts have placed the slot.
QRect OnboardingView::markTarget() const
{
    QWidget *slot = m_stage == Stage::conversation ? m_markSlotHeader : m_markSlotIntro;
    return QRect(slot->mapTo(this, QPoint(0, 0)), slot->size());
}

void OnboardingView::placeMark(bool animated)
{
    if (m_stage == Stage::dim)
        return;
    const QRect target = markTarget();
    if (!animated) {
        // A resize during the travel must not make the mark jump, so the running animation is left
        // alone. Its finished handler reads the slot again and corrects the end position.
        if (!m_markTravel || m_markTravel->state() != QAbstractAnimation::Running)
            m_mark->setGeometry(target);
        return;
    }
    if (m_options.reduceMotion) {
        // No travel: the mark appears in its new place.
        m_mark->setGeometry(target);
        OnboardingMotion::fadeIn(m_mark, true, 0);
        return;
    }
    if (!m_markTravel) {
        m_markTravel = new QVariantAnimation(this);
        QObject::connect(m_markTravel, &QVariantAnimation::valueChanged, this,
                         [this](const QVariant &value) { m_mark->setGeometry(value.toRect()); });
        // The window may have changed size on the way.
        QObject::connect(m_markTravel, &QVariantAnimation::finished, this,
                         [this] { m_mark->setGeometry(markTarget()); });
    }
    m_markTravel->stop();
    // Starts from where the mark is now, so the move begins without a jump even if an earlier one
    // was stopped halfway.
    m_markTravel->setStartValue(m_mark->geometry());
    m_markTravel->setEndValue(target);
    m_markTravel->setDuration(OnboardingMotion::duration(false));
    m_markTravel->setEasingCurve(OnboardingMotion::curve(false));
    m_markTravel->start();
}

// Adds a row for each entry that has none yet and marks the newest entry spoken by tarsel as the
// latest. Rows are found by entry id, so calling this again for an unchanged transcript adds
// nothing.
void OnboardingView::syncTranscript()
{
    const QList<OnboardingFlow::Entry> &transcript = m_model->flow().transcript();
    std::optional<int> latest;
    for (auto it = transcript.crbegin(); it != transcript.crend(); ++it) {
        if (it->speaker == OnboardingFlow::Speaker::tarsel) {
            latest = it->id;
            break;
        }
    }
    for (const OnboardingFlow::Entry &entry : transcript) {
        if (OnboardingMessageRow *row = m_rows.value(entry.id)) {
            row->setLatest(latest == entry.id);
            continue;
        }
        auto *row = new OnboardingMessageRow(entry, latest == entry.id, m_column->parentWidget());
        // The rows come first in the column, so their count is the index for the next one. With
        // three rows and a card at index 3, the fourth row goes in at 3 and the card moves to 4.
        m_column->insertWidget(int(m_rows.size()), row);
        m_rows.insert(entry.id, row);
        if (isVisible())
            OnboardingMotion::fadeIn(row, m_options.reduceMotion, 10);
    }
    if (transcript.size() != m_shownEntries) {
        // The first fill of a view not yet shown does not scroll. Later growth scrolls on the next
        // turn, when the new row can count in the scroll range.
        const bool first = m_shownEntries == 0 && !isVisible();
        m_shownEntries = transcript.size();
        if (!first)
            QTimer::singleShot(0, this, &OnboardingView::scrollToEnd);
    }
}

// Replaces the card when the current step has changed, refreshes the primary button on every call,
// and adds the closing row once when the flow is finished.
void OnboardingView::syncCard()
{
    const std::optional<OnboardingStep> step = m_model->flow().currentStep();
    if (step != m_cardStep) {
        const bool first = !isVisible();
        if (m_card) {
            m_card->hide();
            // The change may come from a click on this card's own button, whose handler is still
            // running. The card is therefore hidden now and deleted later, and both pointers are
            // cleared so nothing uses it meanwhile.
            m_card->deleteLater();
            m_card = nullptr;
            m_primary = nullptr;
        }
        m_cardStep = step;
        if (step) {
            m_card = makeCard(*step);
            m_card->setParent(m_column->parentWidget());
            m_column->insertWidget(int(m_rows.size()), m_card);
            if (!first)
                OnboardingMotion::fadeIn(m_card, m_options.reduceMotion, 14);
            // Each step starts with the focus on its first control, once the card is shown.
            QTimer::singleShot(0, this, [this] {
                QWidget *focused = QApplication::focusWidget();
                // Runs a turn later, so it looks at whichever card is current by then, and leaves
                // the focus alone if it is already inside that card.
                if (m_card && (!focused || !m_card->isAncestorOf(focused)))
                    if (QWidget *first = firstControlOf(m_card))
                        first->setFocus(Qt::TabFocusReason);
            });
        }
        if (!first)
            QTimer::singleShot(cardScrollDelay, this, &OnboardingView::scrollToEnd);
    }
    if (m_primary && step) {
        const bool done = m_model->hasSomethingDone(*step);
        // The label tells whether moving on continues or skips. The last argument is true just for
        // the name step while the model is busy.
        m_primary->update(done ? Copy::continueLabel() : Copy::skipLabel(), done,
                          *step == OnboardingStep::name && m_model->busy());
        // Disabled while the model works, so a second click cannot move on twice.
        m_primary->setEnabled(!m_model->busy());
    }
    if (m_model->flow().isFinished() && !m_finishRow) {
        m_finishRow = new QWidget(m_column->parentWidget());
        m_finishRow->setObjectName(QStringLiteral("finish"));
        auto *row = new QHBoxLayout(m_finishRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        auto *open = new OnboardingButton(Copy::finishButton(), true, m_finishRow);
        open->setObjectName(QStringLiteral("onboarding-finish"));
        QObject::connect(open, &QPushButton::clicked, this, &OnboardingView::finish);
        row->addWidget(open);
        m_column->insertWidget(int(m_rows.size()), m_finishRow);
        if (isVisible())
            OnboardingMotion::fadeIn(m_finishRow, m_options.reduceMotion, 14);
        open->setFocus(Qt::OtherFocusReason);
        // Again once it shows (a widget added to a shown one shows a turn later), over wherever the
        // focus went when the last card left.
        QTimer::singleShot(0, open, [open] { open->setFocus(Qt::OtherFocusReason); });
        // The stage is often still the conversation when the flow finishes, so applyStage() would
        // not run again to enable this.
        m_return->setEnabled(true);
    }
}

// The end value is read once, when the animation starts. Callers therefore wait until new content
// has been laid out; content added later needs another call.
void OnboardingView::scrollToEnd()
{
    if (!m_scroll)
        return;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    auto *scroll = new QPropertyAnimation(bar, "value", this);
    scroll->setStartValue(bar->value());
    scroll->setEndValue(bar->maximum());
    scroll->setDuration(OnboardingMotion::duration(m_options.reduceMotion));
    scroll->setEasingCurve(OnboardingMotion::curve(m_options.reduceMotion));
    scroll->start(QAbstractAnimation::DeleteWhenStopped);
}

// The focus chain is a ring through the whole window, so the walk ends on coming back to the view
// and keeps just its visible, enabled descendants that accept Tab. The result is in Tab order and
// may be empty.
QList<QWidget *> OnboardingView::tabStops() const
{
    QList<QWidget *> stops;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            stops.append(w);
    }
    return stops;
}

QWidget *OnboardingView::firstControlOf(const QWidget *part) const
{
    for (QWidget *stop : tabStops()) {
        if (part->isAncestorOf(stop))
            return stop;
    }
    return nullptr;
}

void OnboardingView::focusFirstControl()
{
    QWidget *focused = QApplication::focusWidget();
    // The check is made here, at the time of the deferred call, since the focus may have returned
    // to a visible control of the welcome by then.
    if (!isVisible() || (focused && isAncestorOf(focused) && focused->isVisible()))
        return;
    // The current step's card first, then anything else of the welcome; the welcome itself without any.
    QWidget *current = m_card ? m_card : m_finishRow;
    QWidget *first = current ? firstControlOf(current) : nullptr;
    if (!first && !tabStops().isEmpty())
        first = tabStops().first();
    if (first)
        first->setFocus(Qt::TabFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

// Calls the focus back when it lands on a widget of this window outside the welcome. Other
// windows, such as separate dialogs, keep theirs. It returns false on every path, so the event
// still reaches its widget.
bool OnboardingView::holdsKeyboard(QObject *watched, QEvent *event)
{
    auto *widget = static_cast<QWidget *>(watched);
    if (widget->window() != window() || widget == this || isAncestorOf(widget))
        return false;
    // What stays above the welcome (the Drive step) keeps its own keyboard.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->inherits("TarselMac::DriveConnectStepOverlay"))
            return false;
    }
    // The focus change is still being delivered, so moving the focus waits for the next turn.
    if (event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, this, &OnboardingView::focusFirstControl);
    return false;
}

// Qt sends a ShortcutOverride before the KeyPress. Claiming the first keeps the key from the
// window's shortcuts and brings it back as a key press, so each branch acts on the KeyPress alone;
// acting on both would move or click twice.
bool OnboardingView::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The filter sits on the application and sees events for every object. This test makes the
    // casts to QWidget below valid and leaves the keys alone while the welcome is hidden.
    if (!watched->isWidgetType() || !isVisible())
        return false;
    // The welcome is modal for the keyboard: the focus never rests in the darkened window behind it.
    if (type == QEvent::FocusIn)
        return holdsKeyboard(watched, event);
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    auto *target = static_cast<QWidget *>(watched);
    const bool inside = target == this || isAncestorOf(target);
    if (inside && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Tab and Shift+Tab go round the welcome's own controls.
        if (type == QEvent::KeyPress) {
            const QList<QWidget *> stops = tabStops();
            if (!stops.isEmpty()) {
                const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
                const qsizetype at = stops.indexOf(QApplication::focusWidget());
                // Adding size minus one steps back without going negative. With four stops, back
                // from 0 gives (0 + 3) % 4 = 3 and forward from 3 gives 0. If the focus is on none
                // of them, forward starts at the first and back at the last.
                const qsizetype next = at < 0 ? (back ? stops.size() - 1 : 0)
                                              : (at + (back ? stops.size() - 1 : 1)) % stops.size();
                stops.at(next)->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            }
        }
        event->accept();
        return true;
    }
    if (inside && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        key->modifiers() == Qt::NoModifier) {
        // Return presses the focused button, as Space does; elsewhere the welcome's default answers it.
        if (auto *button = qobject_cast<QAbstractButton *>(target); button && button->isEnabled()) {
            if (type == QEvent::KeyPress)
                button->click();
            event->accept();
            return true;
        }
        // Left unclaimed, Return goes to the focused field, or to the m_return shortcut when that
        // is enabled.
        return false;
    }
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier ||
        static_cast<QWidget *>(watched)->window() != window())
        return false;
    if (type == QEvent::ShortcutOverride) {
        // No shortcut of the window takes it: the key press comes here.
        event->accept();
        return true;
    }
    finish();
    return true;
}

// Paints a black veil, then the canvas colour, then a glow from the top centre. As the lift goes
// from 0 to 1, the canvas opacity rises from 0.55 to 0.97 (0.76 halfway) and the glow from 0 to
// 0.13.
void OnboardingView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, int(0.28 * 255)));
    QColor canvas = TarselAppearance::canvas().resolve(this);
    canvas.setAlphaF(0.55 + (0.97 - 0.55) * m_lift);
    painter.fillRect(rect(), canvas);
    if (m_lift > 0) {
        QColor accent = TarselAppearance::accent().resolve(this);
        accent.setAlphaF(0.13 * m_lift);
        QColor clear = accent;
        clear.setAlphaF(0);
        QRadialGradient glow(QPointF(width() / 2.0, 0), 520);
        glow.setColorAt(0, accent);
        glow.setColorAt(1, clear);
        painter.fillRect(rect(), glow);
    }
}

void OnboardingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_close->move(width() - m_close->width() - 14, 14);
    // The nested layouts settle after this event, so the slot's new position is read a turn later.
    QTimer::singleShot(0, this, [this] { placeMark(false); });
}

void OnboardingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeMark(false);
    if (m_options.playsIntro) {
        // Cleared before the start, so hiding and showing the view again does not replay the
        // intro.
        m_options.playsIntro = false;
        auto intro = play(m_model);
        // Letting go of the task does not stop the coroutine; the destructor ends the intro
        // through cancelIntro().
        Q_UNUSED(intro);
    }
}

// Nothing behind the welcome can be clicked or scrolled.
void OnboardingView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void OnboardingView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void OnboardingView::wheelEvent(QWheelEvent *event)
{
    // A turn of the wheel that the scroll area does not use, as at the end of its range, arrives
    // here and goes no further.
    event->accept();
}

} // namespace TarselMac

#include "moc_OnboardingView.cpp"
