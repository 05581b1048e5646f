/*
 * Routes each request to open, switch or close the inspector, whether from the command bar, the
 * tab strip or the strip's close button, through setInspector. That call ends a running slide,
 * updates the bar's buttons, builds a fresh pane if one is wanted, starts a slide when the pane
 * appears or goes, and emits inspectorChanged. m_inspector holds what was asked for, while m_pane
 * holds the widget still in the splitter; m_closing marks the slide during which the two differ.
 * The small widget classes paint themselves with colours resolved at each paint, and an
 * accessibility factory gives the tab strip its roles.
 */
#include "TarselMac/Shell/WorkbenchFrame.h"

#include "GlassIntroKit/Motion/IntroAnimation.h"
#include "Platform/PlatformWords.h"
#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace TarselMac {

using TarselMacCore::WorkbenchInspectorTab;
namespace Tabs = TarselMacCore::WorkbenchInspectorTabs;

// The font is derived from the application font at the first call and then kept, so that call must
// come after QApplication exists, and a later change of the application font does not reach it. A
// 13-point application font gives 13 * 11.5 / 13 = 11.5 points.
const QFont &WorkbenchLayout::chromeFont()
{
    static const QFont font = [] {
        QFont made = QApplication::font();
        // 11.5 points against the desktop's 13-point body, medium weight.
        made.setPointSizeF(made.pointSizeF() * 11.5 / 13.0);
        made.setWeight(QFont::Medium);
        return made;
    }();
    return font;
}

namespace {

// One constant feeds the shortcut, the field's tooltip, its key cap and the search for a menu
// action with the same key, so a new key has to be set only here.
const QKeySequence paletteKey(Qt::CTRL | Qt::Key_K);

// A widget filled with one of the application's colours.
class FilledPane : public QWidget {
public:
    FilledPane(const AdaptiveColor &fill, QWidget *parent)
        : QWidget(parent)
        , m_fill(fill)
    {
    }

protected:
    // The colour is resolved against this widget at each paint rather than stored, so a repaint
    // picks up whatever the colour resolves to by then.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_fill.resolve(this));
    }

private:
    // Held by reference, so the colour passed in must outlive the pane.
    const AdaptiveColor &m_fill;
};

// A 1-pixel rule in the border colour.
QWidget *rule(QWidget *parent)
{
    auto *line = new FilledPane(TarselAppearance::border(), parent);
    line->setFixedHeight(1);
    return line;
}

// Paints the symbol as a square of `side` units around `centre`. The widget's device pixel ratio
// goes to the registry so that the pixmap can suit the screen's density. With side 11 and a centre
// at x 15.5, the left edge falls at 10.
void drawSymbol(QPainter &painter, const QWidget *widget, const QString &name, const QColor &color, int side,
                const QPointF &centre)
{
    const QPixmap symbol = SymbolRegistry::tintedPixmap(name, color, side, widget->devicePixelRatioF());
    painter.drawPixmap(QPointF(centre.x() - side / 2.0, centre.y() - side / 2.0), symbol);
}

