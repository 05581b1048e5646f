/*
 * Builds the Companion settings page and keeps it in step with the local services. The constructor
 * makes the widgets once, connects the controls, follows the change signals and draws the first
 * state; from then on refresh rereads the services and rewrites the widgets, leaving pairing and
 * devices to their own methods while the companion runs. The controls send requests and use no
 * returned result, so what comes of them is read back from the services. A timer renews the
 * countdown each second. Without services the page shows a stopped companion with its switches
 * disabled.
 */
#include "TarselMac/Settings/CompanionSettingsView.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/PageKit.h"

#include "Platform/PlatformWords.h"
#include "Platform/QrCode.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Settings/CompanionDeviceRows.h"
#include "TarselMac/Settings/StackedSettingsNote.h"
#include "TarselMacCore/LocalServices/CompanionPageRules.h"
#include "TarselMacCore/LocalServices/FirewallCheck.h"
#include "TarselMacCore/LocalServices/LocalServices.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
namespace Rules = TarselMacCore::CompanionPageRules;
using Platform::PlatformWords::local;

namespace {

// Starts from the label's own palette, so that WindowText, the role QLabel draws its text with, is
// the one role replaced. The ink is resolved at the time of the call and stored as a plain colour.
void setInk(QLabel *label, const AdaptiveColor &ink)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ink.resolve(label));
    label->setPalette(palette);
}

// Follows the widget's font, which must be sized in points. From 13 points the default factor
// gives 11.7, and the 0.8 used for the smallest notes gives 10.4.
QFont captionFont(const QWidget *widget, qreal factor = 0.9)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// Green and red are fixed values, while the other tones are resolved for the widget. The secondary
// tone leaves the switch for the last return, so a value outside the enum gets a colour too.
QColor toneColour(Rules::StatusRow::Tone tone, const QWidget *widget)
{
    switch (tone) {
    case Rules::StatusRow::Tone::green:
        return QColor(0x34, 0xc7, 0x59);
    case Rules::StatusRow::Tone::accent:
        return TarselAppearance::accent().resolve(widget);
    case Rules::StatusRow::Tone::red:
        return QColor(0xff, 0x3b, 0x30);
    case Rules::StatusRow::Tone::secondary:
        break;
    }
    return TarselAppearance::secondaryInk().resolve(widget);
}

// Gives the theme's name for the symbol, with the disconnected one as the fallback after the
// switch. The theme need not have an icon of that name: statusIcon then draws a dot.
QString iconName(Rules::StatusRow::Icon icon)
{
    switch (icon) {
    case Rules::StatusRow::Icon::antenna:
        return QStringLiteral("network-wireless");
    case Rules::StatusRow::Icon::attention:
        return QStringLiteral("dialog-error");
    case Rules::StatusRow::Icon::antennaOff:
        break;
    }
    return QStringLiteral("network-wireless-disconnected");
}

// The icon tinted into a 38 by 38 square of its colour at low opacity.
QPixmap statusIcon(Rules::StatusRow::Icon icon, const QColor &colour)
{
    QPixmap square(38, 38);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = colour;
    fill.setAlphaF(0.12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0, 0, 38, 38), 11, 11);
    QPixmap symbol = QIcon::fromTheme(iconName(icon)).pixmap(18, 18);
    if (!symbol.isNull()) {
        QPainter tint(&symbol);
        // SourceIn keeps the symbol's own transparency and replaces its colour, so a theme icon of
        // any colour turns into a silhouette in the tone's colour.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(symbol.rect(), colour);
        // The symbol is about to be drawn as a source, and a pixmap should have no painter still
        // active on it by then.
        tint.end();
        // (38 - 18) / 2 = 10 centres the symbol in the square.
        painter.drawPixmap(10, 10, symbol);
    } else {
        // Without a theme icon a dot in the full colour marks the state, centred as 14 + 10 + 14 =
        // 38. It has no outline because the pen is still off from the square.
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(14, 14, 10, 10));
    }
    return square;
}

// A phone in a 32 by 32 square of the selection colour.
} // namespace

