// Cuts an iCalendar text into its parts before any of it is parsed, so that one part written wrongly costs only
// that part: each event and each time-zone definition is parsed on its own, and the calendar's own lines apart.

export interface IcsPart {
  /** The component's name in upper case ("VEVENT", "VTIMEZONE", ...). */
  name: string;
  /** Its lines, from BEGIN to END. */
  text: string;
  /** The line it begins on, counted from 1. */
  line: number;
}

export interface IcsCalendar {
  /** The calendar's own property lines (each with its continuation lines). */
  properties: string[];
  parts: IcsPart[];
  /** Parts that could not even be cut out (an END that does not match, a part that never ends), by first line. */
  broken: { name: string; line: number }[];
}

/** Components that stand directly in a calendar: one of them beginning ends any part left open. */
const TOP_LEVEL = new Set(['VEVENT', 'VTODO', 'VJOURNAL', 'VFREEBUSY', 'VTIMEZONE', 'VAVAILABILITY', 'VCALENDAR']);

/** "BEGIN:X" or "END:X" (either case, trailing blanks allowed): the kind and the name, else undefined. */
function marker(line: string): { begin: boolean; name: string } | undefined {
  const first = line.charCodeAt(0) | 0x20;
  if (first !== 0x62 /* b */ && first !== 0x65 /* e */) return undefined;
  const m = /^(BEGIN|END):([A-Za-z0-9-]+)[ \t]*$/i.exec(line);
  return m === null ? undefined : { begin: m[1].length === 5, name: m[2].toUpperCase() };
}

/**
 * The text's calendar, or undefined when it holds none (nothing before a BEGIN:VCALENDAR, and a matching
 * END:VCALENDAR, or at least one whole part when the end is missing). Lines end with CRLF or LF; a later calendar in the same text adds its parts to the first.
 */
export function cutCalendar(text: string): IcsCalendar | undefined {
  const calendar: IcsCalendar = { properties: [], parts: [], broken: [] };
  let inCalendar = false;
  let closed = false;
  /** The part being read: its name, where its text begins, its first line, and the components open inside it. */
  let part: { name: string; offset: number; line: number; open: string[] } | undefined;
  let offset = text.charCodeAt(0) === 0xfeff ? 1 : 0;
  let lineNumber = 0;
  const abandon = () => {
    calendar.broken.push({ name: part!.name, line: part!.line });
    part = undefined;
  };

  while (offset < text.length) {
    let end = text.indexOf('\n', offset);
    if (end < 0) end = text.length;
    const next = end + 1;
    const line = text.slice(offset, end > offset && text.charCodeAt(end - 1) === 0x0d ? end - 1 : end);
    const lineStart = offset;
    offset = next;
    lineNumber++;
    if (line === '') continue;
    if (line.charCodeAt(0) === 0x20 || line.charCodeAt(0) === 0x09) {
      // A continuation belongs to the line before it (inside a part it is simply part of its text).
      if (part === undefined && inCalendar && calendar.properties.length > 0) calendar.properties[calendar.properties.length - 1] += line.slice(1);
      continue;
    }
    const m = marker(line);
    if (!inCalendar) {
      if (m?.begin === true && m.name === 'VCALENDAR') inCalendar = true;
      // Text before the first calendar means the text is not one; text after one is ignored.
      else if (!closed && line.trim() !== '') return undefined;
      continue;
    }
    if (part !== undefined) {
      if (m === undefined) continue;
      if (m.begin) {
        if (!TOP_LEVEL.has(m.name)) {
          part.open.push(m.name);
          continue;
        }
        // Another part begins while this one is open: this one never ended.
        abandon();
        if (m.name !== 'VCALENDAR') part = { name: m.name, offset: lineStart, line: lineNumber, open: [] };
        continue;
      }
      if (m.name === 'VCALENDAR') {
        abandon();
        inCalendar = false;
        closed = true;
        continue;
      }
      const inner = part.open.pop();
      if (inner !== undefined) {
        if (inner !== m.name) abandon();
        continue;
      }
      if (m.name === part.name) {
        calendar.parts.push({ name: part.name, text: text.slice(part.offset, end), line: part.line });
        part = undefined;
      } else {
        abandon();
      }
      continue;
    }
    if (m !== undefined) {
      if (m.begin) {
        // A calendar inside a calendar adds nothing of its own: its parts are read as the calendar's.
        if (m.name !== 'VCALENDAR') part = { name: m.name, offset: lineStart, line: lineNumber, open: [] };
      } else if (m.name === 'VCALENDAR') {
        inCalendar = false;
        closed = true;
      }
      continue;
    }
    calendar.properties.push(line);
  }
  if (part !== undefined) abandon();
  // A calendar whose end is missing or misspelled ("END:VCALENDARD", as some exporters write) still holds the
  // parts it gave whole; text with none is not a calendar.
  return closed || (inCalendar && calendar.parts.length > 0) ? calendar : undefined;
}
