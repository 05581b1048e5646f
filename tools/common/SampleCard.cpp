/*
 * Builds a plain widget with an enlarged bold heading, three text lines and a trailing stretch
 * that keeps them at the top; the caller gets it without a parent.
 */
#include "SampleCard.h"

#include <QLabel>
#include <QVBoxLayout>

QWidget *sampleCard()
{
    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    auto *title = new QLabel(QStringLiteral("Your projects"));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    for (const char *line : {"Design review — today", "Release notes — draft", "Roadmap — shared"})
        layout->addWidget(new QLabel(QString::fromUtf8(line)));
    layout->addStretch();
    return widget;
}
