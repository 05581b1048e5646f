/*
 * Lays out the computer-use switch, the link section and the permission rows in one scrolling
 * column, and keeps them in step with ComputerUse and ComputerBridge. Control runs one way: a
 * click calls the controller, the controller emits changed, and refresh() redraws the page from
 * the controller's current values. Permissions are read again when the tab is shown, after a
 * request and through "Check again". The section builders have to run before wireControls() and
 * refresh(), which use the widgets they create without null checks. Both controllers may be absent
 * or go away, so each use tests its pointer first.
 */
#include "TarselMac/Computer/ComputerSettingsView.h"

#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TextStyle.h"

#include "TarselMac/Accessibility/AccessibleControls.h"

#include "Platform/DesktopPermissionProbe.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Computer/ComputerLinkSection.h"
#include "TarselMac/Computer/ScrollingPage.h"
#include "TarselMacCore/Computer/AdHocPermissionHint.h"
#include "TarselMacCore/Computer/ComputerBridge.h"
#include "TarselMacCore/Computer/ComputerUse.h"
#include "TarselMacCore/Computer/MacComputerAccess.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
using Platform::DesktopPermissionPage;
using Platform::DesktopPermissionProbe;

namespace {

// Marks a stop the person asked for. The page passes it to stop() and refresh() compares against
// it, so an ordinary "off" is not shown as a problem; both sides must use this same value.
const QString accessOff = QStringLiteral("computer-access-off");

// True when the probe finds a command for this settings page with the current PATH. The rows ask
// once, while they are built, so a later change of PATH does not reach an open page.
bool hasSettings(DesktopPermissionPage page)
{
    return DesktopPermissionProbe::settingsCommand(page, qEnvironmentVariable("PATH")).has_value();
}

} // namespace

ComputerSettingsView::ComputerSettingsView(ComputerUse *computer, ComputerBridge *bridge,
                                           CodeSigningKind signing,
                                           std::shared_ptr<Platform::Preferences> defaults, QWidget *parent)
    : QWidget(parent)
    , m_computer(computer)
    , m_bridge(bridge)
    , m_signing(std::move(signing))
{
    setObjectName(QStringLiteral("settings.computers"));
    QVBoxLayout *page = scrollingPage(this);
    // The layout's parent is the widget inside the scroll area, not this view. Sections need it as
    // their parent so that they scroll with the column.
    QWidget *content = page->parentWidget();

    page->addWidget(useSection(content));
    page->addWidget(new ComputerLinkSection(bridge, std::move(defaults), content));
    page->addWidget(permissionsSection(content));
    // Takes up the spare height, so the sections keep together at the top of a tall window.
    page->addStretch(1);
    wireControls();
    refresh();
}

// "Computer use": the switch, why it may be off, and "Restart".
QGroupBox *ComputerSettingsView::useSection(QWidget *content)
{
    // The in-use, status, missing and reason labels are created empty; refresh() gives them their
    // text and hides those that have nothing to say.
    auto *use = new QGroupBox(QStringLiteral("Computer use"), content);
    use->setObjectName(QStringLiteral("computers-use"));
    use->setAccessibleName(use->title());
    auto *useRows = new QVBoxLayout(use);
    m_switch = new QCheckBox(MacComputerAccess::switchTitle(), use);
    m_switch->setObjectName(QStringLiteral("computers-switch"));
    m_switch->setAccessibleName(m_switch->text());
    useRows->addWidget(m_switch);
    useRows->addWidget(PageKit::fadedLabel(MacComputerAccess::switchHelp(), TextStyle::caption, use,
                                           QStringLiteral("computers-help")));
    m_inUse = PageKit::styledLabel({}, TextStyle::caption, use, QStringLiteral("computers-in-use"),
                                   QColor::fromRgba(ViewInk::systemOrange), PageKit::Wrap::yes);
    useRows->addWidget(m_inUse);
    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(new QLabel(QStringLiteral("Status"), use));
    m_status = ViewInk::styledLabel({}, TextStyle::body, use, QStringLiteral("computers-status"));
    m_status->setAccessibleDescription(QStringLiteral("Status")); // read as its sentence
    statusRow->addStretch(1);
    statusRow->addWidget(m_status);
    useRows->addLayout(statusRow);
    m_missing = PageKit::styledLabel({}, TextStyle::caption, use, QStringLiteral("computers-missing"),
                                     QColor::fromRgba(ViewInk::systemOrange), PageKit::Wrap::yes);
    useRows->addWidget(m_missing);
    m_reason = PageKit::styledLabel({}, TextStyle::caption, use, QStringLiteral("computers-reason"),
                                    QColor::fromRgba(ViewInk::systemOrange), PageKit::Wrap::yes);
    // The reason can be selected by mouse or keyboard, so the person can copy it.
    m_reason->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    useRows->addWidget(m_reason);
    m_restart = new QPushButton(QStringLiteral("Restart"), use);
    m_restart->setObjectName(QStringLiteral("computers-restart"));
    m_restart->setAccessibleName(QStringLiteral("Restart computer use"));
    useRows->addWidget(m_restart, 0, Qt::AlignLeft);

    return use;
}

