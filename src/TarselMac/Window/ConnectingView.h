#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace TarselMac {

// The screen shown while the live session connects: the busy mascot, "Connecting to <server>…" and,
// when a cancel action is given, a Cancel button that Escape also presses.
class ConnectingView : public QWidget {
    Q_OBJECT
public:
    ConnectingView(std::optional<QString> serverName, std::function<void()> onCancel,
                   QWidget *parent = nullptr);

    // "Connecting to " + the server + "…", or "Connecting…" without one.
    static QString title(const std::optional<QString> &serverName);

    QLabel *titleLabel() const { return m_title; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyInk();

    QLabel *m_title;
    QPushButton *m_cancel = nullptr;
};

} // namespace TarselMac
