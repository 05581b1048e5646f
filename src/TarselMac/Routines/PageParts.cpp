/*
 * Builds the frame and the row pieces that list pages share, and hands back plain pointers for the
 * page to fill and connect. header() comes first, because it creates the layout that
 * addNoticeAndContent() appends to; a page can add parts of its own between the two calls. The
 * struct also remembers the colour scheme it was drawn for, and followAppearance() compares that
 * with the current one to tell the page when its resolved colours are out of date.
 */
#include "TarselMac/Routines/PageParts.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Routines/EmptyState.h"
#include "TarselMac/Routines/SwitchCheckBox.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>

namespace TarselMac {

PageParts PageParts::header(QWidget *page, const QString &prefix, const QString &title,
                            const QString &subtitle, const QString &createTitle)
{
    // The struct is returned by value and owns nothing: the widgets belong to their Qt parents, so
    // copies of it point to the same parts and are valid only while the page lives.
    PageParts parts;
    parts.layout = new QVBoxLayout(page);
    parts.layout->setContentsMargins(0, 0, 0, 0);
    parts.layout->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *titleLabel = PageKit::plainLabel(title, page);
    QFont titleFont = titleLabel->font();
    titleFont.setBold(true);
    // A 13-point font gives a title of 18.2 points, and the subtitle's factor of 0.9 gives 11.7.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleLabel->setFont(titleFont);
    parts.subtitle = PageKit::plainLabel(subtitle, page);
    parts.subtitle->setWordWrap(true);
    QFont small = parts.subtitle->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    parts.subtitle->setFont(small);
    // Recorded along with the first inking, so followAppearance() returns false until the scheme
    // really changes.
    parts.scheme = TarselAppearance::colorScheme(page);
    parts.inkSubtitle();
    titles->addWidget(titleLabel);
    titles->addWidget(parts.subtitle);
    header->addLayout(titles, 1);
    parts.create = PageKit::button(createTitle, prefix + QStringLiteral(".new"), page);
    ViewInk::setPaletteSymbol(parts.create, QStringLiteral("plus"));
    header->addWidget(parts.create, 0, Qt::AlignTop);
    parts.layout->addLayout(header);
    return parts;
}

// Needs `layout` from header(). The notice starts with empty text, and no signal of "Dismiss" is
// connected here.
void PageParts::addNoticeAndContent(QWidget *page, const QString &prefix,
                                    const std::optional<QString> &loadingName)
{
    noticeStrip = new QWidget(page);
    auto *strip = new QHBoxLayout(noticeStrip);
    strip->setContentsMargins(20, 0, 20, 8);
    notice = PageKit::plainLabel(QString(), noticeStrip);
    notice->setObjectName(prefix + QStringLiteral(".notice"));
    notice->setWordWrap(true);
    dismiss =
        PageKit::button(QStringLiteral("Dismiss"), prefix + QStringLiteral(".dismissNotice"), noticeStrip);
    dismiss->setFlat(true);
    strip->addWidget(notice, 1);
    strip->addWidget(dismiss);
    layout->addWidget(noticeStrip);

    layout->addWidget(ViewInk::hairline(page));

    content = new QStackedWidget(page);
    auto *loadingPage = new QWidget(content);
    // Without a name the loading page is still added, only blank, so the indexes of the other
    // pages stay the same.
    if (loadingName) {
        auto *spinner = new QProgressBar(loadingPage);
        spinner->setObjectName(prefix + QStringLiteral(".loading"));
        spinner->setAccessibleName(*loadingName);
        // An equal minimum and maximum of 0 makes Qt show a busy indicator instead of a
        // percentage.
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
    // The stretch keeps a short list at the top. Rows must be inserted before it, for example at
    // count() - 1; a row appended after it would be pushed to the bottom.
    rows->addStretch();
    scroll->setWidget(list);
    // The order of these three calls sets the indexes 0, 1 and 2 by which the pages are chosen.
    // The first one added is current until another is set, so the stack starts on loading.
    content->addWidget(loadingPage);
    content->addWidget(empty);
    content->addWidget(scroll);
    // The content is added with a stretch factor of 1, so it takes the height that the header and
    // notice leave.
    layout->addWidget(content, 1);
}

// Returns a layout without a parent, which the caller must add to the row's layout; the labels are
// already children of `row`.
QVBoxLayout *PageParts::rowTitles(const QString &name, const QString &subtitle, const QString &subtitleName,
                                  QWidget *row)
{
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel *nameLabel = PageKit::plainLabel(name, row);
    PageKit::embolden(nameLabel);
    QLabel *subtitleLabel = secondaryLine(subtitle, row);
    subtitleLabel->setObjectName(subtitleName);
    titles->addWidget(nameLabel);
    titles->addWidget(subtitleLabel);
    return titles;
}

QLabel *PageParts::secondaryLine(const QString &text, QWidget *row)
{
    QLabel *label = PageKit::plainLabel(text, row);
    // The ink is resolved once for the appearance at creation, so the line keeps its colour until
    // it is inked or built again.
    ViewInk::setInk(label, TarselAppearance::secondaryInk().resolve(label));
    PageKit::scaleFont(label, 0.9);
    return label;
}

QCheckBox *PageParts::rowSwitch(const QString &objectName, const QString &item, bool enabled, QWidget *row)
{
    auto *toggle = new SwitchCheckBox(row);
    toggle->setObjectName(objectName);
    // Before anything asks assistive tools about it: the first interface made for it stays.
    AccessibleControls::markAsActionSwitch(toggle);
    // Set before the caller can connect to the switch, so the starting state is not taken for a
    // user's click.
    toggle->setChecked(enabled);
    toggle->setAccessibleDescription(enabled ? QStringLiteral("On") : QStringLiteral("Paused"));
    // The name tells what a click will do and the description tells the state now: for an enabled
    // item "Digest" they read "Pause Digest" and "On". Both come from `enabled` as passed in, so a
    // changed state needs them set again.
    toggle->setAccessibleName((enabled ? QStringLiteral("Pause ") : QStringLiteral("Turn on ")) + item);
    return toggle;
}

QToolButton *PageParts::rowActions(const QString &objectName, const QString &item, QWidget *row)
{
    auto *actions = new QToolButton(row);
    actions->setObjectName(objectName);
    actions->setAccessibleName(QStringLiteral("Actions for ") + item);
    ViewInk::setPaletteSymbol(actions, QStringLiteral("ellipsis.circle"));
    actions->setAutoRaise(true);
    // The menu opens as soon as the button is pressed, so the caller has only to set one.
    actions->setPopupMode(QToolButton::InstantPopup);
    return actions;
}

// Needs `subtitle` to be set. The other palette roles are kept.
void PageParts::inkSubtitle()
{
    QPalette palette = subtitle->palette();
    palette.setColor(QPalette::WindowText, TarselAppearance::secondaryInk().resolve(subtitle));
    subtitle->setPalette(palette);
}

// Palette changes can come without a change of scheme, and those return false with nothing
// redrawn. On true only the subtitle has its new ink; rows and other parts with resolved colours
// are left for the caller to redraw.
bool PageParts::followAppearance(QWidget *page)
{
    const ColorScheme shown = TarselAppearance::colorScheme(page);
    if (shown == scheme)
        return false;
    // Stored before returning, so a second call for the same change returns false and the page
    // does not redraw twice.
    scheme = shown;
    inkSubtitle();
    return true;
}

} // namespace TarselMac
