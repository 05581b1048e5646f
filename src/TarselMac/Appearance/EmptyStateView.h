#pragma once

#include <QWidget>

class QLabel;

namespace TarselMac {

// A centred symbol, title and optional description: what a pane shows when it has nothing to show.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString &title, const QString &symbol, const QString &description,
                   QWidget *parent = nullptr);

    // For a pane whose empty state changes with what it waits for.
    void setTexts(const QString &title, const QString &description);

private:
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
};

} // namespace TarselMac
