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
): Promise<http.IncomingMessage> {
  const unreachable = () => new ProviderError('The model provider could not be reached. Check the server’s network and the provider’s address.');
  const target = new URL(url);
  const protocol = target.protocol === 'https:' || target.protocol === 'http:' ? target.protocol : undefined;
  if (protocol === undefined) throw unreachable();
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
    throw new ProviderError(statusSentence(status));
  }
  return res;
}