// The desktop's permissions, each with its state, a request and its settings, and the hint for an
// unsigned build.
QGroupBox *ComputerSettingsView::permissionsSection(QWidget *content)
{
    auto *permissions = new QGroupBox(MacComputerAccess::permissionsHeader(), content);
    permissions->setObjectName(QStringLiteral("computers-permissions"));
    permissions->setAccessibleName(permissions->title());
    auto *permissionRows = new QVBoxLayout(permissions);
    // addPermissionRow() appends to the group's layout, so permissionRows must already be
    // installed, and the order of these calls is the order on screen.
    m_accessibility =
        addPermissionRow(permissions, QStringLiteral("Accessibility"), MacComputerAccess::accessibilityWhy(),
                         hasSettings(DesktopPermissionPage::accessibility));
    m_screen = addPermissionRow(permissions, QStringLiteral("Screen Recording"),
                                MacComputerAccess::screenRecordingWhy(),
                                hasSettings(DesktopPermissionPage::screenRecording));
    auto *checkAgain = new QPushButton(QStringLiteral("Check again"), permissions);
    checkAgain->setObjectName(QStringLiteral("computers-check-again"));
    checkAgain->setAccessibleName(QStringLiteral("Check the permissions again"));
    permissionRows->addWidget(checkAgain, 0, Qt::AlignLeft);
    permissionRows->addWidget(PageKit::fadedLabel(MacComputerAccess::permissionsCaption(), TextStyle::caption,
                                                  permissions, QStringLiteral("computers-caption")));
    // The hint's text and button share one widget, so refresh() shows or hides them together with
    // a single call.
    m_hint = new QWidget(permissions);
    m_hint->setObjectName(QStringLiteral("computers-signing-hint"));
    m_hint->setAccessibleName(AdHocPermissionHint::message());
    auto *hintColumn = new QVBoxLayout(m_hint);
    hintColumn->setContentsMargins(0, 0, 0, 0);
    hintColumn->setSpacing(6);
    QLabel *hintText =
        PageKit::styledLabel({}, TextStyle::caption, m_hint, QStringLiteral("computers-signing-hint-text"),
                             QColor::fromRgba(ViewInk::systemOrange), PageKit::Wrap::yes);
    hintText->setText(AdHocPermissionHint::message());
    hintColumn->addWidget(hintText);
    auto *hintOpen = new QPushButton(QStringLiteral("Open Settings"), m_hint);
    hintOpen->setObjectName(QStringLiteral("computers-signing-hint-open"));
    hintOpen->setAccessibleName(QStringLiteral("Open the desktop's settings"));
    hintColumn->addWidget(hintOpen, 0, Qt::AlignLeft);
    permissionRows->addWidget(m_hint);
    connect(checkAgain, &QPushButton::clicked, this, &ComputerSettingsView::refreshPermissions);
    // The target is worked out at the click from the permissions held then, not from those at the
    // time the page was built.
    connect(hintOpen, &QPushButton::clicked, this, [this] {
        if (m_computer)
            DesktopPermissionProbe::openSettings(AdHocPermissionHint::settingsURL(m_computer->permissions()));
    });
    return permissions;
}

