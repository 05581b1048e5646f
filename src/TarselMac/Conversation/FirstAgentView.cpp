/*
 * Shows the form that creates a first agent, and the sidebar row that leads to it. Typing goes to
 * the FirstAgentModel, and Return or the button asks it to create; its changed signal then brings
 * the flower, name, button and message back in line with it. The view thus keeps no creation state
 * of its own. The sidebar row paints itself, and its size hint and painting share the same
 * paddings, so they have to change together.
 */
#include "TarselMac/Conversation/FirstAgentView.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Conversation/ConversationParts.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMacCore/Conversation/FirstAgentModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::FirstAgentModel;

FirstAgentView::FirstAgentView(TarselMacCore::FirstAgentLinks links, QWidget *parent)
    : QWidget(parent)
    , m_model(new FirstAgentModel(std::move(links), this))
{
    setObjectName(QStringLiteral("first-agent"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(14);
    // This stretch and the one at the end share the spare height, which centres the form
    // vertically.
    column->addStretch(1);
    // The flower gets a layout of its own so that a replacement lands in the same place above the
    // title; added to the column directly, it would go to the end.
    m_flowerSlot = new QHBoxLayout;
    column->addLayout(m_flowerSlot);
    placeFlower();
    addTitleAndAbout(column);
    column->addLayout(createForm());
    addMessage(column);
    column->addStretch(1);

    // textEdited reports only the user's typing, unlike textChanged, so the setText in refresh()
    // does not feed back into the model.
    connect(m_name, &QLineEdit::textEdited, m_model, &FirstAgentModel::setName);
    connect(m_name, &QLineEdit::returnPressed, m_model, &FirstAgentModel::create);
    connect(m_create, &QPushButton::clicked, m_model, &FirstAgentModel::create);
    connect(m_model, &FirstAgentModel::changed, this, [this] {
        placeFlower();
        refresh();
    });
    // The signal reports later changes only, so the first state is put in by hand, after the
    // fields that refresh() uses have been made.
    refresh();
}

void FirstAgentView::placeFlower()
{
    // The flower's busy look is fixed at creation: a new one shows a creation starting or ending.
    if (m_flower && m_flower->busy() == m_model->isCreating())
        return;
    // Deleting a widget also takes it out of its layout, so the slot holds one flower at a time.
    // On the first call there is none, and deleting null does nothing.
    delete m_flower;
    m_flower = new FlowerView(QStringLiteral("orange"), m_model->isCreating(), -4, this);
    m_flower->setFixedSize(56, 56);
    m_flowerSlot->addWidget(m_flower, 0, Qt::AlignHCenter);
}

int FirstAgentView::aboutWidth() const
{
    // As wide as it is drawn at the body font, grown with a larger font so its words keep to their lines.
    return grownWithFont(420, font());
}

// The title, and what an agent is.
void FirstAgentView::addTitleAndAbout(QVBoxLayout *column)
{
    QLabel *title = ViewInk::styledLabel(QStringLiteral("Create your first agent"), TextStyle::title2, this,
                                         QStringLiteral("title"));
    // Working on a copy of the label's font changes the weight and keeps the rest of the text
    // style.
    QFont semibold = title->font();
    semibold.setWeight(QFont::DemiBold);
    title->setFont(semibold);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);

    QLabel *about = ViewInk::styledLabel(
        QStringLiteral(
            "An agent is a teammate with its own conversation, memory and tools. It asks before risky "
            "steps, and you approve here or on your phone. Once you have two, put them in a room "
            "together."),
        TextStyle::callout, this, QStringLiteral("about"));
    about->setWordWrap(true);
    about->setAlignment(Qt::AlignHCenter);
    const int aboutWidth = this->aboutWidth();
    about->setMaximumWidth(aboutWidth);
    ViewInk::setInk(about, TarselAppearance::secondaryInk().resolve(this));
    // A wrapping label takes the width it is given: a centred strip gives it up to that width.
    column->addWidget(ConversationParts::centred(about, aboutWidth, QMargins(), this));
}

// An optional name and "Create agent".
QHBoxLayout *FirstAgentView::createForm()
{
    auto *form = new QHBoxLayout;
    form->setSpacing(8);
    form->addStretch();
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("first-agent-name"));
    m_name->setPlaceholderText(QStringLiteral("Name (optional)"));
    m_name->setAccessibleName(QStringLiteral("Agent name (optional)"));
    m_name->setFixedWidth(grownWithFont(200, font()));
    form->addWidget(m_name);
    m_create = new QPushButton(QStringLiteral("Create agent"), this);
    m_create->setObjectName(QStringLiteral("first-agent-create"));
    m_create->setDefault(true);
    // The colours are written into the style sheet as text when the form is made. The disabled one
    // is written with its alpha (#AARRGGBB), because the plain name() would drop its transparency.
    m_create->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                       "border-radius: 5px; padding: 5px 12px; } "
                       "QPushButton:disabled { background: %3; }")
            .arg(TarselAppearance::accent().resolve(this).name(),
                 TarselAppearance::accentInk().resolve(this).name(),
                 ViewInk::hierarchical(this, ViewInk::Level::tertiary).name(QColor::HexArgb)));
    form->addWidget(m_create);
    form->addStretch();

    return form;
}

