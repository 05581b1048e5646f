// MCP tool servers set up by this server's owner: kept in the data folder (readable by this user only, their
// variables' values never sent back), tried out on request, and offered to the teammates they are assigned to.
import { randomBytes } from 'node:crypto';
import path from 'node:path';
import type { AccountStore, Session } from '../auth/accountStore.js';
import { isValidId } from '../conversations/records.js';
import { requireOwner } from '../engine/providerKeys.js';
import { anything, declare, declareBuilt, entries, fields, flag, patterned, refusal, refuse, text, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';
import { readSettingsFile, writeFileAtomically } from '../settingsFile.js';
import { systemClock, type Clock } from '../clock.js';
import { McpConnection, McpStartError, type McpTool } from './mcpClient.js';
import { McpPool, POOL_TIMING, type PoolLease, type PoolTiming } from './mcpPool.js';

export const MCP_FILE = 'mcp-servers.json';
const MCP_OWNER_ONLY = 'Only this server’s owner can change its tool servers.';
export const TEST_TIMEOUT_MS = 25_000;
const MAX_SERVERS = 64;
const NAME = /^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$/;
const SERVER_GONE = 'That tool server is no longer on this server.';
const ENV_NAME = /^[A-Za-z_][A-Za-z0-9_]{0,255}$/;

export interface StoredMcpServer {
  id: string;
  name: string;
  command: string;
  args: string[];
  env: Record<string, string>;
  enabled: boolean;
  bots?: string[];
}

class McpConfigError extends Error {}

const CHOOSE_BOTS = 'Choose the teammates by their ids.';

const NO_PROGRAM = 'Give the program to start by its full path or its name.';
const command = text(NO_PROGRAM)
  .refine((value) => value !== '' && Buffer.byteLength(value) <= 4096 && !/[\0\n\r]/.test(value), { ...refusal(NO_PROGRAM), abort: true })
  .refine(
    (value) => path.isAbsolute(value) || !(value.includes('/') || /\s/.test(value)),
    refusal('Give the program to start by its full path or its bare name.'),
  );

const BAD_ARGS = 'Give at most 64 arguments, each as text.';
const args = z
  .array(text(BAD_ARGS).refine((a) => Buffer.byteLength(a) <= 4096 && !a.includes('\0'), refusal(BAD_ARGS)), { error: BAD_ARGS })
  .max(64, { error: BAD_ARGS })
  .optional()
  .transform((list) => list ?? []);

/** The program's environment variables, names with text values; none when not given. */
const env = entries('The variables must be names with values.')
  .refine((variables) => variables.length <= 64, { ...refusal('Give at most 64 variables.'), abort: true })
  .superRefine((variables, check) => {
    for (const [name, value] of variables) {
      if (!ENV_NAME.test(name)) return refuse(check, `“${name.slice(0, 64)}” is not a valid variable name.`);
      if (typeof value !== 'string' || Buffer.byteLength(value) > 32_768 || value.includes('\0')) {
        return refuse(check, `The value of ${name} must be text of up to 32 KB.`);
      }
    }
  })
  .transform((variables) => Object.fromEntries(variables) as Record<string, string>)
  .optional()
  .transform((variables) => variables ?? {});

/** How a tool server is started, as a test start takes it. */
const Launch = declare('mcpServers.Launch', z.object({ command, args, env }));

const McpServerShape = declare('mcpServers.McpServerShape', z.object({
  name: patterned('Name the server with up to 64 letters, digits, “-” or “_”, starting with a letter or digit.', NAME),
  enabled: flag('The enabled setting must be on or off.').optional(),
  ...Launch.shape,
  bots: z
    .array(anything(), { error: CHOOSE_BOTS })
    .refine((list) => list.length <= 500 && list.every(isValidId), refusal(CHOOSE_BOTS))
    .transform((list) => [...new Set(list as string[])])
    .optional(),
}));

function checkedServer(body: Record<string, unknown>, id: string): StoredMcpServer {
  const server = fields(McpServerShape, body);
  const { name, command, args, env, bots } = server;
  return { id, name, command, args, env, enabled: server.enabled !== false, ...(bots !== undefined ? { bots } : {}) };
}

function readStored(dataDir: string): StoredMcpServer[] {
  const settings = readSettingsFile(dataDir, MCP_FILE, (sentence) => new McpConfigError(sentence));
  const list = settings?.servers;
  if (list === undefined) return [];
  if (!Array.isArray(list)) throw new McpConfigError(`${MCP_FILE}: "servers" must be a list`);
  return list.map((entry, i) => {
    try {
      const o = entry as Record<string, unknown>;
      if (!isValidId(o.id)) throw new Error('id');
      return checkedServer(o, o.id);
    } catch {
      throw new McpConfigError(`${MCP_FILE}: server ${i + 1} is not valid`);
    }
  });
}

/** The list the clients see: variables by name only. */
function listed(server: StoredMcpServer) {
  return {
    id: server.id,
    name: server.name,
    command: server.command,
    ...(server.args.length > 0 ? { args: server.args } : {}),
    ...(Object.keys(server.env).length > 0 ? { env: Object.fromEntries(Object.keys(server.env).map((k) => [k, true])) } : {}),
    enabled: server.enabled,
    ...(server.bots !== undefined ? { bots: server.bots } : {}),
  };
}

/** A tool as the model sees it: a name of the server and the tool that every provider accepts. */
export interface OfferedTool {
  modelName: string;
  server: StoredMcpServer;
  tool: McpTool;
}

/** The tool servers one turn offers; `close` lets them go back to idling (they keep running between turns). */
export class McpTurnTools {
  constructor(
    readonly offered: OfferedTool[],
    private readonly lease: PoolLease,
  ) {}

  find(modelName: string): OfferedTool | undefined {
    return this.offered.find((t) => t.modelName === modelName);
  }

  call(tool: OfferedTool, args: Record<string, unknown>, signal: AbortSignal) {
    const entry = this.lease.entries.find((e) => e.server.id === tool.server.id)!;
    return entry.call(tool.tool.name, args, signal);
  }

  async close(): Promise<void> {
    this.lease.release();
  }
}

const modelSafe = (text: string) => text.replace(/[^A-Za-z0-9_-]/g, '_');

export class McpServers {
  private servers: StoredMcpServer[];
  readonly pool: McpPool;

  constructor(
    private readonly dataDir: string,
    clock: Clock = systemClock,
    timing: PoolTiming = POOL_TIMING,
  ) {
    this.servers = readStored(dataDir);
    this.pool = new McpPool(clock, timing);
  }

  list(): StoredMcpServer[] {
    return this.servers;
  }

  private save(next: StoredMcpServer[]): void {
    const file = path.join(this.dataDir, MCP_FILE);
    writeFileAtomically(file, `${JSON.stringify({ servers: next }, null, 2)}\n`);
    this.servers = next;
    // Running servers whose settings changed, or that were switched off, removed or taken from a teammate, stop.
    this.pool.reconcile((botId, serverId) => this.chosenFor(botId).find((s) => s.id === serverId));
  }

  put(server: StoredMcpServer): void {
    const others = this.servers.filter((s) => s.id !== server.id);
    if (others.some((s) => s.name === server.name)) throw ApiError.sentence(409, `Another tool server is already named ${server.name}.`);
    const at = this.servers.findIndex((s) => s.id === server.id);
    if (at < 0 && this.servers.length >= MAX_SERVERS) throw ApiError.sentence(409, 'This server already has 64 tool servers.');
    this.save(at < 0 ? [...this.servers, server] : this.servers.map((s) => (s.id === server.id ? server : s)));
  }

  remove(id: string): boolean {
    if (!this.servers.some((s) => s.id === id)) return false;
    this.save(this.servers.filter((s) => s.id !== id));
    return true;
  }

  private chosenFor(botId: string): StoredMcpServer[] {
    return this.servers.filter((s) => s.enabled && (s.bots === undefined || s.bots.includes(botId)));
  }

  /**
   * The tools of the enabled servers assigned to this teammate. Its servers keep running between turns; one
   * that is not running yet is started, and one that does not start is left out of the turn.
   */
  async forTurn(botId: string): Promise<McpTurnTools | undefined> {
    const chosen = this.chosenFor(botId);
    if (chosen.length === 0) return undefined;
    const lease = await this.pool.lease(botId, chosen);
    const offered: OfferedTool[] = [];
    for (const { server: pooled, tools } of lease.entries) {
      const server = chosen.find((s) => s.id === pooled.id)!;
      for (const tool of tools) {
        const modelName = `mcp__${modelSafe(server.name)}__${modelSafe(tool.name)}`.slice(0, 64);
        if (!offered.some((o) => o.modelName === modelName)) offered.push({ modelName, server, tool });
      }
    }
    return new McpTurnTools(offered, lease);
  }

  /** Stops every tool server (the server is stopping). */
  closeAll(): Promise<void> {
    return this.pool.closeAll();
  }
}

/** A save names the server it changes, one still kept; without a name it adds one. */
const Save = declareBuilt('mcpServers.Save', (servers: McpServers) =>
  z.object({
    id: anything()
      .refine((named) => named === undefined || (isValidId(named) && servers.list().some((s) => s.id === named)), refusal(SERVER_GONE, 404))
      .transform((named) => (named as string | undefined) ?? `mcp_${randomBytes(9).toString('base64url')}`),
  }),
);

export function registerMcpRoutes(router: Router<Session>, deps: { servers: McpServers; accounts: AccountStore }): void {
  const { servers, accounts } = deps;
  const all = () => ({ body: { servers: servers.list().map(listed) } });

  // Other accounts do not manage this server's tools (their commands and arguments are the owner's business);
  // the page shows them the feature as unavailable.
  router.authed('GET', '/api/mcp-servers', (ctx) => {
    if (accounts.userById(ctx.session.userId)?.isOwner !== true) throw ApiError.sentence(404, 'MCP servers are managed by whoever runs this Tarsel server.');
    return all();
  });

  router.authed('POST', '/api/mcp-servers', async (ctx) => {
    const body = await ctx.body();
    requireOwner(accounts, ctx.session, MCP_OWNER_ONLY);
    const { id } = fields(Save(servers), body);
    servers.put(checkedServer(body, id));
    return all();
  });

  router.authed('DELETE', '/api/mcp-servers/:id', (ctx) => {
    requireOwner(accounts, ctx.session, MCP_OWNER_ONLY);
    if (!servers.remove(ctx.params.id)) throw ApiError.sentence(404, SERVER_GONE);
    return all();
  });

  // Starting a program is the owner's to ask for; a start that fails is an answer, not an error.
  router.authed('POST', '/api/mcp-servers/test', async (ctx) => {
    const body = await ctx.body();
    requireOwner(accounts, ctx.session, MCP_OWNER_ONLY);
    const launch = fields(Launch, body);
    let connection: McpConnection;
    try {
      connection = await McpConnection.open(launch, TEST_TIMEOUT_MS);
    } catch (error) {
      // What the program wrote to its error output is what its owner needs to put it right. Anything else
      // that failed is the server's own fault, answered as one.
      if (!(error instanceof McpStartError)) throw error;
      return { body: { ok: false, error: error.shown } };
    }
    // A teammate's first turn with these settings offers the tools at once instead of waiting for the start.
    servers.pool.remember(launch, connection.tools);
    const tools = connection.tools.map((t) => ({ name: t.name, ...(t.description !== undefined ? { description: t.description } : {}) }));
    await connection.close();
    return { body: { ok: true, tools } };
  });
}
