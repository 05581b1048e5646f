// The engine instances this server offers: model providers configured in its environment. Keys stay here;
// they are never logged and never part of a reply.
import { readSettingsFile } from '../settingsFile.js';
import type { CliEngineState } from './cliEngines.js';
import type { Instance } from './instances.js';

/** 'cli': a command-line engine run as a child program (cliEngines.ts); it has no base URL or key. */
export type ProviderFormat = 'openai-chat' | 'anthropic-messages' | 'cli';

export interface ProviderSettings {
  instanceId: string;
  displayName: string;
  format: ProviderFormat;
  /** Base URL without a trailing "/": ".../v1" for the chat format, the host root for the messages format. */
  baseUrl: string;
  apiKey?: string;
  models: string[];
  /** Set when the instance is listed but cannot answer; the sentence says how to set it up. */
  unavailable?: string;
  /** The command-line engine behind a 'cli' entry. */
  cliEngine?: CliEngineState;
}

export class ProviderConfigError extends Error {}

const KEY_VARIABLES = ['OPENAI_API_KEY', 'ANTHROPIC_API_KEY', 'ZUV_LOCAL_MODEL_KEY'] as const;

function nonBlank(value: string | undefined): string | undefined {
  return value !== undefined && value.trim() !== '' ? value.trim() : undefined;
}

