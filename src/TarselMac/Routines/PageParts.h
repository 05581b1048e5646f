#pragma once

#include "TarselMac/Appearance/TarselAppearance.h"

#include <QString>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace TarselMac {

class EmptyState;

// The parts the Schedules and Webhooks pages share, named "<prefix>.…": a header with the page's title,
// its subtitle and its "New …" button; a notice strip with "Dismiss"; and the content stack, whose pages
// are loading (0), the empty state (1) and the rows in a scroll area (2).
struct PageParts {
    QVBoxLayout *layout = nullptr; // the page's own, for parts placed between the header and the notice
    QLabel *subtitle = nullptr;
    QPushButton *create = nullptr;
    QWidget *noticeStrip = nullptr;
    QLabel *notice = nullptr;
    QPushButton *dismiss = nullptr;
    QStackedWidget *content = nullptr;
    EmptyState *empty = nullptr;
    QWidget *list = nullptr;
    QVBoxLayout *rows = nullptr;
    // The appearance the parts were last drawn for.
    ColorScheme scheme = ColorScheme::unmatched;

    // Lays out the header on `page`.
    static PageParts header(QWidget *page, const QString &prefix, const QString &title,
                            const QString &subtitle, const QString &createTitle);
    // Adds the notice strip, the divider and the content stack below what is laid out so far; a spinner
    // named "<prefix>.loading" with `loadingName` shows while loading, else nothing.
    void addNoticeAndContent(QWidget *page, const QString &prefix, const std::optional<QString> &loadingName);
    // Draws the subtitle in the secondary ink of the appearance now shown.
    void inkSubtitle();
    // The parts of a row. Its titles: the item's name in bold over a subtitle in the secondary ink
    // (named `subtitleName`).
    static QVBoxLayout *rowTitles(const QString &name, const QString &subtitle, const QString &subtitleName,
                                  QWidget *row);
    // A line of a row in the smaller secondary ink (a time, a detail).
    static QLabel *secondaryLine(const QString &text, QWidget *row);
    // The row's on/off switch, named `objectName`, reading "Pause <item>" while on and "Turn on <item>"
    // while off.
    static QCheckBox *rowSwitch(const QString &objectName, const QString &item, bool enabled, QWidget *row);
    // The row's actions button, named `objectName`, "Actions for <item>"; its menu is the caller's.
    static QToolButton *rowActions(const QString &objectName, const QString &item, QWidget *row);

    // After a palette change of `page`: whether another appearance is shown now than the parts were drawn
    // for (colours are resolved for one appearance when a part is drawn), with the subtitle drawn again.
    bool followAppearance(QWidget *page);
};

} // namespace TarselMac
