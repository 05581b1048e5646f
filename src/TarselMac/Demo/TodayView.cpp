/*
 * Builds the demo's page from widgets made once in the constructor and from then on only updated
 * in place. Typing and suggestions reach the shared PrototypeModel as its draft and plan changes
 * come from it; its signals lead back to the refresh methods, which copy model state into the
 * widgets. Approval, the open sheet and the side panel's reveal live in the page itself. The
 * builder methods fill the member pointers that the refresh methods use without checking, so the
 * constructor must run every builder before its first refresh. Sending goes through
 * startConversation, whether by button, shortcut or Return in the prompt.
 */
#include "TarselMac/Demo/TodayView.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Demo/ReviewSheet.h"
#include "TarselMac/Demo/TodayContextPanel.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMacCore/Demo/PrototypeModel.h"
#include "ZuzodozizOrir/Composer/ComposerText.h"

#include <QAbstractTextDocumentLayout>
#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QTextDocument>
#include <QToolButton>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <optional>

namespace TarselMac {

using TarselMacCore::PlanBlock;
using TarselMacCore::PrototypeModel;

namespace {

// The opacity of a plan row whose block is not included; the row stays in the list and is dimmed
// rather than hidden.
constexpr double excludedOpacity = 0.48;

// Starts from the text style's own font and changes only what the caller asks for: a tracking of 0
// keeps the style's letter spacing, and an absent color keeps the ink that styledLabel chose.
QLabel *label(const QString &text, TextStyle style, QWidget *parent, QFont::Weight weight = QFont::Normal,
              std::optional<QColor> color = std::nullopt, double tracking = 0)
{
    QLabel *result = ViewInk::styledLabel(text, style, parent);
    QFont font = result->font();
    font.setWeight(weight);
    if (tracking != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    result->setFont(font);
    if (color)
        ViewInk::setInk(result, *color);
    return result;
}

QColor secondaryInk(const QWidget *widget)
{
    return TarselAppearance::secondaryInk().resolve(widget);
}

// A symbol followed by its text, as one label.
QWidget *symbolText(const QString &symbol, const QString &text, TextStyle style, const QColor &color,
                    QWidget *parent)
{
    // The text label is created before the symbol because the symbol's size comes from the label's
    // font: a font height of 16 gives a symbol 14 on a side. The layout then places the symbol
    // first.
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QLabel *words = label(text, style, box, QFont::Normal, color);
    const int side = QFontMetrics(words->font()).height() - 2;
    row->addWidget(ViewInk::symbolLabel(symbol, color, side, box));
    row->addWidget(words);
    box->setAccessibleName(text);
    return box;
}

// A rounded shape filled with `panel` and stroked with `border`, behind the children it holds.
class Card : public QWidget {
public:
    // An unfilled card paints nothing at all, border included, yet keeps its layout and margins.
    // PlanRow relies on this to switch the highlight without moving its texts.
    Card(double radius, bool filled, QWidget *parent)
        : QWidget(parent)
        , m_radius(radius)
        , m_filled(filled)
    {
    }
    void setFilled(bool filled)
    {
        m_filled = filled;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_filled)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The 1-wide pen is centred on the path, so half of it falls outside. Insetting by 0.5
        // keeps the whole stroke inside the widget: at a width of 100 the path runs from 0.5 to
        // 99.5 and the stroke from 0 to 100.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
        painter.fillPath(shape, TarselAppearance::panel().resolve(this));
        painter.setPen(QPen(TarselAppearance::border().resolve(this), 1));
        painter.drawPath(shape);
    }

private:
    double m_radius;
    bool m_filled;
};

// The accent or border capsule between a plan block's time and its texts.
class Capsule : public QWidget {
public:
    Capsule(bool accent, QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(3, 42);
        setAccent(accent);
    }
    // The object name follows the state, so the capsule must be looked up by the name of its
    // current state; a name remembered from before a plan change may no longer match.
    void setAccent(bool accent)
    {
        m_accent = accent;
        setObjectName(accent ? QStringLiteral("plan-capsule-accent") : QStringLiteral("plan-capsule"));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_accent ? TarselAppearance::accent().resolve(this)
                                  : TarselAppearance::border().resolve(this));
        // A radius of 1.5 is half the fixed width of 3, which makes both ends full half circles.
        // Changing the width means changing the radius with it.
        painter.drawRoundedRect(QRectF(rect()), 1.5, 1.5);
    }

private:
    bool m_accent = false;
};

// One block of the plan. A row is kept per block and shown again in place when the plan changes, so a
// change of one block neither rebuilds the others nor moves the reader's place.
class PlanRow : public Card {
public:
    // Creates the labels empty; a row has nothing to show until setBlock has run, which
    // refreshPlan does right after creating one.
    explicit PlanRow(QWidget *parent)
        : Card(13, false, parent)
    {
        AccessibleControls::markAsOneItem(this);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(14, 13, 14, 13);
        line->setSpacing(13);

        auto *timeColumn = new QWidget(this);
        // The width is fixed so that the capsules and titles of all rows line up, whatever the
        // length of their times. It goes through grownWithFont so that a larger font still has
        // room.
        timeColumn->setFixedWidth(grownWithFont(54, timeColumn->font()));
        auto *times = new QVBoxLayout(timeColumn);
        times->setContentsMargins(0, 0, 0, 0);
        times->setSpacing(3);
        m_start = label(QString(), TextStyle::caption, timeColumn, QFont::DemiBold);
        m_start->setObjectName(QStringLiteral("plan-start"));
        times->addWidget(m_start);
        m_duration = label(QString(), TextStyle::caption2, timeColumn, QFont::Normal, secondaryInk(parent));
        times->addWidget(m_duration);
        line->addWidget(timeColumn, 0, Qt::AlignVCenter);
        m_capsule = new Capsule(false, this);
        line->addWidget(m_capsule);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto *titleLine = new QHBoxLayout;
        titleLine->setSpacing(8);
        m_title = label(QString(), TextStyle::callout, this, QFont::Medium);
        m_title->setWordWrap(true);
        titleLine->addWidget(m_title, 1);
        titleLine->addSpacing(2);
        m_tag = label(QStringLiteral("START HERE"), TextStyle::caption2, this, QFont::DemiBold,
                      TarselAppearance::accent().resolve(parent), 0.6);
        m_tag->setObjectName(QStringLiteral("start-here-tag"));
        titleLine->addWidget(m_tag, 0, Qt::AlignTop);
        texts->addLayout(titleLine);
        m_detail = label(QString(), TextStyle::caption, this, QFont::Normal, secondaryInk(parent));
        m_detail->setWordWrap(true);
        texts->addWidget(m_detail);
        line->addLayout(texts, 1);
    }

