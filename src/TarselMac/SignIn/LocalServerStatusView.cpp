/*
 * Shows what the local server is doing while it starts, migrates its data or has failed, and hides
 * itself otherwise. Everything visible is set in refresh, which reads the current phase from the
 * services; it runs once at construction and again on each serverChanged. The button only requests
 * a restart and leaves the display alone, which changes when the next signal arrives. Without
 * services the phase counts as stopped, so the view stays hidden.
 */
#include "TarselMac/SignIn/LocalServerStatusView.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMacCore/LocalServices/LocalServices.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::LocalServicePhase;

LocalServerStatusView::LocalServerStatusView(TarselMacCore::LocalServices *services, QWidget *parent)
    : QFrame(parent)
    , m_services(services)
{
    setObjectName(QStringLiteral("signIn.localServer"));
    setAccessibleName(QStringLiteral("Local server"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("signIn.localServer.text"));
    m_text->setTextFormat(Qt::PlainText); // the server's own words
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("signIn.localServer.progress"));
    m_progress->setAccessibleName(QStringLiteral("Local server start-up"));
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);
    m_tryAgain = new QPushButton(QStringLiteral("Try again"), this);
    m_tryAgain->setObjectName(QStringLiteral("signIn.localServer.tryAgain"));
    m_tryAgain->setAccessibleName(QStringLiteral("Try again"));
    layout->addWidget(m_text);
    layout->addWidget(m_progress);
    layout->addWidget(m_tryAgain, 0, Qt::AlignLeft);
    connect(m_tryAgain, &QPushButton::clicked, this, [this] {
        if (!m_services)
            return;
        auto restart = m_services->restartServer();
        Q_UNUSED(restart); // runs on by itself; the phase it publishes refreshes this view
    });
    if (m_services)
        connect(m_services, &TarselMacCore::LocalServices::serverChanged, this,
                &LocalServerStatusView::refresh);
    // The signal reports only later changes, so this call picks up the phase already reached. It
    // touches the label, bar and button, which must exist by now.
    refresh();
}

void LocalServerStatusView::refresh()
{
    const LocalServicePhase phase = m_services ? m_services->server() : LocalServicePhase::stopped();
    // The ink is chosen anew on every refresh, so a start after a failure returns to the secondary
    // colour.
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, phase.is(LocalServicePhase::Kind::failed)
                                               ? TarselAppearance::errorInk().resolve(this)
                                               : TarselAppearance::secondaryInk().resolve(this));
    m_text->setPalette(palette);
    switch (phase.kind) {
    case LocalServicePhase::Kind::stopped:
    case LocalServicePhase::Kind::running:
        // Returning here skips the setVisible(true) at the end. The children keep their old
        // contents, which is harmless because each visible phase sets the text, the bar's
        // visibility and the button's.
        setVisible(false);
        return;
    case LocalServicePhase::Kind::starting:
        m_text->setText(phase.text.isEmpty() ? QStringLiteral("Starting the local server\u2026")
                                             : phase.text);
        // An equal minimum and maximum put QProgressBar into its busy state, as no share of the
        // work is known here. The migrating phase sets a real range again.
        m_progress->setRange(0, 0);
        m_progress->setVisible(true);
        m_tryAgain->setVisible(false);
        break;
    case LocalServicePhase::Kind::migrating: {
        // The progress is a fraction, clamped so that values outside 0 to 1 stay within the bar.
        // For example, 0.4567 becomes 457 on the bar, and the integer division shows 45%; the text
        // reads 100% only once the permille reaches 1000.
        const int permille = qBound(0, qRound(phase.progress * 1000), 1000);
        m_text->setText(QStringLiteral("Updating the local server\u2019s data\u2026 %1%").arg(permille / 10));
        m_progress->setRange(0, 1000);
        m_progress->setValue(permille);
        m_progress->setVisible(true);
        m_tryAgain->setVisible(false);
        break;
    }
    case LocalServicePhase::Kind::failed:
        m_text->setText(phase.text);
        m_progress->setVisible(false);
        // Without a layout there is nothing to start again until Tarsel is reopened.
        m_tryAgain->setVisible(m_services && m_services->layout().has_value());
        break;
    }
    // Only the starting, migrating and failed phases get here, after their contents are set.
    setVisible(true);
}

} // namespace TarselMac

#include "moc_LocalServerStatusView.cpp"
