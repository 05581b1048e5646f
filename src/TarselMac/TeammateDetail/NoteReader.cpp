/*
 * Builds a window-modal dialog from a title and a text, with a header row above a fixed-width text
 * box that takes the remaining height.
 */
#include "TarselMac/TeammateDetail/NoteReader.h"

#include "TarselMac/TeammateDetail/TeammateDetailParts.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TeammateDetailParts;

QString NoteReader::emptyText()
{
    return QStringLiteral("This was empty: it held no text.");
}

NoteReader::NoteReader(const QString &title, const QString &text, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("note-reader"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(480, 360);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->addWidget(label(title, TextStyle::headline, this, QStringLiteral("note-reader-title")), 1);
    QPushButton *done = button(QStringLiteral("Done"), QStringLiteral("note-reader-done"), this);
    header->addWidget(done);
    column->addLayout(header);
    m_text = new QPlainTextEdit(text, this);
    m_text->setObjectName(QStringLiteral("note-reader-text"));
    m_text->setAccessibleName(title);
    m_text->setReadOnly(true);
    // Comes after setReadOnly(), which resets the interaction flags; in the other order keyboard
    // selection would be lost.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // An empty note or version would open as a blank box that reads like a failed load.
    if (text.isEmpty()) {
        // A placeholder is not part of the document, so it can't be selected or copied as if it
        // were the note's text.
        m_text->setPlaceholderText(emptyText());
        m_text->setAccessibleDescription(emptyText());
    }
    column->addWidget(m_text, 1);
    // Escape also ends in reject(), so both ways of closing give the same result; this class sets
    // no delete-on-close, so closing by itself only hides the dialog.
    connect(done, &QPushButton::clicked, this, &QDialog::reject);
}

} // namespace TarselMac

#include "moc_NoteReader.cpp"
