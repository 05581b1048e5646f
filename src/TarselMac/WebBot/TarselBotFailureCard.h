#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace TarselMac {

// What shows over the web bot when its page cannot load: the headline, the reason as it came, "Try again"
// (Ctrl+R) and, where the page has somewhere to go back to, "Back to Teammates".
class TarselBotFailureCard : public QWidget {
    Q_OBJECT
public:
    explicit TarselBotFailureCard(std::function<void()> onTryAgain, std::function<void()> onLeave = {},
                                  QWidget *parent = nullptr);

    void setDescription(const QString &description);
    QLabel *descriptionLabel() const { return m_description; }
    QPushButton *tryAgainButton() const { return m_tryAgain; }
    // Null when the card was given nowhere to go back to.
    QPushButton *leaveButton() const { return m_leave; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyInk();

    QLabel *m_symbol = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    QPushButton *m_tryAgain = nullptr;
    QPushButton *m_leave = nullptr;
};

} // namespace TarselMac
