#pragma once

#include "TarselMacCore/Today/TodaySummary.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace TarselMacCore {
class FleetOverview;
class TodayCalendarModel;
} // namespace TarselMacCore

namespace TarselMac {

namespace AccountSectionKit {
class KeyedRows;
}

// The signed-in home page: the greeting and the day, a box that turns a request into a draft for one
// teammate, what needs the user, the teammates to pick up again, and today's calendar, read-only. It never
// sends: a prepared draft lands in the teammate's composer, whose conversation it then opens.
//
// Everything but the typed request, the chosen teammate and the calendar model is derived from the team's
// overview (the live session's, in the window) whenever it changes. `now` is the moment the shell built the
// page; the page has no clock.
class LiveTodayView : public QWidget {
    Q_OBJECT
public:
    // Puts a request into a teammate's draft and opens its conversation (text, teammate id).
    using PrepareDraft = std::function<void(const QString &, const QString &)>;

    // Takes the calendar model (made for the signed-in account) for its own life. Without `prepare` the
    // draft goes to the window's own draft. The overview must outlive the page (the shell makes it the page's
    // child).
    LiveTodayView(TarselMacCore::FleetOverview *overview, TarselMacCore::TodayCalendarModel *agenda,
                  QDateTime now, QWidget *parent = nullptr, QLocale locale = QLocale(),
                  QTimeZone userZone = QTimeZone::systemTimeZone(), PrepareDraft prepare = {});
    ~LiveTodayView() override;

    TarselMacCore::TodayCalendarModel *agenda() const { return m_agenda; }
    const TarselMacCore::TodaySummary &summary() const { return m_summary; }
    // The teammate a draft goes to: the chosen one while it is listed, else the most recently active.
    std::optional<TarselMacCore::TodayRow> draftTarget() const;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QScrollArea *addScrollArea();
    QWidget *centredColumn(QWidget *canvas);
    QVBoxLayout *header(QWidget *column);
    QVBoxLayout *draftBox(QWidget *column);
    QVBoxLayout *pickUp(QWidget *column);
    QVBoxLayout *calendar(QWidget *column);
    void rebuild();
    void refreshDraftControls();
    void refreshPickUp();
    void refreshCalendar();
    void prepareDraft();
    void applyInk();
    QLabel *secondaryLabel(const QString &text, int style, QWidget *parent, const QString &objectName);

    QPointer<TarselMacCore::FleetOverview> m_overview;
    TarselMacCore::TodayCalendarModel *m_agenda;
    QDateTime m_now;
    QLocale m_locale;
    QTimeZone m_userZone;
    TarselMacCore::TodaySummary m_summary;
    PrepareDraft m_prepareDraft;
    std::optional<QString> m_recipient;
    bool m_updatingPicker = false;

    QLabel *m_dateLine = nullptr;
    QLabel *m_greeting = nullptr;
    QPlainTextEdit *m_request = nullptr;
    QComboBox *m_recipientPicker = nullptr;
    QPushButton *m_prepare = nullptr;
    QLabel *m_pickUpEmpty = nullptr;
    QVBoxLayout *m_pickUpRows = nullptr;
    QList<TarselMacCore::TodayRow> m_pickUp;
    QPushButton *m_refresh = nullptr;
    QProgressBar *m_checking = nullptr;
    QLabel *m_calendarMessage = nullptr;
    QLabel *m_calendarCaption = nullptr;
    QLabel *m_noEvents = nullptr;
    QWidget *m_events = nullptr;
    // The agenda's rows, one per event, kept and updated in place across reloads.
    std::unique_ptr<AccountSectionKit::KeyedRows> m_eventRows;
    QList<QPointer<QLabel>> m_secondary; // drawn in the secondary ink of the current appearance
};

} // namespace TarselMac