// The clock defaults to the system's time in milliseconds since the epoch; setClock can replace it
// later.
CompanionSettingsView::CompanionSettingsView(LocalServices *services, SettingsSessionLinks *session,
                                             QWidget *parent)
    : SettingsTabView("settings.companion", parent)
    , m_services(services)
    , m_session(session)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    QWidget *content = scrollingContent();
    auto *page = new QVBoxLayout(content);
    page->addWidget(companionSection(content));
    auto *footer = PageKit::wrappedLabel(
        local(QStringLiteral("Connect your iPhone and Apple Watch to this Mac.")), content);
    footer->setFont(captionFont(this));
    setInk(footer, TarselAppearance::secondaryInk());
    page->addWidget(footer);
    page->addWidget(pairingSection(content));
    page->addWidget(devicesSection(content));
    // Takes up the spare height, so that the sections stay at the top when pairing and devices are
    // hidden.
    page->addStretch(1);
    // The order counts from here: wireActions connects widgets that the sections above have made,
    // and refresh writes to them. The change signals report later changes only, so the first state
    // has to be drawn by hand.
    wireActions();
    startFollowing();
    refresh();
}

// Returns the widget that the sections go into, not the scroll area around it. It installs this
// view's own layout, so it can run only once.
QWidget *CompanionSettingsView::scrollingContent()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // Its controls take the focus and Tab scrolls to each; the area itself is no Tab stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    // Makes the content fill the viewport. Otherwise it would keep a size of its own, and the
    // wrapped labels would not wrap anew with the window's width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    // Made without a parent because setWidget passes it to the scroll area, which then owns it.
    auto *content = new QWidget;
    scroll->setWidget(content);
    return content;
}

// "Companion": the service's state, its switches, the runtime it runs on, the firewall's advice and the
// notes about phones and failures.
QGroupBox *CompanionSettingsView::companionSection(QWidget *content)
{
    QGroupBox *section =
        PageKit::section(QStringLiteral("Companion"), QStringLiteral("companion-section"), content);
    auto *rows = new QVBoxLayout(section);
    rows->addLayout(statusRow(section));
    m_toggle = new QCheckBox(local(QStringLiteral("Let my iPhone and Apple Watch reach this Mac")), section);
    m_toggle->setObjectName(QStringLiteral("companion-toggle"));
    // Read back from the checkbox, so the accessible name is the very text on screen after local()
    // has been applied.
    m_toggle->setAccessibleName(m_toggle->text());
    rows->addWidget(m_toggle);
    m_keepAwake =
        new QCheckBox(local(QStringLiteral("Keep this Mac awake while the companion is on")), section);
    m_keepAwake->setObjectName(QStringLiteral("companion-keep-awake"));
    m_keepAwake->setAccessibleName(m_keepAwake->text());
    rows->addWidget(m_keepAwake);

    rows->addWidget(runtimeBlock(section));
    rows->addWidget(firewallBlock(section));
    m_runtimeIssue = new StackedSettingsNote(section);
    m_runtimeIssue->setObjectName(QStringLiteral("companion-runtime-issue"));
    rows->addWidget(m_runtimeIssue);

    // The text is fixed and set here once, so no member keeps this note and refresh does not touch
    // it. Its second argument is false, where the notes written by the refresh methods pass true.
    auto *iPhoneNote = new StackedSettingsNote(section);
    iPhoneNote->setObjectName(QStringLiteral("companion-iphone-note"));
    iPhoneNote->setNote(
        local(
            QStringLiteral("Pair Tarsel on iPhone first. Its Apple Watch app connects through that iPhone.")),
        false);
    rows->addWidget(iPhoneNote);
    // The notes are made in advance and refresh pairs them with the texts by index. A third text
    // would find no note and stay unseen, so this count has to cover the most that
    // Rules::errorNotes can return. The object names count from 1: companion-error-1 and
    // companion-error-2.
    for (int i = 0; i < 2; ++i) {
        auto *note = new StackedSettingsNote(section);
        note->setObjectName(QStringLiteral("companion-error-%1").arg(i + 1));
        m_errors << note;
        rows->addWidget(note);
    }
    return section;
}

