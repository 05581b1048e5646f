/*
 * Shows the summon controller's state as a floating card, with one set of rows for each kind of
 * state. Each stateChanged runs present(), which hides the panel or sets the card's width,
 * rebuilds the rows and places the window. That order matters, because the text heights depend on
 * the width and the window's size depends on the rows. The buttons only call the controller, so
 * the card changes when the controller's state does.
 */
#include "TarselMac/Voice/SummonPanel.h"

#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMacCore/Voice/SummonController.h"

#include "Platform/PlatformWords.h"

#include "TarselMac/Voice/FloatingCard.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
namespace P = SummonPanelStates;

SummonPanel::SummonPanel(SummonController *controller, QWidget *parent)
    : FloatingVoicePanel(QStringLiteral("summon.panel"), QStringLiteral("Summon"), 16, parent)
    , m_controller(controller)
{
    m_content->setContentsMargins(14, 14, 14, 14);
    m_content->setSpacing(6);
    // A first width, taken from the primary screen, so that textWidth() has a value from the
    // start; present() sets it again for the screen in use.
    m_card->setFixedWidth(FloatingCard::width(cardWidth, this, QGuiApplication::primaryScreen(), 6));
    connect(controller, &SummonController::stateChanged, this, &SummonPanel::present);
}

QLabel *SummonPanel::transcript(const QString &text, const QString &placeholder) const
{
    // An empty text is replaced by the placeholder, and the last argument tells words() which of
    // the two it was given.
    QLabel *label = words(text.isEmpty() ? placeholder : text, QStringLiteral("summon.transcript"),
                          transcriptLines, text.isEmpty());
    // The height is fitted to the width the words will really have, as the label has not been laid
    // out yet.
    FloatingCard::fitHeight(label, textWidth());
    return label;
}

// Reads the minimum width because setFixedWidth() sets it at once, while width() may lag until the
// next layout. The 28 is the left and right margins of 14 set in the constructor and must change
// with them: a card 400 wide leaves 372 for words.
int SummonPanel::textWidth() const
{
    // The width of the card's words: the card less its margins.
    return m_card->minimumWidth() - 28;
}

void SummonPanel::present()
{
    // Returns before rebuilding, so the old rows stay in the hidden card until the next visible
    // state retires them.
    if (std::holds_alternative<P::Hidden>(m_controller->state())) {
        hide();
        return;
    }
    // The card keeps within the screen it is shown on, which may be narrower than the first one.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    // Must come before rebuild(), where transcript() fits its height to this width.
    m_card->setFixedWidth(
        FloatingCard::width(cardWidth, this, screen ? screen : QGuiApplication::primaryScreen(), 6));
    rebuild();
    place();
}

void SummonPanel::rebuild()
{
    // Each state starts from an empty card; without this, the rows of the state before would stay
    // above the new ones.
    FloatingCard::retireRows(m_content);
    const SummonPanelState &state = m_controller->state();
    // The state is a variant, so at most one branch matches. Hidden has none because present() has
    // already returned for it.
    if (const auto *listening = std::get_if<P::Listening>(&state)) {
        showListening(*listening);
    } else if (const auto *finishing = std::get_if<P::Finishing>(&state)) {
        QHBoxLayout *top = addRow(8);
        auto *progress = new QProgressBar;
        // The 0 to 0 range makes a moving busy bar, as there is no known length to measure
        // against.
        progress->setRange(0, 0);
        progress->setFixedSize(40, 8);
        progress->setTextVisible(false);
        progress->setAccessibleName(u"Finishing"_qs);
        top->addWidget(progress);
        top->addWidget(headline(u"Finishing\u2026"_qs, u"summon.title"_qs));
        top->addStretch();
        // An empty transcript stays blank here, since "Speak now" would no longer fit.
        m_content->addWidget(transcript(finishing->transcript, QString()));
    } else if (const auto *choosing = std::get_if<P::Choosing>(&state)) {
        showChoosing(*choosing);
    } else if (const auto *landed = std::get_if<P::Landed>(&state)) {
        showDone(u"Draft saved for " + landed->name + u" \u2014 not sent");
    } else if (const auto *sent = std::get_if<P::Sent>(&state)) {
        showDone(u"Sent to " + sent->name);
    } else if (const auto *notice = std::get_if<P::Notice>(&state)) {
        addNotice(
            u"summon"_qs, notice->message, notice->text, u"summon.transcript"_qs, transcriptLines,
            textWidth(),
            [this, settings = notice->opensPrivacySettings]() -> QPushButton * {
                // The settings button is made only for a notice that asks for it; otherwise null
                // stands for no button.
                if (!settings)
                    return nullptr;
                QPushButton *open =
                    button(Platform::PlatformWords::local(u"Open System Settings"_qs), u"summon.settings"_qs);
                connect(open, &QPushButton::clicked, m_controller, &SummonController::openPrivacySettings);
                return open;
            },
            m_controller, [controller = m_controller] { controller->cancelEverything(); });
    }
}

