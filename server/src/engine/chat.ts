// One model call, independent of the provider's wire format: the conversation so far, the tools the teammate
// may use, and the streamed answer (text pieces as they come, then the whole text and any tool calls).
import http from 'node:http';
import https from 'node:https';
import type { ImagePart } from './attachments.js';

export type ChatItem =
  | { role: 'user'; text: string; images?: ImagePart[] }
  | { role: 'assistant'; text: string; toolCalls: ToolCall[] }
  | { role: 'tool'; callId: string; name: string; result: string };

export interface ToolCall {
  id: string;
  name: string;
  input: Record<string, unknown>;
}

export interface ToolSpec {
  name: string;
  description: string;
  /** JSON Schema of the input object. */
  parameters: Record<string, unknown>;
}

export interface ChatRequest {
  model: string;
  system: string;
  items: ChatItem[];
  tools: ToolSpec[];
  signal: AbortSignal;
  /** How long the provider may send nothing before the call is given up (PROVIDER_SILENCE_MS unless set). */
  silenceMs?: number;
}

export interface ChatDelta {
  stream: 'assistant_text' | 'reasoning_text';
  text: string;
}

/** Takes each piece of the answer as it comes; the reader waits for it when it gives a promise. */
export type DeltaSink = (d: ChatDelta) => void | Promise<void>;

export interface ChatResult {
  text: string;
  toolCalls: ToolCall[];
  /** Tokens the provider reported for this call, when it reported them. */
  usage?: { input: number; output: number };
}

/** A token count from a provider's report: whole and not negative, anything else reads as 0. */
export function tokens(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;
}

/** A provider failure, worded for the user; never carries the key or the provider's raw reply. */
export class ProviderError extends Error {}

/**
 * How long a provider may send nothing, before the first byte of its answer and between two pieces of it,
 * before the call is given up: a provider that hangs would otherwise keep its turn working for ever.
 */
export const PROVIDER_SILENCE_MS = 120_000;

export function silenceSentence(ms: number): string {
  const seconds = Math.max(1, Math.round(ms / 1000));
  return `The model provider sent nothing for ${seconds} second${seconds === 1 ? '' : 's'}, so this server stopped waiting. Try again.`;
}

export const MAX_OUTPUT_TOKENS = 4096;

/** The longest a call waits for a provider that asked to be left alone; a longer wait fails it at once. */
export const LONGEST_PAUSE_WAIT_MS = 120_000;
/** A provider's own wait is believed up to this long. */
const LONGEST_PAUSE_MS = 3_600_000;

/** The sentence of a 429: with the wait the provider asked for, when it gave one. */
export function rateLimitSentence(seconds: number | undefined): string {
  if (seconds === undefined) return statusSentence(429);
  return `The model provider is rate limiting this server (429) and asked it to wait ${seconds} second${seconds === 1 ? '' : 's'}; this server calls it again only after that.`;
}

/**
 * When each provider (by its origin) may be called again after it answered 429 with a Retry-After: every later
 * call to it, a fallback's or the next turn's, waits that long before it goes out (or fails at once, naming the
 * wait, when that is longer than a call may wait), so none of them is spent on a refusal.
 */
export class ProviderPauses {
  private readonly until = new Map<string, number>();

  constructor(
    private readonly now: () => number = Date.now,
    private readonly sleep: (ms: number, signal: AbortSignal) => Promise<void> = (ms, signal) =>
      new Promise<void>((resolve, reject) => {
        const timer = setTimeout(resolve, ms);
        signal.addEventListener('abort', () => {
          clearTimeout(timer);
          reject(signal.reason);
        }, { once: true });
      }),
  ) {}

  /** Notes a Retry-After (seconds, or an HTTP date) for that origin; gives the wait in whole seconds. */
  note(origin: string, retryAfter: string | string[] | undefined): number | undefined {
    const text = (Array.isArray(retryAfter) ? retryAfter[0] : retryAfter)?.trim();
    if (text === undefined || text === '') return undefined;
    let ms: number;
    if (/^[0-9]{1,10}$/.test(text)) ms = Number(text) * 1000;
    else {
      const at = Date.parse(text);
      if (!Number.isFinite(at) || !/[A-Za-z]/.test(text)) return undefined;
      ms = at - this.now();
    }
    ms = Math.min(Math.max(0, ms), LONGEST_PAUSE_MS);
    this.until.set(origin, Math.max(this.until.get(origin) ?? 0, this.now() + ms));
    return Math.ceil(ms / 1000);
  }

  /** Waits until that origin may be called again. */
  async wait(origin: string, signal: AbortSignal): Promise<void> {
    const until = this.until.get(origin);
    if (until === undefined) return;
    const left = until - this.now();
    if (left <= 0) {
      this.until.delete(origin);
      return;
    }
    if (left > LONGEST_PAUSE_WAIT_MS) throw new ProviderError(rateLimitSentence(Math.ceil(left / 1000)));
    await this.sleep(left, signal);
  }
}