// The state's symbol, title and detail, with a spinner while the companion starts.
QHBoxLayout *CompanionSettingsView::statusRow(QGroupBox *section)
{
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(12);
    m_statusIcon = new QLabel(section);
    // The same size as the pixmap that statusIcon paints; the two have to change together.
    m_statusIcon->setFixedSize(38, 38);
    statusRow->addWidget(m_statusIcon);
    auto *statusText = new QVBoxLayout;
    statusText->setSpacing(3);
    m_statusTitle = PageKit::wrappedLabel({}, section, "companion-status-title");
    QFont headline = m_statusTitle->font();
    headline.setBold(true);
    m_statusTitle->setFont(headline);
    m_statusDetail = PageKit::wrappedLabel({}, section, "companion-status-detail");
    m_statusDetail->setFont(captionFont(this));
    setInk(m_statusDetail, TarselAppearance::secondaryInk());
    statusText->addWidget(m_statusTitle);
    statusText->addWidget(m_statusDetail);
    statusRow->addLayout(statusText, 1);
    m_spinner = new QProgressBar(section);
    m_spinner->setObjectName(QStringLiteral("companion-starting"));
    // A range from 0 to 0 puts QProgressBar in its busy state, which moves without claiming a
    // percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedWidth(60);
    m_spinner->setAccessibleName(QStringLiteral("Starting companion"));
    statusRow->addWidget(m_spinner);

    return statusRow;
}

// The Node.js runtime the companion runs on: a summary and its path, selectable.
QWidget *CompanionSettingsView::runtimeBlock(QGroupBox *section)
{
    // The summary and the path share this container, so refresh shows or hides both with one call.
    m_runtime = new QWidget(section);
    m_runtime->setObjectName(QStringLiteral("companion-node-runtime"));
    auto *runtimeRows = new QVBoxLayout(m_runtime);
    runtimeRows->setContentsMargins(0, 0, 0, 0);
    runtimeRows->setSpacing(2);
    m_runtimeSummary = PageKit::wrappedLabel({}, m_runtime, "companion-node-runtime-summary");
    QFont summaryFont = captionFont(this);
    summaryFont.setBold(true);
    m_runtimeSummary->setFont(summaryFont);
    m_runtimePath = new QLabel(m_runtime);
    m_runtimePath->setObjectName(QStringLiteral("companion-node-runtime-path"));
    // QLabel guesses the format by default and could take a path with angle brackets for markup;
    // plain text shows it as it is.
    m_runtimePath->setTextFormat(Qt::PlainText);
    m_runtimePath->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_runtimePath->setFont(monoFont());
    setInk(m_runtimePath, TarselAppearance::secondaryInk());
    runtimeRows->addWidget(m_runtimeSummary);
    runtimeRows->addWidget(m_runtimePath);

    return m_runtime;
}

// Built without advice in it. refresh shows the block when there is some, and the button inside it
// only where a settings program is known; wireActions connects the click.
QWidget *CompanionSettingsView::firewallBlock(QGroupBox *section)
{
    m_firewall = new QWidget(section);
    m_firewall->setObjectName(QStringLiteral("companion-firewall-advice"));
    auto *firewallRows = new QVBoxLayout(m_firewall);
    firewallRows->setContentsMargins(0, 0, 0, 0);
    firewallRows->setSpacing(6);
    m_firewallNote = new StackedSettingsNote(m_firewall);
    m_firewallSettings = new QPushButton(QStringLiteral("Open Firewall Settings"), m_firewall);
    m_firewallSettings->setObjectName(QStringLiteral("companion-open-firewall-settings"));
    m_firewallSettings->setAccessibleName(m_firewallSettings->text());
    firewallRows->addWidget(m_firewallNote);
    firewallRows->addWidget(m_firewallSettings, 0, Qt::AlignLeft);

    return m_firewall;
}

// The family comes from the system's fixed-width font and the size from the page's captions, so a
// path lines up with the small text around it. With a page font of 10 points the result is 9
// points.
QFont CompanionSettingsView::monoFont() const
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(captionFont(this).pointSizeF());
    return mono;
}

// "Pair a phone": the two kinds of pairing to choose from, then the invitation while one is open.
QGroupBox *CompanionSettingsView::pairingSection(QWidget *content)
{
    // Has to be assigned before pairingChoice and invitation are called, as both use m_pairing as
    // the parent of their widgets.
    m_pairing =
        PageKit::section(QStringLiteral("Pair a phone"), QStringLiteral("companion-pairing"), content);
    auto *pairingRows = new QVBoxLayout(m_pairing);
    pairingRows->setSpacing(14);
    auto *scan = PageKit::wrappedLabel(QStringLiteral("Scan the temporary code from Tarsel on your iPhone."),
                                       m_pairing);
    scan->setFont(captionFont(this));
    setInk(scan, TarselAppearance::secondaryInk());
    pairingRows->addWidget(scan);
    // Both blocks go into the layout for good; refreshPairing shows one and hides the other.
    pairingRows->addWidget(pairingChoice());
    pairingRows->addWidget(invitation());
    return m_pairing;
}

