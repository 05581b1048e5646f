/*
 * Builds a settings page for a talk board once, then keeps its labels, board rows and buttons in
 * step with a bridge object. A click calls the bridge and changes no widget itself; the bridge's
 * two change signals run refresh, which reads the bridge afresh and rewrites what can vary. The
 * board rows are thrown away and rebuilt on each refresh, so nothing may hold on to one. The page
 * does not own the bridge and may outlive it, hence the QPointer and its null tests.
 */
#include "TarselMac/Nearby/KavriSettingsView.h"

#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMacCore/Nearby/KavriMacBridge.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

KavriSettingsView::KavriSettingsView(TarselMacCore::KavriMacBridge &bridge, QWidget *parent)
    : QWidget(parent)
    , m_bridge(&bridge)
{
    setObjectName(QStringLiteral("settings.kavri"));
    auto *column = new QVBoxLayout(this);

    // The board's status.
    auto *status = new QGroupBox(this);
    status->setObjectName(QStringLiteral("kavri-status"));
    auto *statusColumn = new QVBoxLayout(status);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_flower = new FlowerView(QStringLiteral("orange"), false, -4, status);
    m_flower->setFixedSize(40, 40);
    row->addWidget(m_flower, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Title and state start empty; the refresh at the end of the constructor gives them their
    // first text.
    m_title = ViewInk::styledLabel({}, TextStyle::headline, status, QStringLiteral("kavri-title"));
    m_state = PageKit::secondaryLabel({}, TextStyle::callout, status, QStringLiteral("kavri-state"));
    m_state->setAccessibleDescription(QStringLiteral("Tarsel Kavri status")); // read as its sentence
    texts->addWidget(m_title);
    texts->addWidget(m_state);
    row->addLayout(texts, 1);
    statusColumn->addLayout(row);
    statusColumn->addWidget(PageKit::secondaryLabel(
        QStringLiteral(
            "Pair your TARSEL OS board with this computer. Hold the board's button to talk: your words "
            "become text on this computer and wait in Ask Tarsel until you press Send. Tarsel's "
            "reply shows on the board."),
        TextStyle::callout, status));
    column->addWidget(status);

    // The boards found.
    auto *boards = new QGroupBox(QStringLiteral("Boards nearby"), this);
    boards->setObjectName(QStringLiteral("kavri-boards"));
    auto *boardsColumn = new QVBoxLayout(boards);
    m_empty = PageKit::secondaryLabel({}, TextStyle::body, boards, QStringLiteral("kavri-empty"));
    boardsColumn->addWidget(m_empty);
    // The rows have a container of their own, so that refresh can clear or hide them together
    // without touching the hint above or the buttons below.
    m_rows = new QWidget(boards);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    boardsColumn->addWidget(m_rows);
    auto *buttons = new QHBoxLayout;
    m_find = PageKit::button(QStringLiteral("Find nearby"), QStringLiteral("kavri-find"), boards);
    m_forget = PageKit::button(QStringLiteral("Forget boards"), QStringLiteral("kavri-forget"), boards);
    // Destructive: it drops every pairing this computer remembers.
    m_forget->setProperty("role", QStringLiteral("destructive"));
    buttons->addWidget(m_find);
    buttons->addStretch(1);
    buttons->addWidget(m_forget);
    boardsColumn->addLayout(buttons);
    column->addWidget(boards);

    auto *privacy = new QGroupBox(this);
    auto *privacyColumn = new QVBoxLayout(privacy);
    privacyColumn->addWidget(PageKit::secondaryLabel(
        QStringLiteral(
            "Tarsel asks for Bluetooth only after you choose Find nearby. While Tarsel is in front, a "
            "board in pairing mode within reach shows a card to connect. Pairing uses the code on "
            "the board; nothing is sent to the Tarsel server."),
        TextStyle::caption, privacy, QStringLiteral("kavri-privacy")));
    column->addWidget(privacy);
    column->addStretch(1);

    // The pointer is tested at click time, because it turns null if the bridge is destroyed while
    // the page still exists.
    connect(m_find, &QPushButton::clicked, this, [this] {
        if (m_bridge)
            m_bridge->findNearby();
    });
    connect(m_forget, &QPushButton::clicked, this, [this] {
        if (!m_bridge)
            return;
        // The disconnect is asked for first, so that the pairings are not dropped while a
        // connected board has yet to be told to go.
        m_bridge->disconnect();
        m_bridge->forgetBoards();
    });
    // Both signals lead to the same full redraw, so it does not matter through which of them a
    // change arrives.
    connect(&bridge, &TarselMacCore::KavriMacBridge::changed, this, &KavriSettingsView::refresh);
    connect(&bridge, &TarselMacCore::KavriMacBridge::nearbyChanged, this, &KavriSettingsView::refresh);
    // This must come last: refresh writes through the member pointers, which are set only by the
    // code above.
    refresh();
}

// Rewrites the page from the bridge's present values without comparing them with what was shown,
// so a second run in a row gives the same page.
void KavriSettingsView::refresh()
{
    if (!m_bridge)
        return;
    const TarselMacCore::KavriMacBridge &bridge = *m_bridge;
    // An empty optional means that no board is connected; the title, the row labels and the
    // enabled buttons below all follow from it.
    const std::optional<QString> &connected = bridge.connectedName();
    m_flower->setBusy(bridge.isScanning());
    m_title->setText(connected ? u"Connected to "_qs + *connected : u"Tarsel Kavri"_qs);
    m_state->setText(bridge.state());

    // The hint stands in for the list and is hidden once there is a board. A scan that goes on
    // after the first find therefore shows only in the flower and on the find button.
    m_empty->setVisible(bridge.boards().isEmpty());
    m_empty->setText(bridge.isScanning() ? u"Looking…"_qs
                                         : u"Put the board in pairing mode, then choose Find nearby."_qs);
    // A row's button may be the one whose click brought this change: rows go on the next turn.
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        // takeAt removes the layout's item but leaves the widget a child of m_rows, so the two
        // have to be disposed of separately.
        if (QWidget *old = item->widget()) {
            // Hidden at once, as the old row would otherwise stay on screen beside the new ones
            // until its deferred deletion runs.
            old->hide();
            old->deleteLater();
        }
        // The layout gives up ownership with takeAt. The item is not the widget, so it can be
        // deleted right here.
        delete item;
    }
    for (const TarselMacCore::KavriNearbyBoard &board : bridge.boards()) {
        auto *row = new QWidget(m_rows);
        row->setObjectName(u"kavri-board-"_qs + board.id.toString(QUuid::WithoutBraces));
        row->setAccessibleName(board.name);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(ViewInk::symbolLabel(QStringLiteral("dot.radiowaves.left.and.right"),
                                               palette().color(QPalette::WindowText), 16, row),
                          0, Qt::AlignVCenter);
        layout->addWidget(
            ViewInk::styledLabel(board.name, TextStyle::body, row, QStringLiteral("kavri-board-name")), 0,
            Qt::AlignVCenter);
        layout->addStretch(1);
        // The connected board's row is known by its name.
        const bool isConnected = connected && *connected == board.name;
        QPushButton *action =
            PageKit::button(isConnected ? u"Disconnect"_qs : u"Connect"_qs,
                            isConnected ? u"kavri-disconnect"_qs : u"kavri-connect"_qs, row);
        action->setAccessibleDescription(board.name);
        // One connection at a time: with board A connected, A offers an enabled "Disconnect" and B
        // a disabled "Connect". With none connected, each row can connect.
        action->setEnabled(isConnected || !connected);
        // The id is copied for the click handler, which runs long after the loop's reference has
        // ended.
        const QUuid id = board.id;
        // The handler keeps the meaning the button had when its row was built. That stays in step
        // with the label, because a change of connection rebuilds the rows.
        connect(action, &QPushButton::clicked, this, [this, id, isConnected] {
            if (!m_bridge)
                return;
            if (isConnected)
                m_bridge->disconnect();
            else
                m_bridge->connect(id);
        });
        layout->addWidget(action, 0, Qt::AlignVCenter);
        m_rowsLayout->addWidget(row);
    }
    // An empty container is hidden too, so that it takes no room in the layout under the hint.
    m_rows->setVisible(!bridge.boards().isEmpty());

    const QString find = bridge.isScanning() ? u"Looking…"_qs : u"Find nearby"_qs;
    m_find->setText(find);
    m_find->setAccessibleName(find);
    // Disabled during a scan, so that a second one cannot be started from here.
    m_find->setEnabled(!bridge.isScanning());
    // Nothing to forget until the user once looked for a board.
    m_forget->setEnabled(bridge.featureEnabled());
}

} // namespace TarselMac

#include "moc_KavriSettingsView.cpp"
