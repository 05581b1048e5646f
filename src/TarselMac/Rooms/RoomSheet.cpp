/*
 * Assembles the sheet for a new or an existing room around one RoomSheetModel, with the two
 * subclasses only choosing whether a room is passed. The form writes the draft into the model, the
 * footer's primary button goes straight to the model, and the model answers with changed, which
 * redraws the footer, or closeRequested, which accepts the dialog. Deleting takes a detour through
 * a confirmation box before the model is told. The sheet decides nothing about saving itself.
 */
#include "TarselMac/Rooms/RoomSheet.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Rooms/RoomDraftForm.h"
#include "TarselMac/Rooms/RoomSheetFooter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

// The box comes back unopened, so the caller can connect to its buttons before calling open().
// Since it deletes itself on close, a caller that keeps it needs a guarded pointer.
QMessageBox *roomDeleteConfirmation(const QString &roomName, QWidget *parent)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete ") + roomName + u'?',
                                QStringLiteral("Delete ") + roomName + u'?', QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("room-delete-confirmation"));
    // Room names are typed by people. As plain text, a name such as <b>Crew</b> appears letter for
    // letter instead of being rendered as markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QStringLiteral(
        "This deletes the room and its conversation for your account. Its agents stay in your fleet."));
    QPushButton *remove = box->addButton(QStringLiteral("Delete room"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("room-delete-confirm"));
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    box->setEscapeButton(cancel);
    // Return falls on Cancel as Escape does, so a stray key press keeps the room.
    box->setDefaultButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

// The links are moved into the model but the room is copied, because the constructor still reads
// it below for the mode and the subtitle.
RoomSheet::RoomSheet(TarselMacCore::RoomLinks links, std::optional<ZuzodozizOrir::Room> room, QWidget *parent)
    : QDialog(parent)
    , m_model(new TarselMacCore::RoomSheetModel(std::move(links), room, this))
{
    // Having no room is the one sign of creation. It picks the names, size and subtitle, and
    // leaves out the delete row, so m_delete keeps its null default.
    const bool creating = !room;
    setObjectName(creating ? QStringLiteral("new-room-sheet") : QStringLiteral("room-settings-sheet"));
    setWindowTitle(creating ? QStringLiteral("New room") : QStringLiteral("Room settings"));
    setAccessibleName(windowTitle());
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(460, creating ? 560 : 600);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(20, 20, 20, 0);
    header->setSpacing(4);
    QLabel *title = ViewInk::styledLabel(windowTitle(), TextStyle::title2, this, QStringLiteral("title"));
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    header->addWidget(title);
    QLabel *subtitle = ViewInk::styledLabel(
        creating
            ? QStringLiteral("Put two or more agents in one conversation with a shared goal. The first one "
                             "you pick replies first; bring in others with @Name.")
            : room->name,
        TextStyle::callout, this, QStringLiteral("subtitle"));
    subtitle->setWordWrap(true);
    ViewInk::setInk(subtitle, TarselAppearance::secondaryInk().resolve(this));
    header->addWidget(subtitle);
    column->addLayout(header);

    m_form = new RoomDraftForm(m_model, this);
    column->addWidget(m_form, 1);

    if (!creating) {
        auto *deleteRow = new QHBoxLayout;
        deleteRow->setContentsMargins(20, 0, 20, 0);
        m_delete = new QPushButton(QStringLiteral("Delete room…"), this);
        m_delete->setObjectName(QStringLiteral("room-delete"));
        // Without this the button would become the dialog's default while focused, and Return
        // would start a deletion instead of pressing the primary button.
        m_delete->setAutoDefault(false);
        QPalette red = m_delete->palette();
        red.setColor(QPalette::ButtonText, QColor(0xFF, 0x3B, 0x30));
        m_delete->setPalette(red);
        deleteRow->addWidget(m_delete);
        deleteRow->addStretch(1);
        column->addLayout(deleteRow);
        connect(m_delete, &QPushButton::clicked, this, &RoomSheet::confirmDelete);
    }

    m_footer = new RoomSheetFooter(this);
    column->addWidget(m_footer);
    connect(m_footer, &RoomSheetFooter::cancel, this, &QDialog::reject);
    // Pressing the primary button does not close the sheet. It stays open until the model emits
    // closeRequested, so a message from the model can still be read in the footer.
    connect(m_footer, &RoomSheetFooter::primary, m_model, &TarselMacCore::RoomSheetModel::primary);
    connect(m_model, &TarselMacCore::RoomSheetModel::changed, this, &RoomSheet::refresh);
    connect(m_model, &TarselMacCore::RoomSheetModel::closeRequested, this, &QDialog::accept);
    // The model may not announce its starting state, so the footer is filled once by hand.
    refresh();
}

void RoomSheet::refresh()
{
    m_footer->show(m_model->footer());
}

// Does nothing while a confirmation is already up or when the model holds no room. The QPointer
// empties when the box deletes itself, so the question can be asked again after a Cancel.
void RoomSheet::confirmDelete()
{
    if (m_confirmation || !m_model->room())
        return;
    m_confirmation = roomDeleteConfirmation(m_model->room()->name, this);
    connect(m_confirmation, &QMessageBox::buttonClicked, this, [this](QAbstractButton *button) {
        // The button's role decides, not its text: only "Delete room" was added as destructive, so
        // Cancel and Escape close the box and leave the model alone.
        if (m_confirmation && m_confirmation->buttonRole(button) == QMessageBox::DestructiveRole)
            m_model->deleteRoom();
    });
    m_confirmation->open();
}

NewRoomSheet::NewRoomSheet(TarselMacCore::RoomLinks links, QWidget *parent)
    : RoomSheet(std::move(links), std::nullopt, parent)
{
}

// Takes the links from the session and hands over to the constructor above, so both ways in build
// the same sheet.
NewRoomSheet::NewRoomSheet(TarselMacCore::LiveSessionModel *live, QWidget *parent)
    : NewRoomSheet(TarselMacCore::RoomLinks::of(live), parent)
{
}

// The room is copied into the optional that the base takes, so the caller's object need not
// outlive the call.
RoomSettingsSheet::RoomSettingsSheet(TarselMacCore::RoomLinks links, const ZuzodozizOrir::Room &room,
                                     QWidget *parent)
    : RoomSheet(std::move(links), room, parent)
{
}

RoomSettingsSheet::RoomSettingsSheet(TarselMacCore::LiveSessionModel *live, const ZuzodozizOrir::Room &room,
                                     QWidget *parent)
    : RoomSettingsSheet(TarselMacCore::RoomLinks::of(live), room, parent)
{
}

} // namespace TarselMac

#include "moc_RoomSheet.cpp"