/** The server's one record of the waits providers asked for. */
export const providerPauses = new ProviderPauses();

/** Longest part of a provider's own sentence that is shown. */
const PROVIDER_SENTENCE_CHARS = 300;

/**
 * The sentence of an error a provider sent inside its answer: its own words after ours, with anything that
 * looks like a key hidden (the key this server sent above all) and control characters taken out.
 */
export function streamErrorSentence(error: unknown, apiKey: string | undefined): string {
  const said = typeof error === 'string' ? error : typeof (error as { message?: unknown })?.message === 'string' ? (error as { message: string }).message : '';
  let text = said.replace(/[\u0000-\u001f\u007f]+/g, ' ').trim();
  if (apiKey !== undefined && apiKey !== '') text = text.split(apiKey).join('[hidden]');
  text = text
    .replace(/\b(Bearer|Basic)\s+[A-Za-z0-9._~+/=-]+/gi, '$1 [hidden]')
    .replace(/\b(?:sk|rk|pk|key)-[A-Za-z0-9_*.-]{6,}/gi, '[hidden]');
  if (text === '') return 'The model provider stopped with an error.';
  if (text.length > PROVIDER_SENTENCE_CHARS) text = `${text.slice(0, PROVIDER_SENTENCE_CHARS - 1)}…`;
  return `The model provider stopped with an error: ${text}`;
}

export function statusSentence(status: number): string {
  if (status === 401 || status === 403) return `The model provider refused this server’s key (${status}). Check the key in the server’s settings.`;
  if (status === 404) return 'The model provider does not know the chosen model (404). Pick another model in this teammate’s settings.';
  if (status === 429) return 'The model provider is rate limiting this server (429). Try again in a moment.';
  return `The model provider answered with an error (${status}).`;
}

/** Parses a tool call's JSON arguments; anything but an object reads as no arguments. */
export function parseArguments(text: string): Record<string, unknown> {
  if (text.trim() === '') return {};
  try {
    const value = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

// Turns follow one another on the same few providers: their connections stay open between calls, so a turn
// does not wait for a new connection (and its TLS handshake) before the first token. Plain node:http is used
// rather than fetch: under many turns at once, fetch's per-request set-up was a large share of the server's
// work before any frame of a reply went out.
const agents = {
  'http:': new http.Agent({ keepAlive: true }),
  'https:': new https.Agent({ keepAlive: true }),
};

/**
 * Sends the call and resolves with the provider's streamed answer once its status line and headers are in; a
 * provider that sends nothing of them for `silenceMs` fails the call.
 */
export async function postStreaming(
  url: string,
  headers: Record<string, string>,
  body: unknown,
  signal: AbortSignal,
  silenceMs = PROVIDER_SILENCE_MS,
  pauses: ProviderPauses = providerPauses,
): Promise<http.IncomingMessage> {
  const unreachable = () => new ProviderError('The model provider could not be reached. Check the server’s network and the provider’s address.');
  const target = new URL(url);
  const protocol = target.protocol === 'https:' || target.protocol === 'http:' ? target.protocol : undefined;
  if (protocol === undefined) throw unreachable();
  await pauses.wait(target.origin, signal);
  const payload = Buffer.from(JSON.stringify(body), 'utf8');
  let res: http.IncomingMessage;
  let silent = false;
  let timer: NodeJS.Timeout | undefined;
  try {
    res = await new Promise<http.IncomingMessage>((resolve, reject) => {
      let current: http.ClientRequest;
      const send = (again: boolean) => {
        const req = (protocol === 'https:' ? https : http).request(
          target,
          {
            method: 'POST',
            agent: agents[protocol],
            headers: { 'Content-Type': 'application/json', Accept: 'text/event-stream', ...headers, 'Content-Length': payload.length },
            signal,
          },
          resolve,
        );
        current = req;
        req.on('error', (error: NodeJS.ErrnoException) => {
          // A kept-open connection the provider closed just as the call went out: the provider never read
          // the call, so it goes out once more on a new connection.
          const closedUnderUs = req.reusedSocket && (error.code === 'ECONNRESET' || error.code === 'EPIPE');
          if (closedUnderUs && !again && !silent && !signal.aborted) send(true);
          else reject(error);
        });
        req.end(payload);
      };
      send(false);
      timer = setTimeout(() => {
        silent = true;
        current.destroy();
      }, silenceMs);
    });
  } catch (error) {
    if (signal.aborted) throw error;
    if (silent) throw new ProviderError(silenceSentence(silenceMs));
    throw unreachable();
  } finally {
    clearTimeout(timer);
  }
  const status = res.statusCode ?? 0;
  if (status < 200 || status > 299) {
    // Read to the end so the connection can serve the next call; a redirect is not followed.
    res.resume();
    res.on('error', () => undefined);
    if (status >= 300 && status < 400) throw unreachable();
    if (status === 429) throw new ProviderError(rateLimitSentence(pauses.note(target.origin, res.headers['retry-after'])));
    throw new ProviderError(statusSentence(status));
  }
  return res;
}
