// GET /api/events: the account's live frames as server-sent events.
import type { AccountStore, Session } from '../auth/accountStore.js';
import { sessionFromRequest } from '../auth/authRoutes.js';
import { declare, headerFields, queryFields, z } from '../http/body.js';
import { RESPONDED, type Router } from '../http/router.js';
import type { EventHub } from './eventHub.js';

// The desktop resumes with "Last-Event-ID"; the companion's devices pass the cursor as "since".
const Resumed = declare('eventRoutes.Resumed', z.object({ 'last-event-id': z.string().optional() }), 'headers');
const Since = declare('eventRoutes.Since', z.object({ since: z.string().optional() }), 'query');

export function registerEventRoutes(router: Router<Session>, hub: EventHub, store: AccountStore): void {
  router.authed('GET', '/api/events', (ctx) => {
    const cursor = headerFields(Resumed, ctx.req)['last-event-id'] ?? queryFields(Since, ctx.query).since;
    const sessionId = ctx.session.id;
    // A revoked session ends the stream at once (the hub hears of every revocation); an expired one at the
    // next heartbeat.
    hub.open(ctx.session.userId, ctx.res, cursor, sessionId, () => sessionFromRequest(store, ctx.req)?.id === sessionId);
    return RESPONDED;
  });
}