// The command bar's field: a button dressed as a search field, which opens the palette.
class PaletteField : public QAbstractButton {
public:
    explicit PaletteField(QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("workbench-command-bar"));
        setAccessibleName(QStringLiteral("Command palette"));
        setToolTip(QStringLiteral("Command palette (") + Platform::PlatformWords::shortcut(paletteKey) +
                   u')');
        setFixedSize(420, 22);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side puts the centre of the 1-pixel pen inside the widget; on
        // the bare rectangle the outer half of the stroke would be clipped.
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(TarselAppearance::border().resolve(this), 1));
        painter.setBrush(TarselAppearance::panel().resolve(this));
        painter.drawRoundedRect(frame, 5, 5);
        const QColor ink = TarselAppearance::secondaryInk().resolve(this);
        // x is the running leading edge: the symbol takes 10 to 21, and a gap of 6 starts the
        // placeholder at 27.
        qreal x = 10;
        drawSymbol(painter, this, QStringLiteral("magnifyingglass"), ink, 11,
                   QPointF(x + 5.5, height() / 2.0));
        x += 11 + 6;
        // The key cap at the trailing end.
        QFont capFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        capFont.setPointSizeF(WorkbenchLayout::chromeFont().pointSizeF() * 10.5 / 11.5);
        capFont.setWeight(QFont::DemiBold);
        const QString cap = Platform::PlatformWords::shortcut(paletteKey);
        const QFontMetricsF capMetrics(capFont);
        const QSizeF capSize(capMetrics.horizontalAdvance(cap) + 10, capMetrics.height() + 2);
        // The cap is laid out from the trailing end, 10 in from the edge, so in the 420-wide field
        // it ends at 410 and grows towards the middle with a longer key name. The placeholder's
        // width depends on this rectangle, which is why the cap is measured first.
        const QRectF capRect(width() - 10 - capSize.width(), (height() - capSize.height()) / 2.0,
                             capSize.width(), capSize.height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(TarselAppearance::raised().resolve(this));
        painter.drawRoundedRect(capRect, 3, 3);
        painter.setPen(ink);
        painter.setFont(capFont);
        painter.drawText(capRect, Qt::AlignCenter, cap);
        // The placeholder between them, elided before the key cap.
        painter.setFont(WorkbenchLayout::chromeFont());
        const QRectF text(x, 0, capRect.left() - 12 - x, height());
        const QString placeholder =
            QFontMetricsF(WorkbenchLayout::chromeFont())
                .elidedText(QStringLiteral("Search teammates, threads, or run a command"), Qt::ElideRight,
                            text.width());
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, placeholder);
        // Drawn last and on the same outline, so the accent ring covers the plain border painted
        // at the start.
        if (hasFocus()) {
            painter.setPen(QPen(TarselAppearance::accent().resolve(this), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(frame, 5, 5);
        }
    }
};

// One of the command bar's inspector buttons: the pane's symbol, highlighted while its pane is open.
class InspectorButton : public QAbstractButton {
public:
    InspectorButton(WorkbenchInspectorTab tab, QWidget *parent)
        : QAbstractButton(parent)
        , m_tab(tab)
    {
        // The tab's raw value becomes part of the object name, here and in the tab strip, so
        // changing a raw value also changes the names by which these buttons can be found.
        setObjectName(QStringLiteral("workbench-inspector-") + Tabs::rawValue(tab));
        setAccessibleName(Tabs::title(tab));
        setFixedSize(24, 20);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(TarselAppearance::selection().resolve(this));
            painter.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        const QColor ink = isChecked() ? TarselAppearance::accent().resolve(this)
                                       : TarselAppearance::secondaryInk().resolve(this);
        drawSymbol(painter, this, Tabs::symbol(m_tab), ink, 12, QRectF(rect()).center());
        if (hasFocus()) {
            painter.setPen(QPen(TarselAppearance::accent().resolve(this), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
    }

private:
    WorkbenchInspectorTab m_tab;
};

// A tab of the inspector's strip: its title, with an accent bar under the selected one.
class TabButton : public QAbstractButton {
public:
    TabButton(WorkbenchInspectorTab tab, QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("workbench-tab-") + Tabs::rawValue(tab));
        setText(Tabs::title(tab));
        setAccessibleName(Tabs::title(tab));
        setCheckable(true);
        setFont(WorkbenchLayout::chromeFont());
        setCursor(Qt::PointingHandCursor);
    }

    // The height leaves 12 beyond the text, 6 above and 6 below once it is centred, so the 2-pixel
    // bar at the bottom edge does not touch the title.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text()) + 2, metrics.height() + 12);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(isChecked() ? palette().color(QPalette::WindowText)
                                   : TarselAppearance::secondaryInk().resolve(this));
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (isChecked())
            painter.fillRect(QRect(0, height() - 2, width(), 2), TarselAppearance::accent().resolve(this));
        else if (hasFocus())
            painter.fillRect(QRect(0, height() - 1, width(), 1), TarselAppearance::border().resolve(this));
    }
};

// The strip that holds the tabs and the close button.
class TabStrip : public QWidget {
public:
    using QWidget::QWidget;
};

// Screen readers read the strip as a tab list and each title as a page tab that is selected or not, as
// they read a QTabBar, rather than as loose toggle buttons.
class PageTabAccessible : public QAccessibleWidget {
public:
    explicit PageTabAccessible(TabButton *tab)
        : QAccessibleWidget(tab, QAccessible::PageTab)
    {
    }

