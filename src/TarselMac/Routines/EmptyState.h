#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace TarselMac {

// The placeholder of an empty or failed page: a symbol, a title, a description and an optional button.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    explicit EmptyState(QWidget *parent = nullptr);

    // `button` empty: no button.
    void show(const QString &symbol, const QString &title, const QString &description,
              const QString &button = QString());
    QString title() const;
    QString description() const;

Q_SIGNALS:
    void buttonClicked();

private:
    QLabel *m_symbol;
    QLabel *m_title;
    QLabel *m_description;
    QPushButton *m_button;
};

} // namespace TarselMac