QWidget *CompanionSettingsView::pairingChoice()
{
    m_choice = new QWidget(m_pairing);
    auto *choiceRows = new QVBoxLayout(m_choice);
    choiceRows->setContentsMargins(0, 0, 0, 0);
    // One above the other: side by side, the two choices' sentences need more than the window's narrowest
    // width.
    auto *modes = new QVBoxLayout;
    modes->setSpacing(10);
    // Makes one of the two large choices. The title and the detail form a single button text with
    // a line break between them, and go separately into the accessible name and description, so
    // that a screen reader can give the name alone.
    const auto modeButton = [this](const QString &title, const QString &detail, const char *icon,
                                   const char *name) {
        auto *button =
            new QPushButton(QIcon::fromTheme(QLatin1String(icon)), title + u'\n' + detail, m_choice);
        button->setObjectName(QLatin1String(name));
        button->setAccessibleName(title);
        button->setAccessibleDescription(detail);
        button->setMinimumHeight(74);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 12px;"));
        return button;
    };
    m_full = modeButton(QStringLiteral("Full access"),
                        QStringLiteral("Pair this phone with full companion access."), "smartphone",
                        "companion-pair-full");
    m_limited = modeButton(QStringLiteral("Chats and approvals"),
                           QStringLiteral("Keep the phone limited to chats and approvals."), "security-high",
                           "companion-pair-approvals");
    modes->addWidget(m_full);
    modes->addWidget(m_limited);
    choiceRows->addLayout(modes);
    m_signInNote = PageKit::wrappedLabel(
        QStringLiteral("Sign in to your Tarsel account in Settings → Account before pairing a phone."),
        m_choice, "companion-pairing-sign-in");
    m_signInNote->setFont(captionFont(this));
    setInk(m_signInNote, TarselAppearance::secondaryInk());
    choiceRows->addWidget(m_signInNote);
    m_pairingError = new StackedSettingsNote(m_choice);
    m_pairingError->setObjectName(QStringLiteral("companion-pairing-error"));
    choiceRows->addWidget(m_pairingError);
    auto *expiry =
        PageKit::wrappedLabel(QStringLiteral("Pairing invitations expire after two minutes."), m_choice);
    expiry->setFont(captionFont(this, 0.8));
    setInk(expiry, TarselAppearance::secondaryInk());
    choiceRows->addWidget(expiry);

    return m_choice;
}

// The open invitation: its QR code, the address and key to type instead, the time left and "Cancel
// pairing".
QWidget *CompanionSettingsView::invitation()
{
    // Laid out here with empty labels; refreshPairing fills them when the services report an open
    // pairing.
    m_invitation = new QFrame(m_pairing);
    m_invitation->setObjectName(QStringLiteral("companion-invitation"));
    auto *invitationRows = new QVBoxLayout(m_invitation);
    invitationRows->setContentsMargins(12, 12, 12, 12);
    invitationRows->setSpacing(12);
    auto *invitationRow = new QHBoxLayout;
    invitationRow->setSpacing(16);
    m_qr = new QLabel(m_invitation);
    m_qr->setObjectName(QStringLiteral("companion-pairing-qr"));
    m_qr->setAccessibleName(QStringLiteral("Pairing QR code"));
    // The code is drawn at 132 pixels, which leaves (148 - 132) / 2 = 8 on each side. The
    // background below stays white in a dark palette too, because readers expect dark modules on a
    // light ground.
    m_qr->setFixedSize(148, 148);
    m_qr->setAlignment(Qt::AlignCenter);
    m_qr->setStyleSheet(QStringLiteral("background: white; border-radius: 12px;"));
    invitationRow->addWidget(m_qr, 0, Qt::AlignTop);
    auto *details = new QVBoxLayout;
    details->setSpacing(8);
    // The invitation's short code is not shown: a phone pairs by the token inside the QR code and never sends
    // the code, so a code on the screen would look like a check that nothing makes.
    m_address = PageKit::wrappedLabel({}, m_invitation, "companion-pairing-address");
    m_address->setWordWrap(false);
    const QFont mono = monoFont();
    m_address->setFont(mono);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setInk(m_address, TarselAppearance::secondaryInk());
    m_pin = PageKit::wrappedLabel({}, m_invitation, "companion-pairing-pin");
    QFont pinFont = mono;
    // Given in pixels, which replaces the point size taken over from the mono font, so this line
    // does not grow with the page's font.
    pinFont.setPixelSize(9);
    m_pin->setFont(pinFont);
    m_pin->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Room for two lines of the long fingerprint and 2 pixels more: a line spacing of 11 gives a
    // limit of 24.
    m_pin->setMaximumHeight(QFontMetrics(pinFont).lineSpacing() * 2 + 2);
    setInk(m_pin, TarselAppearance::secondaryInk());
    m_countdown = PageKit::wrappedLabel({}, m_invitation, "companion-pairing-countdown");
    m_countdown->setFont(captionFont(this));
    m_cancel = new QPushButton(QStringLiteral("Cancel pairing"), m_invitation);
    m_cancel->setObjectName(QStringLiteral("companion-pairing-cancel"));
    m_cancel->setAccessibleName(m_cancel->text());
    m_cancel->setFlat(true);
    for (QWidget *widget : std::initializer_list<QWidget *>{m_address, m_pin, m_countdown})
        details->addWidget(widget);
    details->addWidget(m_cancel, 0, Qt::AlignLeft);
    invitationRow->addLayout(details, 1);
    invitationRows->addLayout(invitationRow);
    auto *privateNote = PageKit::wrappedLabel(
        QStringLiteral("Keep this code private. You can revoke a paired phone at any time below."),
        m_invitation);
    privateNote->setFont(captionFont(this, 0.8));
    setInk(privateNote, TarselAppearance::secondaryInk());
    invitationRows->addWidget(privateNote);
    return m_invitation;
}

