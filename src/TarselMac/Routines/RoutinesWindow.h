#pragma once

#include <QWidget>

namespace TarselMac {

// The single "Routines" window. Its pages arrive with the routines feature; until then it is empty.
class RoutinesWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 760;
    static constexpr int defaultHeight = 620;

    explicit RoutinesWindow(QWidget *parent = nullptr);
};

} // namespace TarselMac
