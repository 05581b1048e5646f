// What the server's owner shares with the other accounts of this server. The first account owns the server:
// its teammates may run commands, work in folders and read files of this computer (as the server's own OS
// user), and turns run on the model providers the owner set up. Another account gets either only when the
// owner says so: machine powers per account, the providers for every account at once. Both start off.
import type { Db } from '../database.js';
import type { Workspace } from '../conversations/workspace.js';
import { declare, fields, flag, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';
import type { AccountStore, Session } from './accountStore.js';

const SHARE_PROVIDERS = 'shareProviders';

export const OWNER_SETTINGS_ONLY = 'Only this server’s owner can change what it shares with other accounts.';
/** How a teammate's turn ends when its account may not use the server's model providers. */
export const PROVIDERS_NOT_SHARED = 'This server’s owner has not shared its model providers with your account, so your teammates can’t answer here.';
/** The answer to a request that would let a teammate of an account without machine powers use this computer. */
export const NO_MACHINE_POWERS = 'Only this server’s owner, and accounts the owner allows, can let teammates use this computer.';

export class OwnerSettings {
  private readonly s;

  constructor(
    db: Db,
    private readonly accounts: AccountStore,
  ) {
    this.s = {
      get: db.prepare<[string], { value: string }>('SELECT value FROM server_settings WHERE name = ?'),
      put: db.prepare('INSERT INTO server_settings (name, value) VALUES (?, ?) ON CONFLICT (name) DO UPDATE SET value = excluded.value'),
    };
  }

  isOwner(userId: string): boolean {
    return this.accounts.userById(userId)?.isOwner === true;
  }

  /** Commands, working folders, worktrees, tool servers and local files: the owner's, and granted accounts'. */
  mayUseMachine(userId: string): boolean {
    const user = this.accounts.userById(userId);
    return user !== undefined && (user.isOwner || user.machinePowers);
  }

  /** Turns on the server's model providers: the owner's, and every account's once the owner shares them. */
  mayUseProviders(userId: string): boolean {
    return this.isOwner(userId) || this.sharesProviders;
  }

  get sharesProviders(): boolean {
    return this.s.get.get(SHARE_PROVIDERS)?.value === 'true';
  }

  set sharesProviders(on: boolean) {
    this.s.put.run(SHARE_PROVIDERS, on ? 'true' : 'false');
  }

  view() {
    return {
      shareProviders: this.sharesProviders,
      accounts: this.accounts.users().map((u) => ({ id: u.id, email: u.email, name: u.name, owner: u.isOwner, machinePowers: u.isOwner || u.machinePowers })),
    };
  }
}

const OwnerChange = declare('ownerSettings.OwnerChange', z.object({ shareProviders: flag('The shared providers setting must be on or off.').optional() }));
const PowersChange = declare('ownerSettings.PowersChange', z.object({ machinePowers: flag('The machine powers setting must be on or off.') }));

export function registerOwnerSettingsRoutes(router: Router<Session>, deps: { settings: OwnerSettings; accounts: AccountStore; workspace: Workspace }): void {
  const { settings, accounts, workspace } = deps;
  const requireOwner = (session: Session) => {
    if (!settings.isOwner(session.userId)) throw ApiError.sentence(403, OWNER_SETTINGS_ONLY);
  };

  router.authed('GET', '/api/owner-settings', (ctx) => {
    requireOwner(ctx.session);
    return { body: settings.view() };
  });

  router.authed('PUT', '/api/owner-settings', async (ctx) => {
    const body = await ctx.body();
    requireOwner(ctx.session);
    const { shareProviders } = fields(OwnerChange, body);
    if (shareProviders !== undefined) settings.sharesProviders = shareProviders;
    workspace.announceConfig();
    return { body: settings.view() };
  });

  router.authed('PUT', '/api/owner-settings/accounts/:id', async (ctx) => {
    const body = await ctx.body();
    requireOwner(ctx.session);
    const { machinePowers: on } = fields(PowersChange, body);
    const user = accounts.userById(ctx.params.id);
    if (user === undefined) throw ApiError.sentence(404, 'That account is no longer on this server.');
    if (user.isOwner) throw ApiError.sentence(400, 'The owner always has this computer’s powers.');
    accounts.setMachinePowers(user.id, on);
    workspace.announceConfig();
    return { body: settings.view() };
  });
}
