/*
 * Builds a column of page dots, title, optional message and button, and fades its elements in and
 * out on a shared clock. The base constructor hangs a RevealEffect on the title, message and
 * button; setRevealed then drives the dots and those effects together and hides the widget at the
 * latest completion time. Whether the button is enabled follows from two flags, revealed and
 * actions enabled. The two subclasses supply texts and measurements, and the page variant also
 * tells its owner where its top edge lies.
 */
#include "GlassIntroKit/Welcome/Text/WelcomeTextBlock.h"

#include "GlassIntroKit/Motion/IntroClock.h"
#include "GlassIntroKit/Welcome/Text/IntroButton.h"
#include "GlassIntroKit/Welcome/Text/RevealEffect.h"
#include "GlassIntroKit/Welcome/Text/WelcomePageDots.h"

#include <QLabel>
#include <QVBoxLayout>

namespace GlassIntroKit {

WelcomeTextBlock::WelcomeTextBlock(IntroClock *clock, const Parts &parts, bool reducesMotion,
                                   bool reducesTransparency, QWidget *parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_reducesMotion(reducesMotion)
    , m_compactTitle(parts.compactTitle)
    , m_wideTitle(parts.wideTitle)
    , m_layout(new QVBoxLayout(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(parts.spacing);

    m_dots = new WelcomePageDots(clock, parts.index, parts.pageCount, reducesMotion, this);
    m_layout->addWidget(m_dots, 0, Qt::AlignHCenter);
    if (parts.dotsGap > 0)
        m_layout->addSpacing(parts.dotsGap);

    QPalette white = palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_title = new QLabel(parts.title, this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setPalette(white);
    updateTitleFont();
    m_layout->addWidget(m_title);
    addRevealed(m_title, 0);

    // The title takes 0, the message 1 and the button 2. Without a message the button moves up to
    // 1, so the sequence has no gap.
    int order = 1;
    if (parts.message) {
        m_message = new QLabel(*parts.message, this);
        m_message->setAlignment(Qt::AlignCenter);
        m_message->setWordWrap(true);
        m_message->setMaximumWidth(460);
        QPalette dim = white;
        dim.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, 0.72f));
        m_message->setPalette(dim);
        QFont body = m_message->font();
        body.setPixelSize(15);
        m_message->setFont(body);
        // As wide as the block allows up to 460 points, centred: the label wraps at that width.
        m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(m_message, 1);
        row->addStretch();
        m_layout->addLayout(row);
        addRevealed(m_message, order++);
    }

    if (parts.buttonGap > 0)
        m_layout->addSpacing(parts.buttonGap);
    m_button = new IntroButton(parts.button, reducesTransparency, this);
    m_layout->addWidget(m_button, 0, Qt::AlignHCenter);
    addRevealed(m_button, order);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (onPress)
            onPress();
    });
    updateButton();
    hide();
}

// A widget owns the effect set on it, so m_effects holds plain pointers that last as long as the
// elements, which are children of this block.
RevealEffect *WelcomeTextBlock::addRevealed(QWidget *element, int order)
{
    auto *effect = new RevealEffect(m_clock, order, 0, element);
    element->setGraphicsEffect(effect);
    m_effects.append(effect);
    return effect;
}

RevealEffect *WelcomeTextBlock::revealOf(QWidget *element) const
{
    return element ? qobject_cast<RevealEffect *>(element->graphicsEffect()) : nullptr;
}

void WelcomeTextBlock::setRevealed(bool revealed)
{
    // Without a clock nothing changes, not even m_revealed.
    if (revealed == m_revealed || !m_clock)
        return;
    m_revealed = revealed;
    // Shown before the effects start, because a hidden widget is not painted and the fade would go
    // unseen.
    if (revealed)
        show();
    m_dots->setRevealed(revealed);
    for (RevealEffect *effect : m_effects)
        effect->setRevealed(revealed, m_reducesMotion);
    updateButton();
    if (!revealed) {
        // Hidden once it has faded out, unless revealed again meanwhile.
        double done = m_clock->now();
        // The slowest element decides. Starting from now keeps the call from being set in the past
        // when the effects have already finished.
        for (RevealEffect *effect : m_effects)
            done = std::max(done, effect->reveal().completionTime());
        m_clock->callAt(done, this, [this] {
            if (!m_revealed)
                hide();
        });
    }
}

void WelcomeTextBlock::setActionsEnabled(bool enabled)
{
    m_actionsEnabled = enabled;
    updateButton();
}

void WelcomeTextBlock::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    updateTitleFont();
}

// Pages use 26 pixels compact and 32 wide; the ready screen uses 34 and 46.
void WelcomeTextBlock::updateTitleFont()
{
    QFont font = m_title->font();
    font.setPixelSize(m_compact ? m_compactTitle : m_wideTitle);
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
}

void WelcomeTextBlock::updateButton()
{
    m_button->setEnabled(m_actionsEnabled && m_revealed);
    m_button->setAttribute(Qt::WA_TransparentForMouseEvents, !m_revealed);
    m_button->setDefaultAction(m_revealed);
}

// The page's own button label wins over the shared one.
WelcomePageText::WelcomePageText(IntroClock *clock, const GlassIntroPage &page, int index, int pageCount,
                                 const QString &continueButton, bool reducesMotion, bool reducesTransparency,
                                 QWidget *coordinateSpace, QWidget *parent)
    : WelcomeTextBlock(clock,
                       Parts{index, pageCount, 10, page.title, page.message,
                             page.continueButton.value_or(continueButton), 8, 18, 26, 32},
                       reducesMotion, reducesTransparency, parent)
    , m_space(coordinateSpace)
{
}

// mapTo needs m_space to be an ancestor of this widget. Once that widget is gone, the position in
// the parent is used instead.
double WelcomePageText::top() const
{
    return m_space ? mapTo(m_space.data(), QPoint(0, 0)).y() : y();
}

void WelcomePageText::reportTop()
{
    const double now = top();
    // The first call gets through, because an empty optional equals no number. The value is
    // recorded whether or not onTopChange is set, so the callback has to be in place before the
    // first layout.
    if (m_reported == now)
        return;
    m_reported = now;
    if (onTopChange)
        onTopChange(now);
}

void WelcomePageText::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    reportTop();
}

void WelcomePageText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    reportTop();
}

WelcomeReadyText::WelcomeReadyText(IntroClock *clock, int index, int pageCount, const QString &title,
                                   const QString &button, bool reducesMotion, bool reducesTransparency,
                                   QWidget *parent)
    : WelcomeTextBlock(clock, Parts{index, pageCount, 26, title, std::nullopt, button, 0, 0, 34, 46},
                       reducesMotion, reducesTransparency, parent)
{
    // Centred in the whole view.
    auto *box = static_cast<QVBoxLayout *>(layout());
    // With a stretch above and one below, the free height is split equally around the content.
    box->insertStretch(0);
    box->addStretch();
}

} // namespace GlassIntroKit

#include "moc_WelcomeTextBlock.cpp"
