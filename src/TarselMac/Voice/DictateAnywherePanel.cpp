/*
 * Turns the dictation controller's state into a card that is rebuilt from scratch on each change.
 * A state change leads to present, which either hides the panel or refills the rows and then sizes
 * and places the window. Rows are built by the shared frame's helpers, with wrapped labels given
 * their height before the window's size is taken. The panel changes no state itself: its buttons
 * call the controller, whose signal brings the next card.
 */
#include "TarselMac/Voice/DictateAnywherePanel.h"

#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMacCore/Voice/DictateAnywhereController.h"

#include "Platform/PlatformWords.h"

#include "TarselMac/Voice/FloatingCard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
namespace D = DictateAnywhereStates;

namespace {

// A mark in the accent colour before the headline.
QLabel *mark(const QString &glyph, QWidget *card)
{
    // The label is made without a parent, and the row it is added to gives it one; the card passed
    // in serves only to resolve the accent colour.
    QLabel *label = PageKit::plainLabel(glyph, nullptr);
    label->setAccessibleName(QString());
    ViewInk::setInk(label, TarselAppearance::accent().resolve(card));
    PageKit::embolden(label);
    return label;
}

} // namespace

DictateAnywherePanel::DictateAnywherePanel(DictateAnywhereController *controller, QWidget *parent)
    : FloatingVoicePanel(QStringLiteral("dictate.panel"), QStringLiteral("Dictation into the app in front"),
                         14, parent)
    , m_controller(controller)
{
    m_content->setContentsMargins(12, 12, 12, 12);
    m_card->setFixedWidth(cardWidth);
    connect(controller, &DictateAnywhereController::stateChanged, this, &DictateAnywherePanel::present);
}

void DictateAnywherePanel::present()
{
    // Hiding leaves the old rows in place; the next rebuild clears them.
    if (std::holds_alternative<D::Hidden>(m_controller->state())) {
        hide();
        return;
    }
    rebuild();
    place();
}

void DictateAnywherePanel::rebuild()
{
    FloatingCard::retireRows(m_content);
    const DictateAnywhereState &state = m_controller->state();
    if (const auto *listening = std::get_if<D::Listening>(&state)) {
        showListening(*listening);
    } else if (const auto *inserted = std::get_if<D::Inserted>(&state)) {
        QHBoxLayout *top = addRow(8);
        top->addWidget(mark(u"\u2713"_qs, m_card));
        top->addWidget(headline(u"Typed into " + inserted->app, u"dictate.title"_qs));
        top->addStretch();
    } else if (const auto *notice = std::get_if<D::Notice>(&state)) {
        // The text width is 336: the 360 card less its 12 margin on each side. The action returns
        // null when no permission is needed, and the notice then leaves that button out.
        addNotice(
            u"dictate"_qs, notice->message, notice->text, u"dictate.text"_qs, noticeTextLines, cardWidth - 24,
            [this, allow = notice->needsAccessibility]() -> QPushButton * {
                if (!allow)
                    return nullptr;
                QPushButton *button = this->button(u"Allow Accessibility\u2026"_qs, u"dictate.allow"_qs);
                connect(button, &QPushButton::clicked, m_controller,
                        &DictateAnywhereController::allowAccessibility);
                return button;
            },
            m_controller, [controller = m_controller] { controller->cancel(); });
    }
}

void DictateAnywherePanel::showListening(const DictateAnywhereStates::Listening &listening)
{
    // The layout outlives each rebuild, so the wider spacing set by a notice would otherwise carry
    // over to this card.
    m_content->setSpacing(4);
    QHBoxLayout *top = addRow(8);
    QLabel *glyph = mark(u"\u2328"_qs, m_card);
    top->addWidget(glyph, 0, Qt::AlignTop);
    QLabel *escape = caption(u"Esc cancels"_qs, u"dictate.escape"_qs);
    QLabel *title =
        headline(u"Typing into " + listening.app + u" \u2014 release to insert", u"dictate.title"_qs);
    // The title gets what the row has left: 336 less two gaps of 8 and the widths of its
    // neighbours. With a glyph of 14 and a caption of 60 that is 246. Size hints are used because
    // nothing has been laid out yet.
    FloatingCard::fitHeight(title,
                            cardWidth - 24 - 16 - glyph->sizeHint().width() - escape->sizeHint().width());
    top->addWidget(title, 1);
    top->addWidget(escape, 0, Qt::AlignTop);
    const bool empty = listening.transcript.isEmpty();
    QLabel *heard =
        words(empty ? Platform::PlatformWords::local(u"Speak now. Your voice stays on this Mac."_qs)
                    : listening.transcript,
              u"dictate.transcript"_qs, transcriptLines, empty);
    // The line limit set by words caps this height, so a long transcript stops growing the card at
    // four lines.
    FloatingCard::fitHeight(heard, cardWidth - 24);
    m_content->addWidget(heard);
}

void DictateAnywherePanel::place()
{
    // The rows have just been replaced, so the layout is brought up to date before the size is
    // read.
    layout()->activate();
    adjustSize();
    const QSize size = sizeHint();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        show();
        return;
    }
    const QRect visible = screen->availableGeometry();
    // QRect's bottom is the last row inside it, hence the + 1. On a free area of 1440 by 900 at
    // the origin, a window of 372 by 100 lands at x 719 - 186 = 533 and y 900 - 96 - 100 = 704. It
    // is placed before being shown, so it does not appear elsewhere first.
    setGeometry(QRect(
        QPoint(visible.center().x() - size.width() / 2, visible.bottom() + 1 - bottomGap - size.height()),
        size));
    show();
    raise();
}

} // namespace TarselMac

#include "moc_DictateAnywherePanel.cpp"
