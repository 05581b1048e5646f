#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace TarselMac {

// Gives Ctrl+Z to a window's own undo (the sidebar's "Undo" of a hide) whenever the focused text field
// of that window has nothing of its own to undo. A text field takes Ctrl+Z before any shortcut, whether it
// has typing to undo or not, so a person whose focus sat in an empty composer could not undo a hide
// with the keys; a field with typing of its own keeps the key for it.
class WindowUndoKey final : public QObject {
    Q_OBJECT
public:
    // For the fields of `member`'s window, while `member` lives.
    explicit WindowUndoKey(QWidget *member);
    ~WindowUndoKey() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_member;
};

} // namespace TarselMac
