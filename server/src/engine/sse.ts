// Reading a model provider's server-sent events: blank-line separated events whose "data" lines are joined.
import type http from 'node:http';
import { ProviderError } from './chat.js';

export const BROKE_OFF = 'The model provider’s answer broke off before it was complete. Try again.';
export const UNREADABLE = 'The model provider sent an answer this server could not read.';
export interface SseEvent {
  event?: string;
  data: string;
}

/** How long the rest of an answer may take to arrive once the reader has what it needs, before the connection is dropped. */
const DRAIN_MS = 2000;

export async function* readSse(body: http.IncomingMessage): AsyncGenerator<SseEvent> {
  const decoder = new TextDecoder();
  let pending = '';
  let event: string | undefined;
  let data: string[] = [];
  try {
    const chunks = body[Symbol.asyncIterator]();
    for (;;) {
      let chunk: IteratorResult<Buffer>;
      try {
        chunk = await chunks.next();
      } catch {
        // The connection dropped in the middle of the answer (or the turn was stopped, which the caller sees).
        throw new ProviderError(BROKE_OFF);
      }
      const { done, value } = chunk;
      pending += done ? decoder.decode() : decoder.decode(value, { stream: true });
      let newline: number;
      while ((newline = pending.indexOf('\n')) >= 0) {
        let line = pending.slice(0, newline);
        pending = pending.slice(newline + 1);
        if (line.endsWith('\r')) line = line.slice(0, -1);
        if (line === '') {
          if (data.length > 0) yield { event, data: data.join('\n') };
          event = undefined;
          data = [];
        } else if (line.startsWith('data:')) {
          data.push(line.slice(line.startsWith('data: ') ? 6 : 5));
        } else if (line.startsWith('event:')) {
          event = line.slice(6).trim();
        }
      }
      if (done) break;
    }
    if (data.length > 0) yield { event, data: data.join('\n') };
  } finally {
    release(body);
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
