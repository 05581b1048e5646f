// Reading a model provider's server-sent events: blank-line separated events whose "data" lines are joined.
import { ProviderError } from './chat.js';

export const BROKE_OFF = 'The model provider’s answer broke off before it was complete. Try again.';
export const UNREADABLE = 'The model provider sent an answer this server could not read.';
export interface SseEvent {
  event?: string;
  data: string;
}

export async function* readSse(body: ReadableStream<Uint8Array>): AsyncGenerator<SseEvent> {
  const decoder = new TextDecoder();
  const reader = body.getReader();
  let pending = '';
  let event: string | undefined;
  let data: string[] = [];
  try {
    for (;;) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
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
    // Stops the transfer when the reader leaves early (an interrupt, an error frame).
    await reader.cancel().catch(() => undefined);
  }
}
