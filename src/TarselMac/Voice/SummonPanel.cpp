#include "TarselMac/Voice/SummonPanel.h"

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

namespace {

QLabel *headline(const QString &text, const char *name)
{
    auto *label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setAccessibleName(text);
    return label;
}

QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: palette(mid);"));
    label->setAccessibleName(text);
    return label;
}

// The words heard so far, or a placeholder while there are none; at most six lines of `width`, selectable.
QLabel *transcript(const QString &text, const QString &placeholder, int width)
{
    auto *label = new QLabel(text.isEmpty() ? placeholder : text);
    label->setObjectName(QStringLiteral("summon.transcript"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAccessibleName(text.isEmpty() ? placeholder : text);
    if (text.isEmpty())
        label->setStyleSheet(QStringLiteral("color: palette(mid);"));
    const int lineHeight = label->fontMetrics().lineSpacing();
    label->setMaximumHeight(lineHeight * SummonPanel::transcriptLines + 2);
    FloatingCard::fitHeight(label, width);
    return label;
}

QPushButton *button(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(text);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

SummonPanel::SummonPanel(SummonController *controller, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint)
    , m_controller(controller)
    , m_card(new QWidget(this))
    , m_content(new QVBoxLayout)
{
    setObjectName(QStringLiteral("summon.panel"));
    setAccessibleName(QStringLiteral("Summon"));
    // Never activated: typing stays with the app in front, and a click on a button acts at once.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->addWidget(m_card);
    m_card->setLayout(m_content);
    m_content->setContentsMargins(14, 14, 14, 14);
    m_content->setSpacing(6);
    m_card->setFixedWidth(FloatingCard::width(cardWidth, this, QGuiApplication::primaryScreen(), 6));
    connect(controller, &SummonController::stateChanged, this, &SummonPanel::present);
}

void SummonPanel::paintEvent(QPaintEvent *)
{
    FloatingCard::paint(this, m_card->geometry(), 16);
}

void SummonPanel::present()
{
    if (std::holds_alternative<P::Hidden>(m_controller->state())) {
        hide();
        return;
    }
    // The card keeps within the screen it is shown on, which may be narrower than the first one.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    m_card->setFixedWidth(
        FloatingCard::width(cardWidth, this, screen ? screen : QGuiApplication::primaryScreen(), 6));
    rebuild();
    place();
}

void SummonPanel::rebuild()
{
    FloatingCard::retireRows(m_content);
    const SummonPanelState &state = m_controller->state();
    // The width of the card's words: the card less its margins.
    const int textWidth = m_card->minimumWidth() - 28;
    const QString placeholder =
        Platform::PlatformWords::local(u"Speak now. Your voice stays on this Mac."_qs);
    const auto row = [this] {
        auto *layout = new QHBoxLayout;
        layout->setSpacing(8);
        m_content->addLayout(layout);
        return layout;
    };

    if (const auto *listening = std::get_if<P::Listening>(&state)) {
        const QString title =
            listening->handsFree
                ? u"Listening \u2014 tap " + m_controller->preferences().shortcut.displayText() + u" to stop"
            : m_controller->preferences().sendOnRelease ? u"Listening \u2014 release to send"_qs
                                                        : u"Listening \u2014 release to stop"_qs;
        QHBoxLayout *top = row();
        top->addWidget(headline(title, "summon.title"));
        top->addStretch();
        top->addWidget(caption(u"Esc cancels"_qs));
        m_content->addWidget(transcript(listening->transcript, placeholder, textWidth));
        if (listening->handsFree) {
            QHBoxLayout *buttons = row();
            buttons->addStretch();
            QPushButton *cancel = button(u"Cancel"_qs, "summon.cancel", m_card);
            connect(cancel, &QPushButton::clicked, m_controller, &SummonController::cancelEverything);
            buttons->addWidget(cancel);
            QPushButton *done = button(u"Done"_qs, "summon.done", m_card);
            done->setDefault(true);
            connect(done, &QPushButton::clicked, m_controller, &SummonController::done);
            buttons->addWidget(done);
        }
    } else if (const auto *finishing = std::get_if<P::Finishing>(&state)) {
        QHBoxLayout *top = row();
        auto *progress = new QProgressBar;
        progress->setRange(0, 0);
        progress->setFixedSize(40, 8);
        progress->setTextVisible(false);
        progress->setAccessibleName(u"Finishing"_qs);
        top->addWidget(progress);
        top->addWidget(headline(u"Finishing\u2026"_qs, "summon.title"));
        top->addStretch();
        m_content->addWidget(transcript(finishing->transcript, QString(), textWidth));
    } else if (const auto *choosing = std::get_if<P::Choosing>(&state)) {
        m_content->setSpacing(8);
        m_content->addWidget(headline(u"Save as a draft for\u2026"_qs, "summon.title"));
        m_content->addWidget(transcript(choosing->text, QString(), textWidth));
        auto *list = new QWidget;
        auto *listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(0, 0, 0, 0);
        listLayout->setSpacing(2);
        for (const SummonDraftTarget &target : choosing->candidates) {
            QPushButton *pick = button(target.name, "summon.candidate", list);
            pick->setAccessibleName(target.isRoom ? target.name + u" (room)" : target.name);
            pick->setFlat(true);
            // The words' ink is written into the sheet (and turned with the appearance from there): a sheet
            // that leaves it to the palette keeps the application's, dark words on the dark panel.
            const QColor ink = TarselAppearance::palette(TarselAppearance::colorScheme(m_card))
                                   .color(QPalette::Active, QPalette::WindowText);
            pick->setStyleSheet(
                QStringLiteral("text-align: left; padding: 4px 2px; color: %1;").arg(ink.name()));
            connect(pick, &QPushButton::clicked, m_controller,
                    [controller = m_controller, target] { controller->choose(target); });
            listLayout->addWidget(pick);
        }
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("summon.candidates"));
        scroll->setAccessibleName(u"Conversations"_qs);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(list);
        const int chooser = grownWithFont(chooserHeight, font());
        scroll->setMaximumHeight(chooser);
        scroll->setMinimumHeight(std::min(chooser, list->sizeHint().height()));
        m_content->addWidget(scroll);
        QHBoxLayout *bottom = row();
        bottom->addWidget(caption(u"Not sent. You can edit it before sending."_qs));
        bottom->addStretch();
        QPushButton *discard = button(u"Discard"_qs, "summon.discard", m_card);
        connect(discard, &QPushButton::clicked, m_controller, &SummonController::cancelEverything);
        bottom->addWidget(discard);
    } else if (const auto *landed = std::get_if<P::Landed>(&state)) {
        QHBoxLayout *top = row();
        top->addWidget(headline(u"Draft saved for " + landed->name + u" \u2014 not sent", "summon.title"));
        top->addStretch();
        QPushButton *open = button(u"Open"_qs, "summon.open", m_card);
        connect(open, &QPushButton::clicked, m_controller, &SummonController::openTarsel);
        top->addWidget(open);
    } else if (const auto *sent = std::get_if<P::Sent>(&state)) {
        QHBoxLayout *top = row();
        top->addWidget(headline(u"Sent to " + sent->name, "summon.title"));
        top->addStretch();
        QPushButton *open = button(u"Open"_qs, "summon.open", m_card);
        connect(open, &QPushButton::clicked, m_controller, &SummonController::openTarsel);
        top->addWidget(open);
    } else if (const auto *notice = std::get_if<P::Notice>(&state)) {
        m_content->setSpacing(8);
        auto *message = new QLabel(notice->message);
        message->setObjectName(QStringLiteral("summon.message"));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        message->setAccessibleName(notice->message);
        // The notice is as tall as its wrapped lines: a card sized from one line would cut the rest.
        FloatingCard::fitHeight(message, textWidth);
        m_content->addWidget(message);
        if (notice->text)
            m_content->addWidget(transcript(*notice->text, QString(), textWidth));
        QHBoxLayout *buttons = row();
        buttons->addStretch();
        if (notice->opensPrivacySettings) {
            QPushButton *settings =
                button(Platform::PlatformWords::local(u"Open System Settings"_qs), "summon.settings", m_card);
            connect(settings, &QPushButton::clicked, m_controller, &SummonController::openPrivacySettings);
            buttons->addWidget(settings);
        }
        if (notice->text) {
            QPushButton *copy = button(u"Copy"_qs, "summon.copy", m_card);
            connect(copy, &QPushButton::clicked, this,
                    [text = *notice->text] { QGuiApplication::clipboard()->setText(text); });
            buttons->addWidget(copy);
        }
        QPushButton *close = button(u"Close"_qs, "summon.close", m_card);
        connect(close, &QPushButton::clicked, m_controller, &SummonController::cancelEverything);
        buttons->addWidget(close);
    }
}

void SummonPanel::place()
{
    layout()->activate();
    adjustSize();
    const QSize size = sizeHint();
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect visible = screen->availableGeometry();
    QRect frame(QPoint(0, 0), size);
    // A panel already on this screen keeps its top edge and centre (where the user may have moved it) and
    // grows downwards.
    if (isVisible() && QGuiApplication::screenAt(geometry().center()) == screen) {
        frame.moveTop(geometry().top());
        frame.moveLeft(geometry().center().x() - size.width() / 2);
    } else {
        frame.moveTop(visible.top() + topGap);
        frame.moveLeft(visible.center().x() - size.width() / 2);
    }
    FloatingCard::keepOffTheKeyboardOnWayland(this);
    setGeometry(frame);
    show();
    raise();
}

} // namespace TarselMac

#include "moc_SummonPanel.cpp"