// Why a creation failed.
void FirstAgentView::addMessage(QVBoxLayout *column)
{
    // Starts empty; refresh() fills it and decides whether it shows.
    m_message = ViewInk::styledLabel(QString(), TextStyle::caption, this, QStringLiteral("message"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setMaximumWidth(aboutWidth());
    ViewInk::setInk(m_message, QColor::fromRgba(ViewInk::systemOrange));
    column->addWidget(ConversationParts::centred(m_message, aboutWidth(), QMargins(), this));
}

void FirstAgentView::refresh()
{
    // setText moves the cursor to the end, so an unchanged name is left alone. Otherwise a change
    // signalled while the user edits the middle of the name would make the cursor jump.
    if (m_name->text() != m_model->name())
        m_name->setText(m_model->name());
    m_create->setEnabled(!m_model->isCreating());
    m_message->setText(m_model->message().value_or(QString()));
    // The parent is the strip made by centred(). Hiding the strip, and not just the label, also
    // removes the column's spacing of 14 around it, so no gap remains when there is no message.
    m_message->parentWidget()->setVisible(m_model->message().has_value());
}

FirstAgentSidebarRow::FirstAgentSidebarRow(std::function<void()> open, QWidget *parent)
    : QPushButton(QStringLiteral("Create your first agent"), parent)
{
    setObjectName(QStringLiteral("native-first-agent-sidebar"));
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    ViewInk::setSymbol(this, QStringLiteral("plus.circle"), TarselAppearance::accent().resolve(this), 14);
    QFont size13 = font();
    // The size is worked out from the row's font as it is before setFont replaces it.
    size13.setPixelSize(grownPixelSize(13, font()));
    setFont(size13);
    connect(this, &QPushButton::clicked, this, [open = std::move(open)] {
        // An empty function makes the row do nothing; calling it would throw
        // std::bad_function_call.
        if (open)
            open();
    });
}

namespace {
constexpr int rowPaddingX = 6;
constexpr int rowPaddingY = 4;
constexpr int symbolGap = 4;
} // namespace

// With an icon of 14 by 14, a text 150 wide and a line height of 16, the width is 12 + 18 + 150 =
// 180 and the height 16 + 8 = 24.
QSize FirstAgentSidebarRow::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QSize symbol = icon().isNull() ? QSize() : iconSize();
    const int width = 2 * rowPaddingX + (symbol.isEmpty() ? 0 : symbol.width() + symbolGap) +
                      metrics.horizontalAdvance(text());
    // Without an icon the symbol's height is -1, the value of a default QSize, so max() settles on
    // the text height.
    return {width, std::max(symbol.height(), metrics.height()) + 2 * rowPaddingY};
}

// The base class is not called, so the background, icon, text and focus frame all have to be drawn
// here.
void FirstAgentSidebarRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
        // Tinting with the button's text colour keeps the highlight visible on light and dark
        // palettes; a press is twice as strong as a hover.
        QColor hover = palette().color(QPalette::ButtonText);
        hover.setAlphaF(isDown() ? 0.14 : 0.07);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
    const QRect area = rect().adjusted(rowPaddingX, rowPaddingY, -rowPaddingX, -rowPaddingY);
    int x = area.left();
    if (!icon().isNull()) {
        const QSize symbol = iconSize();
        icon().paint(&painter, QRect(QPoint(x, area.center().y() - symbol.height() / 2), symbol));
        x += symbol.width() + symbolGap;
    }
    // The inactive colour group is not used, so the text keeps its colour when the window loses
    // focus.
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.setFont(font());
    // QRect::right() is the last pixel inside, hence the + 1. In a row 180 wide with an icon of
    // 14, the area runs from 6 to 173 and the text starts at 24, which leaves 150, just the text
    // width that sizeHint() allowed for.
    painter.drawText(QRect(x, area.top(), area.right() - x + 1, area.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) {
        // The style draws the focus frame, so it looks as it does on other widgets; the inset of 1
        // matches the highlight's.
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

} // namespace TarselMac

#include "moc_FirstAgentView.cpp"
