// GET /api/instances: the engine instances teammates can use, with their models and state; PATCH points a
// command-line engine at its program on this computer.
import type { AccountStore, Session } from '../auth/accountStore.js';
import type { Workspace } from '../conversations/workspace.js';
import { anything, declare, fields, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';
import { CliPathError, type CliEngines } from './cliEngines.js';
import { instanceOf, type ProviderSettings } from './providers.js';

/** The program an engine runs; the engine checks and tries it, and words what is wrong with it. */
const CliChange = declare('instanceRoutes.CliChange', z.object({ cli: anything() }));

export function registerInstanceRoutes(router: Router<Session>, providers: ProviderSettings[], accounts: AccountStore, engines: CliEngines, workspace: Workspace): void {
  router.authed('GET', '/api/instances', () => ({
    body: { instances: providers.map((p) => (p.cliEngine !== undefined ? engines.instance(p.cliEngine) : instanceOf(p))) },
  }));

  router.authed('PATCH', '/api/instances/:instanceId', async (ctx) => {
    const body = await ctx.body();
    if (accounts.userById(ctx.session.userId)?.isOwner !== true) {
      throw ApiError.sentence(403, 'Only the owner of this server can change its engines.');
    }
    const provider = providers.find((p) => p.instanceId === ctx.params.instanceId);
    if (provider === undefined) throw ApiError.sentence(404, 'This server has no such engine.');
    if (provider.cliEngine === undefined) throw ApiError.sentence(400, 'This engine is a model provider; it uses no program on this computer.');
    try {
      // Checked and probed before the answer, so the next list shows what the program said.
      await engines.setCli(provider.instanceId, fields(CliChange, body).cli);
    } catch (error) {
      if (error instanceof CliPathError) throw ApiError.sentence(400, error.message);
      throw error;
    }
    workspace.announceConfig();
    return { body: { ok: true } };
  });
}
