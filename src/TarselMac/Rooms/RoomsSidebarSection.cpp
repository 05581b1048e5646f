/*
 * Supplies the actions behind the sidebar's room rows and its two "New …" buttons, reaching the
 * session only through the closures and the fleet pointer in RoomsSidebarLinks. The section makes
 * a RoomSidebarRow the first time a room's row is asked for, and each assigned signal from the
 * fleet store then refreshes or drops the rows already made. Sheets and message boxes are held in
 * QPointers, which serve both as the guard against opening a second one and as the way to notice
 * that one was destroyed. A deletion runs as a coroutine that may outlive its row, so it works on
 * its own copies and looks for the row again before it reports a failure.
 */
#include "TarselMac/Rooms/RoomsSidebarSection.h"

#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Rooms/RoomSheet.h"
#include "TarselMacCore/Conversation/FirstAgentModel.h"
#include "TarselMacCore/LiveSession/FleetStore.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace TarselMac {

// A null session still gives usable links: the fleet pointer is null, the sheet closures return
// null and the deletion throws.
RoomsSidebarLinks RoomsSidebarLinks::of(TarselMacCore::LiveSessionModel *live)
{
    // The closures capture this guarded pointer, not `live`, so one called after the session is
    // destroyed sees null instead of a dangling address.
    QPointer<TarselMacCore::LiveSessionModel> session(live);
    // The values fill the struct by position, so their order must match the order of its fields.
    return {live ? live->fleetStore() : nullptr,
            [session](QWidget *window) -> NewRoomSheet * {
                return session ? new NewRoomSheet(session, window) : nullptr;
            },
            [session](QWidget *window) -> NewAgentSheet * {
                return session ? new NewAgentSheet(TarselMacCore::FirstAgentLinks::of(session), window)
                               : nullptr;
            },
            [session](const ZuzodozizOrir::Room &room, QWidget *window) -> RoomSettingsSheet * {
                return session ? new RoomSettingsSheet(session, room, window) : nullptr;
            },
            [session](QString roomId) -> QCoro::Task<> {
                // This lambda is a plain function, not a coroutine: with the session gone it
                // throws at the call itself, before there is a task to await.
                if (!session)
                    throw TarselMacCore::RoomManagementError::unavailable();
                return session->deleteRoom(std::move(roomId));
            }};
}

// The row keeps its own copies of the links and the room record, and setRoom replaces the record
// later. The host is only watched, so each action checks it before asking for its window.
RoomSidebarRow::RoomSidebarRow(RoomsSidebarLinks links, ZuzodozizOrir::Room room, QWidget *host,
                               QObject *parent)
    : QObject(parent)
    , m_links(std::move(links))
    , m_room(std::move(room))
    , m_host(host)
{
}

// Each call builds a new menu. Its actions are connected with the row as receiver, so Qt drops the
// connections when the row is destroyed, even if the menu is still there.
QMenu *RoomSidebarRow::menu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("room-row-menu"));
    QAction *settings =
        menu->addAction(ViewInk::paletteSymbolIcon(QStringLiteral("slider.horizontal.3"), menu->palette()),
                        QStringLiteral("Room settings…"));
    settings->setObjectName(QStringLiteral("roomMenu.settings"));
    connect(settings, &QAction::triggered, this, &RoomSidebarRow::openSettings);
    menu->addSeparator();
    QAction *remove = menu->addAction(SymbolRegistry::icon(QStringLiteral("trash"), QColor(0xFF, 0x3B, 0x30)),
                                      QStringLiteral("Delete room…"));
    remove->setObjectName(QStringLiteral("roomMenu.delete"));
    connect(remove, &QAction::triggered, this, &RoomSidebarRow::confirmDelete);
    return menu;
}

// Does nothing while an earlier sheet exists. The QPointer becomes null when that sheet is
// destroyed, and only then can another be opened. The sheet gets the room record as it stands at
// this moment.
void RoomSidebarRow::openSettings()
{
    if (m_sheet || !m_links.settingsSheet || !m_host)
        return;
    m_sheet = m_links.settingsSheet(m_room, m_host->window());
    // The factory returns null once the session is gone. m_sheet then stays null and a later call
    // tries again.
    if (m_sheet)
        m_sheet->open();
}

