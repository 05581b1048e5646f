// Custom providers added from the app by the server's owner: another OpenAI- or Anthropic-format service (or
// a model server on this machine), each its own engine instance whose models teammates can choose.
import { randomBytes } from 'node:crypto';
import type { AccountStore, Session } from '../auth/accountStore.js';
import type { Workspace } from '../conversations/workspace.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';
import { keyFrom, requireOwner, updateProviderFile } from './providerKeys.js';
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

function text(value: unknown, what: string, maxBytes: number): string {
  const t = typeof value === 'string' ? value.trim() : '';
  if (t === '' || Buffer.byteLength(t) > maxBytes) throw ApiError.sentence(400, `Give the provider ${what}.`);
  return t;
}

function checkedBaseUrl(value: unknown, carriesKey: boolean): string {
  const raw = text(value, 'an address', 300);
  if (raw.endsWith('/')) throw ApiError.sentence(400, 'Write the address without a trailing “/”.');
  try {
    return baseUrlFrom('The address', raw, carriesKey);
  } catch (error) {
    throw ApiError.sentence(400, `${(error as Error).message}.`);
  }
}

function checkedCustom(value: unknown, id: unknown): CustomProvider {
  const v = value as Record<string, unknown> | null;
  if (v === null || typeof v !== 'object' || Array.isArray(v)) throw ApiError.sentence(400, 'Describe the provider.');
  const name = text(v.name, 'a name', 240);
  if ([...name].length > 60) throw ApiError.sentence(400, 'Keep the provider’s name to 60 characters.');
  if (v.format !== 'openai' && v.format !== 'anthropic') throw ApiError.sentence(400, 'Choose the OpenAI or the Anthropic format.');
  const apiKey = v.apiKey === undefined || v.apiKey === '' ? undefined : keyFrom(v.apiKey);
  const baseUrl = checkedBaseUrl(v.baseUrl, apiKey !== undefined);
  if (!Array.isArray(v.models) || v.models.length < 1 || v.models.length > 64) throw ApiError.sentence(400, 'List 1 to 64 models.');
  const models = v.models.map((m) => (typeof m === 'string' ? m.trim() : ''));
  if (models.some((m) => m === '' || Buffer.byteLength(m) > 120)) throw ApiError.sentence(400, 'A model name is empty or too long.');
  if (new Set(models).size !== models.length) throw ApiError.sentence(400, 'List each model once.');
  if (typeof id !== 'string' || !/^[A-Za-z0-9_-]{1,64}$/.test(id)) throw ApiError.sentence(400, 'The provider’s id is not valid.');
  return { id, name, baseUrl, format: v.format, models, ...(apiKey !== undefined ? { apiKey } : {}) };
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
    const apiKey = body.apiKey === undefined || body.apiKey === '' ? undefined : keyFrom(body.apiKey);
    const baseUrl = checkedBaseUrl(body.baseUrl, apiKey !== undefined);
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