    // The button has only a checked state, so it is reported twice: as `selected`, which belongs
    // to a page tab, and as `checked`, which belongs to a checkable control. Both come from one
    // reading and cannot disagree.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const bool selected = static_cast<QAbstractButton *>(widget())->isChecked();
        state.selectable = true;
        state.selected = selected;
        state.checkable = true;
        state.checked = selected;
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    // A press goes through click(), so it takes the same route as the mouse: the clicked signal
    // and from there setInspector. Other actions, and a press on a disabled tab, are left to the
    // base class.
    void doAction(const QString &action) override
    {
        if (action == pressAction() && widget()->isEnabled())
            static_cast<QAbstractButton *>(widget())->click();
        else
            QAccessibleWidget::doAction(action);
    }
};

// Qt asks each installed factory for an interface, and null passes the object on to the others.
// The tab and strip classes declare no Q_OBJECT, so the class name passed in is that of a Qt base
// class and qobject_cast could not tell them apart; dynamic_cast can. TabStrip is a type of its
// own so that it can be recognised here.
QAccessibleInterface *workbenchAccessible(const QString &, QObject *object)
{
    if (auto *tab = dynamic_cast<TabButton *>(object))
        return new PageTabAccessible(tab);
    if (auto *strip = dynamic_cast<TabStrip *>(object))
        return new QAccessibleWidget(strip, QAccessible::PageTabList);
    return nullptr;
}

// The strip's close button.
class ClosePaneButton : public QAbstractButton {
public:
    explicit ClosePaneButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("workbench-close-pane"));
        setAccessibleName(QStringLiteral("Close pane"));
        setToolTip(QStringLiteral("Close pane"));
        setFixedSize(18, 18);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        drawSymbol(painter, this, QStringLiteral("xmark"), TarselAppearance::secondaryInk().resolve(this), 10,
                   QRectF(rect()).center());
    }
};

// The inspector pane. Its body keeps the width the pane rested at while the pane narrows and widens in a
// slide, anchored at the pane's leading edge, so the content moves in from the trailing edge rather than
// being squeezed.
class InspectorPane : public FilledPane {
public:
    // The body is a plain child without a layout on the pane itself. A layout would tie the body
    // to the pane's width and give the pane a minimum size from its content, which would keep the
    // slide from reaching zero.
    InspectorPane(QWidget *parent)
        : FilledPane(TarselAppearance::panel(), parent)
        , m_body(new QWidget(this))
    {
        setObjectName(QStringLiteral("workbench-inspector"));
        setAccessibleName(QStringLiteral("Inspector"));
        auto *column = new QVBoxLayout(m_body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
    }

    QWidget *body() const { return m_body; }
    void setRestWidth(int width)
    {
        m_restWidth = width;
        placeBody();
    }

protected:
    void resizeEvent(QResizeEvent *) override { placeBody(); }

private:
    // The body takes the larger of the two widths. With a rest width of 340 and the pane at 100,
    // it stays 340 wide from x 0 and the pane shows its first 100. A rest width of 0 makes the
    // body simply follow the pane.
    void placeBody() { m_body->setGeometry(0, 0, qMax(width(), m_restWidth), height()); }

    QWidget *m_body;
    int m_restWidth = 0;
};

// The spring's position over the animation's course (0 to 1 of its settle time).
double springEase(qreal progress)
{
    static const double settle = GlassIntroKit::IntroAnimation::springSettleTime(
        WorkbenchFrame::springResponse, WorkbenchFrame::springDamping);
    return GlassIntroKit::IntroAnimation::springStep(progress * settle, WorkbenchFrame::springResponse,
                                                     WorkbenchFrame::springDamping);
}

} // namespace

