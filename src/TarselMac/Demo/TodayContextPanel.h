#pragma once

#include "TarselMacCore/Demo/DemoRecords.h"

#include <QList>
#include <QPair>
#include <QScrollArea>
#include <QWidget>

namespace TarselMac {

// The demo day's week: one cell per day, the 29th highlighted. Assistive technologies read it as one
// sentence, not as fourteen bits of text.
class WeekStrip : public QWidget {
    Q_OBJECT
public:
    using Day = QPair<QString, QString>; // weekday letter, day number
    static constexpr auto selectedDay = "29";

    explicit WeekStrip(QList<Day> days, QWidget *parent = nullptr);

    const QList<Day> &days() const { return m_days; }
    // The cell's rectangle in the strip's coordinates: the cells share the width equally.
    QRect cellRect(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<Day> m_days;
};

// One agenda entry: time, a dot of its kind's colour, the title (with "NEXT" on the first) and the detail.
// Every row but the last draws a separator under its texts.
class CalendarRow : public QWidget {
    Q_OBJECT
public:
    CalendarRow(TarselMacCore::CalendarEvent event, bool isNext, bool isLast, QWidget *parent = nullptr);

    const TarselMacCore::CalendarEvent &event() const { return m_event; }
    bool isNext() const { return m_isNext; }
    bool isLast() const { return m_isLast; }
    static QColor dotColor(TarselMacCore::CalendarEvent::Kind kind, const QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TarselMacCore::CalendarEvent m_event;
    bool m_isNext;
    bool m_isLast;
};

// The read-only "YOUR DAY" panel beside the demo's Today page: the sample month, week and agenda. All of
// its data is built in.
class TodayContextPanel : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int panelWidth = 310;

    explicit TodayContextPanel(QWidget *parent = nullptr);

    static QList<TarselMacCore::CalendarEvent> fixtureCalendar();
    static QList<WeekStrip::Day> fixtureWeek();

    QList<CalendarRow *> rows() const;
    WeekStrip *weekStrip() const { return m_strip; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WeekStrip *m_strip;
};

} // namespace TarselMac
