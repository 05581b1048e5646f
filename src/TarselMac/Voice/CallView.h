#pragma once

#include <QDialog>
#include <QPointer>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace TarselMac {

class CallController;
class FlowerView;

// The call sheet: the teammate's flower (busy while it thinks or speaks), its name, what the call is doing,
// the words heard, and "Interrupt" (Esc) and "Hang up". Interrupt is off while listening and once the call
// ended; Hang up ends the call and closes the sheet.
class CallView : public QDialog {
    Q_OBJECT
public:
    explicit CallView(CallController *call, QWidget *parent = nullptr);

    QPushButton *interruptButton() const { return m_interrupt; }
    QPushButton *hangUpButton() const { return m_hangUp; }
    QLabel *phaseLabel() const { return m_phase; }
    QLabel *wordsLabel() const { return m_words; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void addTeammateAndWords(QVBoxLayout *column);
    QHBoxLayout *buttons();
    void wireCall();
    void refresh();

    QPointer<CallController> m_call;
    FlowerView *m_flower;
    QLabel *m_phase;
    QLabel *m_words;
    QLabel *m_hint = nullptr;
    QPushButton *m_interrupt;
    QPushButton *m_hangUp;
};

} // namespace TarselMac
