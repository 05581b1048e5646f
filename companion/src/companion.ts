// The companion: the state folder with its TLS identity and paired devices, the device API on HTTPS for
// phones and watches, and the control API on loopback for the desktop app.
import https from 'node:https';
import type http from 'node:http';
import type { AddressInfo } from 'node:net';
import { startControlServer, type RunningControl } from './control.js';
import { handleDeviceRequest } from './deviceApi.js';
import { DeviceStore, type DeviceRecord } from './devices.js';
import { loadOrMakeIdentity, type TlsIdentity } from './identity.js';
import { loadOrMakeSessionKey } from './localSessions.js';
import { reachability, type Reachability } from './network.js';
import { Invitations, PairingAttempts } from './pairing.js';
import { prepareStateFolder } from './stateFolder.js';
import { FORWARDS_PER_ADDRESS, FORWARDS_PER_DEVICE, InFlight, STREAMS_PER_DEVICE } from './throttle.js';
import { Upstream, type UpstreamSettings } from './upstream.js';

export interface CompanionOptions {
  dir: string;
  /** The device API's port (0: any free one); it listens on every interface unless a host is given. */
  devicePort: number;
  deviceHost?: string;
  controlPort: number;
  /** 64 lower-case hex digits that the desktop sends as a bearer token; without one only the bare state answers. */
  controlToken?: string;
  upstream: UpstreamSettings;
  serverName: string;
  /** How often an idle event stream gets a comment line. */
  keepAliveMs?: number;
  now?: () => number;
  /** Where phones can reach this computer (tests give a fixed answer). */
  reachability?: () => Reachability;
  /** How long after a failed reconciliation of the local server's sessions it is tried again. */
  reconcileRetryMs?: number;
}

export interface RunningCompanion {
  companion: Companion;
  devicePort: number;
  controlPort: number;
  fingerprint: string;
  close(): Promise<void>;
}

export const KEEP_ALIVE_MS = 30_000;
export const RECONCILE_RETRY_MS = 30_000;

export class Companion {
  readonly devices: DeviceStore;
  readonly invitations: Invitations;
  readonly attempts: PairingAttempts;
  readonly forwardsByDevice = new InFlight(FORWARDS_PER_DEVICE);
  readonly forwardsByAddress = new InFlight(FORWARDS_PER_ADDRESS);
  readonly upstream: Upstream;
  readonly now: () => number;
  readonly keepAliveMs: number;
  devicePort = 0;
  /** The key that marks the sessions the local server makes for this companion's phones (made when following it). */
  readonly sessionKey: string | undefined;
  /** Settled once the local server's sessions were reconciled with the devices (at once when there is nothing to do). */
  sessionsReconciled: Promise<void> = Promise.resolve();
  private readonly streams = new Map<string, Set<() => void>>();
  private sessionWork: Promise<unknown> = Promise.resolve();
  private retryTimer: NodeJS.Timeout | undefined;
  private stopped = false;

  constructor(
    readonly options: CompanionOptions,
    readonly identity: TlsIdentity,
  ) {
    this.now = options.now ?? Date.now;
    this.keepAliveMs = options.keepAliveMs ?? KEEP_ALIVE_MS;
    this.devices = new DeviceStore(options.dir);
    this.invitations = new Invitations(this.now);
    this.attempts = new PairingAttempts(this.now);
    this.upstream = new Upstream(options.upstream);
    this.sessionKey = options.upstream.kind === 'local' ? loadOrMakeSessionKey(options.dir) : undefined;
  }

  /**
   * Runs work on the local server's sessions one at a time: a pairing from its verification to the phone's
   * record, and a reconciliation, which must not see a session that is about to be written down.
   */
  withSessions<T>(work: () => Promise<T>): Promise<T> {
    const run = this.sessionWork.then(work, work);
    this.sessionWork = run.catch(() => undefined);
    return run;
  }

  /**
   * Asks the local server to sign out the sessions made with this companion's key that no device holds;
   * tried again later until the server has answered. Nothing to do when following a hosted server.
   */
  startReconciling(): void {
    if (this.sessionKey === undefined) return;
    this.sessionsReconciled = this.reconcileOnce().then((done) => {
      if (done || this.stopped) return;
      this.retryTimer = setTimeout(() => this.startReconciling(), this.options.reconcileRetryMs ?? RECONCILE_RETRY_MS);
      this.retryTimer.unref();
    });
  }

  private reconcileOnce(): Promise<boolean> {
    return this.withSessions(async () => {
      const keep = this.devices
        .all()
        .filter((d) => d.accountOrigin === 'local' && d.session !== undefined)
        .map((d) => d.session!.id);
      try {
        const { status, json } = await this.upstream.json('POST', '/api/companion/sessions/reconcile', { companionKey: this.sessionKey, keep }, undefined);
        if (status !== 200 || typeof json?.revoked !== 'number') {
          console.log(`[companion] reconciling the local server's sessions answered ${status}; trying again later`);
          return false;
        }
        if (json.revoked > 0) console.log(`[companion] signed out ${json.revoked} session(s) of the local server that no paired device holds`);
        return true;
      } catch (error) {
        console.log(`[companion] could not reconcile the local server's sessions: ${(error as Error).message}; trying again later`);
        return false;
      }
    });
  }

