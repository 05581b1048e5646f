// The browser preview of a teammate: start with a profile, the page image with its state, loading an
// address, stopping, and the user's own inputs. Only the account's own teammates have one.
import type { Session } from '../auth/accountStore.js';
import type { ConversationStore } from '../conversations/conversationStore.js';
import { declare, fields, z } from '../http/body.js';
import type { Router } from '../http/router.js';
import { requireBot } from '../teammates/botRoutes.js';
import { Takeover, WebAddress, type BrowserPreviews } from './browserPreviews.js';

const BASE = '/api/bots/:botId/browser-panel';

const Start = declare('browserRoutes.Start', z.object({ profile: z.enum(['bot', 'guest'], { error: 'Choose the teammate’s profile or a guest profile.' }) }));
/** The address is read as the browser will load it: only web pages, refused with the preview's own words. */
const Navigate = declare('browserRoutes.Navigate', z.object({ url: WebAddress }));

export function registerBrowserRoutes(router: Router<Session>, deps: { previews: BrowserPreviews; store: ConversationStore }): void {
  const { previews, store } = deps;
  const owned = (session: Session, botId: string) => requireBot(store, session, botId).id;

  router.authed('GET', `${BASE}/frame`, async (ctx) => {
    const botId = owned(ctx.session, ctx.params.botId);
    return { body: await previews.frame(ctx.session.userId, botId) };
  });

  router.authed('POST', `${BASE}/start`, async (ctx) => {
    const body = await ctx.body();
    const botId = owned(ctx.session, ctx.params.botId);
    const { profile } = fields(Start, body);
    return { body: await previews.start(ctx.session.userId, botId, profile) };
  });

  router.authed('POST', `${BASE}/navigate`, async (ctx) => {
    const body = await ctx.body();
    const botId = owned(ctx.session, ctx.params.botId);
    return { body: await previews.navigate(ctx.session.userId, botId, fields(Navigate, body).url) };
  });

  router.authed('POST', `${BASE}/stop`, async (ctx) => {
    const botId = owned(ctx.session, ctx.params.botId);
    await previews.stop(ctx.session.userId, botId);
    return { body: { ok: true } };
  });

  router.authed('POST', `${BASE}/takeover`, async (ctx) => {
    const body = await ctx.body();
    const botId = owned(ctx.session, ctx.params.botId);
    return { body: await previews.takeover(ctx.session.userId, botId, fields(Takeover, body)) };
  });
}
