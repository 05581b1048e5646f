#pragma once

#include "TarselMacCore/Conversation/RoomSheetModel.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

class QLabel;
class QPushButton;

namespace TarselMacCore {
class LiveSessionModel;
}

namespace TarselMac {

class RoomDraftForm;
class RoomSheetFooter;

// What the two room sheets share: a window-modal sheet with a title, the draft form and the footer over a
// RoomSheetModel. "New room" creates; "Room settings" saves and offers "Delete room…". It closes itself
// when its model asks to (a success, or "Done").
class RoomSheet : public QDialog {
    Q_OBJECT
public:
    TarselMacCore::RoomSheetModel *model() const { return m_model; }
    RoomDraftForm *form() const { return m_form; }
    RoomSheetFooter *footer() const { return m_footer; }
    // "Delete room…" of the settings sheet (null on the new-room sheet).
    QPushButton *deleteButton() const { return m_delete; }
    // The delete confirmation while it is shown.
    QMessageBox *deleteConfirmation() const { return m_confirmation; }

protected:
    RoomSheet(TarselMacCore::RoomLinks links, std::optional<ZuzodozizOrir::Room> room, QWidget *parent);

private:
    void refresh();
    void confirmDelete();

    TarselMacCore::RoomSheetModel *m_model;
    RoomDraftForm *m_form;
    RoomSheetFooter *m_footer;
    QPushButton *m_delete = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

// "New room": puts two or more teammates in one conversation with a shared goal.
class NewRoomSheet : public RoomSheet {
    Q_OBJECT
public:
    explicit NewRoomSheet(TarselMacCore::RoomLinks links, QWidget *parent = nullptr);
    // Over the session's own fleet and requests.
    explicit NewRoomSheet(TarselMacCore::LiveSessionModel *live, QWidget *parent = nullptr);
};

// "Room settings": renames a room, sets its goal, changes its members, or deletes it.
class RoomSettingsSheet : public RoomSheet {
    Q_OBJECT
public:
    RoomSettingsSheet(TarselMacCore::RoomLinks links, const ZuzodozizOrir::Room &room,
                      QWidget *parent = nullptr);
    // Over the session's own fleet and requests.
    RoomSettingsSheet(TarselMacCore::LiveSessionModel *live, const ZuzodozizOrir::Room &room,
                      QWidget *parent = nullptr);
};

// The delete confirmation of a room, shared by the row menu and the settings sheet: "Delete NAME?", what
// goes, the destructive "Delete room" and Cancel (Escape). Window-modal over `parent`, deleted on close.
QMessageBox *roomDeleteConfirmation(const QString &roomName, QWidget *parent);

} // namespace TarselMac
