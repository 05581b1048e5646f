#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace TarselMac {

// Asks once per account whether this computer's teammates may be listed on the user's other devices:
// the question, what is kept where, "Show them" and "Not now".
class RosterUploadSidebarCard : public QWidget {
    Q_OBJECT
public:
    RosterUploadSidebarCard(qsizetype count, const QString &serverName, std::function<void()> accept,
                            std::function<void()> decline, QWidget *parent = nullptr);
    void setCount(qsizetype count, const QString &serverName);
    QLabel *explanation() const { return m_explanation; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    QLabel *m_explanation;
};

} // namespace TarselMac