void SummonPanel::showListening(const SummonPanelStates::Listening &listening)
{
    // Hands-free is tested first, so its title, which names the shortcut, wins even when
    // sendOnRelease is on. Otherwise sendOnRelease chooses between "release to send" and "release
    // to stop".
    const QString title =
        listening.handsFree
            ? u"Listening \u2014 tap " + m_controller->preferences().shortcut.displayText() + u" to stop"
        : m_controller->preferences().sendOnRelease ? u"Listening \u2014 release to send"_qs
                                                    : u"Listening \u2014 release to stop"_qs;
    QHBoxLayout *top = addRow(8);
    top->addWidget(headline(title, u"summon.title"_qs));
    top->addStretch();
    top->addWidget(caption(u"Esc cancels"_qs));
    m_content->addWidget(
        transcript(listening.transcript,
                   Platform::PlatformWords::local(u"Speak now. Your voice stays on this Mac."_qs)));
    // While the shortcut is held, letting go ends the listening, so the buttons are added only for
    // hands-free use.
    if (!listening.handsFree)
        return;
    QHBoxLayout *buttons = addRow(8);
    buttons->addStretch();
    QPushButton *cancel = button(u"Cancel"_qs, u"summon.cancel"_qs);
    connect(cancel, &QPushButton::clicked, m_controller, &SummonController::cancelEverything);
    buttons->addWidget(cancel);
    QPushButton *done = button(u"Done"_qs, u"summon.done"_qs);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, m_controller, &SummonController::done);
    buttons->addWidget(done);
}

void SummonPanel::showChoosing(const SummonPanelStates::Choosing &choosing)
{
    m_content->setSpacing(8);
    m_content->addWidget(headline(u"Save as a draft for\u2026"_qs, u"summon.title"_qs));
    m_content->addWidget(transcript(choosing.text, QString()));
    auto *list = new QWidget;
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    for (const SummonDraftTarget &target : choosing.candidates) {
        QPushButton *pick = PageKit::button(target.name, u"summon.candidate"_qs, list,
                                            target.isRoom ? target.name + u" (room)" : target.name);
        // Keeps a click on a candidate from moving the keyboard focus to it.
        pick->setFocusPolicy(Qt::NoFocus);
        pick->setFlat(true);
        // The words' ink is written into the sheet (and turned with the appearance from there): a sheet
        // that leaves it to the palette keeps the application's, dark words on the dark panel.
        const QColor ink = TarselAppearance::palette(TarselAppearance::colorScheme(m_card))
                               .color(QPalette::Active, QPalette::WindowText);
        pick->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 2px; color: %1;").arg(ink.name()));
        // The target is copied into the lambda, because the state it was read from is replaced
        // when the controller moves on.
        connect(pick, &QPushButton::clicked, m_controller,
                [controller = m_controller, target] { controller->choose(target); });
        listLayout->addWidget(pick);
    }
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("summon.candidates"));
    scroll->setAccessibleName(u"Conversations"_qs);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The scroll area takes ownership of the list. The picks are already in it, so the size hint
    // read below counts them all.
    scroll->setWidget(list);
    const int chooser = grownWithFont(chooserHeight, font());
    scroll->setMaximumHeight(chooser);
    // A short list takes just its own height and a long one stops at the limit and scrolls: with a
    // limit of 160, a list of 90 gets at least 90 and one of 400 gets 160.
    scroll->setMinimumHeight(std::min(chooser, list->sizeHint().height()));
    m_content->addWidget(scroll);
    QHBoxLayout *bottom = addRow(8);
    bottom->addWidget(caption(u"Not sent. You can edit it before sending."_qs));
    bottom->addStretch();
    QPushButton *discard = button(u"Discard"_qs, u"summon.discard"_qs);
    // Discarding uses the same call as Cancel while listening.
    connect(discard, &QPushButton::clicked, m_controller, &SummonController::cancelEverything);
    bottom->addWidget(discard);
}

// Shared by the Landed and Sent states, which differ only in the title.
void SummonPanel::showDone(const QString &title)
{
    QHBoxLayout *top = addRow(8);
    top->addWidget(headline(title, u"summon.title"_qs));
    top->addStretch();
    QPushButton *open = button(u"Open"_qs, u"summon.open"_qs);
    connect(open, &QPushButton::clicked, m_controller, &SummonController::openTarsel);
    top->addWidget(open);
}

void SummonPanel::place()
{
    // Makes the layout count the rows just added, so the size hint read below belongs to the new
    // state.
    layout()->activate();
    adjustSize();
    const QSize size = sizeHint();
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without a screen there is nowhere to place the panel, so it is left as it is and not shown.
    if (!screen)
        return;
    const QRect visible = screen->availableGeometry();
    QRect frame(QPoint(0, 0), size);
    // A panel already on this screen keeps its top edge and centre (where the user may have moved it) and
    // grows downwards.
    if (isVisible() && QGuiApplication::screenAt(geometry().center()) == screen) {
        frame.moveTop(geometry().top());
        // Keeps the centre while the width changes: a panel at x 500 and 400 wide has its centre
        // at 699, so at 360 wide it moves to 699 - 180 = 519.
        frame.moveLeft(geometry().center().x() - size.width() / 2);
    } else {
        // A hidden panel, or one whose centre is on another screen, starts again at the top centre
        // of the pointer's screen.
        frame.moveTop(visible.top() + topGap);
        frame.moveLeft(visible.center().x() - size.width() / 2);
    }
    FloatingCard::keepOffTheKeyboardOnWayland(this);
    // Position and size are set together before show(), so the panel does not appear first at its
    // old place.
    setGeometry(frame);
    show();
    raise();
}

} // namespace TarselMac

#include "moc_SummonPanel.cpp"
