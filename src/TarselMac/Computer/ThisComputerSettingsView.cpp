/*
 * Shows the computer bridge in one of three states, off, ready to pair or paired, and sends the
 * person's actions to it. All sections are built once by the add functions; refresh() then picks
 * the visible ones from the bridge's running flag and state. Button handlers start a bridge call
 * and drop its task, and the result comes back through ComputerBridge::changed, which runs
 * refresh() again. Turning on full access takes an extra step through a confirmation dialog. The
 * add functions must run before wireControls() and refresh(), since both use the widgets they
 * create.
 */
#include "TarselMac/Computer/ThisComputerSettingsView.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/PageKit.h"

#include "Platform/PlatformWords.h"
#include "Platform/QrCode.h"
#include "Platform/TarselDeployment.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Computer/ScrollingPage.h"
#include "TarselMacCore/Computer/ComputerBridge.h"

#include <QCheckBox>
#include <QCoro/QCoroTask>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
using Platform::PlatformWords::local;

namespace {

// Blanks are Unicode space separators and the tab; line breaks are not blanks here.
bool blank(const QString &text)
{
    // Empty text passes as blank because the loop never runs. A tab followed by a space is blank
    // too, while a space followed by "7" is not.
    for (const QChar c : text) {
        if (c != u'\t' && c.category() != QChar::Separator_Space)
            return false;
    }
    return true;
}

// One read of the bridge's state when the tab shows; a failure leaves what is shown.
QCoro::Task<> refreshQuietly(QPointer<ComputerBridge> bridge)
{
    // The task is dropped by its caller, so nobody would receive an exception; it is caught here
    // instead. The bridge is not touched after the wait, and its new values reach the page through
    // its changed signal.
    try {
        auto read = bridge->refresh();
        co_await std::move(read);
    } catch (const std::exception &) {
    }
}

} // namespace

// The wording depends on the deployment: with a hosted service it names the domain to open,
// without one it explains that pairing needs such a service.
QString ThisComputerSettingsView::pairingHint()
{
    if (Platform::TarselDeployment::hasHostedService())
        return QStringLiteral("On ") + Platform::TarselDeployment::bareDomain() +
               QStringLiteral(", open Computers → Add this computer and enter the code it shows.");
    // Pairing links this computer to a hosted service; the server this computer runs pairs none.
    return QStringLiteral("Pairing links this computer to a hosted Tarsel service: open Computers → Add this "
                          "computer there and enter the code it shows. The server on this computer has no "
                          "computers to pair with.");
}

ThisComputerSettingsView::ThisComputerSettingsView(ComputerBridge *bridge, QWidget *parent)
    : QWidget(parent)
    , m_bridge(bridge)
{
    setObjectName(QStringLiteral("settings.thisComputer"));
    QVBoxLayout *page = scrollingPage(this);
    // This is the widget inside the scroll area. Sections parented to the view itself would not
    // scroll with the column.
    QWidget *content = page->parentWidget();

    // The order of these calls is the order on screen. Sections that exclude each other can stand
    // one below the other, because hidden widgets take no room in the layout.
    addOffSection(page, content);
    addPairingSection(page, content);
    addPairedSection(page, content);
    addToolSections(page, content);
    addUnpairAndError(page, content);
    page->addStretch(1);
    wireControls();
    refresh();
}

// "Computer bridge" while the bridge is off: why, and "Start bridge".
void ThisComputerSettingsView::addOffSection(QVBoxLayout *page, QWidget *content)
{
    m_off = PageKit::section(QStringLiteral("Computer bridge"), QStringLiteral("this-computer-off"), content);
    auto *offColumn = new QVBoxLayout(m_off);
    // The text is set by refresh(): the bridge's last error if there is one, otherwise an
    // invitation to start it.
    m_offText = ViewInk::styledLabel({}, TextStyle::body, m_off, QStringLiteral("this-computer-off-text"));
    m_offText->setWordWrap(true);
    ViewInk::setInk(m_offText, ViewInk::hierarchical(this, ViewInk::Level::secondary));
    offColumn->addWidget(m_offText);
    auto *start = PageKit::button(QStringLiteral("Start bridge"), QStringLiteral("this-computer-start"),
                                  m_off, QStringLiteral("Start bridge"));
    offColumn->addWidget(start, 0, Qt::AlignLeft);
    page->addWidget(m_off);

    // Starts the bridge and returns; the outcome arrives through the bridge's changes.
    connect(start, &QPushButton::clicked, this, [this] {
        if (!m_bridge)
            return;
        auto task = m_bridge->start();
        Q_UNUSED(task);
    });
}