  stopReconciling(): void {
    this.stopped = true;
    if (this.retryTimer !== undefined) clearTimeout(this.retryTimer);
  }

  /** Registers an open event stream of a device, ending its oldest past the limit; gives the function that forgets it. */
  addStream(deviceId: string, end: () => void): () => void {
    let set = this.streams.get(deviceId);
    if (set === undefined) this.streams.set(deviceId, (set = new Set()));
    while (set.size >= STREAMS_PER_DEVICE) {
      const oldest = set.values().next().value!;
      set.delete(oldest);
      oldest();
    }
    set.add(end);
    return () => {
      set!.delete(end);
      if (set!.size === 0) this.streams.delete(deviceId);
    };
  }

  endStreams(deviceIds: Iterable<string>): void {
    for (const id of deviceIds) for (const end of [...(this.streams.get(id) ?? [])]) end();
  }

  endAllStreams(): void {
    this.endStreams([...this.streams.keys()]);
  }

  /** After devices were unpaired: their streams end and the sessions the local server gave them are signed out. */
  async forget(removed: DeviceRecord[]): Promise<void> {
    this.endStreams(removed.map((d) => d.id));
    await Promise.all(
      removed
        .filter((d) => d.session !== undefined)
        .map(async (d) => {
          const session = d.session!;
          try {
            const { status } = await this.upstream.json('POST', '/api/auth/revoke-session', { sessionId: session.id }, `${session.cookieName}=${session.cookieValue}`);
            if (status !== 200 && status !== 401 && status !== 404) console.log(`[companion] signing out an unpaired device's session answered ${status}`);
          } catch (error) {
            console.log(`[companion] could not sign out an unpaired device's session: ${(error as Error).message}`);
          }
        }),
    );
  }

  state(full: boolean): Record<string, unknown> {
    if (!full) return { pid: process.pid, port: this.devicePort, devices: [] };
    const reach = (this.options.reachability ?? reachability)();
    const pairing = this.invitations.active();
    return {
      pid: process.pid,
      port: this.devicePort,
      dir: this.options.dir,
      addresses: reach.addresses,
      ...(reach.tailscale ? { tailscale: reach.tailscale } : {}),
      ...(reach.lan ? { lan: reach.lan } : {}),
      ...(pairing ? { pairing } : {}),
      tlsFingerprint: this.identity.fingerprint,
      devices: this.devices.all().map((d) => ({
        id: d.id,
        name: d.name,
        createdAt: d.createdAt,
        lastSeenAt: d.lastSeenAt,
        access: d.access,
        ...(d.requiresRePair === true ? { requiresRePair: true } : {}),
      })),
    };
  }
}

function listen(server: http.Server, port: number, host: string | undefined): Promise<number> {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve((server.address() as AddressInfo).port);
    });
  });
}

export async function startCompanion(options: CompanionOptions): Promise<RunningCompanion> {
  prepareStateFolder(options.dir);
  const identity = await loadOrMakeIdentity(options.dir, (options.now ?? Date.now)());
  const companion = new Companion(options, identity);

  const deviceServer = https.createServer({ key: identity.keyPem, cert: identity.certPem }, (req, res) => {
    // The device API answers its own faults; this is for one that came while answering.
    handleDeviceRequest(companion, req, res).catch((error: unknown) => {
      console.error(`[companion] ${req.method} request failed: ${(error as Error)?.message ?? error}`);
      res.destroy();
    });
  });
  deviceServer.keepAliveTimeout = 65_000;
  companion.devicePort = await listen(deviceServer, options.devicePort, options.deviceHost);
  let control: RunningControl;
  try {
    control = await startControlServer(companion, { host: '127.0.0.1', port: options.controlPort, token: options.controlToken });
  } catch (error) {
    deviceServer.close();
    throw error;
  }
  console.log(`[companion] serving paired devices on port ${companion.devicePort}`);
  companion.startReconciling();

  let closing: Promise<void> | undefined;
  return {
    companion,
    devicePort: companion.devicePort,
    controlPort: control.port,
    fingerprint: identity.fingerprint,
    close() {
      closing ??= (async () => {
        companion.stopReconciling();
        companion.endAllStreams();
        await Promise.all([
          new Promise<void>((resolve) => {
            deviceServer.close(() => resolve());
            deviceServer.closeAllConnections();
          }),
          control.close(),
        ]);
        companion.upstream.close();
        companion.devices.flush();
      })();
      return closing;
    },
  };
}
