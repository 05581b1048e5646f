#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace TarselMac {

// A topic note or an earlier version of the memory, read-only, as a sheet; "Done" and Escape close it.
class NoteReader : public QDialog {
    Q_OBJECT
public:
    NoteReader(const QString &title, const QString &text, QWidget *parent);
    QPlainTextEdit *textView() const { return m_text; }
    // What an empty text shows in its place.
    static QString emptyText();

private:
    QPlainTextEdit *m_text;
};

} // namespace TarselMac
