// A small program with one focused text field, for the tests that type into another program. It writes
// "focused" once the field has the keyboard focus and "text:<text>" each time the text changes; the line
// "copy <text>" on its input puts that text on the clipboard (as another program's copy) and answers
// "copied".
//   text-field-helper TEXT [SELECT_FROM]   the field starts with TEXT, its caret at the end, and with
//                                          TEXT selected from SELECT_FROM on when given
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QSocketNotifier>

#include <cstdio>

namespace {
void say(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("text-field-helper"));
    const QStringList arguments = QApplication::arguments();
    QLineEdit field;
    field.setObjectName(QStringLiteral("field"));
    field.setAccessibleName(QStringLiteral("Text"));
    field.setWindowTitle(QStringLiteral("Text field"));
    field.setText(arguments.value(1));
    if (arguments.size() > 2) {
        const int from = arguments.at(2).toInt();
        field.setSelection(from, int(field.text().size()) - from);
    }
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString &text) { say(u"text:"_qs + text); });
    QObject::connect(&app, &QApplication::focusChanged, [&field](QWidget *, QWidget *now) {
        if (now == &field)
            say(u"focused"_qs);
    });
    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    QSocketNotifier commands(0, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&input, &commands] {
        const QString line = QString::fromUtf8(input.readLine()).trimmed();
        if (line.isEmpty() && input.atEnd()) {
            commands.setEnabled(false);
            QApplication::quit();
        } else if (line.startsWith(u"copy ")) {
            QApplication::clipboard()->setText(line.mid(5));
            say(u"copied"_qs);
        }
    });
    field.resize(360, 40);
    field.show();
    field.activateWindow();
    field.setFocus();
    return QApplication::exec();
}
