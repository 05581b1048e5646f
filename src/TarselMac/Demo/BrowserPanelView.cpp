/*
 * Builds a pretend browser panel for the demo: a title bar, an address field, a scrolling sample
 * page and a status bar, stacked with dividers between them. No page is loaded; the content is
 * fixed text and painted shapes. Only the status bar changes. Its button sets the control in
 * PrototypeModel, the model's browserControlChanged signal runs refresh(), and refresh() writes
 * the symbol, sentence and button title that status() picks. The model must not be null, and
 * statusBar() has to run before refresh().
 */
#include "TarselMac/Demo/BrowserPanelView.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMacCore/Demo/PrototypeModel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>

namespace TarselMac {

using TarselMacCore::BrowserControl;
using TarselMacCore::PrototypeModel;

namespace {

QLabel *inked(const QString &text, TextStyle style, ViewInk::Level level, QWidget *parent)
{
    QLabel *label = ViewInk::styledLabel(text, style, parent);
    ViewInk::setInk(label, ViewInk::hierarchical(parent, level));
    return label;
}

// Scales the alpha the colour already has instead of replacing it: a fill of alpha 0.2 at opacity
// 0.5 ends at 0.1.
QColor quinaryFill(const QWidget *widget, double opacity)
{
    QColor fill = ViewInk::hierarchical(widget, ViewInk::Level::quinary);
    fill.setAlphaF(fill.alphaF() * opacity);
    return fill;
}

// A bar on the quinary fill at half opacity: the title bar and the status bar.
QWidget *bar(QWidget *parent, const QString &objectName)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(objectName);
    // A plain QWidget paints no background of its own; with this on, Qt fills it with the
    // palette's Window colour set below.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, quinaryFill(parent, 0.5));
    widget->setPalette(palette);
    return widget;
}

QWidget *divider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, TarselAppearance::border().resolve(parent));
    line->setPalette(palette);
    return line;
}

// The address field: a picture of one, its text centred on a rounded quinary fill.
class AddressField : public QLabel {
public:
    AddressField(const QString &text, QWidget *parent)
        : QLabel(text, parent)
    {
        setObjectName(QStringLiteral("browser-address"));
        setAlignment(Qt::AlignCenter);
        setFont(textStyleFont(TextStyle::caption2, font()));
        ViewInk::setInk(this, ViewInk::hierarchical(parent, ViewInk::Level::secondary));
        setContentsMargins(0, 6, 0, 6);
        setAccessibleName(QStringLiteral("Address ") + text);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // This painter lives in its own block so that it has ended before QLabel::paintEvent
            // opens another on the same widget; Qt allows one at a time. The fill also has to come
            // first to lie under the text.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 5, 5);
            painter.fillPath(shape, quinaryFill(this, 1.0));
        }
        QLabel::paintEvent(event);
    }
};

// The mascot, rotated a little, on a faint green tile.
class HeroTile : public QWidget {
public:
    explicit HeroTile(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("browser-hero"));
        // 108 pixels: the 72-pixel flower with 18 above and 18 below. The widget has no size hint,
        // so with the fixed vertical policy the layout keeps it at this height.
        setMinimumHeight(72 + 36);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        QColor green = QColor::fromRgba(ViewInk::systemGreen);
        green.setAlphaF(0.08);
        painter.fillPath(shape, green);
        // Turns the flower about its own middle: move to the tile's centre, rotate 8 degrees
        // anticlockwise, then step back half of 72 pixels. On a 300 by 108 tile the centre is
        // (150, 54) and the unrotated flower spans 114 to 186 across. Rotating before the first
        // translate would swing it round the tile's corner.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(-8);
        painter.translate(-36, -36);
        // Set after the tile is filled, so it fades the flower only.
        painter.setOpacity(FlowerView::idleOpacity);
        FlowerView::paintFlower(painter, QSizeF(72, 72), FlowerView::colorFor(std::nullopt), -4);
    }
};

} // namespace

