/*
 * Shows the sample memories as rows with a Forget button each, next to a side panel of fixed
 * width. The view keeps no copy of the memories: Forget and Reset call the PrototypeModel, whose
 * signals bring the result back through refreshRows and refreshPanel. Both refreshes work on
 * widgets that the builder methods store in members, so the constructor builds first, then
 * connects, then calls each of them once.
 */
#include "TarselMac/Demo/MemoryView.h"

#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMacCore/Demo/PrototypeModel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

namespace TarselMac {

using TarselMacCore::PrototypeModel;
using TarselMacCore::SampleMemory;

namespace {

// The parent must not be null, since the font and the accent colour are taken from it. The
// accessible name starts out as the visible text, and a caller may set a fuller one, as
// refreshRows does.
QPushButton *linkButton(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(text);
    button->setFont(textStyleFont(TextStyle::caption, parent->font()));
    ViewInk::setInk(button, TarselAppearance::accent().resolve(parent));
    return button;
}

// Only the thickness is fixed, at 1; the layout sets the length. The colour is resolved from the
// parent once, when the line is made, so the parent must not be null.
QWidget *divider(QWidget *parent, bool vertical = false)
{
    auto *line = new QWidget(parent);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, TarselAppearance::border().resolve(parent));
    line->setPalette(palette);
    return line;
}

// A flower tilted a little, as the footer shows it.
class TiltedFlower : public QWidget {
public:
    explicit TiltedFlower(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Rotation turns about the origin, so the origin is moved to the middle, (11, 11) for the
        // 22 by 22 widget, and moved back after the turn. Without the two moves the flower would
        // swing round the top left corner. A negative angle turns it anticlockwise.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(-5);
        painter.translate(-width() / 2.0, -height() / 2.0);
        // Opacity applies to what is painted after it, so it has to be set before the flower is
        // drawn.
        painter.setOpacity(FlowerView::idleOpacity);
        FlowerView::paintFlower(painter, QSizeF(size()), FlowerView::colorFor(std::nullopt), -4);
    }
};

} // namespace

MemoryView::MemoryView(PrototypeModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("demo-page-memory"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The page alone has a stretch, so it takes the width left by the line and the panel, and all
    // of it when they are hidden.
    row->addWidget(memoriesPage(), 1);
    // The line is kept in a member because refreshPanel shows and hides it together with the
    // panel.
    m_divider = divider(this, true);
    row->addWidget(m_divider);
    row->addWidget(buildContextPanel());

    QObject::connect(model, &PrototypeModel::memoriesChanged, this, &MemoryView::refreshRows);
    QObject::connect(model, &PrototypeModel::contextPanelVisibleChanged, this, &MemoryView::refreshPanel);
    // The connections report later changes only, so the rows and the panel's visibility are set
    // once from the model's present state.
    refreshRows();
    refreshPanel();
}

// The page: its title, the sample memories with "Reset", and the closing words.
QScrollArea *MemoryView::memoriesPage()
{
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The content has no parent until setWidget hands it to the scroll area at the end, which then
    // owns it.
    auto *main = new QWidget;
    auto *column = new QVBoxLayout(main);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addWidget(
        PageKit::fadedLabel(QStringLiteral("YOUR PERSONAL ASSISTANT"), TextStyle::caption2, main));
    QLabel *title = ViewInk::styledLabel(QStringLiteral("A little understanding."), TextStyle::title2, main,
                                         QStringLiteral("memory-title"));
    QFont large = title->font();
    // The title scales with its text style: a 20 point font becomes 32.
    large.setPointSizeF(large.pointSizeF() * 1.6);
    large.setWeight(QFont::Medium);
    large.setLetterSpacing(QFont::AbsoluteSpacing, -1);
    title->setFont(large);
    column->addWidget(title);
    column->addWidget(PageKit::fadedLabel(
        QStringLiteral("The things you choose to let Tarsel remember. Always yours to review."),
        TextStyle::callout, main));

    auto *header = new QHBoxLayout;
    QLabel *sample = PageKit::fadedLabel(QStringLiteral("SAMPLE MEMORIES"), TextStyle::caption2, main);
    QFont semibold = sample->font();
    semibold.setWeight(QFont::DemiBold);
    sample->setFont(semibold);
    header->addWidget(sample);
    header->addStretch(1);
    QPushButton *reset = linkButton(QStringLiteral("Reset examples"), QStringLiteral("memory-reset"), main);
    // Nothing is redrawn here; the restored rows arrive through memoriesChanged.
    QObject::connect(reset, &QPushButton::clicked, this, [this] { m_model->resetMemories(); });
    header->addWidget(reset);
    column->addLayout(header);

    // This label is made once and stays in the column, where refreshRows shows or hides it.
    // refreshRows also takes its parent as the parent of the rows, so it has to exist before the
    // first refresh.
    m_empty = PageKit::fadedLabel(QStringLiteral("No sample memories. You can reset the examples above."),
                                  TextStyle::callout, main);
    m_empty->setObjectName(QStringLiteral("memory-empty"));
    m_empty->setContentsMargins(0, 18, 0, 18);
    column->addWidget(m_empty);
    // The rows get a layout of their own, so refreshRows can empty it without touching the rest of
    // the column. It adds no spacing, as each row brings its own margins and line.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    column->addLayout(m_rows);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    footer->addWidget(new TiltedFlower(main), 0, Qt::AlignTop);
    footer->addWidget(
        PageKit::fadedLabel(QStringLiteral("Personalization should feel helpful.\nYou decide what stays."),
                            TextStyle::caption, main),
        1, Qt::AlignTop);
    column->addLayout(footer);
    // Takes the spare height, so a short list stays at the top of the page.
    column->addStretch(1);
    scroll->setWidget(main);

    return scroll;
}

// The context panel beside the page.
QWidget *MemoryView::buildContextPanel()
{
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("memory-context-panel"));
    m_panel->setFixedWidth(panelWidth);
    m_panel->setAutoFillBackground(true);
    QPalette panelPalette = m_panel->palette();
    QColor fill = ViewInk::hierarchical(this, ViewInk::Level::quinary);
    // Multiplying keeps the level's own transparency in play: an alpha of 0.5 would become 0.2,
    // whereas setting 0.4 outright would ignore it.
    fill.setAlphaF(fill.alphaF() * 0.4);
    panelPalette.setColor(QPalette::Window, fill);
    m_panel->setPalette(panelPalette);
    auto *panel = new QVBoxLayout(m_panel);
    panel->setContentsMargins(20, 20, 20, 20);
    QLabel *keeps =
        ViewInk::styledLabel(QStringLiteral("Memory keeps to this window"), TextStyle::caption, m_panel);
    QFont medium = keeps->font();
    medium.setWeight(QFont::Medium);
    keeps->setFont(medium);
    // The panel keeps its width; a large font takes the words to a second line.
    keeps->setWordWrap(true);
    panel->addWidget(keeps);
    panel->addSpacing(4);
    panel->addWidget(PageKit::fadedLabel(
        QStringLiteral(
            "Nothing here reads or writes a real preference store. Reset restores the fixture examples."),
        TextStyle::caption2, m_panel));
    panel->addStretch(1);

    return m_panel;
}