// Builds the form shown while the bridge runs unpaired. "Pair" is enabled by refresh(), depending
// on the code field and on whether the bridge is busy.
void ThisComputerSettingsView::addPairingSection(QVBoxLayout *page, QWidget *content)
{
    m_pairing = PageKit::section(local(QStringLiteral("Pair this Mac")),
                                 QStringLiteral("this-computer-pairing"), content);
    auto *pairingColumn = new QVBoxLayout(m_pairing);
    pairingColumn->addWidget(PageKit::fadedLabel(pairingHint(), TextStyle::callout, m_pairing,
                                                 QStringLiteral("this-computer-pair-hint")));
    auto *fields = new QFormLayout;
    m_code = new QLineEdit(m_pairing);
    m_code->setObjectName(QStringLiteral("this-computer-code"));
    m_code->setAccessibleName(QStringLiteral("Pairing code"));
    // The suggested name is filled in here once. refresh() never writes to this field, so a name
    // the person has typed survives the bridge's changes.
    m_label = new QLineEdit(Platform::computerName().value_or(local(QStringLiteral("My Mac"))), m_pairing);
    m_label->setObjectName(QStringLiteral("this-computer-name"));
    m_label->setAccessibleName(QStringLiteral("Name"));
    fields->addRow(QStringLiteral("Pairing code"), m_code);
    fields->addRow(QStringLiteral("Name"), m_label);
    pairingColumn->addLayout(fields);
    m_pair = PageKit::button(QStringLiteral("Pair"), QStringLiteral("this-computer-pair"), m_pairing,
                             QStringLiteral("Pair"));
    pairingColumn->addWidget(m_pair, 0, Qt::AlignLeft);
    page->addWidget(m_pairing);
}

// "Paired": the computer's pairing, each value read as itself with its title as its description.
void ThisComputerSettingsView::addPairedSection(QVBoxLayout *page, QWidget *content)
{
    m_paired = PageKit::section(QStringLiteral("Paired"), QStringLiteral("this-computer-paired"), content);
    auto *pairedRows = new QFormLayout(m_paired);
    m_name = ViewInk::styledLabel({}, TextStyle::body, m_paired, QStringLiteral("this-computer-paired-name"));
    // Each value is read as itself, its row's title as its description.
    m_name->setAccessibleDescription(QStringLiteral("Name"));
    m_status =
        ViewInk::styledLabel({}, TextStyle::body, m_paired, QStringLiteral("this-computer-paired-status"));
    m_status->setAccessibleDescription(QStringLiteral("Status")); // read as its sentence
    // The title is a label of its own, unlike the two rows above it, because refresh() has to hide
    // it together with the value when there is no account address.
    m_accountTitle = new QLabel(QStringLiteral("Account"), m_paired);
    m_account =
        ViewInk::styledLabel({}, TextStyle::body, m_paired, QStringLiteral("this-computer-paired-account"));
    m_account->setAccessibleDescription(QStringLiteral("Account"));
    m_account->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    pairedRows->addRow(QStringLiteral("Name"), m_name);
    pairedRows->addRow(QStringLiteral("Status"), m_status);
    pairedRows->addRow(m_accountTitle, m_account);
    // Added without a title, so the sentence spans both columns of the form.
    m_controlling =
        PageKit::fadedLabel(QStringLiteral("You are controlling a screen; bot actions on it wait."),
                            TextStyle::callout, m_paired, QStringLiteral("this-computer-controlling"));
    pairedRows->addRow(m_controlling);
    page->addWidget(m_paired);
}

// The bot browser and full access.
void ThisComputerSettingsView::addToolSections(QVBoxLayout *page, QWidget *content)
{
    m_browserSection = PageKit::section(QStringLiteral("Bot browser"),
                                        QStringLiteral("this-computer-browser-section"), content);
    auto *browserColumn = new QVBoxLayout(m_browserSection);
    browserColumn->addWidget(
        PageKit::fadedLabel(local(QStringLiteral("Bots use their own Chrome profile on this Mac. Your own "
                                                 "Chrome profile is never opened.")),
                            TextStyle::callout, m_browserSection, {}));
    // refresh() changes this button's text and accessible name once the bot browser is open.
    m_browser = PageKit::button(QStringLiteral("Open bot Chrome"), QStringLiteral("this-computer-browser"),
                                m_browserSection, QStringLiteral("Open bot Chrome"));
    browserColumn->addWidget(m_browser, 0, Qt::AlignLeft);
    page->addWidget(m_browserSection);

    m_fullAccessSection = PageKit::section(QStringLiteral("Full access"),
                                           QStringLiteral("this-computer-full-access-section"), content);
    auto *fullColumn = new QVBoxLayout(m_fullAccessSection);
    m_fullAccess =
        new QCheckBox(local(QStringLiteral("Allow shell and file tools on this Mac")), m_fullAccessSection);
    m_fullAccess->setObjectName(QStringLiteral("this-computer-full-access"));
    m_fullAccess->setAccessibleName(m_fullAccess->text());
    fullColumn->addWidget(m_fullAccess);
    fullColumn->addWidget(
        PageKit::fadedLabel(QStringLiteral("Off by default. When on, bots may run commands and read or write "
                                           "files here."),
                            TextStyle::callout, m_fullAccessSection, {}));
    page->addWidget(m_fullAccessSection);
}

