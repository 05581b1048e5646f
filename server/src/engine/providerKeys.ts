// Model-provider keys set from the app by the server's owner: kept in the data folder's settings file (this
// user's only), used by the engine at once, and checked against the provider. A key is never part of a reply,
// an error text or a log line.
import path from 'node:path';
import type { AccountStore, Session } from '../auth/accountStore.js';
import type { Workspace } from '../conversations/workspace.js';
import { declare, entries, fields, refusal, text, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';
import { readSettingsFile, writeFileAtomically } from '../settingsFile.js';
import { keyMissing, PROVIDER_FILE, ProviderConfigError, type ProviderEnvironment, type ProviderSettings } from './providers.js';

export type KeyCheck = 'ok' | 'invalid_key' | 'no_credit' | 'key_limit_exhausted' | 'balance_unknown' | 'unreachable';

const MAX_KEY_BYTES = 4096;
const OWNER_ONLY = 'Only this server’s owner can change its model providers.';
const PLACEHOLDERS: Record<string, string> = { openai: 'sk-…', anthropic: 'sk-ant-…', local: 'optional' };
/** The environment variable that sets each provider's key; a key set there wins over the settings file at every start. */
const KEY_VARIABLE: Record<string, 'OPENAI_API_KEY' | 'ANTHROPIC_API_KEY' | 'ZUV_LOCAL_MODEL_KEY'> = {
  openai: 'OPENAI_API_KEY',
  anthropic: 'ANTHROPIC_API_KEY',
  local: 'ZUV_LOCAL_MODEL_KEY',
};

function isLoopback(host: string): boolean {
  return host === 'localhost' || host.endsWith('.localhost') || host === '[::1]' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

/** Asks the provider for its model list with the key: the cheapest call that proves the key. */
export async function checkKey(provider: ProviderSettings): Promise<KeyCheck> {
  const anthropic = provider.format === 'anthropic-messages';
  const url = anthropic ? `${provider.baseUrl}/v1/models` : `${provider.baseUrl}/models`;
  const headers: Record<string, string> = anthropic
    ? { 'x-api-key': provider.apiKey ?? '', 'anthropic-version': '2023-06-01' }
    : { Authorization: `Bearer ${provider.apiKey ?? ''}` };
  let status: number;
  try {
    const res = await fetch(url, { headers, redirect: 'error', signal: AbortSignal.timeout(10_000) });
    status = res.status;
    await res.body?.cancel().catch(() => undefined);
  } catch {
    return 'unreachable';
  }
  if (status >= 200 && status < 300) return 'ok';
  if (status === 401 || status === 403) return 'invalid_key';
  if (status === 402) return 'no_credit';
  if (status === 429) return 'key_limit_exhausted';
  return 'balance_unknown';
}

/** Applies a key (or, with undefined, removes it): the engine uses the provider at once, or stops offering it. */
function applyKey(provider: ProviderSettings, apiKey: string | undefined): void {
  provider.apiKey = apiKey;
  if (provider.instanceId === 'local') return; // a local model server is offered by its address, key or not
  provider.unavailable = apiKey === undefined ? keyMissing(provider.displayName) : undefined;
}

/** Changes the provider settings file atomically; it stays readable by this user only. */
export function updateProviderFile(dataDir: string, change: (settings: Record<string, unknown>) => void): void {
  const settings = readSettingsFile(dataDir, PROVIDER_FILE, (sentence) => new ProviderConfigError(sentence)) ?? {};
  change(settings);
  const file = path.join(dataDir, PROVIDER_FILE);
  writeFileAtomically(file, `${JSON.stringify(settings, null, 2)}\n`);
}

function saveKey(dataDir: string, providerId: string, apiKey: string | undefined): void {
  updateProviderFile(dataDir, (settings) => {
    const entry = { ...((settings[providerId] as Record<string, unknown> | undefined) ?? {}) };
    if (apiKey === undefined) delete entry.apiKey;
    else entry.apiKey = apiKey;
    settings[providerId] = entry;
  });
}

const NOT_TEXT = 'The key must be text.';
/** A key as the app sends it: trimmed, bounded, no spaces or control characters inside. */
export const providerKey = () =>
  text(NOT_TEXT)
    .transform((key) => key.trim())
    .refine(
      (key) => Buffer.byteLength(key) <= MAX_KEY_BYTES && !/[\s\u0000-\u001f\u007f]/.test(key),
      refusal('That key is not valid: it is too long or holds spaces or control characters.'),
    );
/** One provider's entry of a key request: its key, empty to remove it. */
const KeyEntry = declare('providerKeys.KeyEntry', z.object({ apiKey: providerKey() }, { error: NOT_TEXT }));

/** The keys to set, by provider; an empty key removes the provider's. */
const KeyRequest = declare('providerKeys.KeyRequest', z.object({ providers: entries('Say which provider’s key to set.') }));

export function requireOwner(accounts: AccountStore, session: Session, sentence = OWNER_ONLY): void {
  if (accounts.userById(session.userId)?.isOwner !== true) throw ApiError.sentence(403, sentence);
}

export function registerProviderKeyRoutes(
  router: Router<Session>,
  deps: { providers: ProviderSettings[]; accounts: AccountStore; workspace: Workspace; dataDir: string; providerEnv: ProviderEnvironment },
): void {
  const { providers, accounts, workspace, dataDir, providerEnv } = deps;

  // This server keeps keys for the whole server, not per account: the 401 here tells the app so.
  router.authed('GET', '/api/user-keys', () => {
    throw ApiError.sentence(401, 'This server keeps model provider keys in its own settings.');
  });

  router.authed('GET', '/api/providers', () => ({
    body: {
      providers: providers.filter((p) => PLACEHOLDERS[p.instanceId] !== undefined).map((p) => ({
        id: p.instanceId,
        label: p.displayName,
        placeholder: PLACEHOLDERS[p.instanceId] ?? '',
        configured: p.apiKey !== undefined,
      })),
    },
  }));

  const setKeys = async (ctx: { session: Session; body(): Promise<Record<string, unknown>> }) => {
    const body = await ctx.body();
    requireOwner(accounts, ctx.session);
    const { providers: requested } = fields(KeyRequest, body);
    const changes: { provider: ProviderSettings; apiKey: string | undefined }[] = [];
    for (const [id, value] of requested) {
      const provider = providers.find((p) => p.instanceId === id && PLACEHOLDERS[p.instanceId] !== undefined);
      if (provider === undefined) throw ApiError.sentence(400, 'This server does not offer that provider.');
      const { apiKey } = fields(KeyEntry, value);
      // Saved or removed here, the key would quietly come back from the environment at the next start.
      const variable = KEY_VARIABLE[provider.instanceId];
      if (variable !== undefined && providerEnv[variable] !== undefined) {
        throw ApiError.sentence(409, `This server's ${provider.displayName} key is set by ${variable} in its environment. Change it there.`);
      }
      if (apiKey !== '' && provider.baseUrl !== '') {
        const url = new URL(provider.baseUrl);
        if (url.protocol !== 'https:' && !isLoopback(url.hostname)) {
          throw ApiError.sentence(400, 'This provider’s address is not https, so the server will not send it a key.');
        }
      }
      changes.push({ provider, apiKey: apiKey === '' ? undefined : apiKey });
    }
    for (const { provider, apiKey } of changes) {
      saveKey(dataDir, provider.instanceId, apiKey);
      applyKey(provider, apiKey);
    }
    workspace.announceConfig();
    const checked = changes.filter((c) => c.apiKey !== undefined && c.provider.baseUrl !== '').at(-1);
    return { body: checked === undefined ? {} : { keyCheck: { result: await checkKey(checked.provider) } } };
  };
  router.authed('PUT', '/api/config', setKeys);
  router.authed('POST', '/api/config', setKeys);
}
