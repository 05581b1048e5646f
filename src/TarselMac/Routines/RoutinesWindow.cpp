#include "TarselMac/Routines/RoutinesWindow.h"

namespace TarselMac {

RoutinesWindow::RoutinesWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("routinesWindow"));
    setWindowTitle(QStringLiteral("Routines"));
    resize(defaultWidth, defaultHeight);
}

} // namespace TarselMac