void RoomSidebarRow::confirmDelete()
{
    if (m_confirmation || !m_host)
        return;
    m_confirmation = roomDeleteConfirmation(m_room.name, m_host->window());
    // Only the button with the destructive role starts the deletion; a click on another button
    // changes nothing here. The row is the connection's context, so no click reaches a destroyed
    // row.
    connect(m_confirmation, &QMessageBox::buttonClicked, this, [this](QAbstractButton *button) {
        if (m_confirmation && m_confirmation->buttonRole(button) == QMessageBox::DestructiveRole)
            // Not kept: the deletion ends on its own even when the row goes first.
            deleteIn(QPointer(this), m_links.deleteRoom, m_room.id);
    });
    m_confirmation->open();
}

// Static, with its arguments taken by value, because the coroutine frame must hold all it needs
// after a suspension: the row, and the links it owns, may be destroyed while the deletion runs. On
// success it does nothing more; the row goes when fleetChanged no longer finds the room.
QCoro::Task<> RoomSidebarRow::deleteIn(QPointer<RoomSidebarRow> self,
                                       std::function<QCoro::Task<>(QString roomId)> deleteRoom,
                                       QString roomId)
{
    std::optional<QString> failure;
    if (!deleteRoom) {
        failure = TarselMacCore::RoomManagementError::unavailable().description();
    } else {
        // The try covers both ways to fail: a throw from the call itself, as when the session is
        // gone, and an exception that comes out of the awaited task.
        try {
            auto deleting = deleteRoom(roomId);
            co_await std::move(deleting);
        } catch (...) {
            // The exception is turned into text inside the handler, where std::current_exception
            // still refers to it.
            failure = TarselMacCore::RoomManagementError::sentence(std::current_exception());
        }
    }
    // `self` is tested after the await, since the row may have been destroyed meanwhile; the
    // failure is then dropped without an alert.
    if (self && failure)
        self->showDeleteError(*failure);
}

void RoomSidebarRow::showDeleteError(const QString &text)
{
    // Stored before the host is checked, so deleteError() has the text even when there is no
    // window to show an alert on.
    m_deleteError = text;
    // An alert still on screen takes the new text, so two failures in a row give one alert with
    // the later reason, not two stacked alerts.
    if (m_alert) {
        m_alert->setInformativeText(text);
        return;
    }
    if (!m_host)
        return;
    m_alert =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Could not delete the room"),
                        QStringLiteral("Could not delete the room"), QMessageBox::NoButton, m_host->window());
    m_alert->setObjectName(QStringLiteral("room-delete-error"));
    m_alert->setTextFormat(Qt::PlainText);
    m_alert->setInformativeText(text);
    QPushButton *ok = m_alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    // Escape acts as "OK", the alert's one button.
    m_alert->setEscapeButton(ok);
    m_alert->setWindowModality(Qt::WindowModal);
    // Destroying the alert on close resets m_alert to null, so the next failure builds a new alert
    // instead of writing into a closed one.
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the alert in any way clears the error, so the next failure shows it again.
    connect(m_alert, &QMessageBox::finished, this, [this] { m_deleteError.reset(); });
    m_alert->open();
}

// The host is also the QObject parent, so the section, and the rows parented to it, are destroyed
// with the host. Without a fleet nothing is connected and row() returns null.
RoomsSidebarSection::RoomsSidebarSection(RoomsSidebarLinks links, QWidget *host)
    : QObject(host)
    , m_links(std::move(links))
    , m_host(host)
{
    // After every change of the fleet.
    if (m_links.fleet)
        connect(m_links.fleet, &TarselMacCore::FleetStore::assigned, this,
                &RoomsSidebarSection::fleetChanged);
}