    // Rows are reused, so this must set every property that depends on the block or on its
    // position, in both directions. Anything set only when a condition holds would linger after
    // the block changes or another one becomes first.
    void setBlock(const PlanBlock &block, bool isNext)
    {
        setObjectName(QStringLiteral("plan-row-%1").arg(block.id));
        setFilled(isNext);
        m_capsule->setAccent(isNext);
        m_start->setText(block.start);
        ViewInk::setInk(m_start, isNext ? TarselAppearance::accent().resolve(this) : secondaryInk(this));
        const QString duration = QStringLiteral("%1 min").arg(block.minutes);
        m_duration->setText(duration);
        m_title->setText(block.title);
        m_tag->setVisible(isNext);
        m_detail->setText(block.detail);

        // The accessible name gathers what sighted readers get from several labels and from the
        // dimming. A first block at 9:30 lasting 45 minutes begins "9:30, 45 min", then come its
        // title, "START HERE" and its detail; a block not included ends with "left out".
        QStringList spoken{block.start, duration, block.title};
        if (isNext)
            spoken << QStringLiteral("START HERE");
        spoken << block.detail;
        if (!block.included)
            spoken << QStringLiteral("left out");
        setAccessibleName(spoken.join(QStringLiteral(", ")));

        // The effect is created only on the change from included to left out, and a row already
        // dimmed keeps the one it has. The widget owns its effect, so setting nullptr also deletes
        // it; no pointer to it may be kept.
        if (!block.included && !graphicsEffect()) {
            auto *dim = new QGraphicsOpacityEffect(this);
            dim->setOpacity(excludedOpacity);
            setGraphicsEffect(dim);
        } else if (block.included && graphicsEffect()) {
            setGraphicsEffect(nullptr);
        }
    }

private:
    QLabel *m_start;
    QLabel *m_duration;
    Capsule *m_capsule;
    QLabel *m_title;
    QLabel *m_tag;
    QLabel *m_detail;
};

} // namespace

