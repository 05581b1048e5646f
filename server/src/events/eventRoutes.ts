// GET /api/events: the account's live frames as server-sent events.
import type { AccountStore, Session } from '../auth/accountStore.js';
import { sessionFromRequest } from '../auth/authRoutes.js';
import { RESPONDED, type Router } from '../http/router.js';
import type { EventHub } from './eventHub.js';

export function registerEventRoutes(router: Router<Session>, hub: EventHub, store: AccountStore): void {
  router.authed('GET', '/api/events', (ctx) => {
    const header = ctx.req.headers['last-event-id'];
    // The desktop resumes with "Last-Event-ID"; the companion's devices pass the cursor as "since".
    const cursor = (Array.isArray(header) ? header[0] : header) ?? ctx.query.get('since') ?? undefined;
    const sessionId = ctx.session.id;
    // A revoked session ends the stream at once (the hub hears of every revocation); an expired one at the
    // next heartbeat.
    hub.open(ctx.session.userId, ctx.res, cursor, sessionId, () => sessionFromRequest(store, ctx.req)?.id === sessionId);
    return RESPONDED;
  });
}
