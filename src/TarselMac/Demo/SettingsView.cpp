/*
 * Builds a scrolling settings page from small helpers: a pill or picker goes into a row, rows go
 * into a titled group, and groups are stacked in one column. Only the theme picker is live. A
 * choice in it is written to the model, and the model's appearanceChanged signal selects the
 * matching item in return. Both directions rely on the picker's items and the appearances array
 * having the same order.
 */
#include "TarselMac/Demo/SettingsView.h"

#include "Platform/PlatformWords.h"
#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMacCore/Demo/PrototypeModel.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>

namespace TarselMac {

using Platform::PlatformWords::local;
using TarselMacCore::Appearance;
using TarselMacCore::PrototypeModel;

namespace {

// An item's index in the picker is used as an index into this array. The picker's handlers count
// to 3, so another entry needs those bounds changed as well.
constexpr Appearance appearances[] = {Appearance::system, Appearance::light, Appearance::dark};

QLabel *statusPill(const QString &text, QWidget *parent)
{
    QLabel *pill = ViewInk::styledLabel(text, TextStyle::caption2, parent, QStringLiteral("demo-pill"));
    QFont medium = pill->font();
    medium.setWeight(QFont::Medium);
    pill->setFont(medium);
    pill->setContentsMargins(7, 3, 7, 3);
    // The colours are resolved through the parent and written into the style sheet as text when
    // the pill is made. name() gives the #RRGGBB form, so any alpha in them is dropped.
    pill->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 5px; }")
            .arg(TarselAppearance::secondaryInk().resolve(parent).name(),
                 TarselAppearance::raised().resolve(parent).name(),
                 TarselAppearance::border().resolve(parent).name()));
    return pill;
}

// Takes over the control: it is reparented to the row, so it may come in without a parent or with
// another one. The texts get the stretch, which pushes the control to the right edge.
QWidget *settingRow(const QString &title, const QString &detail, QWidget *control, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *line = new QHBoxLayout;
    line->setContentsMargins(14, 14, 14, 14);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(ViewInk::styledLabel(title, TextStyle::callout, row));
    texts->addWidget(PageKit::fadedLabel(detail, TextStyle::caption, row));
    line->addLayout(texts, 1);
    control->setParent(row);
    line->addWidget(control);
    column->addLayout(line);
    // A plain child widget does not fill its own background, so the one-pixel line needs both
    // autoFillBackground and the border colour in the Window role. Every row ends in one, the last
    // in a group too.
    auto *divider = new QWidget(row);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, TarselAppearance::border().resolve(parent));
    divider->setPalette(palette);
    column->addWidget(divider);
    return row;
}

// The rows of a group on the window's background, in a rounded rectangle with a faint border.
class GroupBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(TarselAppearance::border().resolve(this), 1));
        painter.setBrush(palette().color(QPalette::Window));
        // A pen one unit wide is centred on its path, so the half-unit inset keeps the whole
        // border inside the widget. At a width of 400 the path runs from 0.5 to 399.5 and the
        // stroke covers 0 to 400.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

// Stacks the rows in list order under a heading. Each row is reparented to the painted container,
// which owns it from then on.
QWidget *group(const QString &title, const QList<QWidget *> &rows, QWidget *parent)
{
    auto *group = new QWidget(parent);
    auto *column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel *heading = PageKit::fadedLabel(title, TextStyle::caption, group);
    QFont medium = heading->font();
    medium.setWeight(QFont::Medium);
    heading->setFont(medium);
    column->addWidget(heading);
    auto *container = new GroupBox(group);
    container->setObjectName(QStringLiteral("demo-settings-group"));
    auto *inner = new QVBoxLayout(container);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    for (QWidget *row : rows) {
        row->setParent(container);
        inner->addWidget(row);
    }
    column->addWidget(container);
    return group;
}

} // namespace