// The order matters: widgets first, then the connections, then one call of each refresh to take in
// whatever the model already holds, since its signals report only later changes. The model is kept
// as a plain pointer and used throughout, so it must outlive the page's use of it.
TodayView::TodayView(PrototypeModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("demo-page-today"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("today-main-column"));
    // Its controls take the focus; the column itself would be a Tab stop with nothing to say.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *outer = new QHBoxLayout(content);
    outer->setContentsMargins(30, 22, 30, 22);
    auto *stackHolder = new QWidget(content);
    // Caps the main column at 820 so that its lines stay readable on a wide page; below that it
    // follows the width of the scroll area.
    stackHolder->setMaximumWidth(820);
    auto *stack = new QVBoxLayout(stackHolder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);
    stack->addWidget(welcomeBlock(stackHolder));
    stack->addWidget(askCard(stackHolder));
    stack->addWidget(planSection(stackHolder));
    stack->addWidget(closingNote(stackHolder));
    stack->addStretch(1);
    outer->addWidget(stackHolder, 1);
    outer->addStretch(0);
    scroll->setWidget(content);
    row->addWidget(scroll, 1);

    // The divider and the panel slide in together from the trailing edge: the holder's width grows while
    // the panel keeps its own width, so the part not yet revealed is cut off.
    m_side = new QWidget(this);
    m_side->setObjectName(QStringLiteral("today-side"));
    auto *sideRow = new QHBoxLayout(m_side);
    sideRow->setContentsMargins(0, 0, 0, 0);
    sideRow->setSpacing(0);
    auto *divider = new QWidget(m_side);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, TarselAppearance::border().resolve(this));
    divider->setPalette(dividerPalette);
    sideRow->addWidget(divider);
    m_panel = new TodayContextPanel(m_side);
    sideRow->addWidget(m_panel);
    sideRow->addStretch(1);
    auto *fade = new QGraphicsOpacityEffect(m_side);
    // The effect belongs to m_side from here on. applyReveal fetches it back with an unchecked
    // cast, so it must be installed before the first applyReveal and must not be replaced by
    // another kind of effect.
    m_side->setGraphicsEffect(fade);
    row->addWidget(m_side);

    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(panelAnimationMilliseconds);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Each animation step goes through applyReveal, which also records the value in m_reveal, so a
    // slide that is interrupted can be resumed from where it stands.
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { applyReveal(value.toDouble()); });

    auto *send = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // With this context the shortcut works wherever the focus is inside the page, such as on a
    // suggestion, and stays inactive while the focus is elsewhere in the window.
    send->setContext(Qt::WidgetWithChildrenShortcut);
    connect(send, &QShortcut::activated, this, &TodayView::startConversation);

    connect(m_model, &PrototypeModel::planChanged, this, &TodayView::refreshPlan);
    connect(m_model, &PrototypeModel::draftChanged, this, &TodayView::refreshPrompt);
    // A change of the user's wish slides the panel, whereas the call at the end of the constructor
    // places it without animation.
    connect(m_model, &PrototypeModel::contextPanelVisibleChanged, this, [this] { refreshPanel(true); });
    refreshPlan();
    refreshPrompt();
    refreshStatus();
    // Collapses the side explicitly first: m_panelShown starts as false, so when the panel is not
    // wanted the refreshPanel call below sees no change and returns without touching the widget.
    applyReveal(0);
    refreshPanel(false);
}

// The limit is inclusive: 760 shows the panel and 759 does not. The infinite width the page starts
// with passes too, so before the first resize the model's wish alone decides.
bool TodayView::showsContextPanel(bool wanted, double availableWidth)
{
    return wanted && availableWidth >= panelMinimumWidth;
}