// Connects the controls after all sections exist. Most handlers test m_computer at the click,
// since the controller can be destroyed while the page is still open.
void ComputerSettingsView::wireControls()
{
    // The first callback states when the switch counts as on. It must match the condition
    // refresh() passes to setChecked(), ready or starting, or the two would disagree about the
    // same state.
    AccessibleControls::onToggled(
        m_switch, this,
        [this] { return m_computer && (m_computer->connection().isReady() || m_computer->starting()); },
        [this](bool on) {
            if (!m_computer)
                return;
            if (on) {
                auto start = m_computer->start();
                Q_UNUSED(start);
            } else {
                m_computer->stop(accessOff);
            }
            // The click has already flipped the box. Drawing it again from the controller puts it
            // back if, for example, start() left the connection neither ready nor starting.
            refresh();
        });
    connect(m_restart, &QPushButton::clicked, this, [this] {
        if (!m_computer)
            return;
        // Stop comes first so that start() begins from a stopped state. Passing accessOff keeps
        // the reason line hidden if the page is redrawn between the two calls.
        m_computer->stop(accessOff);
        auto start = m_computer->start();
        Q_UNUSED(start);
    });
    connect(m_accessibility.request, &QPushButton::clicked, this, [this] {
        if (!m_computer)
            return;
        // The request goes to the probe, but the row shows the permissions held by ComputerUse, so
        // those have to be refreshed as well for an answer to appear.
        m_computer->probe()->accessibility(true);
        refreshPermissions();
    });
    connect(m_screen.request, &QPushButton::clicked, this, [this] {
        if (!m_computer)
            return;
        m_computer->probe()->requestScreenRecording();
        refreshPermissions();
    });
    // These two handlers need no controller: the settings pages open through static calls, so the
    // buttons work even when m_computer is null.
    connect(m_accessibility.openSettings, &QPushButton::clicked, this,
            [] { DesktopPermissionProbe::openSettings(DesktopPermissionPage::accessibility); });
    connect(m_screen.openSettings, &QPushButton::clicked, this,
            [] { DesktopPermissionProbe::openSettings(DesktopPermissionPage::screenRecording); });
    // A null sender cannot be connected, so a page without a controller simply gets no updates
    // from it and keeps what the constructor's refresh() drew.
    if (m_computer)
        connect(m_computer, &ComputerUse::changed, this, &ComputerSettingsView::refresh);
    if (m_bridge)
        connect(m_bridge, &ComputerBridge::changed, this, &ComputerSettingsView::refresh);
}

// Builds one permission row, appends it to the section and returns the widgets that refresh()
// switches. Both states are built up front: "Granted" on one side, "Request" and "Open Settings"
// on the other, with visibility choosing between them.
ComputerSettingsView::PermissionRow ComputerSettingsView::addPermissionRow(QGroupBox *section,
                                                                           const QString &title,
                                                                           const QString &why, bool settings)
{
    PermissionRow row;
    auto *line = new QHBoxLayout;
    row.icon = new QLabel(section);
    // A fixed width keeps the texts in place when the mark changes between "✓" and "!".
    row.icon->setFixedWidth(grownWithFont(18, row.icon->font()));
    line->addWidget(row.icon, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new QLabel(title, section));
    texts->addWidget(PageKit::fadedLabel(why, TextStyle::caption, section, {}));
    line->addLayout(texts, 1);
    // Object names are derived from the title: "Screen Recording" becomes "screen-recording", so
    // its button is named "computers-screen-recording-request". Renaming a title therefore renames
    // these objects too.
    const QString key = title.toLower().replace(u' ', u'-');
    row.granted = new QLabel(QStringLiteral("Granted"), section);
    row.granted->setObjectName(QStringLiteral("computers-") + key + QStringLiteral("-granted"));
    row.granted->setAccessibleName(title + QStringLiteral(" granted"));
    ViewInk::setInk(row.granted, ViewInk::hierarchical(section, ViewInk::Level::secondary));
    line->addWidget(row.granted, 0, Qt::AlignVCenter);
    row.request = new QPushButton(QStringLiteral("Request"), section);
    row.request->setObjectName(QStringLiteral("computers-") + key + QStringLiteral("-request"));
    row.request->setAccessibleName(QStringLiteral("Request ") + title);
    line->addWidget(row.request, 0, Qt::AlignVCenter);
    row.openSettings = new QPushButton(QStringLiteral("Open Settings"), section);
    row.openSettings->setObjectName(QStringLiteral("computers-") + key + QStringLiteral("-settings"));
    row.openSettings->setAccessibleName(QStringLiteral("Open Settings for ") + title);
    // Kept on the button for refresh(), which must not show it for a desktop without a settings
    // command, even while the permission is missing.
    row.openSettings->setProperty("available", settings);
    line->addWidget(row.openSettings, 0, Qt::AlignVCenter);
    // The cast is unchecked: the section must already have a QVBoxLayout, as permissionsSection()
    // ensures before it adds rows.
    static_cast<QVBoxLayout *>(section->layout())->addLayout(line);
    return row;
}