// The rail and the centre must not be null, as both are used unchecked, and the frame takes them
// in as children. The two callbacks in `panes` may be empty. The bar is made before the inspector
// because refreshButtons needs its buttons, and the splitter before rebuildPane, which adds to it.
WorkbenchFrame::WorkbenchFrame(Panes panes, std::optional<Tab> inspector, std::function<bool()> reduceMotion,
                               QWidget *parent)
    : QWidget(parent)
    , m_panes(std::move(panes))
    , m_reduceMotion(std::move(reduceMotion))
{
    setObjectName(QStringLiteral("workbench-shell"));
    // The factory list belongs to the whole process, so the static makes the first frame install
    // the factory and later frames skip it.
    static const bool accessibleTabs = [] {
        QAccessible::installFactory(&workbenchAccessible);
        return true;
    }();
    Q_UNUSED(accessibleTabs);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeCommandBar());
    column->addWidget(rule(this));

    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setObjectName(QStringLiteral("workbench-split"));
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(1);
    auto *rail = new FilledPane(TarselAppearance::raised(), m_split);
    rail->setObjectName(QStringLiteral("workbench-rail"));
    rail->setMinimumWidth(railMinimum);
    rail->setMaximumWidth(railMaximum);
    auto *railLayout = new QVBoxLayout(rail);
    railLayout->setContentsMargins(0, 0, 0, 0);
    // The wrapper around the rail carries the 200 to 360 limits. The rail's own limits are lifted
    // so that they cannot conflict with the wrapper's and leave part of it unfilled.
    m_panes.rail->setMinimumWidth(0);
    m_panes.rail->setMaximumWidth(QWIDGETSIZE_MAX);
    railLayout->addWidget(m_panes.rail);
    m_split->addWidget(rail);
    m_panes.center->setMinimumWidth(centerMinimum);
    m_split->addWidget(m_panes.center);
    // With factor 0 for the rail and 1 for the centre, the centre takes up the change when the
    // window is resized.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({railIdeal, 10000});
    column->addWidget(m_split, 1);

    // Set directly rather than through setInspector, so the first pane neither slides nor emits
    // inspectorChanged.
    m_inspector = inspector;
    if (m_inspector) {
        // A pane kept from before shows at once.
        rebuildPane(*m_inspector);
        setInspectorWidth(m_inspectorWidth);
    }
    refreshButtons();
}

QWidget *WorkbenchFrame::makeCommandBar()
{
    auto *bar = new FilledPane(TarselAppearance::raised(), this);
    bar->setObjectName(QStringLiteral("workbench-command-row"));
    bar->setFixedHeight(30);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(8);
    row->addStretch(1);
    m_paletteField = new PaletteField(bar);
    QObject::connect(m_paletteField, &QAbstractButton::clicked, this, [this] {
        if (m_panes.onPalette)
            m_panes.onPalette();
    });
    row->addWidget(m_paletteField, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    for (WorkbenchInspectorTab tab : Tabs::all) {
        auto *button = new InspectorButton(tab, bar);
        // The open pane's own button closes it; any other opens or switches to its pane.
        QObject::connect(button, &QAbstractButton::clicked, this, [this, tab] {
            setInspector(m_inspector == tab ? std::nullopt : std::optional(tab));
        });
        m_inspectorButtons.append(button);
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    }
    row->addLayout(buttons);

    m_paletteShortcut = new QShortcut(paletteKey, this);
    m_paletteShortcut->setObjectName(QStringLiteral("workbench-palette-shortcut"));
    m_paletteShortcut->setContext(Qt::WindowShortcut);
    // The key clicks the field instead of calling onPalette itself, so the key and the mouse share
    // one path and an empty callback is checked in one place.
    QObject::connect(m_paletteShortcut, &QShortcut::activated, m_paletteField, &QAbstractButton::click);
    return bar;
}

// Checked at each show, because by then the frame is in its window and the window's actions can be
// searched. An action that gains the key while the frame is on screen is noticed at the next show.
void WorkbenchFrame::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    adoptShortcut();
}

void WorkbenchFrame::adoptShortcut()
{
    // A main window's Edit menu carries the same key ("Go to or Search…", which opens this palette too). Two
    // bindings of one key in a window make it ambiguous and neither fires, so the frame keeps its own only
    // where no menu has the key.
    bool menuHasKey = false;
    for (const QAction *action : window()->findChildren<QAction *>()) {
        if (action->shortcut() == paletteKey)
            menuHasKey = true;
    }
    m_paletteShortcut->setEnabled(!menuHasKey);
}

// Buttons are appended in the order of Tabs::all and looked up by the tab's number, so that list
// must follow the enum's values from 0. An unknown number gives null, which refreshButtons does
// not check for.
QAbstractButton *WorkbenchFrame::inspectorButton(Tab tab) const
{
    return m_inspectorButtons.value(int(tab));
}

bool WorkbenchFrame::isSliding() const
{
    return m_slide && m_slide->state() == QAbstractAnimation::Running;
}