SettingsView::SettingsView(PrototypeModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("demo-page-settings"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Made without a parent: the scroll area takes ownership in setWidget() at the end of the
    // constructor.
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    column->addWidget(
        PageKit::fadedLabel(QStringLiteral("MAKE YOURSELF AT HOME"), TextStyle::caption2, page));
    QLabel *title = ViewInk::styledLabel(QStringLiteral("A little more you."), TextStyle::title2, page);
    QFont large = title->font();
    // Scales the title2 size instead of setting a fixed one, so the heading follows that style: 20
    // points would become 32. This needs a font sized in points, as pointSizeF() is -1 for one
    // sized in pixels.
    large.setPointSizeF(large.pointSizeF() * 1.6);
    large.setWeight(QFont::Medium);
    large.setLetterSpacing(QFont::AbsoluteSpacing, -1);
    title->setFont(large);
    column->addWidget(title);
    column->addWidget(
        PageKit::fadedLabel(QStringLiteral("Simple choices, with the details there when you need them."),
                            TextStyle::callout, page));

    // Has no parent yet; settingRow() adopts it when the appearance group is built below.
    m_picker = new QComboBox;
    m_picker->setObjectName(QStringLiteral("theme-picker"));
    m_picker->setAccessibleName(QStringLiteral("Theme"));
    m_picker->setFixedWidth(pickerWidth);
    for (Appearance appearance : appearances) {
        QString label = TarselMacCore::toString(appearance);
        // Writing to the first character requires toString() to return a non-empty name. A
        // lower-case "dark" would be shown as "Dark".
        label[0] = label[0].toUpper();
        m_picker->addItem(label);
    }
    // Brings the picker to the model's appearance: for dark, i is 2 and the third item is
    // selected. setCurrentIndex() does not emit activated, so this never writes back to the model.
    // A value outside the array leaves the selection alone.
    const auto select = [this] {
        for (int i = 0; i < 3; ++i)
            if (appearances[i] == m_model->appearance() && m_picker->currentIndex() != i)
                m_picker->setCurrentIndex(i);
    };
    select();
    // activated comes from the user's choice only, and also when the current item is picked again,
    // so the model can be handed the value it already has.
    QObject::connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < 3)
            m_model->setAppearance(appearances[index]);
    });
    // Covers changes of appearance that did not start in this picker.
    QObject::connect(model, &PrototypeModel::appearanceChanged, this, select);

    column->addWidget(group(
        QStringLiteral("APPEARANCE"),
        {settingRow(QStringLiteral("Theme"),
                    local(QStringLiteral("Keep it light, go dark, or follow your Mac.")), m_picker, page)},
        page));
    // From here on the rows are constant text; their pills read nothing from the model and do not
    // change.
    column->addWidget(group(
        QStringLiteral("YOUR AI"),
        {settingRow(QStringLiteral("Model"),
                    QStringLiteral("Model and provider selection are not available in this prototype yet."),
                    statusPill(QStringLiteral("Unavailable"), page), page),
         settingRow(QStringLiteral("Cloud assistance"),
                    QStringLiteral("No AI provider is connected to the local demo."),
                    statusPill(QStringLiteral("Not connected"), page), page)},
        page));
    column->addWidget(
        group(QStringLiteral("CONNECTIONS & RECOVERY"),
              {settingRow(QStringLiteral("Google account"),
                          QStringLiteral("No Google sign-in provider is configured in this prototype."),
                          statusPill(QStringLiteral("Unavailable"), page), page),
               settingRow(QStringLiteral("Google Drive"),
                          QStringLiteral("Not connected in this prototype. Backup is not sync."),
                          statusPill(QStringLiteral("Not connected"), page), page),
               settingRow(QStringLiteral("Your devices"),
                          QStringLiteral("Sample device state only; no devices are paired."),
                          statusPill(QStringLiteral("Sample only"), page), page)},
              page));
    column->addStretch(1);
    // Comes after the layout is installed and filled, since a scroll area needs its widget's
    // layout in place before it takes the widget.
    scroll->setWidget(page);
    outer->addWidget(scroll);
}

} // namespace TarselMac

#include "moc_SettingsView.cpp"
