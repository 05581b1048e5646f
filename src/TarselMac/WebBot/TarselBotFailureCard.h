#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace TarselMac {

// What shows over the web bot when its page cannot load: the headline, the reason as it came, and
// "Try again" (Ctrl+R).
class TarselBotFailureCard : public QWidget {
    Q_OBJECT
public:
    explicit TarselBotFailureCard(std::function<void()> onTryAgain, QWidget *parent = nullptr);

    void setDescription(const QString &description);
    QLabel *descriptionLabel() const { return m_description; }
    QPushButton *tryAgainButton() const { return m_tryAgain; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyInk();

    QLabel *m_symbol = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    QPushButton *m_tryAgain = nullptr;
};

} // namespace TarselMac
