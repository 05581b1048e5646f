// The tool servers a teammate uses, kept running between its turns: started on a turn's first use, stopped
// when no turn has used them for a while, when their settings change, or found gone when they crash (and started
// again when next needed). Each teammate has its own processes, so what one server remembers for one teammate
// never reaches another's.
//
// A turn never waits for a server whose tools are already known (from an earlier start or a trial): it offers
// those tools at once and only a call of one waits for the server. A server met for the first time is waited
// for once, and only a short while; one that does not answer by then joins later turns when it does.
import { createHash } from 'node:crypto';
import type { Clock, Timer } from '../clock.js';
import { log } from '../log.js';
import { McpConnection, McpStartError, type McpLaunch, type McpTool } from './mcpClient.js';

export interface PoolTiming {
  /** A server no turn has used for this long is stopped. */
  idleMs: number;
  /** How long a turn waits for servers it has never seen started (and whose tools it does not know). */
  firstStartWaitMs: number;
  /** How long a start may take before it is given up. */
  startTimeoutMs: number;
  /** After a start failed, the next one waits this long (a server that cannot start is not started at every turn). */
  retryAfterMs: number;
}

export const POOL_TIMING: PoolTiming = { idleMs: 10 * 60_000, firstStartWaitMs: 5000, startTimeoutMs: 15_000, retryAfterMs: 60_000 };

/** A server's settings as the pool starts it. */
export interface PooledServer extends McpLaunch {
  id: string;
  name: string;
}

/** The tool lists remembered, by what was started; a trial start remembers too. */
const MAX_REMEMBERED = 256;

/** What a process is started from, with the name its tools are offered under: another value means another process. */
function identityOf(server: PooledServer): string {
  return JSON.stringify([server.name, server.command, server.args, Object.entries(server.env).sort()]);
}

function launchKey(launch: McpLaunch): string {
  return createHash('sha256').update(JSON.stringify([launch.command, launch.args, Object.entries(launch.env).sort()])).digest('hex');
}

class Entry {
  connection?: McpConnection;
  starting?: Promise<McpConnection | undefined>;
  failure?: { sentence: string; at: number };
  leases = 0;
  idle?: Timer;
  stopped = false;
  /** Whether a turn has already waited for this server's start (no later turn does). */
  waitedFor = false;
  /** Ends a start still under way when the entry is stopped. */
  readonly abort = new AbortController();

  constructor(
    readonly key: string,
    readonly server: PooledServer,
    readonly identity: string,
    readonly launch: string,
  ) {}

  get ready(): McpConnection | undefined {
    return this.connection?.alive === true ? this.connection : undefined;
  }
}

/** One turn's hold on its teammate's servers; `release` lets them go idle again. */
export interface PoolLease {
  entries: { server: PooledServer; tools: McpTool[]; call(name: string, args: Record<string, unknown>, signal: AbortSignal): Promise<{ ok: boolean; text: string }> }[];
  release(): void;
}

export class McpPool {
  private readonly entries = new Map<string, Entry>();
  private readonly remembered = new Map<string, McpTool[]>();

  constructor(
    private readonly clock: Clock,
    private readonly timing: PoolTiming = POOL_TIMING,
  ) {}

  /** Remembers the tools a start of exactly these settings listed (a trial start tells the pool this way). */
  remember(launch: McpLaunch, tools: McpTool[]): void {
    const key = launchKey(launch);
    this.remembered.delete(key);
    if (this.remembered.size >= MAX_REMEMBERED) this.remembered.delete(this.remembered.keys().next().value!);
    this.remembered.set(key, tools);
  }

  /** The teammate's servers for one turn, started where they are not running. */
  async lease(botId: string, servers: PooledServer[]): Promise<PoolLease> {
    const held: Entry[] = [];
    for (const server of servers) {
      const key = `${botId}\n${server.id}`;
      const identity = identityOf(server);
      let entry = this.entries.get(key);
      if (entry !== undefined && entry.identity !== identity) {
        this.stop(entry);
        entry = undefined;
      }
      if (entry === undefined) {
        entry = new Entry(key, server, identity, launchKey(server));
        this.entries.set(key, entry);
      }
      entry.leases++;
      entry.idle?.cancel();
      entry.idle = undefined;
      this.ensureStarted(entry);
      // A listing that was too large is asked for again, for the next turn.
      const ready = entry.ready;
      if (ready?.listError !== undefined) void ready.list().catch(() => undefined);
      held.push(entry);
    }

    // Servers met for the first time, whose tools nothing knows yet: waited for together, once, briefly.
    const unknown = held.filter((e) => e.starting !== undefined && !e.waitedFor && e.ready === undefined && !this.remembered.has(e.launch));
    if (unknown.length > 0) {
      for (const entry of unknown) entry.waitedFor = true;
      let timer: Timer | undefined;
      await Promise.race([
        Promise.all(unknown.map((e) => e.starting)),
        new Promise<void>((resolve) => (timer = this.clock.setTimer(resolve, this.timing.firstStartWaitMs))),
      ]);
      timer?.cancel();
    }

    let released = false;
    return {
      entries: held.map((entry) => ({
        server: entry.server,
        // A running server's own list; else, while it starts, the list it had before.
        tools: entry.ready !== undefined ? entry.ready.tools : entry.starting !== undefined ? (this.remembered.get(entry.launch) ?? []) : [],
        call: (name, args, signal) => this.call(entry, name, args, signal),
      })),
      release: () => {
        if (released) return;
        released = true;
        for (const entry of held) this.release(entry);
      },
    };
  }