// All texts here are fixed strings and none is read from the model, so a change to the sample plan
// or agenda has to be carried over by hand.
QWidget *TodayView::welcomeBlock(QWidget *parent)
{
    auto *block = new QWidget(parent);
    block->setObjectName(QStringLiteral("today-welcome"));
    auto *stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    const QColor secondary = secondaryInk(this);
    stack->addWidget(label(QStringLiteral("TUESDAY · SEPTEMBER 29"), TextStyle::caption2, block,
                           QFont::DemiBold, TarselAppearance::accent().resolve(this), 1.2));
    QLabel *greeting = label(QStringLiteral("Good morning, Jo."), TextStyle::body, block, QFont::DemiBold);
    greeting->setObjectName(QStringLiteral("today-greeting"));
    QFont large = greeting->font();
    large.setPixelSize(32);
    large.setLetterSpacing(QFont::AbsoluteSpacing, -1);
    greeting->setFont(large);
    stack->addWidget(greeting);
    QLabel *summary = label(QStringLiteral("Two meetings ahead, with a little room for focused work."),
                            TextStyle::callout, block, QFont::Normal, secondary);
    summary->setWordWrap(true);
    stack->addWidget(summary);

    auto *facts = new QWidget(block);
    facts->setObjectName(QStringLiteral("today-summary-row"));
    // Repeats the texts of the three facts below as one phrase; the two must be changed together
    // or the spoken summary will differ from the visible one.
    facts->setAccessibleName(QStringLiteral("2 meetings, 3 priorities, Lunch break"));
    auto *factsRow = new QHBoxLayout(facts);
    factsRow->setContentsMargins(0, 4, 0, 0);
    factsRow->setSpacing(9);
    const auto dot = [facts] {
        auto *separator = new QLabel(facts);
        separator->setFixedSize(3, 3);
        separator->setStyleSheet(QStringLiteral("background: %1; border-radius: 1px;")
                                     .arg(TarselAppearance::border().resolve(facts).name()));
        return separator;
    };
    factsRow->addWidget(symbolText(QStringLiteral("calendar"), QStringLiteral("2 meetings"),
                                   TextStyle::caption, secondary, facts));
    factsRow->addWidget(dot());
    factsRow->addWidget(symbolText(QStringLiteral("checklist"), QStringLiteral("3 priorities"),
                                   TextStyle::caption, secondary, facts));
    factsRow->addWidget(dot());
    factsRow->addWidget(symbolText(QStringLiteral("sun.max"), QStringLiteral("Lunch break"),
                                   TextStyle::caption, secondary, facts));
    factsRow->addStretch(1);
    stack->addWidget(facts);
    return block;
}

