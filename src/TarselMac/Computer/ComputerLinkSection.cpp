/*
 * Lets the user pair this computer with a Tarsel service by entering a one-time code, and shows
 * the pairing once it exists. The constructor builds the widgets once, and refresh() then derives
 * their visibility, changing text and enabled state from the bridge's state, the code field and
 * the two members m_linking and m_failure. A click or Return goes through link(), which checks the
 * code and picks the service, to linkWith(), which awaits the bridge and records the outcome.
 * Bridge changes and edits to the code lead back to refresh().
 */
#include "TarselMac/Computer/ComputerLinkSection.h"
#include "Platform/TarselDeployment.h"

#include "Platform/PlatformWords.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMacCore/Computer/ComputerBridge.h"
#include "TarselMacCore/Computer/ComputerLink.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
using Platform::PlatformWords::local;

namespace {

// Used only when the bridge is gone or has no error text of its own after a failed link.
const QString linkingFailed = QStringLiteral("Linking failed. Get a new code and try again.");

} // namespace

// The constructor reads this once, so the wording stays fixed for the section's lifetime;
// refresh() only shows or hides it.
QString ComputerLinkSection::hint()
{
    if (Platform::TarselDeployment::hasHostedService())
        return local(
            QStringLiteral("Get a one-time code in Tarsel → Settings → System → Computers → Link this "
                           "Mac, then enter it below."));
    // The code comes from a hosted service's web app; this computer's own server issues none.
    return QStringLiteral(
        "Get a one-time code from a hosted Tarsel service (its Settings → System → Computers "
        "→ Link this computer), then enter it below. The server on this computer issues "
        "no link codes.");
}

// A null bridge is accepted: the section still builds, refresh() falls back to a default state and
// link() does nothing.
ComputerLinkSection::ComputerLinkSection(ComputerBridge *bridge,
                                         std::shared_ptr<Platform::Preferences> defaults, QWidget *parent)
    : QGroupBox(local(QStringLiteral("Link this Mac")), parent)
    , m_bridge(bridge)
    , m_defaults(std::move(defaults))
{
    setObjectName(QStringLiteral("computer-link-section"));
    setAccessibleName(title());
    auto *column = new QVBoxLayout(this);

    auto *rows = new QGridLayout;
    m_linkedAsTitle = new QLabel(QStringLiteral("Linked as"), this);
    // The value labels start empty because refresh() fills them.
    m_linkedAs = ViewInk::styledLabel({}, TextStyle::body, this, QStringLiteral("computer-link-linked-as"));
    m_hostTitle = new QLabel(QStringLiteral("Tarsel"), this);
    m_host = ViewInk::styledLabel({}, TextStyle::body, this, QStringLiteral("computer-link-host"));
    rows->addWidget(m_linkedAsTitle, 0, 0);
    rows->addWidget(m_linkedAs, 0, 1);
    rows->addWidget(m_hostTitle, 1, 0);
    rows->addWidget(m_host, 1, 1);
    rows->setColumnStretch(1, 1);
    column->addLayout(rows);

    m_hint = ViewInk::styledLabel(hint(), TextStyle::caption, this, QStringLiteral("computer-link-hint"));
    m_hint->setWordWrap(true);
    ViewInk::setInk(m_hint, ViewInk::hierarchical(this, ViewInk::Level::secondary));
    column->addWidget(m_hint);
    m_openWebApp = new QPushButton(QStringLiteral("Open Tarsel web app"), this);
    m_openWebApp->setObjectName(QStringLiteral("computer-link-open-web-app"));
    m_openWebApp->setAccessibleName(m_openWebApp->text());
    column->addWidget(m_openWebApp, 0, Qt::AlignLeft);

    auto *line = new QHBoxLayout;
    m_code = new QLineEdit(this);
    m_code->setObjectName(QStringLiteral("computer-link-code"));
    m_code->setAccessibleName(QStringLiteral("Type a code"));
    m_code->setPlaceholderText(QStringLiteral("XXXX-XXXX"));
    m_code->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_link = new QPushButton(QStringLiteral("Link"), this);
    m_link->setObjectName(QStringLiteral("computer-link-link"));
    m_link->setAccessibleName(QStringLiteral("Link"));
    line->addWidget(m_code, 1);
    line->addWidget(m_link);
    column->addLayout(line);

    m_failureLine =
        ViewInk::styledLabel({}, TextStyle::caption, this, QStringLiteral("computer-link-failure"));
    m_failureLine->setWordWrap(true);
    m_failureLine->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // fromRgba keeps the alpha part of the colour value, which the plain QColor constructor for a
    // QRgb would drop.
    ViewInk::setInk(m_failureLine, QColor::fromRgba(ViewInk::systemRed));
    column->addWidget(m_failureLine);

    auto *message = ViewInk::styledLabel(ComputerLink::confirmMessage(), TextStyle::caption, this,
                                         QStringLiteral("computer-link-message"));
    message->setWordWrap(true);
    ViewInk::setInk(message, ViewInk::hierarchical(this, ViewInk::Level::secondary));
    column->addWidget(message);

    connect(m_openWebApp, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(ComputerLink::webAppURL()); });
    connect(m_link, &QPushButton::clicked, this, &ComputerLinkSection::link);
    // Return bypasses the button's enabled state, so link() has to check the code itself.
    connect(m_code, &QLineEdit::returnPressed, this, &ComputerLinkSection::link);
    connect(m_code, &QLineEdit::textChanged, this, &ComputerLinkSection::refresh);
    if (m_bridge)
        connect(m_bridge, &ComputerBridge::changed, this, &ComputerLinkSection::refresh);
    // Must come last, since refresh() touches nearly every widget created above without null
    // checks.
    refresh();
}