// Both widgets sit directly in the page's column and belong to no section, so refresh() sets the
// visibility of each by itself.
void ThisComputerSettingsView::addUnpairAndError(QVBoxLayout *page, QWidget *content)
{
    m_unpair =
        PageKit::button(local(QStringLiteral("Unpair this Mac")), QStringLiteral("this-computer-unpair"),
                        content, local(QStringLiteral("Unpair this Mac")));
    ViewInk::setInk(m_unpair, QColor::fromRgba(ViewInk::systemRed));
    // Works on a copy of the button's current palette and replaces one colour, so the other
    // colours stay as they are.
    QPalette unpairPalette = m_unpair->palette();
    unpairPalette.setColor(QPalette::ButtonText, QColor::fromRgba(ViewInk::systemRed));
    m_unpair->setPalette(unpairPalette);
    page->addWidget(m_unpair, 0, Qt::AlignLeft);

    m_error = ViewInk::styledLabel({}, TextStyle::body, content, QStringLiteral("this-computer-error"));
    m_error->setWordWrap(true);
    m_error->setAccessibleDescription(QStringLiteral("Bridge error")); // read as its sentence
    ViewInk::setInk(m_error, QColor::fromRgba(ViewInk::systemRed));
    page->addWidget(m_error);
}

// Connects the controls once all sections exist. The handlers test m_bridge at the click, since
// the bridge can be destroyed while the tab is open.
void ThisComputerSettingsView::wireControls()
{
    // Each button starts its call and returns; the outcome arrives through the bridge's changes.
    connect(m_pair, &QPushButton::clicked, this, [this] {
        if (!m_bridge)
            return;
        // The code is passed on exactly as typed. No check for blank text is needed here, because
        // refresh() keeps "Pair" disabled while the field is blank or the bridge is busy.
        auto task = m_bridge->pair(m_code->text(), m_label->text(), std::nullopt);
        Q_UNUSED(task);
    });
    connect(m_browser, &QPushButton::clicked, this, [this] {
        if (!m_bridge)
            return;
        auto task = m_bridge->openBrowser();
        Q_UNUSED(task);
    });
    // The first callback reads the bridge and not the box, the same value refresh() passes to
    // setChecked(); without a bridge it is false.
    AccessibleControls::onToggled(
        m_fullAccess, this, [this] { return m_bridge && m_bridge->state().fullAccess; },
        [this](bool on) {
            if (!m_bridge)
                return;
            // The two directions differ on purpose: switching off goes to the bridge at once,
            // switching on gives bots more power and so has to be confirmed first.
            if (on) {
                // The switch shows the bridge's value; only a confirmed dialog asks for it.
                m_fullAccess->setChecked(m_bridge->state().fullAccess);
                confirmFullAccess();
            } else {
                auto task = m_bridge->setFullAccess(false);
                Q_UNUSED(task);
            }
        });
    connect(m_unpair, &QPushButton::clicked, this, [this] {
        if (!m_bridge)
            return;
        auto task = m_bridge->unpair();
        Q_UNUSED(task);
    });
    // Typing has to update the "Pair" button. refresh() does not write to the code field, so this
    // cannot loop.
    connect(m_code, &QLineEdit::textChanged, this, &ThisComputerSettingsView::refresh);
    if (m_bridge)
        connect(m_bridge, &ComputerBridge::changed, this, &ThisComputerSettingsView::refresh);
}