  private ensureStarted(entry: Entry): void {
    if (entry.stopped || entry.ready !== undefined || entry.starting !== undefined) return;
    if (entry.failure !== undefined && this.clock.now() - entry.failure.at < this.timing.retryAfterMs) return;
    const { server } = entry;
    entry.starting = McpConnection.open(server, this.timing.startTimeoutMs, false, entry.abort.signal).then(
      (connection) => {
        entry.starting = undefined;
        if (entry.stopped) {
          void connection.close();
          return undefined;
        }
        entry.connection = connection;
        entry.failure = undefined;
        if (connection.listError === undefined) this.remember(server, connection.tools);
        else log.warn(`[server] tool server ${server.name}: ${connection.listError}`);
        connection.onClose(() => {
          if (entry.connection !== connection) return;
          entry.connection = undefined;
          if (!entry.stopped) log.warn(`[server] tool server ${server.name} stopped; it is started again when needed${lastLine(connection.stderrTail)}`);
        });
        return connection;
      },
      (error: unknown) => {
        entry.starting = undefined;
        // The sentence reaches the model and the conversation; a fault of the server's own is only logged.
        const sentence = error instanceof McpStartError ? error.sentence : 'The tool server could not be started.';
        entry.failure = { sentence, at: this.clock.now() };
        const detail = error instanceof McpStartError ? lastLine(error.stderr) : ` (${(error as Error)?.message ?? error})`;
        if (!entry.stopped) log.warn(`[server] tool server ${server.name} did not start: ${sentence}${detail}`);
        return undefined;
      },
    );
  }

  private async call(entry: Entry, name: string, args: Record<string, unknown>, signal: AbortSignal): Promise<{ ok: boolean; text: string }> {
    if (entry.stopped) return { ok: false, text: 'The tool could not be called: the tool server was stopped because its settings changed.' };
    // A server that stopped since the turn began is started again for the call.
    this.ensureStarted(entry);
    const connection = entry.ready ?? (await entry.starting);
    if (connection === undefined) {
      return { ok: false, text: `The tool could not be called: the tool server did not start (${entry.failure?.sentence ?? 'it stopped'})` };
    }
    return connection.call(name, args, signal);
  }

  private release(entry: Entry): void {
    entry.leases = Math.max(0, entry.leases - 1);
    if (entry.leases > 0 || entry.stopped) return;
    entry.idle?.cancel();
    entry.idle = this.clock.setTimer(() => {
      if (entry.leases === 0) this.stop(entry);
    }, this.timing.idleMs);
  }

  /** Stops the entry's process (now or once its start ends) and forgets it. */
  private stop(entry: Entry): Promise<void> {
    entry.stopped = true;
    entry.abort.abort();
    entry.idle?.cancel();
    if (this.entries.get(entry.key) === entry) this.entries.delete(entry.key);
    const connection = entry.connection;
    entry.connection = undefined;
    const starting = entry.starting;
    return (async () => {
      await connection?.close();
      // A start still under way closes its connection itself once it sees the entry stopped.
      await starting;
    })();
  }

  /**
   * Stops every process whose server is gone, switched off, no longer assigned to its teammate or changed;
   * `wanted(botId, serverId)` gives the server's current settings when it is still in use.
   */
  reconcile(wanted: (botId: string, serverId: string) => PooledServer | undefined): void {
    for (const entry of [...this.entries.values()]) {
      const [botId, serverId] = entry.key.split('\n');
      const now = wanted(botId, serverId);
      if (now === undefined || identityOf(now) !== entry.identity) void this.stop(entry);
    }
  }

  /** The processes running now (for tests and the benchmark). */
  running(): { botId: string; serverId: string; pid: number | undefined }[] {
    return [...this.entries.values()]
      .filter((e) => e.ready !== undefined)
      .map((e) => ({ botId: e.key.split('\n')[0], serverId: e.server.id, pid: e.ready!.pid }));
  }

  async closeAll(): Promise<void> {
    await Promise.all([...this.entries.values()].map((e) => this.stop(e)));
  }
}

/** The last line of a program's error output, as an addition to a log line, or nothing. */
function lastLine(stderr: string): string {
  const last = stderr.split('\n').pop() ?? '';
  return last === '' ? '' : ` (its last error output: ${last})`;
}
