// The smallest widgets window there is: a label in a window. What the application holds at its sign-in
// screen is measured against this program on the same display with the same Qt (tools/start-rss/measure).
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setAccessibleName(QStringLiteral("Minimal window"));
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(QStringLiteral("A window"), &window);
    label->setAccessibleName(QStringLiteral("A window"));
    layout->addWidget(label);
    window.resize(480, 320);
    window.show();
    return application.exec();
}
