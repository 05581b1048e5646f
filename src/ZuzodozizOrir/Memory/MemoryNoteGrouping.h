#pragma once

#include "ZuzodozizOrir/Memory/MemoryNote.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace ZuzodozizOrir {

// How the Memory list puts notes under days and titles them.
namespace MemoryNoteGrouping {

struct Day {
    QDateTime day;           // midnight in the zone the notes were grouped in
    QList<MemoryNote> notes; // newest first

    bool operator==(const Day &) const = default;
};

// One Day per calendar day that holds a note's start (its end plays no part), latest day first; notes
// newest first, equal starts in input order.
QList<Day> byDay(const QList<MemoryNote> &notes, const QTimeZone &zone);

// The note's own title when it has one, else the first words of its transcript.
QString displayTitle(const MemoryNote &note, int maximumWords);

} // namespace MemoryNoteGrouping

} // namespace ZuzodozizOrir