// Redraws the whole page from one reading of both controllers. It can run at any time after
// construction and as often as needed.
void ComputerSettingsView::refresh()
{
    // Without a controller the page looks like one that is switched off: the accessOff reason
    // stays hidden and the default permissions and bridge state fill the rest.
    const JyxConnection connection =
        m_computer ? m_computer->connection() : JyxConnection::unavailable(accessOff);
    const bool starting = m_computer && m_computer->starting();
    const Platform::DesktopPermissions permissions =
        m_computer ? m_computer->permissions() : Platform::DesktopPermissions{};
    const ComputerBridgeState bridge = m_bridge ? m_bridge->state() : ComputerBridgeState{};

    // While starting, the switch is on but locked; when ready, it is on and can be turned off;
    // when stopped, it is off and can be turned on. With no controller it is off and locked.
    m_switch->setChecked(connection.isReady() || starting);
    m_switch->setEnabled(m_computer && !starting);
    const auto inUse = MacComputerAccess::inUseLine(bridge.agentActive, bridge.userControlling);
    m_inUse->setVisible(inUse.has_value());
    m_inUse->setText(inUse.value_or(QString()));
    m_status->setText(MacComputerAccess::statusText(connection, starting));
    ViewInk::setInk(m_status, connection.isReady() ? QColor::fromRgba(ViewInk::systemGreen)
                                                   : ViewInk::hierarchical(this, ViewInk::Level::secondary));
    const auto missing = MacComputerAccess::missingLine(permissions);
    m_missing->setVisible(missing.has_value());
    m_missing->setText(missing.value_or(QString()));
    // The reason needs to exist before it is dereferenced, so that test stands first. A failed
    // connection shows its reason; a ready one, or one stopped with accessOff, shows none.
    const bool showReason = connection.reason && !connection.isReady() && *connection.reason != accessOff;
    m_reason->setVisible(showReason);
    m_reason->setText(showReason ? *connection.reason : QString());
    m_restart->setVisible(connection.isReady());

    const auto showRow = [this](const PermissionRow &row, bool granted) {
        row.icon->setText(granted ? QStringLiteral("✓") : QStringLiteral("!"));
        ViewInk::setInk(row.icon, QColor::fromRgba(granted ? ViewInk::systemGreen : ViewInk::systemOrange));
        row.granted->setVisible(granted);
        row.request->setVisible(!granted);
        // A granted row shows only its mark and "Granted". A missing permission shows "Request",
        // and "Open Settings" as well if a command was found when the row was built.
        row.openSettings->setVisible(!granted && row.openSettings->property("available").toBool());
        Q_UNUSED(this);
    };
    showRow(m_accessibility, permissions.accessibility);
    showRow(m_screen, permissions.screenRecording);
    // The hint gets the connection's reason unfiltered, even when the reason line above is hidden.
    m_hint->setVisible(AdHocPermissionHint::shouldShow(permissions, connection.reason, m_signing));
}

// Returns without waiting for the result; the rows are redrawn when ComputerUse reports a change.
void ComputerSettingsView::refreshPermissions()
{
    if (!m_computer)
        return;
    auto refresh = m_computer->refreshPermissions(false);
    Q_UNUSED(refresh);
}

// Permissions can be changed in the desktop's settings while this tab is hidden, so each showing
// asks for them again.
void ComputerSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshPermissions();
}

} // namespace TarselMac

#include "moc_ComputerSettingsView.cpp"
