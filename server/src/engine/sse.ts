// Reading a model provider's server-sent events: blank-line separated events whose "data" lines are joined.
// Lines may end in LF, CRLF or a lone CR (the format allows all three); the fields are read by
// eventsource-parser.
import type http from 'node:http';
import { createParser } from 'eventsource-parser';
import { PROVIDER_SILENCE_MS, ProviderError, silenceSentence } from './chat.js';

export const BROKE_OFF = 'The model provider’s answer broke off before it was complete. Try again.';
export const UNREADABLE = 'The model provider sent an answer this server could not read.';
export interface SseEvent {
  event?: string;
  data: string;
}

/** How long the rest of an answer may take to arrive once the reader has what it needs, before the connection is dropped. */
const DRAIN_MS = 2000;
/** One event larger than this (in characters) is not an answer this server reads. */
const MAX_EVENT_CHARS = 8 * 1024 * 1024;

/**
 * Turns CRLF and lone CR line ends into LF as the text arrives. The parser holds back a CR at the end of a
 * piece until it sees whether an LF follows; a provider that ends its lines with CR alone would then have its
 * last event held until its next piece, or for ever when that event ends the answer. Here a CR ends its line
 * at once, and an LF that opens the next piece is taken as the second half of that CRLF.
 */
export class LineEnds {
  private afterCr = false;

  normalise(text: string): string {
    if (text === '') return text;
    const rest = this.afterCr && text.startsWith('\n') ? text.slice(1) : text;
    this.afterCr = text.endsWith('\r');
    return rest.replace(/\r\n?/g, '\n');
  }
}

class Silence extends Error {}

/** The next piece of the body, or a Silence error when none comes within `ms`. */
function nextWithin<T>(next: Promise<T>, ms: number): Promise<T> {
  // The piece that comes too late (or the error of the dropped connection) is nobody's business any more.
  next.catch(() => undefined);
  let timer: NodeJS.Timeout | undefined;
  const silence = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Silence()), ms);
  });
  return Promise.race([next, silence]).finally(() => clearTimeout(timer));
}

/**
 * The events of a provider's answer. A provider that sends nothing for `silenceMs` while an event is awaited
 * ends the answer with a ProviderError, as one whose connection drops does.
 */
export async function* readSse(body: http.IncomingMessage, silenceMs = PROVIDER_SILENCE_MS): AsyncGenerator<SseEvent> {
  const decoder = new TextDecoder();
  const lineEnds = new LineEnds();
  const ready: SseEvent[] = [];
  let unreadable = false;
  const parser = createParser({
    onEvent: (message) => ready.push(message.event === undefined ? { data: message.data } : { event: message.event, data: message.data }),
    onError: (error) => {
      if (error.type === 'max-buffer-size-exceeded') unreadable = true;
    },
    maxBufferSize: MAX_EVENT_CHARS,
  });
  let silent = false;
  try {
    const chunks = body[Symbol.asyncIterator]();
    for (;;) {
      let chunk: IteratorResult<Buffer>;
      try {
        chunk = await nextWithin(chunks.next(), silenceMs);
      } catch (error) {
        if (error instanceof Silence) {
          silent = true;
          throw new ProviderError(silenceSentence(silenceMs));
        }
        // The connection dropped in the middle of the answer (or the turn was stopped, which the caller sees).
        throw new ProviderError(BROKE_OFF);
      }
      const { done, value } = chunk;
      try {
        parser.feed(lineEnds.normalise(done ? decoder.decode() : decoder.decode(value, { stream: true })));
        // An answer whose last event lacks its blank line still ends with that event.
        if (done) parser.feed('\n\n');
      } catch {
        unreadable = true;
      }
      if (unreadable) throw new ProviderError(UNREADABLE);
      while (ready.length > 0) yield ready.shift()!;
      if (done) break;
    }
  } finally {
    if (silent) body.destroy();
    else release(body);
  }
}

/**
 * The reader left before the end (the answer's last event, an error frame, a stop). A provider ends its reply
 * right after the last event: reading that end keeps the connection for the next call. One that goes on
 * sending is cut off.
 */
function release(body: http.IncomingMessage): void {
  if (body.destroyed) return;
  body.on('error', () => undefined);
  // Whatever is still buffered must be read out too: only a response read to its end frees the connection.
  body.resume();
  if (body.complete) return;
  const timer = setTimeout(() => body.destroy(), DRAIN_MS);
  timer.unref();
  body.on('close', () => clearTimeout(timer));
}
