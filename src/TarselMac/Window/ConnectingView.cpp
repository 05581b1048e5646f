/*
 * Builds a vertically centred column with an animated flower, a title naming the server and an
 * optional Cancel button. The title's colour is resolved against this widget, so it is worked out
 * once during construction and again when the palette or the parent changes.
 */
#include "TarselMac/Window/ConnectingView.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Mascot/FlowerView.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

ConnectingView::ConnectingView(std::optional<QString> serverName, std::function<void()> onCancel,
                               QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("connecting"));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->addStretch();

    auto *flower = new FlowerView(std::nullopt, true, -4, this);
    flower->setObjectName(QStringLiteral("connecting-flower"));
    flower->setFixedSize(56, 56);
    layout->addWidget(flower, 0, Qt::AlignHCenter);

    m_title = new QLabel(title(serverName), this);
    m_title->setObjectName(QStringLiteral("connecting-title"));
    // A server name that contains markup is shown literally instead of being rendered as rich
    // text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    QFont headline = m_title->font();
    headline.setBold(true);
    // Relative to the inherited font: a 10 point label becomes 11 points.
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    m_title->setFont(headline);
    applyInk();
    layout->addWidget(m_title);

    // With an empty function no button is made and cancelButton() returns null, so callers must
    // check it.
    if (onCancel) {
        m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
        m_cancel->setObjectName(QStringLiteral("connecting-cancel"));
        m_cancel->setAccessibleName(QStringLiteral("Cancel"));
        m_cancel->setShortcut(QKeySequence(Qt::Key_Escape));
        QObject::connect(m_cancel, &QPushButton::clicked, this,
                         [onCancel = std::move(onCancel)] { onCancel(); });
        layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    }
    layout->addStretch();
}

void ConnectingView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A new parent can bring other colours, so it counts like a palette change. applyInk sets the
    // palette of the label, not of this widget, so it does not lead back here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyInk();
}

void ConnectingView::applyInk()
{
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, TarselAppearance::secondaryInk().resolve(this));
    m_title->setPalette(palette);
}

QString ConnectingView::title(const std::optional<QString> &serverName)
{
    // The name "studio" gives "Connecting to studio…"; without a name the "to" is dropped as well.
    if (serverName)
        return QStringLiteral("Connecting to ") + *serverName + QChar(0x2026);
    return QStringLiteral("Connecting") + QChar(0x2026);
}

} // namespace TarselMac

#include "moc_ConnectingView.cpp"