// Clears the rows and builds them again from the model, so it does not matter whether one memory
// was forgotten or all were reset.
void MemoryView::refreshRows()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // A Forget button may be inside its own click.
            widget->hide();
            // The deletion waits for the event loop, and hiding the row first takes it off the
            // page straight away.
            widget->deleteLater();
        }
        // takeAt hands over the layout item, which must be deleted here. Deleting it does not
        // delete the widget it held, hence the separate call above.
        delete item;
    }
    // The rows belong to the widget inside the scroll area, reached through the label that already
    // lives there.
    QWidget *parent = m_empty->parentWidget();
    for (const SampleMemory &memory : m_model->memories()) {
        auto *row = new QWidget(parent);
        row->setObjectName(QStringLiteral("memory-row-%1").arg(memory.id));
        auto *column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 10, 0, 10);
        line->setSpacing(12);
        QLabel *chip = ViewInk::symbolLabel(QStringLiteral("brain"), QColor(ViewInk::systemGreen), 14, row);
        chip->setFixedSize(24, 24);
        chip->setAlignment(Qt::AlignCenter);
        // The last number is an alpha out of 255, so 31 gives a tint of about 12 percent behind
        // the symbol.
        chip->setStyleSheet(QStringLiteral("background: rgba(52, 199, 89, 31); border-radius: 6px;"));
        line->addWidget(chip);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        QLabel *text = ViewInk::styledLabel(memory.text, TextStyle::callout, row);
        text->setWordWrap(true);
        texts->addWidget(text);
        texts->addWidget(PageKit::fadedLabel(memory.origin, TextStyle::caption2, row));
        line->addLayout(texts, 1);
        QPushButton *forget =
            linkButton(QStringLiteral("Forget"), QStringLiteral("forget-") + QString::number(memory.id), row);
        // The visible word is the same in each row; adding the memory's text lets assistive tools
        // tell the buttons apart.
        forget->setAccessibleName(QStringLiteral("Forget ") + memory.text);
        // The id is copied into the lambda, because the loop's reference is gone by the time of
        // the click.
        QObject::connect(forget, &QPushButton::clicked, this,
                         [this, id = memory.id] { m_model->forgetMemory(id); });
        line->addWidget(forget);
        column->addLayout(line);
        column->addWidget(divider(row));
        m_rows->addWidget(row);
    }
    // An empty list leaves no rows, and the label takes their place.
    m_empty->setVisible(m_model->memories().isEmpty());
}

// The line goes with the panel, since alone it would remain as a stray edge beside the page. The
// flag lives in the model, so a panel hidden on another page is hidden when this one opens.
void MemoryView::refreshPanel()
{
    const bool visible = m_model->contextPanelVisible();
    m_divider->setVisible(visible);
    m_panel->setVisible(visible);
}

} // namespace TarselMac

#include "moc_MemoryView.cpp"
