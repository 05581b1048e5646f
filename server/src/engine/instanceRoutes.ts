// GET /api/instances: the engine instances teammates can use, with their models and state.
import type { AccountStore, Session } from '../auth/accountStore.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';
import { instanceOf, type ProviderSettings } from './providers.js';

export function registerInstanceRoutes(router: Router<Session>, providers: ProviderSettings[], accounts: AccountStore): void {
  router.authed('GET', '/api/instances', () => ({ body: { instances: providers.map(instanceOf) } }));

  router.authed('PATCH', '/api/instances/:instanceId', async (ctx) => {
    await ctx.body();
    if (accounts.userById(ctx.session.userId)?.isOwner !== true) {
      throw ApiError.sentence(403, 'Only the owner of this server can change its engines.');
    }
    if (!providers.some((p) => p.instanceId === ctx.params.instanceId)) throw ApiError.sentence(404, 'This server has no such engine.');
    throw ApiError.sentence(400, 'This engine is a model provider; it uses no program on this computer.');
  });
}