namespace {

// A command on a row of the sidebar's list: a flat button with a plus, in secondary ink.
QPushButton *sidebarCommandButton(const QString &title, const QString &objectName, const QString &help,
                                  QWidget *parent, QWidget *host)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(title);
    button->setToolTip(help);
    button->setFlat(true);
    // The ink is resolved for the parent, or for the host when the button has no parent yet. The
    // result is a fixed colour for the appearance at this moment.
    const QColor secondary = TarselAppearance::secondaryInk().resolve(parent ? parent : host);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, secondary);
    button->setPalette(palette);
    ViewInk::setPaletteSymbol(button, QStringLiteral("plus"));
    button->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 4px 12px; border: none; }"));
    return button;
}

} // namespace

QPushButton *RoomsSidebarSection::makeNewRoomButton(QWidget *parent)
{
    QPushButton *button = sidebarCommandButton(
        QStringLiteral("New room"), QStringLiteral("native-new-room"),
        QStringLiteral("New room: put two or more agents in one conversation"), parent, m_host);
    connect(button, &QPushButton::clicked, this, &RoomsSidebarSection::openNewRoom);
    return button;
}

QPushButton *RoomsSidebarSection::makeNewAgentButton(QWidget *parent)
{
    QPushButton *button = sidebarCommandButton(
        QStringLiteral("New agent"), QStringLiteral("native-new-agent"),
        QStringLiteral("New agent: another teammate with its own conversation"), parent, m_host);
    connect(button, &QPushButton::clicked, this, &RoomsSidebarSection::openNewAgent);
    return button;
}

// Unlike openNewRoom, a repeated call brings the open sheet to the front, which matters because
// the command can come from more than one place.
void RoomsSidebarSection::openNewAgent()
{
    if (m_creatingAgent) {
        m_creatingAgent->raise();
        m_creatingAgent->activateWindow();
        return;
    }
    if (!m_links.newAgentSheet || !m_host)
        return;
    m_creatingAgent = m_links.newAgentSheet(m_host->window());
    if (m_creatingAgent)
        m_creatingAgent->open();
}

// A call while the sheet exists is ignored. If the factory returns null, m_creating stays null and
// the next click tries again.
void RoomsSidebarSection::openNewRoom()
{
    if (m_creating || !m_links.newRoomSheet || !m_host)
        return;
    m_creating = m_links.newRoomSheet(m_host->window());
    if (m_creating)
        m_creating->open();
}

// Looks in the fleet before touching m_rows, so an unknown id returns null and leaves no entry
// behind.
RoomSidebarRow *RoomsSidebarSection::row(const QString &roomId)
{
    if (!m_links.fleet)
        return nullptr;
    for (const ZuzodozizOrir::Room &room : m_links.fleet->fleet().groups) {
        if (room.id != roomId)
            continue;
        // operator[] inserts a null pointer for a new id, and the reference lets the next lines
        // fill that same entry.
        RoomSidebarRow *&row = m_rows[roomId];
        if (!row)
            row = new RoomSidebarRow(m_links, room, m_host, this);
        // Also refreshes a row made earlier, so the caller gets the current record along with any
        // sheet or alert the row already holds.
        row->setRoom(room);
        return row;
    }
    return nullptr;
}

void RoomsSidebarSection::fleetChanged()
{
    // A row's actions go with its room; a row that changed keeps them and takes the new record.
    if (!m_links.fleet)
        return;
    // Walks the rows already made, not the rooms. With rows for a and b and a fleet of b and c, a
    // is removed, b takes its new record, and c gets no row until row() asks for it.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        const auto &groups = m_links.fleet->fleet().groups;
        const auto found = std::find_if(groups.cbegin(), groups.cend(),
                                        [&](const ZuzodozizOrir::Room &room) { return room.id == it.key(); });
        if (found == groups.cend()) {
            // Deferred to the event loop, because the change may arrive while one of the row's own
            // slots is still running. The entry itself is erased at once, so row() cannot hand out
            // the dying row.
            it.value()->deleteLater();
            it = m_rows.erase(it);
        } else {
            it.value()->setRoom(*found);
            ++it;
        }
    }
}

} // namespace TarselMac

#include "moc_RoomsSidebarSection.cpp"