// Creates m_prompt and m_send, which refreshPrompt needs. The draft in the model is the shared
// truth: the field writes to it on each edit, and the suggestions write to it alone and let
// draftChanged fill the field.
QWidget *TodayView::askCard(QWidget *parent)
{
    auto *card = new Card(16, true, parent);
    card->setObjectName(QStringLiteral("ask-tarsel-card"));
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(9);
    const QColor secondary = secondaryInk(this);
    const QColor accent = TarselAppearance::accent().resolve(this);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *flower = new FlowerView(std::nullopt, false, -4, card);
    flower->setFixedSize(26, 26);
    header->addWidget(flower);
    header->addWidget(label(QStringLiteral("Ask Tarsel"), TextStyle::headline, card));
    header->addStretch(1);
    header->addSpacing(8);
    header->addWidget(symbolText(QStringLiteral("wifi.slash"), QStringLiteral("Offline demo"),
                                 TextStyle::caption2, secondary, card));
    stack->addLayout(header);

    auto *promptRow = new QHBoxLayout;
    promptRow->setSpacing(10);
    m_prompt = new QPlainTextEdit(card);
    m_prompt->setObjectName(QStringLiteral("home-prompt-field"));
    m_prompt->setAccessibleName(QStringLiteral("What would make today easier?"));
    m_prompt->setPlaceholderText(QStringLiteral("What would make today easier?"));
    // Tab moves the focus on to the next control instead of typing a tab character, so keyboard
    // users are not held in the field.
    m_prompt->setTabChangesFocus(true);
    m_prompt->setFrameShape(QFrame::NoFrame);
    m_prompt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_prompt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_prompt->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border-radius: 10px; "
                                           "padding: 5px 9px; }")
                                .arg(TarselAppearance::raised().resolve(this).name()));
    // The field handles Return itself by inserting a line break. The page has to see the key
    // first, in eventFilter, to send instead.
    m_prompt->installEventFilter(this);
    // When refreshPrompt has just written the draft into the field, the texts are equal and the
    // handler stops, which ends the round trip. For a real edit m_writingDraft is set while the
    // model signals, so refreshPrompt updates the button but leaves the field alone; rewriting it
    // would throw the cursor to the end in the middle of typing.
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] {
        fitPrompt();
        if (m_model->draft() == m_prompt->toPlainText())
            return;
        m_writingDraft = true;
        m_model->setDraft(m_prompt->toPlainText());
        m_writingDraft = false;
    });
    promptRow->addWidget(m_prompt, 1, Qt::AlignVCenter);

    m_send = new QToolButton(card);
    m_send->setObjectName(QStringLiteral("home-prompt-send"));
    m_send->setAccessibleName(QStringLiteral("Ask Tarsel"));
    m_send->setToolTip(QStringLiteral("Start a local sample conversation (Ctrl+Return)"));
    m_send->setFixedSize(38, 38);
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setIcon(QIcon(SymbolRegistry::tintedPixmap(
        QStringLiteral("arrow.up"), TarselAppearance::accentInk().resolve(this), 16, devicePixelRatioF())));
    m_send->setIconSize(QSize(16, 16));
    // The disabled colour marks a blank draft: refreshPrompt disables the button while the
    // normalized draft is empty.
    m_send->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 10px; }"
                                         "QToolButton:disabled { background: %2; }")
                              .arg(accent.name(), TarselAppearance::border().resolve(this).name()));
    connect(m_send, &QToolButton::clicked, this, &TodayView::startConversation);
    promptRow->addWidget(m_send, 0, Qt::AlignVCenter);
    stack->addLayout(promptRow);

    auto *suggestions = new QHBoxLayout;
    suggestions->setSpacing(12);
    suggestions->addWidget(
        label(QStringLiteral("TRY"), TextStyle::caption2, card, QFont::DemiBold, secondary, 0.8));
    int index = 0;
    // The click handler copies the text, because the list this loop runs over is gone by the time
    // a chip is clicked. The chips are named suggestion-0 and suggestion-1 in list order.
    for (const QString &text :
         {QStringLiteral("Plan a lighter day"), QStringLiteral("Prepare for my next meeting")}) {
        auto *chip = new QPushButton(text, card);
        chip->setObjectName(QStringLiteral("suggestion-%1").arg(index++));
        chip->setAccessibleName(text);
        chip->setFlat(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setToolTip(QStringLiteral("Use this as a starting prompt"));
        chip->setFont(textStyleFont(TextStyle::caption, font()));
        ViewInk::setInk(chip, accent);
        // A suggestion only fills the prompt; it sends nothing.
        connect(chip, &QPushButton::clicked, this, [this, text] { m_model->setDraft(text); });
        suggestions->addWidget(chip);
    }
    suggestions->addStretch(1);
    stack->addLayout(suggestions);
    return card;
}

QWidget *TodayView::planSection(QWidget *parent)
{
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("today-plan"));
    auto *stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    const QColor secondary = secondaryInk(this);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 2);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(label(QStringLiteral("Your plan"), TextStyle::title2, section, QFont::DemiBold));
    QLabel *ideas = label(QStringLiteral("Three flexible ideas that fit around your meetings."),
                          TextStyle::callout, section, QFont::Normal, secondary);
    // Beside the review button a large font leaves it less than a line.
    ideas->setWordWrap(true);
    titles->addWidget(ideas);
    header->addLayout(titles, 1);
    header->addStretch(1);
    header->addSpacing(12);
    auto *review = new QPushButton(QStringLiteral("Review draft"), section);
    review->setObjectName(QStringLiteral("review-blocks"));
    review->setAccessibleName(review->text());
    ViewInk::setSymbol(review, QStringLiteral("calendar.badge.clock"), palette().color(QPalette::ButtonText),
                       14);
    connect(review, &QPushButton::clicked, this, &TodayView::openReview);
    header->addWidget(review);
    stack->addLayout(header);

    // Kept because the rows are not built here: refreshPlan creates them later, whenever a new
    // block id appears, and needs their parent and their layout.
    m_planParent = section;
    m_planRows = new QVBoxLayout;
    m_planRows->setSpacing(7);
    stack->addLayout(m_planRows);

    auto *status = new QWidget(section);
    status->setObjectName(QStringLiteral("plan-status"));
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 3, 0, 0);
    statusRow->setSpacing(4);
    m_statusSymbol = new QLabel(status);
    m_statusSymbol->setFixedSize(14, 14);
    statusRow->addWidget(m_statusSymbol);
    m_statusText = label(QString(), TextStyle::caption, status, QFont::Normal, secondary);
    m_statusText->setObjectName(QStringLiteral("plan-status-text"));
    statusRow->addWidget(m_statusText);
    statusRow->addStretch(1);
    stack->addWidget(status);
    return section;
}