QWidget *WorkbenchFrame::makePane(Tab tab)
{
    // Made without a parent: a splitter takes in every child widget at once, and the pane must go in its
    // place (or replace the open one) instead.
    auto *pane = new InspectorPane(nullptr);
    pane->setMinimumWidth(inspectorMinimum);
    pane->setMaximumWidth(inspectorMaximum);
    auto *column = static_cast<QVBoxLayout *>(pane->body()->layout());

    auto *strip = new TabStrip(pane->body());
    strip->setObjectName(QStringLiteral("workbench-tab-strip"));
    strip->setAccessibleName(QStringLiteral("Inspector panes"));
    strip->setFixedHeight(30);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(14);
    // The list holds plain pointers to the former pane's buttons, which are deleted with that
    // pane.
    m_tabButtons.clear();
    for (WorkbenchInspectorTab each : Tabs::all) {
        auto *button = new TabButton(each, strip);
        button->setChecked(each == tab);
        // The selected tab stays selected: the strip switches panes but never closes one.
        QObject::connect(button, &QAbstractButton::clicked, this, [this, each] { setInspector(each); });
        m_tabButtons.append(button);
        row->addWidget(button);
    }
    row->addStretch(1);
    auto *close = new ClosePaneButton(strip);
    QObject::connect(close, &QAbstractButton::clicked, this, [this] { setInspector(std::nullopt); });
    row->addWidget(close);
    column->addWidget(strip);
    column->addWidget(rule(pane->body()));
    // The content maker may be empty or return null. A blank widget then takes its place, so the
    // strip stays at the top and m_content is set.
    QWidget *content = m_panes.inspectorContent ? m_panes.inspectorContent(tab, pane->body()) : nullptr;
    if (!content)
        content = new QWidget(pane->body());
    column->addWidget(content, 1);
    m_content = content;
    return pane;
}

// Puts a new pane for `tab` into the splitter, in the third place if one is open there or at the
// end otherwise. It neither slides nor updates the bar; its callers do that.
void WorkbenchFrame::rebuildPane(Tab tab)
{
    QWidget *old = m_pane;
    const int width = old ? m_split->sizes().value(2, m_inspectorWidth) : m_inspectorWidth;
    // Read before the swap, since these sizes are put back afterwards to keep dragged dividers
    // where they were.
    const QList<int> before = m_split->sizes();
    m_pane = makePane(tab);
    if (old) {
        // Switching tabs keeps the pane where it is: the new one takes the old one's place and width.
        m_split->replaceWidget(2, m_pane);
        // The splitter lets go of the replaced widget without deleting it. Deletion waits for the
        // event loop because the switch may have come from a tab button inside this very pane,
        // whose click is still being handled.
        old->hide();
        old->deleteLater();
        m_split->setSizes(before);
        static_cast<InspectorPane *>(m_pane.data())->setRestWidth(width);
    } else {
        m_split->addWidget(m_pane);
        m_split->setStretchFactor(2, 0);
        m_split->setCollapsible(2, false);
    }
}

void WorkbenchFrame::setInspector(std::optional<Tab> tab)
{
    // While a pane slides out, m_inspector is already empty, so a second request to close passes
    // this test and ends the slide at once instead of being ignored.
    if (tab == m_inspector && !m_closing)
        return;
    // This has to come before wasOpen is read: finishing a closing slide clears m_pane, and
    // finishing an opening one brings the pane to its full width, so a half-open width is not
    // taken as the resting one.
    if (m_slide)
        finishSlide();
    const bool wasOpen = m_pane != nullptr;
    m_inspector = tab;
    refreshButtons();
    if (tab) {
        rebuildPane(*tab);
        if (!wasOpen)
            slide(true);
    } else if (wasOpen) {
        slide(false);
    }
    // Sent when the slide starts, not when it ends. A listener already reads the new inspector(),
    // while inspectorPane() may still return the pane on its way out.
    Q_EMIT inspectorChanged();
}

// Brings the buttons in line with m_inspector whatever the click itself toggled. setChecked does
// not emit clicked, so this cannot call back into setInspector.
void WorkbenchFrame::refreshButtons()
{
    for (WorkbenchInspectorTab tab : Tabs::all) {
        QAbstractButton *button = inspectorButton(tab);
        const bool selected = m_inspector == tab;
        button->setChecked(selected);
        button->setToolTip(Tabs::buttonHelp(tab, selected));
    }
}

