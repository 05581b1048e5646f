// Talking to one MCP tool server over stdio with the official SDK's client. The program is started without a
// shell and with only its own stored variables on top of a few harmless ones (path, home, user, terminal), so
// none of this server's secrets reach it (see stdioTransport.ts, which also keeps its last error lines).
// The SDK and the transport are loaded with the first tool server a turn needs: together they were over a
// second of every server start, and most servers start none.
import type { Client } from '@modelcontextprotocol/sdk/client/index.js';
import type { StdioLaunch, StdioTransport } from './stdioTransport.js';
import { TOO_LARGE_CODE } from './tooLarge.js';

export type McpLaunch = StdioLaunch;

export interface McpTool {
  name: string;
  description?: string;
  inputSchema: Record<string, unknown>;
}

/** Whether the SDK reported an answer longer than the transport reads. */
async function isTooLarge(error: unknown): Promise<boolean> {
  const { McpError } = await import('@modelcontextprotocol/sdk/types.js');
  return error instanceof McpError && error.code === TOO_LARGE_CODE;
}

export const MAX_TOOL_RESULT = 20_000;
/** The longest a tool call may run. */
const CALL_TIMEOUT_MS = 120_000;

export const NOT_IN_TIME = 'The tool server did not answer in time.';
export const STOPPED = 'The tool server stopped before it answered.';
export const LIST_TOO_LARGE = 'The tool server’s list of tools is larger than 10 MB, so Tarsel did not read it.';
export const ANSWER_TOO_LARGE = 'The tool’s answer is larger than 10 MB, so Tarsel did not read it.';

/** A start that failed: the sentence, and the last lines the program wrote to its error output (maybe none). */
export class McpStartError extends Error {
  constructor(
    readonly sentence: string,
    readonly stderr: string,
  ) {
    super(sentence);
  }

  /** The sentence, followed by what the program said, for the person who set the server up. */
  get shown(): string {
    return this.stderr === '' ? this.sentence : `${this.sentence} The last lines of its error output:\n${this.stderr}`;
  }
}

export class McpConnection {
  /** The tools of the last listing; empty when listing failed (`listError` says why). */
  tools: McpTool[] = [];
  listError?: string;
  private closedBy?: () => void;
  private closed = false;

  private constructor(
    private readonly client: Client,
    private readonly transport: StdioTransport,
    private readonly secrets: string[],
  ) {
    client.onclose = () => {
      this.closed = true;
      this.closedBy?.();
    };
    // An oversized message with no id to answer, or a line that is not a message: the server goes on.
    client.onerror = () => undefined;
  }

  /**
   * Starts the program and lists its tools; fails with a sentence when it cannot be started, does not answer
   * in time or (with `listRequired`) its tools cannot be listed. Otherwise a listing that failed leaves the
   * server running with no tools and `listError` set.
   */
  static async open(launch: McpLaunch, timeoutMs: number, listRequired = true, signal?: AbortSignal): Promise<McpConnection> {
    const [{ StdioTransport }, { Client }] = await Promise.all([
      import('./stdioTransport.js'),
      import('@modelcontextprotocol/sdk/client/index.js'),
    ]);
    const transport = new StdioTransport(launch);
    const client = new Client({ name: 'tarsel-server', version: '1.0.0' });
    const secrets = Object.values(launch.env).filter((v) => v.length >= 6);
    const connection = new McpConnection(client, transport, secrets);
    let timer: NodeJS.Timeout | undefined;
    let onAbort: (() => void) | undefined;
    // Given up when it takes too long, or when whoever wanted it no longer does.
    const deadline = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error(NOT_IN_TIME)), timeoutMs);
      onAbort = () => reject(new Error(STOPPED));
      if (signal?.aborted) onAbort();
      else signal?.addEventListener('abort', onAbort, { once: true });
    });
    try {
      await Promise.race([client.connect(transport), deadline]);
      await Promise.race([connection.list(), deadline]);
      if (listRequired && connection.listError !== undefined) throw new Error(connection.listError);
      return connection;
    } catch (error) {
      // The program may still be writing its last words: they are read before it is stopped.
      await new Promise((r) => setImmediate(r));
      const stderr = connection.scrub(transport.stderrTail);
      await client.close().catch(() => undefined);
      throw new McpStartError(sentenceOf(error), stderr);
    } finally {
      clearTimeout(timer);
      if (onAbort !== undefined) signal?.removeEventListener('abort', onAbort);
    }
  }

  /** Lists the tools again; a list too large for a message keeps the server and offers no tools. */
  async list(): Promise<void> {
    try {
      const listing = await this.client.listTools();
      this.tools = listing.tools.map((t) => ({
        name: t.name,
        ...(t.description !== undefined ? { description: t.description } : {}),
        inputSchema: t.inputSchema as Record<string, unknown>,
      }));
      this.listError = undefined;
    } catch (error) {
      if (!(await isTooLarge(error))) throw error;
      this.tools = [];
      this.listError = LIST_TOO_LARGE;
    }
  }

  get pid(): number | undefined {
    return this.transport.pid;
  }

  get alive(): boolean {
    return !this.closed;
  }

  /** The last lines of the program's error output, without the values of its own variables. */
  get stderrTail(): string {
    return this.scrub(this.transport.stderrTail);
  }

  /** Called once when the program ends (crashed, exited or stopped). */
  onClose(callback: () => void): void {
    this.closedBy = callback;
    if (this.closed) callback();
  }

  private scrub(text: string): string {
    let result = text;
    for (const secret of this.secrets) result = result.split(secret).join('[redacted]');
    return result;
  }

  /** Calls a tool and gives its result as text for the model; a failure is told to the model, not thrown. */
  async call(name: string, args: Record<string, unknown>, signal: AbortSignal): Promise<{ ok: boolean; text: string }> {
    try {
      const result = await this.client.callTool({ name, arguments: args }, undefined, { signal, timeout: CALL_TIMEOUT_MS });
      const parts = Array.isArray(result.content) ? result.content : [];
      const text = parts
        .map((part) => {
          const p = part as { type?: string; text?: string; mimeType?: string };
          return p.type === 'text' && typeof p.text === 'string' ? p.text : `[${p.type ?? 'unknown'} content${p.mimeType ? ` (${p.mimeType})` : ''}]`;
        })
        .join('\n');
      const cut = text.length > MAX_TOOL_RESULT ? `${text.slice(0, MAX_TOOL_RESULT)}\n[result cut]` : text;
      return { ok: result.isError !== true, text: result.isError === true ? `The tool reported an error: ${cut}` : cut };
    } catch (error) {
      if (await isTooLarge(error)) return { ok: false, text: ANSWER_TOO_LARGE };
      return { ok: false, text: `The tool could not be called: ${sentenceOf(error)}` };
    }
  }

  async close(): Promise<void> {
    await this.client.close().catch(() => undefined);
  }
}

function sentenceOf(error: unknown): string {
  const code = (error as NodeJS.ErrnoException)?.code;
  if (code === 'ENOENT') return 'The program was not found on this computer.';
  if (code === 'EACCES') return 'The program cannot be run (permission denied).';
  const message = (error as Error)?.message ?? '';
  if (message === NOT_IN_TIME || message === LIST_TOO_LARGE) return message;
  if (/closed|not connected/i.test(message)) return STOPPED;
  return 'The tool server did not start as an MCP server.';
}