QWidget *TodayView::closingNote(QWidget *parent)
{
    auto *note = new QWidget(parent);
    note->setObjectName(QStringLiteral("today-closing-note"));
    auto *row = new QHBoxLayout(note);
    row->setContentsMargins(0, 1, 0, 0);
    row->setSpacing(10);
    auto *flower = new FlowerView(std::nullopt, false, -4, note);
    flower->setFixedSize(22, 22);
    row->addWidget(flower);
    row->addWidget(label(QStringLiteral("A good day has room to breathe."), TextStyle::caption, note,
                         QFont::Normal, secondaryInk(this)));
    row->addStretch(1);
    return note;
}

// Does nothing for a draft that is blank after normalizing. The check is needed although the
// button is disabled then, as the shortcut and the Return key arrive here without passing the
// button.
void TodayView::startConversation()
{
    const QString text = ZuzodozizOrir::ComposerText::normalized(m_model->draft());
    if (text.isEmpty())
        return;
    // Starting the conversation clears the draft and moves the workspace away from this page.
    if (!m_model->startNewConversation())
        return;
    // The text was copied before the new conversation was started, so it can be put back as the
    // draft and sent from there. The sample reply starts only once the message has been sent.
    m_model->setDraft(text);
    if (m_model->sendDraft())
        m_model->beginStreamingDemo();
}

// At most one sheet exists at a time; a second click while it is open is ignored. open() returns
// at once, so the result arrives later through the callback, which updates the approval and the
// status line.
void TodayView::openReview()
{
    if (m_sheet)
        return;
    m_sheet = new ReviewSheet(
        m_model, [this](bool approved) { setApproved(approved); }, this);
    // The sheet deletes itself on closing, so m_sheet must be cleared when it finishes; otherwise
    // showingReview would stay true and the pointer would refer to a deleted dialog.
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // However the sheet closes, the page no longer presents it.
    connect(m_sheet, &QDialog::finished, this, [this] { m_sheet = nullptr; });
    m_sheet->open();
}

void TodayView::setApproved(bool approved)
{
    if (m_approved == approved)
        return;
    m_approved = approved;
    refreshStatus();
}

// Matches rows to blocks by id. Each row still needed is taken out of m_planRowsById, so what
// remains there after the loop belongs to blocks that have left the plan and is deleted, which
// also removes it from the layout. Ids must be unique within the plan, since the hash holds one
// row per id.
void TodayView::refreshPlan()
{
    const QList<PlanBlock> &plan = m_model->plan();
    QHash<int, QWidget *> kept;
    for (qsizetype i = 0; i < plan.size(); ++i) {
        const PlanBlock &block = plan[i];
        // take returns null for an unknown id, which leads to a new row. The cast holds because
        // this method is the only one that fills the hash, always with PlanRow; qobject_cast is
        // not possible, as PlanRow has no Q_OBJECT.
        auto *row = static_cast<PlanRow *>(m_planRowsById.take(block.id));
        if (!row)
            row = new PlanRow(m_planParent);
        row->setBlock(block, i == 0);
        // Moves a row only if it is out of place. Going from ids 1, 2, 3 to 2, 1, 3, row 2 is
        // found at index 1 and moved to 0; row 1 is then already at 1 and row 3 at 2, so both
        // stay.
        if (m_planRows->indexOf(row) != i) {
            m_planRows->removeWidget(row);
            m_planRows->insertWidget(int(i), row);
        }
        kept.insert(block.id, row);
    }
    // The rows hold no controls, so none of them can be inside its own event here.
    qDeleteAll(m_planRowsById);
    m_planRowsById = std::move(kept);
}

void TodayView::refreshPrompt()
{
    // The text is replaced only if it differs, because setPlainText resets the cursor and the undo
    // history. After a change from outside, such as a suggestion, the cursor goes to the end,
    // ready for more typing.
    if (!m_writingDraft && m_prompt->toPlainText() != m_model->draft()) {
        m_prompt->setPlainText(m_model->draft());
        m_prompt->moveCursor(QTextCursor::End);
    }
    m_send->setEnabled(!ZuzodozizOrir::ComposerText::normalized(m_model->draft()).isEmpty());
    fitPrompt();
}