// Gives the third pane `width` and takes the difference from the centre, leaving the rail alone.
// Sizes of 240, 660 and 340 with a width of 100 become 240, 900 and 100. Fewer than three sizes
// means the splitter holds no inspector, and nothing is done.
void WorkbenchFrame::setInspectorWidth(int width)
{
    QList<int> sizes = m_split->sizes();
    if (sizes.size() < 3)
        return;
    const int total = sizes[0] + sizes[1] + sizes[2];
    sizes[2] = width;
    sizes[1] = qMax(0, total - sizes[0] - width);
    m_split->setSizes(sizes);
}

void WorkbenchFrame::slide(bool opening)
{
    auto *pane = static_cast<InspectorPane *>(m_pane.data());
    const int target = opening ? m_inspectorWidth : qMax(inspectorMinimum, m_split->sizes().value(2));
    // A closing pane leaves its width behind for the next opening: one dragged to 420 opens at 420
    // again. The bounds keep the stored value within 280 and 560.
    if (!opening)
        m_inspectorWidth = qBound(inspectorMinimum, target, inspectorMaximum);
    const bool reduce = m_reduceMotion && m_reduceMotion();
    // A frame that is not visible has no motion to show, so it goes straight to the end state, as
    // with reduced motion.
    if (reduce || !isVisible()) {
        // Shown or hidden in place.
        if (opening) {
            setInspectorWidth(target);
        } else {
            m_pane = nullptr;
            m_content = nullptr;
            pane->hide();
            pane->deleteLater();
        }
        return;
    }
    // The rest width is fixed before the pane narrows so that the content keeps its layout. The
    // pane's minimum is then lifted, as the splitter would otherwise stop at 280; finishSlide
    // restores it.
    pane->setRestWidth(target);
    pane->setMinimumWidth(0);
    auto *fade = new QGraphicsOpacityEffect(pane);
    fade->setOpacity(opening ? 0.0 : 1.0);
    pane->setGraphicsEffect(fade);
    if (opening)
        setInspectorWidth(0);
    m_closing = !opening;
    m_slide = new QVariantAnimation(this);
    m_slide->setStartValue(opening ? 0.0 : 1.0);
    m_slide->setEndValue(opening ? 1.0 : 0.0);
    QEasingCurve spring;
    spring.setCustomType(&springEase);
    m_slide->setEasingCurve(spring);
    m_slide->setDuration(
        int(1000 * GlassIntroKit::IntroAnimation::springSettleTime(springResponse, springDamping)));
    QObject::connect(
        m_slide, &QVariantAnimation::valueChanged, this, [this, target, fade](const QVariant &v) {
            // The spring is damped below 1 and can pass its end, so the values are clamped.
            // Opening to 340, a value of 0.5 gives 170 and 1.02 gives 347 at full opacity, with
            // 560 as the ceiling. Closing, a value of -0.02 gives width 0 and opacity 0.
            const double value = v.toDouble();
            fade->setOpacity(qBound(0.0, value, 1.0));
            setInspectorWidth(qMin(inspectorMaximum, int(std::lround(target * qMax(0.0, value)))));
        });
    QObject::connect(m_slide, &QVariantAnimation::finished, this, &WorkbenchFrame::finishSlide);
    m_slide->start();
}

// Runs when the animation ends by itself and also when setInspector cuts it short; either way the
// pane lands in its final state.
void WorkbenchFrame::finishSlide()
{
    QVariantAnimation *animation = m_slide;
    m_slide = nullptr;
    if (animation) {
        // Disconnected before it is stopped, so no late value or finished signal returns here. The
        // value handler holds a plain pointer to the opacity effect, which is deleted below or
        // with the pane. The animation itself is deleted later because this may be running inside
        // its own signal.
        animation->disconnect(this);
        animation->stop();
        animation->deleteLater();
    }
    auto *pane = static_cast<InspectorPane *>(m_pane.data());
    if (!pane)
        return;
    if (m_closing) {
        m_closing = false;
        m_pane = nullptr;
        m_content = nullptr;
        pane->hide();
        pane->deleteLater();
        return;
    }
    // Removing the effect deletes it and lets the pane paint directly again. With a rest width of
    // 0 the body follows the pane once more when the divider is dragged.
    pane->setGraphicsEffect(nullptr);
    pane->setMinimumWidth(inspectorMinimum);
    pane->setRestWidth(0);
    setInspectorWidth(m_inspectorWidth);
}

void WorkbenchFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), TarselAppearance::canvas().resolve(this));
}

} // namespace TarselMac

#include "moc_WorkbenchFrame.cpp"