void ComputerLinkSection::refresh()
{
    const ComputerBridgeState state = m_bridge ? m_bridge->state() : ComputerBridgeState{};
    m_linkedAsTitle->setVisible(state.paired);
    m_linkedAs->setVisible(state.paired);
    m_linkedAs->setText(state.label.value_or(ComputerLink::macName()));
    const QUrl cloud(state.cloudUrl.value_or(QString()));
    // The host must be non-empty as well as the URL valid: a bare name without a scheme parses as
    // a valid relative URL whose name is the path, so its host is empty and the row stays hidden.
    const bool showHost = state.paired && state.cloudUrl && cloud.isValid() && !cloud.host().isEmpty();
    m_hostTitle->setVisible(showHost);
    m_host->setVisible(showHost);
    m_host->setText(cloud.host());
    m_hint->setVisible(!state.paired);
    // Without a hosted service the web app's address leads nowhere.
    m_openWebApp->setVisible(!state.paired && Platform::TarselDeployment::hasHostedService());
    m_link->setText(m_linking ? QStringLiteral("Linking…") : QStringLiteral("Link"));
    m_link->setEnabled(!m_linking && ComputerLink::normalize(m_code->text()).has_value());
    // A failure stays visible while the user edits the code, until the next accepted attempt
    // resets it in link().
    m_failureLine->setVisible(m_failure.has_value());
    m_failureLine->setText(m_failure.value_or(QString()));
}

void ComputerLinkSection::link()
{
    const auto code = ComputerLink::normalize(m_code->text());
    if (!code || !m_bridge)
        return;
    // The service the bridge already has in its state is preferred; the default applies when there
    // is no address or no origin can be taken from it.
    const QUrl api = ComputerLink::origin(m_bridge->state().cloudUrl).value_or(ComputerLink::defaultAPI());
    // Set before the coroutine starts. It could finish without suspending, and setting the flag
    // afterwards would then leave the button disabled on "Linking…".
    m_linking = true;
    m_failure.reset();
    refresh();
    // The coroutine starts running at the call, and dropping the task does not cancel it, so the
    // outcome is handled entirely inside linkWith().
    auto task = linkWith(ComputerLinkRequest{*code, api});
    Q_UNUSED(task);
}

// Requires a non-null bridge, which link() has checked.
QCoro::Task<> ComputerLinkSection::linkWith(ComputerLinkRequest request)
{
    // The section or the bridge can be destroyed while the request is pending, so both are tracked
    // by guarded pointers across the await.
    QPointer<ComputerLinkSection> self(this);
    QPointer<ComputerBridge> bridge = m_bridge;
    auto send = bridge->link(std::move(request), m_defaults);
    const bool linked = co_await std::move(send);
    // Nothing of this object may be touched after the await until this check has passed.
    if (!self)
        co_return;
    // Cleared before the field is, because clearing it emits textChanged and runs refresh() at
    // once.
    m_linking = false;
    // Success empties the field, while a failure leaves the code there to be corrected.
    if (linked)
        m_code->clear();
    else
        m_failure = (bridge ? bridge->lastError() : std::nullopt).value_or(linkingFailed);
    refresh();
}

} // namespace TarselMac

#include "moc_ComputerLinkSection.cpp"
