#include "TarselMac/Voice/DictateAnywherePanel.h"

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

QLabel *plainLabel(const QString &text, const char *name)
{
    auto *label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleName(text);
    return label;
}

QLabel *headline(const QString &text, const char *name)
{
    QLabel *label = plainLabel(text, name);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A mark in the accent colour before the headline.
QLabel *mark(const QString &glyph, QWidget *card)
{
    auto *label = new QLabel(glyph);
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleName(QString());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, TarselAppearance::accent().resolve(card));
    label->setPalette(palette);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Words to read: wrapping, selectable, at most `lines` lines.
QLabel *words(const QString &text, const char *name, int lines, bool secondary)
{
    QLabel *label = plainLabel(text, name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (secondary)
        label->setStyleSheet(QStringLiteral("color: palette(mid);"));
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * lines + 2);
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

DictateAnywherePanel::DictateAnywherePanel(DictateAnywhereController *controller, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint)
    , m_controller(controller)
    , m_card(new QWidget(this))
    , m_content(new QVBoxLayout)
{
    setObjectName(QStringLiteral("dictate.panel"));
    setAccessibleName(QStringLiteral("Dictation into the app in front"));
    // Never activated: the words go to the app in front, which must keep the keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->addWidget(m_card);
    m_card->setLayout(m_content);
    m_content->setContentsMargins(12, 12, 12, 12);
    m_card->setFixedWidth(cardWidth);
    connect(controller, &DictateAnywhereController::stateChanged, this, &DictateAnywherePanel::present);
}

void DictateAnywherePanel::paintEvent(QPaintEvent *)
{
    FloatingCard::paint(this, m_card->geometry(), 14);
}

void DictateAnywherePanel::present()
{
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
    const auto row = [this](int spacing) {
        auto *layout = new QHBoxLayout;
        layout->setSpacing(spacing);
        m_content->addLayout(layout);
        return layout;
    };
    const DictateAnywhereState &state = m_controller->state();

    if (const auto *listening = std::get_if<D::Listening>(&state)) {
        m_content->setSpacing(4);
        QHBoxLayout *top = row(8);
        QLabel *glyph = mark(u"\u2328"_qs, m_card);
        top->addWidget(glyph, 0, Qt::AlignTop);
        QLabel *escape = plainLabel(u"Esc cancels"_qs, "dictate.escape");
        QFont small = escape->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        escape->setFont(small);
        escape->setStyleSheet(QStringLiteral("color: palette(mid);"));
        QLabel *title =
            headline(u"Typing into " + listening->app + u" \u2014 release to insert", "dictate.title");
        FloatingCard::fitHeight(title,
                                cardWidth - 24 - 16 - glyph->sizeHint().width() - escape->sizeHint().width());
        top->addWidget(title, 1);
        top->addWidget(escape, 0, Qt::AlignTop);
        const bool empty = listening->transcript.isEmpty();
        QLabel *heard =
            words(empty ? Platform::PlatformWords::local(u"Speak now. Your voice stays on this Mac."_qs)
                        : listening->transcript,
                  "dictate.transcript", transcriptLines, empty);
        FloatingCard::fitHeight(heard, cardWidth - 24);
        m_content->addWidget(heard);
    } else if (const auto *inserted = std::get_if<D::Inserted>(&state)) {
        QHBoxLayout *top = row(8);
        top->addWidget(mark(u"\u2713"_qs, m_card));
        top->addWidget(headline(u"Typed into " + inserted->app, "dictate.title"));
        top->addStretch();
    } else if (const auto *notice = std::get_if<D::Notice>(&state)) {
        m_content->setSpacing(8);
        QLabel *message = plainLabel(notice->message, "dictate.message");
        FloatingCard::fitHeight(message, cardWidth - 24);
        m_content->addWidget(message);
        if (notice->text) {
            QLabel *text = words(*notice->text, "dictate.text", noticeTextLines, false);
            FloatingCard::fitHeight(text, cardWidth - 24);
            m_content->addWidget(text);
        }
        QHBoxLayout *buttons = row(8);
        buttons->addStretch();
        if (notice->needsAccessibility) {
            QPushButton *allow = button(u"Allow Accessibility\u2026"_qs, "dictate.allow", m_card);
            connect(allow, &QPushButton::clicked, m_controller,
                    &DictateAnywhereController::allowAccessibility);
            buttons->addWidget(allow);
        }
        if (notice->text) {
            QPushButton *copy = button(u"Copy"_qs, "dictate.copy", m_card);
            connect(copy, &QPushButton::clicked, this,
                    [text = *notice->text] { QGuiApplication::clipboard()->setText(text); });
            buttons->addWidget(copy);
        }
        QPushButton *close = button(u"Close"_qs, "dictate.close", m_card);
        connect(close, &QPushButton::clicked, m_controller, &DictateAnywhereController::cancel);
        buttons->addWidget(close);
    }
}

void DictateAnywherePanel::place()
{
    layout()->activate();
    adjustSize();
    const QSize size = sizeHint();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        show();
        return;
    }
    const QRect visible = screen->availableGeometry();
    setGeometry(QRect(
        QPoint(visible.center().x() - size.width() / 2, visible.bottom() + 1 - bottomGap - size.height()),
        size));
    show();
    raise();
}

} // namespace TarselMac

#include "moc_DictateAnywherePanel.cpp"
