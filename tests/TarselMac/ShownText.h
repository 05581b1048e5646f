#pragma once

// The text a person reads in a part of a window: every shown label as it is drawn (rich text as its
// words, not its markup) and every shown text field, line by line; and the lines of it that still carry
// Markdown's own marks, which a rendered reply never shows.

#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStringList>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

namespace ShownText {

inline QString drawnText(const QLabel *label)
{
    if (label->textFormat() == Qt::PlainText ||
        (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text())))
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

inline QStringList lines(const QWidget *root)
{
    QStringList texts;
    const auto add = [&texts](const QString &text) {
        for (const QString &line : text.split(QRegularExpression(QStringLiteral("[\\n\\x{2029}\\x{2028}]"))))
            texts << line;
    };
    for (const QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisible())
            add(drawnText(label));
    for (const QPlainTextEdit *edit : root->findChildren<QPlainTextEdit *>())
        if (edit->isVisible())
            add(edit->toPlainText());
    for (const QTextEdit *edit : root->findChildren<QTextEdit *>())
        if (edit->isVisible())
            add(edit->toPlainText());
    return texts;
}

// Lines with "**" or beginning with a code fence.
inline QStringList markdownMarks(const QStringList &shown)
{
    QStringList marked;
    for (const QString &line : shown)
        if (line.contains(QStringLiteral("**")) || line.trimmed().startsWith(QStringLiteral("```")))
            marked << line;
    return marked;
}

} // namespace ShownText
