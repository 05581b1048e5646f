// Custom providers added from the app by the server's owner: another OpenAI- or Anthropic-format service (or
// a model server on this machine), each its own engine instance whose models teammates can choose.
import { randomBytes } from 'node:crypto';
import type { AccountStore, Session } from '../auth/accountStore.js';
import type { Workspace } from '../conversations/workspace.js';
import { anything, declare, fields, filledText, patterned, refusal, refuse, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';
import { providerKey, requireOwner, updateProviderFile } from './providerKeys.js';
import { baseUrlFrom, ProviderConfigError, type ProviderSettings } from './providers.js';

export interface CustomProvider {
  id: string;
  name: string;
  baseUrl: string;
  format: 'openai' | 'anthropic';
  models: string[];
  apiKey?: string;
}

const CUSTOM_KEY = 'custom';
const MAX_CUSTOM = 64;

/** The engine instance of a custom provider; its instance id is its own id. */
export function customInstance(custom: CustomProvider): ProviderSettings {
  return {
    instanceId: custom.id,
    displayName: custom.name,
    format: custom.format === 'anthropic' ? 'anthropic-messages' : 'openai-chat',
    baseUrl: custom.baseUrl,
    apiKey: custom.apiKey,
    models: custom.models,
  };
}

/** The custom providers kept in the settings file; a damaged entry stops the start with one sentence. */
export function readCustomProviders(settings: Record<string, unknown> | undefined): CustomProvider[] {
  const list = settings?.[CUSTOM_KEY];
  if (list === undefined) return [];
  if (!Array.isArray(list)) throw new ProviderConfigError('providers.json: "custom" must be a list');
  return list.map((entry) => {
    try {
      return checkedCustom(entry, (entry as { id?: unknown })?.id);
    } catch {
      throw new ProviderConfigError('providers.json: a custom provider is not valid');
    }
  });
}

/** Text trimmed, neither empty nor longer than `maxBytes`; one sentence for both. */
const providerText = (what: string, maxBytes: number) => filledText(`Give the provider ${what}.`, Infinity, `Give the provider ${what}.`, maxBytes);

/** A key to send the provider; none when empty. */
const apiKey = z.preprocess((key) => (key === '' ? undefined : key), providerKey().optional());

/**
 * Where the provider is, with the key it would be sent or without: a key goes out over http only to this
 * machine. The address is read once the key is known.
 */
const Address = declare(
  'customProviders.Address',
  z
    .object({
      apiKey,
      baseUrl: providerText('an address', 300).refine((url) => !url.endsWith('/'), refusal('Write the address without a trailing “/”.')),
    })
    .transform(({ apiKey: key, baseUrl }, check) => {
      try {
        return { apiKey: key, baseUrl: baseUrlFrom('The address', baseUrl, key !== undefined) };
      } catch (error) {
        if (!(error instanceof ProviderConfigError)) throw error;
        refuse(check, `${error.message}.`);
        return z.NEVER;
      }
    }),
);

const MODELS = 'List 1 to 64 models.';
/** What the provider is called and which format it speaks; what is not an object describes no provider. */
const Naming = declare('customProviders.Naming', z.object(
  {
    name: providerText('a name', 240).refine((name) => [...name].length <= 60, refusal('Keep the provider’s name to 60 characters.')),
    format: z.enum(['openai', 'anthropic'], { error: 'Choose the OpenAI or the Anthropic format.' }),
  },
  { error: 'Describe the provider.' },
));
const Models = declare('customProviders.Models', z.object({
  models: z
    .array(anything(), { error: MODELS })
    .min(1, { error: MODELS })
    .max(64, { error: MODELS })
    .transform((list) => list.map((m) => (typeof m === 'string' ? m.trim() : '')))
    .refine((list) => !list.some((m) => m === '' || Buffer.byteLength(m) > 120), { ...refusal('A model name is empty or too long.'), abort: true })
    .refine((list) => new Set(list).size === list.length, refusal('List each model once.')),
}));
const CustomId = declare('customProviders.CustomId', patterned('The provider’s id is not valid.', /^[A-Za-z0-9_-]{1,64}$/));

/** A custom provider as a request or the settings file gives it, read in that order. */
function checkedCustom(value: unknown, id: unknown): CustomProvider {
  const { name, format } = fields(Naming, value);
  const { apiKey: key, baseUrl } = fields(Address, value);
  const { models } = fields(Models, value);
  return { id: fields(CustomId, id), name, baseUrl, format, models, ...(key !== undefined ? { apiKey: key } : {}) };
}

export function registerCustomProviderRoutes(
  router: Router<Session>,
  deps: { providers: ProviderSettings[]; customs: CustomProvider[]; accounts: AccountStore; workspace: Workspace; dataDir: string },
): void {
  const { providers, customs, accounts, workspace, dataDir } = deps;
  const save = () =>
    updateProviderFile(dataDir, (settings) => {
      settings[CUSTOM_KEY] = customs;
    });

  router.authed('GET', '/api/custom-providers', () => ({
    body: {
      providers: customs.map((c) => ({ id: c.id, name: c.name, baseUrl: c.baseUrl, format: c.format, models: c.models, configured: c.apiKey !== undefined, instanceId: c.id })),
    },
  }));

  router.authed('POST', '/api/custom-providers', async (ctx) => {
    const body = await ctx.body();
    requireOwner(accounts, ctx.session);
    if (customs.length >= MAX_CUSTOM) throw ApiError.sentence(409, 'This server already has 64 custom providers.');
    const custom = checkedCustom(body, `cp_${randomBytes(9).toString('base64url')}`);
    customs.push(custom);
    providers.push(customInstance(custom));
    save();
    workspace.announceConfig();
    return { body: { id: custom.id, instanceId: custom.id } };
  });

  router.authed('DELETE', '/api/custom-providers/:id', (ctx) => {
    requireOwner(accounts, ctx.session);
    const at = customs.findIndex((c) => c.id === ctx.params.id);
    if (at < 0) throw ApiError.sentence(404, 'That provider is no longer on this server.');
    customs.splice(at, 1);
    const instance = providers.findIndex((p) => p.instanceId === ctx.params.id);
    if (instance >= 0) providers.splice(instance, 1);
    save();
    workspace.announceConfig();
    return { body: { ok: true } };
  });

  // Asks a service for its models before it is added; only the owner may make the server call out.
  router.authed('POST', '/api/custom-providers/fetch-models', async (ctx) => {
    const body = await ctx.body();
    requireOwner(accounts, ctx.session);
    const { apiKey, baseUrl } = fields(Address, body);
    let res: Response;
    try {
      res = await fetch(`${baseUrl}/models`, {
        headers: apiKey === undefined ? {} : { Authorization: `Bearer ${apiKey}` },
        redirect: 'error',
        signal: AbortSignal.timeout(10_000),
      });
    } catch {
      throw ApiError.sentence(502, 'The provider could not be reached at that address.');
    }
    if (!res.ok) {
      await res.body?.cancel().catch(() => undefined);
      throw ApiError.sentence(502, `The provider answered with an error (${res.status}).`);
    }
    const listing = (await res.json().catch(() => undefined)) as { data?: unknown } | undefined;
    const data = Array.isArray(listing?.data) ? listing.data : [];
    const models = data.map((m) => (m as { id?: unknown })?.id).filter((id): id is string => typeof id === 'string' && id !== '' && Buffer.byteLength(id) <= 120);
    return { body: { models: models.slice(0, 1000) } };
  });
}