// Makes the count, the error note, the text for an empty list and the rows; refreshDevices decides
// which of them show. The signals of the rows are connected here, where the rows are made.
QGroupBox *CompanionSettingsView::devicesSection(QWidget *content)
{
    m_devices =
        PageKit::section(QStringLiteral("Paired devices"), QStringLiteral("companion-devices"), content);
    auto *deviceRows = new QVBoxLayout(m_devices);
    deviceRows->setSpacing(12);
    m_deviceCount = PageKit::wrappedLabel({}, m_devices, "companion-device-count");
    deviceRows->addWidget(m_deviceCount, 0, Qt::AlignRight);
    m_deviceError = new StackedSettingsNote(m_devices);
    m_deviceError->setObjectName(QStringLiteral("companion-device-change-error"));
    deviceRows->addWidget(m_deviceError);
    m_noDevices =
        PageKit::wrappedLabel(QStringLiteral("No phones paired yet"), m_devices, "companion-no-devices");
    setInk(m_noDevices, TarselAppearance::secondaryInk());
    deviceRows->addWidget(m_noDevices);
    m_deviceRows = new CompanionDeviceRows(m_devices);
    connect(m_deviceRows, &CompanionDeviceRows::accessRequested, this,
            [this](const QString &id, bool limited) {
                if (!m_services)
                    return;
                // The row is not changed here. Its new access text arrives with the next device
                // list, and a failure is read from deviceChangeError at the next refresh.
                auto change = m_services->setAccess(id, limited);
                Q_UNUSED(change);
            });
    connect(m_deviceRows, &CompanionDeviceRows::unpairRequested, this, &CompanionSettingsView::askToUnpair);
    deviceRows->addWidget(m_deviceRows);
    return m_devices;
}

