// The engine instances this server offers: model providers configured in its environment. Keys stay here;
// they are never logged and never part of a reply.
import type { Instance } from './instances.js';

export type ProviderFormat = 'openai-chat' | 'anthropic-messages';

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
function baseUrlFrom(name: string, text: string, carriesKey: boolean): string {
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

function modelsFrom(text: string | undefined, fallback: string[]): string[] {
  const models = (text ?? '')
    .split(',')
    .map((m) => m.trim())
    .filter((m) => m !== '');
  return models.length > 0 ? models : fallback;
}

export const SETUP_SENTENCE =
  'No model provider is set up on this server yet: set OPENAI_API_KEY or ANTHROPIC_API_KEY (or ZUV_LOCAL_MODEL_URL for a local model server) in the server’s environment and restart it.';

/**
 * The provider instances, from the environment: an OpenAI-format chat API ("openai"), an Anthropic-format
 * messages API ("anthropic") and an OpenAI-format local model server ("local"). The key variables are removed
 * from the environment once read, so programs the server starts never inherit them.
 */
export function readProviders(env: NodeJS.ProcessEnv = process.env): ProviderSettings[] {
  const openaiKey = nonBlank(env.OPENAI_API_KEY);
  const anthropicKey = nonBlank(env.ANTHROPIC_API_KEY);
  const localUrl = nonBlank(env.ZUV_LOCAL_MODEL_URL);
  const localKey = nonBlank(env.ZUV_LOCAL_MODEL_KEY);
  const providers: ProviderSettings[] = [
    {
      instanceId: 'openai',
      displayName: 'OpenAI-format API',
      format: 'openai-chat',
      baseUrl: baseUrlFrom('OPENAI_BASE_URL', nonBlank(env.OPENAI_BASE_URL) ?? 'https://api.openai.com/v1', openaiKey !== undefined),
      apiKey: openaiKey,
      models: modelsFrom(env.ZUV_OPENAI_MODELS, ['gpt-4o-mini', 'gpt-4o']),
      unavailable: openaiKey === undefined ? 'Set OPENAI_API_KEY in the server’s environment and restart it.' : undefined,
    },
    {
      instanceId: 'anthropic',
      displayName: 'Anthropic-format API',
      format: 'anthropic-messages',
      baseUrl: baseUrlFrom('ANTHROPIC_BASE_URL', nonBlank(env.ANTHROPIC_BASE_URL) ?? 'https://api.anthropic.com', anthropicKey !== undefined),
      apiKey: anthropicKey,
      models: modelsFrom(env.ZUV_ANTHROPIC_MODELS, ['claude-sonnet-4-5', 'claude-haiku-4-5']),
      unavailable: anthropicKey === undefined ? 'Set ANTHROPIC_API_KEY in the server’s environment and restart it.' : undefined,
    },
    {
      instanceId: 'local',
      displayName: 'Local model server',
      format: 'openai-chat',
      baseUrl: localUrl === undefined ? '' : baseUrlFrom('ZUV_LOCAL_MODEL_URL', localUrl, localKey !== undefined),
      apiKey: localKey,
      models: modelsFrom(env.ZUV_LOCAL_MODELS, ['default']),
      unavailable:
        localUrl === undefined
          ? 'Set ZUV_LOCAL_MODEL_URL to the OpenAI-format address of a model server on this machine and restart the server.'
          : undefined,
    },
  ];
  for (const name of KEY_VARIABLES) delete env[name];
  return providers;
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
