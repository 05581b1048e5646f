// The assistant's answers: one model call with exactly the conversation the client sends (its history is
// end-to-end encrypted on the client, so nothing of it is kept or logged here), through the engines this
// server offers.
import type { Session } from '../auth/accountStore.js';
import { ProviderError, type ChatItem } from '../engine/chat.js';
import type { ProviderSettings } from '../engine/providers.js';
import { streamerFor } from '../engine/teammateEngine.js';
import { anything, declare, fields, refusal, refuse, text, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import { PROVIDERS_NOT_SHARED } from '../auth/ownerSettings.js';
import { readBody } from '../http/request.js';
import { jsonDocument } from '../shared/bodies.js';
import type { Router } from '../http/router.js';

export const MAX_INFER_BYTES = 32_768;
export const MAX_REPLY_BYTES = 32_768;
const INFER_TIMEOUT_MS = 120_000;

function driverKind(provider: ProviderSettings): string {
  return provider.format === 'openai-chat' ? 'openaiChat' : 'anthropicMessages';
}

/** The first bytes of a text that fit, never splitting a character. */
function cutToBytes(text: string, max: number): string {
  if (Buffer.byteLength(text) <= max) return text;
  let out = '';
  let size = 0;
  for (const ch of text) {
    size += Buffer.byteLength(ch);
    if (size > max) break;
    out += ch;
  }
  return out;
}

const CHOOSE = 'Choose an engine and a model.';
const BETWEEN = 'Send between 1 and 16 messages.';
const NO_TEXT = 'Every message needs its text.';

/** One message of the conversation, from the user or the assistant. */
const message = z.object({ role: anything(), content: text(NO_TEXT) }, { error: NO_TEXT }).transform(({ role, content }, check): ChatItem => {
  if (role === 'user') return { role: 'user', text: content };
  if (role === 'assistant') return { role: 'assistant', text: content, toolCalls: [] };
  refuse(check, 'A message is from the user or the assistant.');
  return z.NEVER;
});

/** The whole conversation the client sends, ending with what the user asks now. */
const Conversation = declare('inference.Conversation', z.object(
  {
    instanceId: text(CHOOSE),
    model: text(CHOOSE),
    messages: z
      .array(anything(), { error: BETWEEN })
      .refine((list) => list.length >= 1 && list.length <= 16, { ...refusal(BETWEEN), abort: true })
      .pipe(z.array(message))
      .refine((items) => items.at(-1)!.role === 'user', refusal('The last message must be the user’s.')),
  },
  { error: 'The request must be a JSON object.' },
), 'value');

export function registerAssistantInference(router: Router<Session>, providers: ProviderSettings[], mayUseProviders: (userId: string) => boolean): void {
  router.authed('GET', '/api/native-assistant/providers', () => ({
    body: {
      instances: providers
        .filter((p) => p.models.length > 0 && p.cliEngine === undefined)
        .map((p) => ({
          instanceId: p.instanceId,
          driverKind: driverKind(p),
          displayName: p.displayName,
          nativeAssistantAvailable: p.unavailable === undefined,
          snapshot: { state: p.unavailable === undefined ? 'available' : 'unavailable' },
          models: { default: p.models[0], options: [...new Set(p.models)].slice(0, 1000).map((id) => ({ id, label: id })) },
        })),
    },
  }));

  router.authed('POST', '/api/native-assistant/infer', async (ctx) => {
    const sent = jsonDocument(await readBody(ctx.req, MAX_INFER_BYTES));
    const { instanceId, model, messages: items } = fields(Conversation, sent);
    if (!mayUseProviders(ctx.session.userId)) throw ApiError.sentence(403, PROVIDERS_NOT_SHARED);
    const provider = providers.find((p) => p.instanceId === instanceId && p.cliEngine === undefined);
    if (provider === undefined || !provider.models.includes(model)) throw ApiError.sentence(404, 'This server does not offer that engine and model.');
    if (provider.unavailable !== undefined) throw ApiError.sentence(409, provider.unavailable);
    let text: string;
    const signal = AbortSignal.timeout(INFER_TIMEOUT_MS);
    try {
      const result = await streamerFor(provider)(provider, { model, system: '', items, tools: [], signal }, () => {});
      text = result.text;
    } catch (error) {
      if (error instanceof ProviderError) throw ApiError.sentence(502, error.message);
      if (signal.aborted) throw ApiError.sentence(504, 'The model did not answer in time.');
      // A fault of the server's own: logged and answered as one.
      throw error;
    }
    if (text.trim() === '') throw ApiError.sentence(502, 'The model gave an empty answer.');
    return { body: { text: cutToBytes(text, MAX_REPLY_BYTES - 16) } };
  });
}