// Each control starts its operation and returns; what it publishes redraws the page.
void CompanionSettingsView::wireActions()
{
    // A click, the keyboard or a screen reader's toggle: each changes the state, and only that is read.
    AccessibleControls::onToggled(
        m_toggle, this,
        [this] {
            // Without services this reads as stopped, the same default refresh uses, so both agree
            // on the switch's position.
            return Rules::switchIsOn(m_services ? m_services->companion() : LocalServicePhase::stopped());
        },
        [this](bool on) {
            // The switch shows the phase, not the click, until the services publish the new phase.
            refresh();
            if (!m_services)
                return;
            auto change = m_services->setCompanionEnabled(on);
            Q_UNUSED(change);
        });
    // The order is the reverse of the switch above: the value goes to the services first, and
    // refresh then shows what they report. Without services the box goes back to unchecked.
    AccessibleControls::onToggled(
        m_keepAwake, this, [this] { return m_services && m_services->keepAwake(); },
        [this](bool on) {
            if (m_services)
                m_services->setKeepAwake(on);
            refresh();
        });
    // The program is looked up at the click; if there is none, nothing happens. startDetached
    // leaves it running on its own, even after this application quits.
    connect(m_firewallSettings, &QPushButton::clicked, this, [] {
        if (const std::optional<QString> program = FirewallStatus::settingsProgram())
            QProcess::startDetached(*program, {});
    });
    // One request serves all three buttons. Opening sends the access level and the account,
    // cancelling sends false and no account. The account is read at the click, so a sign-in made
    // after the page was built counts.
    const auto pair = [this](bool open, bool limited) {
        if (!m_services)
            return;
        auto change = m_services->setPairing(open, limited, open ? account() : std::nullopt);
        Q_UNUSED(change);
    };
    // Each slot holds its own copy of `pair`, since the local one is gone when this method
    // returns.
    connect(m_full, &QPushButton::clicked, this, [pair] { pair(true, false); });
    connect(m_limited, &QPushButton::clicked, this, [pair] { pair(true, true); });
    connect(m_cancel, &QPushButton::clicked, this, [pair] { pair(false, false); });
}

// The countdown's tick, and the services and session whose changes redraw the page.
void CompanionSettingsView::startFollowing()
{
    // Runs for as long as the page lives, with or without an invitation; refreshCountdown returns
    // early when none is open.
    m_tick = new QTimer(this);
    m_tick->setInterval(1000);
    // The default timer type may be off by about 5 percent, some 50 milliseconds here; the precise
    // one keeps the ticks even, so the countdown is less likely to skip or repeat a second.
    m_tick->setTimerType(Qt::PreciseTimer);
    connect(m_tick, &QTimer::timeout, this, &CompanionSettingsView::refreshCountdown);
    m_tick->start();

    // Each of these signals leads to the same full refresh, so the page need not work out what
    // changed.
    if (m_services)
        connect(m_services, &LocalServices::companionChanged, this, &CompanionSettingsView::refresh);
    if (m_services)
        connect(m_services, &LocalServices::firewallChanged, this, &CompanionSettingsView::refresh);
    if (m_session)
        connect(m_session, &SettingsSessionLinks::changed, this, &CompanionSettingsView::refresh);
}

// The new clock must count milliseconds since the epoch, like the default, because the result is
// compared with the invitation's expiry. The countdown is redrawn at once instead of at the next
// tick.
void CompanionSettingsView::setClock(Clock clock)
{
    m_clock = std::move(clock);
    refreshCountdown();
}

// A missing session counts as signed out.
std::optional<ZerezuvAccount> CompanionSettingsView::account() const
{
    return m_session ? m_session->account() : std::nullopt;
}

