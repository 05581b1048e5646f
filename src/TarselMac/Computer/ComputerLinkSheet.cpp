/*
 * Shows one link request for confirmation and carries it through the bridge. The constructor lays
 * out the widgets; afterwards refresh() redraws the button and the failure line from m_linking and
 * m_failure. A click on "Link" runs link(), which marks the sheet busy and starts linkIn(). That
 * coroutine waits for the bridge, then accepts the dialog or stores an error and leaves the sheet
 * open for another try. The sheet and the bridge can each be destroyed during the wait, so
 * linkIn() holds both through QPointer.
 */
#include "TarselMac/Computer/ComputerLinkSheet.h"

#include "Platform/PlatformWords.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMacCore/Computer/ComputerBridge.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;

ComputerLinkSheet::ComputerLinkSheet(ComputerLinkRequest request, ComputerBridge *bridge,
                                     std::shared_ptr<Platform::Preferences> defaults, QWidget *parent)
    : QDialog(parent, Qt::Sheet)
    , m_request(std::move(request))
    , m_bridge(bridge)
    , m_defaults(std::move(defaults))
{
    setObjectName(QStringLiteral("computer-link-sheet"));
    setWindowTitle(ComputerLink::confirmTitle());
    setAccessibleName(ComputerLink::confirmTitle());
    setFixedWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    QLabel *title = ViewInk::styledLabel(ComputerLink::confirmTitle(), TextStyle::headline, this,
                                         QStringLiteral("computer-link-sheet-title"));
    column->addWidget(title);
    QLabel *message = ViewInk::styledLabel(ComputerLink::confirmMessage(), TextStyle::body, this,
                                           QStringLiteral("computer-link-sheet-message"));
    message->setWordWrap(true);
    column->addWidget(message);

    auto *rows = new QFormLayout;
    // Hands the value label back so that a caller can restyle it, as the code row does with its
    // fixed-width font.
    const auto row = [this, rows](const QString &title, const QString &value, const QString &name) {
        QLabel *label = ViewInk::styledLabel(value, TextStyle::body, this, name);
        // Read as the value it shows, its title as its description.
        label->setAccessibleDescription(title);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rows->addRow(title, label);
        return label;
    };
    row(Platform::PlatformWords::local(QStringLiteral("This Mac")), ComputerLink::macName(),
        QStringLiteral("computer-link-sheet-computer"));
    row(QStringLiteral("Tarsel"), serverText(m_request.api), QStringLiteral("computer-link-sheet-server"));
    QLabel *code = row(QStringLiteral("Code"), m_request.code, QStringLiteral("computer-link-sheet-code"));
    code->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    column->addLayout(rows);

    m_failureLine =
        ViewInk::styledLabel({}, TextStyle::caption, this, QStringLiteral("computer-link-sheet-failure"));
    m_failureLine->setWordWrap(true);
    m_failureLine->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ViewInk::setInk(m_failureLine, QColor::fromRgba(ViewInk::systemRed));
    column->addWidget(m_failureLine);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("computer-link-sheet-cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    // Dialog buttons are auto-default unless told otherwise; without this, Return would press
    // "Cancel" while it has the focus instead of the default "Link".
    cancel->setAutoDefault(false);
    m_link = new QPushButton(QStringLiteral("Link"), this);
    m_link->setObjectName(QStringLiteral("computer-link-sheet-link"));
    m_link->setAccessibleName(QStringLiteral("Link"));
    m_link->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_link);
    column->addLayout(buttons);

    // Escape and "Cancel" close at once; a link already sent runs on and shows in the bridge's state.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_link, &QPushButton::clicked, this, &ComputerLinkSheet::link);
    refresh();
}

// The port and the path are dropped when there is a host: a server at port 8443 reads as its host
// name alone.
QString ComputerLinkSheet::serverText(const QUrl &api)
{
    return api.host().isEmpty() ? api.toString() : api.host();
}

void ComputerLinkSheet::refresh()
{
    m_link->setText(m_linking ? QStringLiteral("Linking…") : QStringLiteral("Link"));
    m_link->setEnabled(!m_linking);
    m_failureLine->setVisible(m_failure.has_value());
    m_failureLine->setText(m_failure.value_or(QString()));
}

void ComputerLinkSheet::link()
{
    // A second click during a running link must not send the code twice, and linkIn() calls the
    // bridge without a null check of its own, so it relies on this one.
    if (m_linking || !m_bridge)
        return;
    m_linking = true;
    m_failure.reset();
    refresh();
    // The coroutine starts at once and may even finish before it returns, so m_linking has to be
    // set before this call; set after it, the sheet could stay busy for good. Dropping the task
    // does not cancel the coroutine.
    auto task = linkIn();
    Q_UNUSED(task);
}

QCoro::Task<> ComputerLinkSheet::linkIn()
{
    // After the wait no member may be touched until this pointer is checked, because the sheet may
    // be gone by then.
    QPointer<ComputerLinkSheet> self(this);
    QPointer<ComputerBridge> bridge = m_bridge;
    auto send = bridge->link(m_request, m_defaults);
    const bool linked = co_await std::move(send);
    if (!self)
        co_return;
    m_linking = false;
    if (linked) {
        accept();
        co_return;
    }
    // The bridge's own error comes first; the fixed text stands in when the bridge has none or was
    // destroyed during the wait.
    m_failure = (bridge ? bridge->lastError() : std::nullopt)
                    .value_or(QStringLiteral("Linking failed. Get a new code and try again."));
    refresh();
}

} // namespace TarselMac

#include "moc_ComputerLinkSheet.cpp"