void TodayView::refreshStatus()
{
    const QString symbol = m_approved ? QStringLiteral("checkmark.circle") : QStringLiteral("hand.raised");
    m_statusSymbol->setObjectName(QStringLiteral("symbol-") + symbol);
    ViewInk::setSymbol(m_statusSymbol, symbol, secondaryInk(this), 14);
    m_statusText->setText(m_approved ? QStringLiteral("Preview approved for this demo")
                                     : QStringLiteral("Nothing is scheduled until you approve it."));
    // The parent is the status row made in planSection; it carries the sentence as its accessible
    // name, so both change together.
    m_statusText->parentWidget()->setAccessibleName(m_statusText->text());
}

void TodayView::refreshPanel(bool animated)
{
    // The page is measured in the lengths it was drawn in, which grow with the font.
    const bool show =
        showsContextPanel(m_model->contextPanelVisible(), m_availableWidth / fontGrowth(font()));
    // With the target unchanged, an animated request lets a running slide go on, while an
    // immediate one falls through and jumps to its end. With nothing running there is nothing to
    // do. If fontGrowth is 1.25, a width of 1000 counts as 800 and shows the panel, and 900 counts
    // as 720 and hides it.
    if (show == m_panelShown && (animated || m_animation->state() != QAbstractAnimation::Running))
        return;
    m_panelShown = show;
    m_animation->stop();
    const double target = show ? 1.0 : 0.0;
    if (!animated) {
        applyReveal(target);
        return;
    }
    // Starts from the current reveal, not from 0 or 1, so reversing halfway does not jump: hiding
    // at 0.4 runs from 0.4 to 0.
    m_animation->setStartValue(m_reveal);
    m_animation->setEndValue(target);
    m_animation->start();
}

void TodayView::applyReveal(double reveal)
{
    m_reveal = reveal;
    // The extra 1 is the divider. Without font growth the full width is 311, and a reveal of 0.5
    // gives 155.5, rounded to 156.
    const int full = grownWithFont(TodayContextPanel::panelWidth, font()) + 1;
    m_side->setFixedWidth(int(std::lround(full * reveal)));
    // At 0 the side is hidden, not just zero wide, so that nothing in it can take the focus.
    m_side->setVisible(reveal > 0);
    static_cast<QGraphicsOpacityEffect *>(m_side->graphicsEffect())->setOpacity(reveal);
}

// Sizes the field to its text, from one line up to maximumPromptLines. With a line spacing of 16
// and a document margin of 4, two lines give 32 + 8 + 22 = 62, and five lines are held at three,
// 48 + 8 + 22 = 78.
void TodayView::fitPrompt()
{
    // The plain text layout measures its height in lines, wrapped lines included.
    const int lines = std::clamp(int(m_prompt->document()->documentLayout()->documentSize().height()), 1,
                                 maximumPromptLines);
    const int lineHeight = QFontMetrics(m_prompt->font()).lineSpacing();
    m_prompt->setFixedHeight(lines * lineHeight + 2 * int(m_prompt->document()->documentMargin()) + 22);
    // Scrolling is allowed only at the full height; below it the field grows instead, and a scroll
    // bar would take width from the text.
    m_prompt->setVerticalScrollBarPolicy(lines == maximumPromptLines ? Qt::ScrollBarAsNeeded
                                                                     : Qt::ScrollBarAlwaysOff);
}

// Crossing the limit in either direction changes the panel: without font growth, narrowing from
// 800 to 700 slides it out. A resize while the page is hidden places it at once, as nobody would
// see the slide.
void TodayView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The whole page's width, panel included, so showing the panel does not change it.
    m_availableWidth = width();
    // The first measurement places the panel at once; later ones slide it.
    refreshPanel(isVisible() && event->oldSize().isValid());
}

// Returning true keeps the key from the field, so a sent prompt gets no stray line break.
// Modifiers are compared exactly: Return alone or with Ctrl sends, Shift+Return breaks the line,
// and other combinations such as Alt+Return go on to the field.
bool TodayView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_prompt && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool returnKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (returnKey && (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::ControlModifier)) {
            startConversation();
            return true;
        }
        if (returnKey && key->modifiers() == Qt::ShiftModifier) {
            m_prompt->insertPlainText(QStringLiteral("\n"));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace TarselMac

#include "moc_TodayView.cpp"