// Opens the question whether to turn on full access and returns at once; the answer arrives
// through buttonClicked.
void ThisComputerSettingsView::confirmFullAccess()
{
    // One question at a time: while m_confirm is set, another request to switch on is ignored.
    if (m_confirm)
        return;
    auto *dialog = new QMessageBox(QMessageBox::Warning, QStringLiteral("Turn on Full access?"),
                                   QStringLiteral("Turn on Full access?"), QMessageBox::NoButton, this);
    dialog->setObjectName(QStringLiteral("this-computer-full-access-confirm"));
    // Keeps the message box from guessing a format, so the texts are shown literally and never
    // read as rich text.
    dialog->setTextFormat(Qt::PlainText);
    dialog->setInformativeText(local(
        QStringLiteral("Bots will be able to run shell commands and read or write files on this Mac.")));
    QPushButton *turnOn =
        dialog->addButton(QStringLiteral("Turn on Full access"), QMessageBox::DestructiveRole);
    turnOn->setObjectName(QStringLiteral("this-computer-full-access-turn-on"));
    turnOn->setAccessibleName(turnOn->text());
    QPushButton *cancel = dialog->addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("this-computer-full-access-cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    // Return presses "Cancel" unless the person moves to the other button, and Escape does the
    // same, so full access is not turned on by a stray key.
    dialog->setDefaultButton(cancel);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Any button other than "Turn on Full access" changes nothing. The bridge is tested again
    // because it may have gone away while the question was open.
    connect(dialog, &QMessageBox::buttonClicked, this, [this, turnOn](QAbstractButton *clicked) {
        if (clicked != turnOn || !m_bridge)
            return;
        auto task = m_bridge->setFullAccess(true);
        Q_UNUSED(task);
    });
    m_confirm = dialog;
    // open() is modal to the window but does not block, so the bridge and the rest of the program
    // keep running behind the dialog.
    dialog->open();
}

// Redraws the tab from one reading of the bridge. Hidden sections are filled in as well, so they
// are already correct when they appear.
void ThisComputerSettingsView::refresh()
{
    // A missing bridge counts as not running, so the tab falls back to the "off" section with its
    // default text.
    const bool running = m_bridge && m_bridge->running();
    const bool busy = m_bridge && m_bridge->busy();
    const ComputerBridgeState state = m_bridge ? m_bridge->state() : ComputerBridgeState{};
    const std::optional<QString> lastError = m_bridge ? m_bridge->lastError() : std::nullopt;

    // An error is shown in one place at a time: in this section while the bridge is off, in the
    // red line at the bottom while it runs.
    m_off->setVisible(!running);
    m_offText->setText(lastError.value_or(
        local(QStringLiteral("The computer bridge is off. Start it to pair this Mac with your account."))));

    // Together with the two tests around it this shows one state at a time: not running gives
    // "off", running without a pairing gives this form, running with one gives the paired
    // sections.
    m_pairing->setVisible(running && !state.paired);
    m_pair->setEnabled(!busy && !blank(m_code->text()));

    // The state may still say paired while the bridge is off, so running is required too;
    // otherwise the paired sections would appear beside "Start bridge".
    const bool paired = running && state.paired;
    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (QWidget *widget : {static_cast<QWidget *>(m_paired), static_cast<QWidget *>(m_browserSection),
                            static_cast<QWidget *>(m_fullAccessSection), static_cast<QWidget *>(m_unpair)})
        widget->setVisible(paired);
    m_name->setText(state.label.value_or(local(QStringLiteral("This Mac"))));
    // A connection wins over an error still held in the state. Without a connection the error is
    // shown, and without an error "Reconnecting…".
    m_status->setText(state.connected ? QStringLiteral("Connected")
                                      : state.error.value_or(QStringLiteral("Reconnecting…")));
    m_accountTitle->setVisible(state.cloudUrl.has_value());
    m_account->setVisible(state.cloudUrl.has_value());
    m_account->setText(state.cloudUrl.value_or(QString()));
    m_controlling->setVisible(state.userControlling);
    m_browser->setText(state.browserOpen ? QStringLiteral("Bot Chrome is open")
                                         : QStringLiteral("Open bot Chrome"));
    // The accessible name has to follow the text, or a screen reader would still offer to open a
    // browser that is already open.
    m_browser->setAccessibleName(m_browser->text());
    m_browser->setEnabled(!busy && !state.browserOpen);
    // Puts the box back to the bridge's value, so a change the bridge did not take over does not
    // stay ticked.
    m_fullAccess->setChecked(state.fullAccess);
    m_fullAccess->setEnabled(!busy);
    m_unpair->setEnabled(!busy);

    m_error->setVisible(running && lastError.has_value());
    m_error->setText(lastError.value_or(QString()));
}

// Asks the running bridge for a fresh state each time the tab is shown. A stopped bridge is left
// alone, since starting it is up to the person.
void ThisComputerSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_bridge || !m_bridge->running())
        return;
    auto read = refreshQuietly(m_bridge);
    Q_UNUSED(read);
}

} // namespace TarselMac

#include "moc_ThisComputerSettingsView.cpp"