function isLoopbackHost(host: string): boolean {
  return host === 'localhost' || host.endsWith('.localhost') || host === '[::1]' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

/** A provider's base URL; a key is only ever sent over HTTPS or to this machine. */
export function baseUrlFrom(name: string, text: string, carriesKey: boolean): string {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new ProviderConfigError(`${name} is not a URL`);
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') throw new ProviderConfigError(`${name} must be an http(s) URL`);
  if (carriesKey && url.protocol === 'http:' && !isLoopbackHost(url.hostname)) {
    throw new ProviderConfigError(`${name} must use https unless it names this machine`);
  }
  if (url.username !== '' || url.password !== '' || url.search !== '' || url.hash !== '') {
    throw new ProviderConfigError(`${name} must be a plain base URL`);
  }
  return url.toString().replace(/\/+$/, '');
}

function modelsFrom(text: string | undefined, listed: string[] | undefined, fallback: string[]): string[] {
  const models = (text === undefined ? (listed ?? []) : text.split(',')).map((m) => m.trim()).filter((m) => m !== '');
  return models.length > 0 ? models : fallback;
}

/** Where a person sets up providers: the window's own place, whatever variables the server was started with. */
export const PROVIDERS_PLACE = 'Settings → Account → Model providers';

export const SETUP_SENTENCE = `No model provider is set up on this server yet: add one in ${PROVIDERS_PLACE}.`;

/** Why a built-in provider without its key cannot answer. */
export function keyMissing(displayName: string): string {
  return `Add a key for the ${displayName} in ${PROVIDERS_PLACE}.`;
}

/** The provider a teammate without a working engine of its own answers through: the first one that can answer. */
export function firstWorkingProvider(providers: ProviderSettings[]): ProviderSettings | undefined {
  return providers.find((p) => p.unavailable === undefined && p.cliEngine === undefined);
}

/** The provider variables of the environment, copied once at start (the key variables are then removed). */
export type ProviderEnvironment = Partial<Record<(typeof PROVIDER_VARIABLES)[number], string>>;

const PROVIDER_VARIABLES = [
  'OPENAI_API_KEY',
  'OPENAI_BASE_URL',
  'ZUV_OPENAI_MODELS',
  'ANTHROPIC_API_KEY',
  'ANTHROPIC_BASE_URL',
  'ZUV_ANTHROPIC_MODELS',
  'ZUV_LOCAL_MODEL_URL',
  'ZUV_LOCAL_MODEL_KEY',
  'ZUV_LOCAL_MODELS',
] as const;

export function takeProviderEnvironment(env: NodeJS.ProcessEnv): ProviderEnvironment {
  const taken: ProviderEnvironment = {};
  for (const name of PROVIDER_VARIABLES) {
    const value = nonBlank(env[name]);
    if (value !== undefined) taken[name] = value;
  }
  for (const name of KEY_VARIABLES) delete env[name];
  return taken;
}

/** The settings file in the data folder; the environment wins over it, key by key. */
export const PROVIDER_FILE = 'providers.json';

interface FileEntry {
  apiKey?: string;
  baseUrl?: string;
  models?: string[];
}

function fileEntry(value: unknown, name: string): FileEntry {
  if (value === undefined) return {};
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new ProviderConfigError(`${PROVIDER_FILE}: "${name}" must be an object`);
  const v = value as Record<string, unknown>;
  for (const key of ['apiKey', 'baseUrl'] as const) {
    if (v[key] !== undefined && typeof v[key] !== 'string') throw new ProviderConfigError(`${PROVIDER_FILE}: "${name}.${key}" must be text`);
  }
  if (v.models !== undefined && (!Array.isArray(v.models) || v.models.some((m) => typeof m !== 'string'))) {
    throw new ProviderConfigError(`${PROVIDER_FILE}: "${name}.models" must be a list of names`);
  }
  return { apiKey: v.apiKey as string | undefined, baseUrl: v.baseUrl as string | undefined, models: v.models as string[] | undefined };
}

/** Reads "providers.json" of the data folder when there is one: {"openai"|"anthropic"|"local": {apiKey?, baseUrl?, models?}}. */
export function readProviderFile(dataDir: string): Record<'openai' | 'anthropic' | 'local', FileEntry> {
  const v = readSettingsFile(dataDir, PROVIDER_FILE, (sentence) => new ProviderConfigError(sentence));
  if (v === undefined) return { openai: {}, anthropic: {}, local: {} };
  return { openai: fileEntry(v.openai, 'openai'), anthropic: fileEntry(v.anthropic, 'anthropic'), local: fileEntry(v.local, 'local') };
}

/**
 * The provider instances: an OpenAI-format chat API ("openai"), an Anthropic-format messages API
 * ("anthropic") and an OpenAI-format local model server ("local"), each set up by the environment or the
 * settings file.
 */
export function resolveProviders(env: ProviderEnvironment, file = readProviderFileEmpty()): ProviderSettings[] {
  const openaiKey = env.OPENAI_API_KEY ?? nonBlank(file.openai.apiKey);
  const anthropicKey = env.ANTHROPIC_API_KEY ?? nonBlank(file.anthropic.apiKey);
  const localUrl = env.ZUV_LOCAL_MODEL_URL ?? nonBlank(file.local.baseUrl);
  const localKey = env.ZUV_LOCAL_MODEL_KEY ?? nonBlank(file.local.apiKey);
  const openaiUrl = env.OPENAI_BASE_URL ?? nonBlank(file.openai.baseUrl) ?? 'https://api.openai.com/v1';
  const anthropicUrl = env.ANTHROPIC_BASE_URL ?? nonBlank(file.anthropic.baseUrl) ?? 'https://api.anthropic.com';
  return [
    {
      instanceId: 'openai',
      displayName: 'OpenAI-format API',
      format: 'openai-chat',
      baseUrl: baseUrlFrom('the OpenAI-format base URL', openaiUrl, openaiKey !== undefined),
      apiKey: openaiKey,
      models: modelsFrom(env.ZUV_OPENAI_MODELS, file.openai.models, ['gpt-4o-mini', 'gpt-4o']),
      unavailable: openaiKey === undefined ? keyMissing('OpenAI-format API') : undefined,
    },
    {
      instanceId: 'anthropic',
      displayName: 'Anthropic-format API',
      format: 'anthropic-messages',
      baseUrl: baseUrlFrom('the Anthropic-format base URL', anthropicUrl, anthropicKey !== undefined),
      apiKey: anthropicKey,
      models: modelsFrom(env.ZUV_ANTHROPIC_MODELS, file.anthropic.models, ['claude-sonnet-4-5', 'claude-haiku-4-5']),
      unavailable: anthropicKey === undefined ? keyMissing('Anthropic-format API') : undefined,
    },
    {
      instanceId: 'local',
      displayName: 'Local model server',
      format: 'openai-chat',
      baseUrl: localUrl === undefined ? '' : baseUrlFrom('the local model server URL', localUrl, localKey !== undefined),
      apiKey: localKey,
      models: modelsFrom(env.ZUV_LOCAL_MODELS, file.local.models, ['default']),
      unavailable:
        localUrl === undefined ? `Add a model server running on this computer in ${PROVIDERS_PLACE}.` : undefined,
    },
  ];
}

function readProviderFileEmpty(): Record<'openai' | 'anthropic' | 'local', FileEntry> {
  return { openai: {}, anthropic: {}, local: {} };
}

export function instanceOf(provider: ProviderSettings): Instance {
  const snapshot: Instance['snapshot'] =
    provider.unavailable === undefined
      ? { state: 'available', authenticated: true, billing: 'metered' }
      : { state: 'unavailable', reason: provider.unavailable, authenticated: false };
  if (provider.instanceId === 'local') delete snapshot.billing;
  return {
    instanceId: provider.instanceId,
    driverKind: provider.format === 'openai-chat' ? 'openaiChat' : 'anthropicMessages',
    displayName: provider.displayName,
    snapshot,
    models: { default: provider.models[0], options: provider.models.map((id) => ({ id, label: id })) },
    hostPlatform: process.platform,
  };
}
