#pragma once

#include <QWidget>

namespace TarselMac {

// A centred symbol, title and optional description: what a pane shows when it has nothing to show.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString &title, const QString &symbol, const QString &description,
                   QWidget *parent = nullptr);
};

} // namespace TarselMac