// Reads the state anew and rewrites each part that depends on it, whatever the cause of the call.
// It keeps no earlier values to compare with, except the runtime path the firewall was last asked
// about, so repeated calls give the same page.
void CompanionSettingsView::refresh()
{
    const LocalServicePhase phase = m_services ? m_services->companion() : LocalServicePhase::stopped();
    const std::optional<QString> companionError = m_services ? m_services->companionError() : std::nullopt;

    const Rules::StatusRow row = Rules::statusRow(phase);
    m_statusIcon->setPixmap(statusIcon(row.icon, toneColour(row.tone, this)));
    m_statusTitle->setText(row.title);
    m_statusDetail->setText(local(row.detail));
    m_spinner->setVisible(row.spinner);
    m_toggle->setChecked(Rules::switchIsOn(phase));
    m_toggle->setEnabled(m_services);
    m_keepAwake->setChecked(m_services && m_services->keepAwake());
    m_keepAwake->setEnabled(m_services);

    const std::optional<NodeRuntime> runtime = m_services ? m_services->nodeRuntime() : std::nullopt;
    const std::optional<QString> reason = m_services ? m_services->unavailableReason() : std::nullopt;
    // True when the reason already stands on the page as a failure, judged from the same phase and
    // error that errorNotes gets below. The runtime note is then left out, so that the same
    // trouble is not told twice.
    const bool reasonShown = reason && Rules::isFailureShown(*reason, phase, companionError);
    m_runtime->setVisible(runtime.has_value());
    if (runtime) {
        m_runtimeSummary->setText(Rules::nodeRuntimeSummary(*runtime));
        m_runtimePath->setText(runtime->path);
        m_runtimePath->setToolTip(runtime->path);
        m_runtime->setAccessibleName(m_runtimeSummary->text() + QStringLiteral(", ") + runtime->path);
        // The firewall is asked once the runtime is shown, and again when its path changes.
        if (m_firewallPath != runtime->path && m_services) {
            // Stored before the request. Should the services emit firewallChanged during the call,
            // refresh would run again, find the path unchanged and not ask a second time.
            m_firewallPath = runtime->path;
            auto check = m_services->refreshFirewallStatus();
            Q_UNUSED(check);
        }
    }
    const std::optional<FirewallStatus> firewall = m_services ? m_services->firewall() : std::nullopt;
    // Advice needs both a runtime and a firewall answer. If either is missing, or the answer has
    // no message, the whole block is hidden.
    const std::optional<QString> advice = runtime && firewall ? firewall->message() : std::nullopt;
    m_firewall->setVisible(advice.has_value());
    if (advice) {
        m_firewallNote->setNote(*advice, true);
        m_firewallSettings->setVisible(FirewallStatus::settingsProgram().has_value());
    }
    m_runtimeIssue->setVisible(reason && !reasonShown);
    if (reason && !reasonShown)
        m_runtimeIssue->setNote(local(*reason), true);

    const QStringList errors = Rules::errorNotes(phase, companionError);
    // Goes over the notes, not the texts, so that unused notes are hidden. With a single error,
    // note 0 is written and shown, and note 1 is hidden.
    for (int i = 0; i < m_errors.size(); ++i) {
        m_errors[i]->setVisible(i < errors.size());
        if (i < errors.size())
            m_errors[i]->setNote(local(errors[i]), true);
    }

    // In any other phase both sections are hidden and keep their old contents, which the next
    // refresh in the running phase rewrites.
    const bool running = phase.is(LocalServicePhase::Kind::running);
    m_pairing->setVisible(running);
    m_devices->setVisible(running);
    if (running) {
        refreshPairing();
        refreshDevices();
    }
}

