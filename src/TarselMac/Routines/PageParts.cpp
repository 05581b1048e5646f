#include "TarselMac/Routines/PageParts.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Routines/EmptyState.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

namespace TarselMac {

namespace {

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

PageParts PageParts::header(QWidget *page, const QString &prefix, const QString &title,
                            const QString &subtitle, const QString &createTitle)
{
    PageParts parts;
    parts.layout = new QVBoxLayout(page);
    parts.layout->setContentsMargins(0, 0, 0, 0);
    parts.layout->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *titleLabel = plainLabel(title, page);
    QFont titleFont = titleLabel->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleLabel->setFont(titleFont);
    parts.subtitle = plainLabel(subtitle, page);
    parts.subtitle->setWordWrap(true);
    QFont small = parts.subtitle->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    parts.subtitle->setFont(small);
    parts.scheme = TarselAppearance::colorScheme(page);
    parts.inkSubtitle();
    titles->addWidget(titleLabel);
    titles->addWidget(parts.subtitle);
    header->addLayout(titles, 1);
    parts.create = new QPushButton(createTitle, page);
    ViewInk::setPaletteSymbol(parts.create, QStringLiteral("plus"));
    parts.create->setObjectName(prefix + QStringLiteral(".new"));
    parts.create->setAccessibleName(createTitle);
    header->addWidget(parts.create, 0, Qt::AlignTop);
    parts.layout->addLayout(header);
    return parts;
}

void PageParts::addNoticeAndContent(QWidget *page, const QString &prefix,
                                    const std::optional<QString> &loadingName)
{
    noticeStrip = new QWidget(page);
    auto *strip = new QHBoxLayout(noticeStrip);
    strip->setContentsMargins(20, 0, 20, 8);
    notice = plainLabel(QString(), noticeStrip);
    notice->setObjectName(prefix + QStringLiteral(".notice"));
    notice->setWordWrap(true);
    dismiss = new QPushButton(QStringLiteral("Dismiss"), noticeStrip);
    dismiss->setObjectName(prefix + QStringLiteral(".dismissNotice"));
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    dismiss->setFlat(true);
    strip->addWidget(notice, 1);
    strip->addWidget(dismiss);
    layout->addWidget(noticeStrip);

    layout->addWidget(ViewInk::hairline(page));

    content = new QStackedWidget(page);
    auto *loadingPage = new QWidget(content);
    if (loadingName) {
        auto *spinner = new QProgressBar(loadingPage);
        spinner->setObjectName(prefix + QStringLiteral(".loading"));
        spinner->setAccessibleName(*loadingName);
        spinner->setRange(0, 0);
        spinner->setMaximumWidth(160);
        auto *spinnerLayout = new QVBoxLayout(loadingPage);
        spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    }
    empty = new EmptyState(content);
    auto *scroll = new QScrollArea(content);
    // Its controls take the focus and Tab scrolls to each; the area itself is no Tab stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setObjectName(prefix + QStringLiteral(".list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    list = new QWidget(scroll);
    rows = new QVBoxLayout(list);
    rows->setContentsMargins(16, 6, 16, 6);
    rows->addStretch();
    scroll->setWidget(list);
    content->addWidget(loadingPage);
    content->addWidget(empty);
    content->addWidget(scroll);
    layout->addWidget(content, 1);
}

void PageParts::inkSubtitle()
{
    QPalette palette = subtitle->palette();
    palette.setColor(QPalette::WindowText, TarselAppearance::secondaryInk().resolve(subtitle));
    subtitle->setPalette(palette);
}

bool PageParts::followAppearance(QWidget *page)
{
    const ColorScheme shown = TarselAppearance::colorScheme(page);
    if (shown == scheme)
        return false;
    scheme = shown;
    inkSubtitle();
    return true;
}

} // namespace TarselMac
