#pragma once

#include <QDialog>
#include <QPointer>

class QPushButton;

namespace TarselMac {

class CallController;

// The call sheet: the teammate's flower and name, and "Hang up", which ends the call and closes the sheet.
class CallView : public QDialog {
    Q_OBJECT
public:
    CallView(CallController *call, QWidget *parent = nullptr);
    QPushButton *hangUpButton() const { return m_hangUp; }

private:
    QPointer<CallController> m_call;
    QPushButton *m_hangUp;
};

} // namespace TarselMac