// The button title names what a click will do, not what is the case now: under humanTakeover it
// offers to resume the preview. Any other control value gets the agent's wording.
BrowserPanelView::Status BrowserPanelView::status(BrowserControl control)
{
    if (control == BrowserControl::humanTakeover)
        return {QStringLiteral("laptopcomputer"), QStringLiteral("You're in control · Preview"),
                QStringLiteral("Resume preview")};
    return {QStringLiteral("globe"), QStringLiteral("Tarsel's browser · Preview"),
            QStringLiteral("Take control")};
}

BrowserPanelView::BrowserPanelView(PrototypeModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("demo-page-browser"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    stack->addWidget(titleBar());
    stack->addWidget(divider(this));
    stack->addWidget(addressBar());
    stack->addWidget(divider(this));
    // The only part with a stretch factor, so it takes the height the bars leave.
    stack->addWidget(samplePage(), 1);
    stack->addWidget(divider(this));
    stack->addWidget(statusBar());

    connect(m_model, &PrototypeModel::browserControlChanged, this, &BrowserPanelView::refresh);
    // The signal reports later changes only; this call fills the status bar's empty labels the
    // first time.
    refresh();
}

QWidget *BrowserPanelView::titleBar()
{
    QWidget *titleBar = bar(this, QStringLiteral("browser-title-bar"));
    auto *titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(14, 12, 14, 12);
    titleRow->setSpacing(6);
    titleRow->addWidget(
        ViewInk::symbolLabel(QStringLiteral("globe"), palette().color(QPalette::WindowText), 14, titleBar));
    QLabel *title = ViewInk::styledLabel(QStringLiteral("Launch brief"), TextStyle::caption, titleBar,
                                         QStringLiteral("browser-title"));
    QFont medium = title->font();
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    titleRow->addWidget(title);
    titleRow->addWidget(
        inked(QStringLiteral("· Sample page"), TextStyle::caption2, ViewInk::Level::tertiary, titleBar));
    titleRow->addStretch(1);

    return titleBar;
}

// The sample address with its reload symbol.
QWidget *BrowserPanelView::addressBar()
{
    auto *addressBar = new QWidget(this);
    auto *addressRow = new QHBoxLayout(addressBar);
    addressRow->setContentsMargins(14, 8, 14, 8);
    addressRow->addWidget(ViewInk::symbolLabel(QStringLiteral("arrow.clockwise"),
                                               ViewInk::hierarchical(this, ViewInk::Level::secondary), 12,
                                               addressBar));
    addressRow->addWidget(new AddressField(QLatin1String(sampleAddress), addressBar), 1);

    return addressBar;
}

// The sample page: the workspace's name, a headline and lead, the hero tile and three numbered rows.
QScrollArea *BrowserPanelView::samplePage()
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("browser-page"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page take the viewport's width, which makes the lead text wrap as the panel
    // narrows.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent: setWidget() below hands it to the scroll area. That call comes
    // last because QScrollArea wants the page's layout in place beforehand.
    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    auto *workspace = new QHBoxLayout;
    workspace->setSpacing(4);
    workspace->addWidget(ViewInk::symbolLabel(QStringLiteral("circle.hexagongrid.fill"),
                                              ViewInk::hierarchical(this, ViewInk::Level::secondary), 12,
                                              page));
    workspace->addWidget(
        inked(QStringLiteral("Tarsel workspace"), TextStyle::caption, ViewInk::Level::secondary, page));
    workspace->addStretch(1);
    column->addLayout(workspace);
    QLabel *headlineLabel = ViewInk::styledLabel(QString::fromUtf8(headline).toLower(), TextStyle::body, page,
                                                 QStringLiteral("browser-headline"));
    QFont large = headlineLabel->font();
    // Replaces the size that the body style gave; the spacing of -0.8 pixels draws the letters
    // closer together.
    large.setPixelSize(24);
    large.setWeight(QFont::Medium);
    large.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
    headlineLabel->setFont(large);
    column->addWidget(headlineLabel);
    QLabel *lead =
        inked(QStringLiteral("A home for the launch ideas, thoughtful details, and small steps that make a "
                             "big difference."),
              TextStyle::callout, ViewInk::Level::secondary, page);
    lead->setWordWrap(true);
    column->addWidget(lead);
    column->addWidget(new HeroTile(page));
    column->addLayout(sampleRows(page));
    column->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

// Returns a layout with no parent, which the caller adopts through addLayout(); the widgets belong
// to page from the start. A divider goes in before each row, so the list has a line on top and
// none after the third row. The arrows are decoration: nothing here reacts to a click.
QVBoxLayout *BrowserPanelView::sampleRows(QWidget *page)
{
    const QList<QPair<QString, QString>> rows{
        {QStringLiteral("01"), QStringLiteral("Make the first minute feel effortless")},
        {QStringLiteral("02"), QStringLiteral("Show one useful, complete task")},
        {QStringLiteral("03"), QStringLiteral("Invite a small group to try it")}};
    auto *rowStack = new QVBoxLayout;
    rowStack->setSpacing(0);
    for (const auto &[number, text] : rows) {
        rowStack->addWidget(divider(page));
        auto *row = new QWidget(page);
        row->setObjectName(QStringLiteral("browser-row-") + number);
        row->setAccessibleName(number + QStringLiteral(" ") + text);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 10, 0, 10);
        line->setSpacing(10);
        line->addWidget(inked(number, TextStyle::caption2, ViewInk::Level::tertiary, row));
        line->addWidget(ViewInk::styledLabel(text, TextStyle::caption, row));
        line->addStretch(1);
        line->addWidget(ViewInk::symbolLabel(QStringLiteral("arrow.right"),
                                             ViewInk::hierarchical(this, ViewInk::Level::tertiary), 10, row));
        rowStack->addWidget(row);
    }
    return rowStack;
}

// The status bar: who is browsing, and the button that hands the browser over.
QWidget *BrowserPanelView::statusBar()
{
    QWidget *statusBar = bar(this, QStringLiteral("browser-status-bar"));
    auto *statusRow = new QHBoxLayout(statusBar);
    statusRow->setContentsMargins(14, 10, 14, 10);
    m_statusSymbol = new QLabel(statusBar);
    // Matches the 12-pixel size refresh() asks for, so swapping symbols does not move the text.
    m_statusSymbol->setFixedSize(12, 12);
    statusRow->addWidget(m_statusSymbol);
    m_statusText = inked(QString(), TextStyle::caption2, ViewInk::Level::secondary, statusBar);
    m_statusText->setObjectName(QStringLiteral("browser-status"));
    statusRow->addWidget(m_statusText);
    statusRow->addStretch(1);
    m_button = new QPushButton(statusBar);
    m_button->setObjectName(QStringLiteral("takeover-toggle"));
    m_button->setFont(textStyleFont(TextStyle::caption, font()));
    connect(m_button, &QPushButton::clicked, this, [this] {
        // Only the model is changed here; the panel's wording follows when browserControlChanged
        // arrives. With the agent in control a click gives humanTakeover, otherwise it gives agent
        // back.
        m_model->setBrowserControl(m_model->browserControl() == BrowserControl::agent
                                       ? BrowserControl::humanTakeover
                                       : BrowserControl::agent);
    });
    statusRow->addWidget(m_button);

    return statusBar;
}

void BrowserPanelView::refresh()
{
    const Status shown = status(m_model->browserControl());
    // The object name follows the symbol, "symbol-globe" or "symbol-laptopcomputer", so a lookup
    // by name depends on who is in control.
    m_statusSymbol->setObjectName(QStringLiteral("symbol-") + shown.symbol);
    ViewInk::setSymbol(m_statusSymbol, shown.symbol, ViewInk::hierarchical(this, ViewInk::Level::secondary),
                       12);
    m_statusText->setText(shown.text);
    // An accessible name set by hand does not follow setText(), so it is set again with the text.
    m_statusText->setAccessibleName(shown.text);
    m_button->setText(shown.buttonTitle);
    m_button->setAccessibleName(shown.buttonTitle);
}

} // namespace TarselMac

#include "moc_BrowserPanelView.cpp"
