// Talking to one MCP tool server over stdio with the official SDK. The program is started without a shell and
// with only its own stored variables on top of a few harmless ones (path, home, user, terminal), so none of
// this server's secrets reach it.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

export interface McpLaunch {
  command: string;
  args: string[];
  env: Record<string, string>;
}

export interface McpTool {
  name: string;
  description?: string;
  inputSchema: Record<string, unknown>;
}

export const MAX_TOOL_RESULT = 20_000;

export class McpConnection {
  private constructor(
    private readonly client: Client,
    readonly tools: McpTool[],
  ) {}

  /** Starts the program and lists its tools; fails with a sentence when it cannot be started or does not answer in time. */
  static async open(launch: McpLaunch, timeoutMs: number): Promise<McpConnection> {
    const transport = new StdioClientTransport({ command: launch.command, args: launch.args, env: launch.env, stderr: 'ignore' });
    const client = new Client({ name: 'tarsel-server', version: '1.0.0' });
    let timer: NodeJS.Timeout | undefined;
    const deadline = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error('The tool server did not answer in time.')), timeoutMs);
    });
    try {
      await Promise.race([client.connect(transport), deadline]);
      const listing = await Promise.race([client.listTools(), deadline]);
      const tools = listing.tools.map((t) => ({
        name: t.name,
        ...(t.description !== undefined ? { description: t.description } : {}),
        inputSchema: t.inputSchema as Record<string, unknown>,
      }));
      return new McpConnection(client, tools);
    } catch (error) {
      await client.close().catch(() => undefined);
      throw new Error(sentenceOf(error));
    } finally {
      clearTimeout(timer);
    }
  }

  /** Calls a tool and gives its result as text for the model; a failure is told to the model, not thrown. */
  async call(name: string, args: Record<string, unknown>, signal: AbortSignal): Promise<{ ok: boolean; text: string }> {
    try {
      const result = await this.client.callTool({ name, arguments: args }, undefined, { signal, timeout: 120_000 });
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
  if (message === 'The tool server did not answer in time.') return message;
  if (/closed/i.test(message)) return 'The tool server stopped before it answered.';
  return 'The tool server did not start as an MCP server.';
}
