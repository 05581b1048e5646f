#pragma once

#include <QDialog>

class QLineEdit;

namespace TarselMacCore {
class FirstAgentModel;
struct FirstAgentLinks;
} // namespace TarselMacCore

namespace TarselMac {

class RoomSheetFooter;

// "New agent": another teammate at any time, from the File menu, the palette or the sidebar. An optional
// name and "Create agent"; the live session opens the new teammate's conversation, and the sheet closes.
// A failure stays on the sheet with the typed name; an agent whose name could not be saved stays with
// that sentence and "Done", so a second click never makes a second agent.
class NewAgentSheet : public QDialog {
    Q_OBJECT
public:
    explicit NewAgentSheet(TarselMacCore::FirstAgentLinks links, QWidget *parent = nullptr);

    TarselMacCore::FirstAgentModel *model() const { return m_model; }
    QLineEdit *nameField() const { return m_name; }
    RoomSheetFooter *footer() const { return m_footer; }

private:
    void primary();
    void refresh();

    TarselMacCore::FirstAgentModel *m_model;
    QLineEdit *m_name;
    RoomSheetFooter *m_footer;
};

} // namespace TarselMac