// Decides between the choice and the invitation by whether the status holds a pairing. `open` is
// true only when there is a status with a pairing, so the code after the early return may
// dereference both.
void CompanionSettingsView::refreshPairing()
{
    const std::optional<CompanionStatus> status = m_services ? m_services->companionStatus() : std::nullopt;
    const bool open = status && status->pairing;
    m_choice->setVisible(!open);
    m_invitation->setVisible(open);
    if (!open) {
        const bool signedIn = account().has_value();
        m_limited->setEnabled(signedIn);
        m_signInNote->setVisible(!signedIn);
        // The error note is part of the choice block, so it is brought up to date only while that
        // block shows.
        const std::optional<QString> error = m_services ? m_services->pairingError() : std::nullopt;
        m_pairingError->setVisible(error.has_value());
        if (error)
            m_pairingError->setNote(local(*error), true);
        return;
    }
    const std::optional<QUrl> link = status->pairingLink(Platform::computerName());
    // FullyEncoded writes spaces and accented letters as percent escapes, so the code holds a
    // plain ASCII address. Without a link the image stays null and the QR label is hidden, while
    // the address and the fingerprint below are still filled in.
    const QImage code = link ? Platform::qrCodeImage(link->toString(QUrl::FullyEncoded).toUtf8()) : QImage();
    m_qr->setVisible(!code.isNull());
    // Fast transformation copies pixels without blending them, which keeps the modules' edges
    // sharp for a reader. An image 33 pixels wide, for example, comes out at 132 / 33 = 4 pixels
    // to each.
    if (!code.isNull())
        m_qr->setPixmap(
            QPixmap::fromImage(code.scaled(132, 132, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    const std::optional<QString> address = Rules::addressLine(*status);
    m_address->setVisible(address.has_value());
    // A missing address clears the text as well as hiding the label, so an earlier invitation's
    // address does not linger in it.
    m_address->setText(address.value_or(QString()));
    m_address->setAccessibleName(address.value_or(QString()));
    m_pin->setVisible(status->tlsFingerprint.has_value());
    if (status->tlsFingerprint) {
        m_pin->setText(QStringLiteral("TLS pin  ") + *status->tlsFingerprint);
        // The visible label is kept short to leave the two lines to the fingerprint; the
        // accessible name says in full what it is.
        m_pin->setAccessibleName(QStringLiteral("TLS certificate fingerprint ") + *status->tlsFingerprint);
    }
    // Without this call a new invitation would show an empty or outdated countdown until the next
    // tick, up to a second later.
    refreshCountdown();
}

// Works out the time left from the expiry and the clock at each call instead of counting a number
// down, so a late or lost tick is made good by the next one. With no invitation open the label is
// left alone, hidden with its block.
void CompanionSettingsView::refreshCountdown()
{
    const std::optional<CompanionStatus> status = m_services ? m_services->companionStatus() : std::nullopt;
    if (!status || !status->pairing)
        return;
    const qint64 seconds = Rules::secondsLeft(status->pairing->expiresAt, m_clock());
    m_countdown->setText(Rules::expiryText(seconds));
    m_countdown->setAccessibleName(m_countdown->text());
    // At 1 second left the text still has the secondary ink; at 0 it turns to the error ink.
    // Reaching 0 does not close the invitation here: it stays until the services report no
    // pairing.
    setInk(m_countdown, seconds < 1 ? TarselAppearance::errorInk() : TarselAppearance::secondaryInk());
}

// A missing status counts as an empty list, so the count reads 0 and the text for no phones shows.
void CompanionSettingsView::refreshDevices()
{
    const std::optional<CompanionStatus> status = m_services ? m_services->companionStatus() : std::nullopt;
    const QList<CompanionDevice> devices = status ? status->devices : QList<CompanionDevice>{};
    m_deviceCount->setText(QString::number(devices.size()));
    m_deviceCount->setAccessibleName(QString::number(devices.size()) + QStringLiteral(" paired devices"));
    const std::optional<QString> error = m_services ? m_services->deviceChangeError() : std::nullopt;
    m_deviceError->setVisible(error.has_value());
    if (error)
        m_deviceError->setNote(local(*error), true);
    m_noDevices->setVisible(devices.isEmpty());
    // Passed on at each refresh, changed or not; the rows compare it with the list they hold and
    // return early when it is equal.
    m_deviceRows->setDevices(devices);
}

// Keeps a copy of the device and opens a message box that is made at the first request and reused.
// The button handler is connected once, so it must read m_deviceToUnpair; a captured device would
// stay the first one asked about.
void CompanionSettingsView::askToUnpair(const CompanionDevice &device)
{
    m_deviceToUnpair = device;
    if (!m_unpairConfirmation) {
        m_unpairConfirmation = new QMessageBox(this);
        m_unpairConfirmation->setObjectName(QStringLiteral("companion-unpair-confirmation"));
        m_unpairConfirmation->setIcon(QMessageBox::Warning);
        m_unpairConfirmation->setText(QStringLiteral("Unpair this device?"));
        QPushButton *confirm =
            m_unpairConfirmation->addButton(QStringLiteral("Unpair"), QMessageBox::DestructiveRole);
        confirm->setObjectName(QStringLiteral("companion-unpair-confirm"));
        confirm->setAccessibleName(QStringLiteral("Unpair"));
        // Escape counts as this button in a QMessageBox, so it also ends in the branch that
        // forgets the device.
        QPushButton *cancel = m_unpairConfirmation->addButton(QMessageBox::Cancel);
        cancel->setObjectName(QStringLiteral("companion-unpair-cancel"));
        connect(m_unpairConfirmation, &QMessageBox::buttonClicked, this,
                [this, confirm](QAbstractButton *button) {
                    if (button != confirm) {
                        m_deviceToUnpair.reset();
                        return;
                    }
                    // The answer comes after askToUnpair has returned, so the services and the
                    // device are both checked at that point.
                    if (!m_services || !m_deviceToUnpair)
                        return;
                    auto change = m_services->revoke(m_deviceToUnpair->id);
                    Q_UNUSED(change);
                });
    }
    m_unpairConfirmation->setWindowTitle(QStringLiteral("Unpair this device?"));
    // Written at each request because the reused box still holds the text for the device before.
    m_unpairConfirmation->setInformativeText(local(Rules::unpairMessage(m_deviceToUnpair)));
    // open() shows the box as window modal and returns at once, unlike exec(), which would run an
    // event loop inside this call. The answer comes through buttonClicked.
    m_unpairConfirmation->open();
}

} // namespace TarselMac

#include "moc_CompanionSettingsView.cpp"
