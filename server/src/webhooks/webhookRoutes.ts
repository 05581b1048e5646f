// The webhooks page: the list with attempts and the listener's state, creation and rotation (the only replies
// that carry the secret), switching on and off, test calls and deletion.
import type { Session } from '../auth/accountStore.js';
import type { Clock } from '../clock.js';
import type { ConversationStore } from '../conversations/conversationStore.js';
import { newId } from '../conversations/records.js';
import { declare, declareBuilt, fields, filledText, flag, refusal, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';
import type { SecretBox } from './secretBox.js';
import { newEndpointId, newSecret, type WebhookListener } from './webhookListener.js';
import type { Webhook, WebhookStore } from './webhookStore.js';

const WEBHOOK_GONE = 'That webhook is no longer on your account.';

function item(webhook: Webhook) {
  return {
    id: webhook.id,
    endpointId: webhook.endpointId,
    name: webhook.name,
    prompt: webhook.prompt,
    botId: webhook.botId,
    enabled: webhook.enabled,
    deliveryCount: webhook.deliveryCount,
    ...(webhook.lastReceivedAt !== undefined ? { lastReceivedAt: webhook.lastReceivedAt } : {}),
    verificationPending: webhook.verificationPending,
  };
}

const CHOOSE_TEAMMATE = 'Choose a teammate of your account for the webhook.';
const ON_OR_OFF = 'Turn the webhook on or off.';
const Switches = declare('webhookRoutes.Switches', z.object({ enabled: flag(ON_OR_OFF).optional(), verificationPending: flag(ON_OR_OFF).optional() }));

/** A new webhook; the teammate must be one of the account's, which only the route can tell. */
const NewWebhook = declareBuilt('webhookRoutes.NewWebhook', (isTeammate: (botId: string) => boolean) =>
  z.object({
    runOn: z.literal('agent', { error: 'Webhooks on this server start the teammate.' }).optional(),
    ...Switches.shape,
    botId: z.string({ error: CHOOSE_TEAMMATE }).refine(isTeammate, refusal(CHOOSE_TEAMMATE)),
    name: filledText('Give the webhook a name.', 100, 'Keep the webhook’s name to 100 characters.', 400),
    prompt: filledText('Give the webhook instructions.', 8000, 'Keep the webhook’s instructions to 8,000 characters.', 32_000),
  }));

export function registerWebhookRoutes(
  router: Router<Session>,
  deps: { webhooks: WebhookStore; listener: WebhookListener; box: SecretBox; conversations: ConversationStore; clock: Clock },
): void {
  const { webhooks, listener, box, conversations, clock } = deps;

  // `url` carries the secret, so the copied address is all a caller needs; `endpointUrl` takes calls
  // signed with the secret, for callers that can sign.
  const credential = (endpointId: string, secret: string) => {
    const endpointUrl = listener.url(endpointId);
    return { credential: { endpointUrl, secret, url: `${endpointUrl}/${secret}` } };
  };
  const requireWebhook = (session: Session, id: string): Webhook => {
    const webhook = webhooks.webhook(session.userId, id);
    if (webhook === undefined) throw ApiError.sentence(404, WEBHOOK_GONE);
    return webhook;
  };

  router.authed('GET', '/api/webhooks', (ctx) => ({
    body: {
      webhooks: webhooks.webhooks(ctx.session.userId).map(item),
      attempts: webhooks.attempts(ctx.session.userId),
      ingress: listener.ingress(),
    },
  }));

  router.authed('POST', '/api/webhooks', async (ctx) => {
    const body = fields(
      NewWebhook((botId) => conversations.bot(ctx.session.userId, botId) !== undefined),
      await ctx.body(),
    );
    const secret = newSecret();
    const webhook: Webhook = {
      id: newId('wh'),
      userId: ctx.session.userId,
      botId: body.botId,
      endpointId: newEndpointId(),
      name: body.name,
      prompt: body.prompt,
      enabled: body.enabled !== false,
      verificationPending: body.verificationPending === true,
      sealedSecret: box.seal(secret),
      deliveryCount: 0,
    };
    webhooks.insert(webhook, clock.now());
    return { body: credential(webhook.endpointId, secret) };
  });

  router.authed('PATCH', '/api/webhooks/:id', async (ctx) => {
    const body = await ctx.body();
    const webhook = requireWebhook(ctx.session, ctx.params.id);
    const switches = fields(Switches, body);
    for (const key of ['enabled', 'verificationPending'] as const) {
      const value = switches[key];
      if (value !== undefined) webhook[key] = value;
    }
    webhooks.setEnabled(webhook);
    return { body: { webhook: item(webhook) } };
  });

  router.authed('POST', '/api/webhooks/:id/rotate', async (ctx) => {
    await ctx.body();
    const webhook = requireWebhook(ctx.session, ctx.params.id);
    const secret = newSecret();
    const endpointId = newEndpointId();
    webhooks.rotate(webhook, endpointId, box.seal(secret));
    return { body: credential(endpointId, secret) };
  });

  router.authed('POST', '/api/webhooks/:id/test', async (ctx) => {
    await ctx.body();
    const webhook = requireWebhook(ctx.session, ctx.params.id);
    const attempt = await listener.testCall(webhook);
    if (attempt === undefined) throw ApiError.sentence(503, listener.ingress().error ?? 'The webhook listener is not running.');
    return { body: { ok: true, attempt } };
  });

  router.authed('DELETE', '/api/webhooks/:id', (ctx) => {
    const webhook = requireWebhook(ctx.session, ctx.params.id);
    webhooks.delete(ctx.session.userId, webhook.id);
    return { body: { ok: true } };
  });
}
