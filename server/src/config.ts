// The server's settings, read once from the ZUV_ variables the desktop app (or the packaged runtime) sets.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { takeProviderEnvironment, type ProviderEnvironment } from './engine/providers.js';

export interface MailSettings {
  /** smtp://[user:password@]host:port of a relay that accepts mail for delivery. */
  smtpUrl: string;
  from: string;
  /**
   * Certificates (PEM) the relay's must come from when it starts TLS (ZUV_SMTP_CA_FILE), in place of the
   * system's authorities: a local relay's own self-signed certificate, or the authority that signed it.
   */
  ca?: string;
}

export interface ServerConfig {
  host: string;
  port: number;
  /** The inbound-webhook listener's port (ZUV_WEBHOOK_PORT, else the API port + 1; 0 picks a free one). */
  webhookPort: number;
  /** The address callers outside this machine use to reach the webhook listener, when one is set up. */
  webhookBaseUrl?: string;
  dataDir: string;
  /** The iCalendar file (absolute path) or http(s) address whose agenda the server offers. */
  calendarIcs?: string;
  staticDir?: string;
  /** Chromium for the browser previews (ZUV_CHROMIUM, else Debian's /usr/lib/chromium/chromium). */
  chromium?: string;
  /** The Telegram Bot API address (the public one unless set). */
  telegramApiUrl?: string;
  passwordSignIn: boolean;
  /**
   * scrypt's N for new password hashes (ZUV_PASSWORD_HASH_N, a power of two from 2^10 to 2^20), when set:
   * test runs lower it, since each hash at today's 2^17 takes 128 MiB and most of a second.
   */
  passwordHashN?: number;
  desktopApp: boolean;
  mail?: MailSettings;
  /** The model-provider variables (keys included, held here only); the data folder's settings file adds to them. */
  providerEnv: ProviderEnvironment;
  /** Secrets handed over by the app; kept here and removed from the environment so children never see them. */
  secrets: { composioApiKey?: string; composioBrokerToken?: string; vaultPassphrase?: string };
}

export class ConfigError extends Error {}

const SECRET_VARIABLES = ['COMPOSIO_API_KEY', 'ZUV_COMPOSIO_BROKER_TOKEN', 'PELLURY_PASSPHRASE', 'ZUV_SMTP_URL'] as const;

function nonBlank(value: string | undefined): string | undefined {
  return value !== undefined && value.trim() !== '' ? value : undefined;
}

function parsedUrl(name: string, text: string): URL {
  try {
    return new URL(text);
  } catch {
    throw new ConfigError(`${name} is not a URL`);
  }
}

export function readConfig(env: NodeJS.ProcessEnv = process.env): ServerConfig {
  const portText = env.ZUV_PORT ?? '8799';
  if (!/^[0-9]{1,5}$/.test(portText) || Number(portText) > 65535) {
    throw new ConfigError(`ZUV_PORT must be a port number, not "${portText}"`);
  }
  const dataDirText = nonBlank(env.ZUV_DATA_DIR);
  if (env.ZUV_DATA_DIR !== undefined && dataDirText === undefined) throw new ConfigError('ZUV_DATA_DIR is blank');
  const dataDir = path.resolve(dataDirText ?? path.join(os.homedir(), '.tarsel'));

  // The app passes "on" unless the user's environment says otherwise; a server started by hand (no
  // variable at all) offers passwords too, since it has no other way to sign in.
  const passwordSignIn = env.ZUV_PASSWORD_SIGNIN === undefined || env.ZUV_PASSWORD_SIGNIN === 'on';

  const hashNText = nonBlank(env.ZUV_PASSWORD_HASH_N);
  let passwordHashN: number | undefined;
  if (hashNText !== undefined) {
    passwordHashN = /^[0-9]{1,8}$/.test(hashNText) ? Number(hashNText) : NaN;
    if (!(passwordHashN >= 2 ** 10 && passwordHashN <= 2 ** 20 && (passwordHashN & (passwordHashN - 1)) === 0)) {
      throw new ConfigError(`ZUV_PASSWORD_HASH_N must be a power of two from 1024 to 1048576, not "${hashNText}"`);
    }
  }

  const smtpUrl = nonBlank(env.ZUV_SMTP_URL);
  let mail: MailSettings | undefined;
  if (smtpUrl !== undefined) {
    if (parsedUrl('ZUV_SMTP_URL', smtpUrl).protocol !== 'smtp:' || new URL(smtpUrl).hostname === '') throw new ConfigError('ZUV_SMTP_URL must be smtp://host:port');
    mail = { smtpUrl, from: nonBlank(env.ZUV_MAIL_FROM) ?? 'Tarsel <no-reply@tarsel.invalid>' };
    const caFile = nonBlank(env.ZUV_SMTP_CA_FILE);
    if (caFile !== undefined) {
      if (!path.isAbsolute(caFile)) throw new ConfigError('ZUV_SMTP_CA_FILE must be the full path of a PEM certificate file');
      let ca: string;
      try {
        ca = fs.readFileSync(caFile, 'utf8');
      } catch {
        throw new ConfigError(`ZUV_SMTP_CA_FILE ${caFile} could not be read`);
      }
      if (!ca.includes('-----BEGIN CERTIFICATE-----')) throw new ConfigError(`ZUV_SMTP_CA_FILE ${caFile} holds no PEM certificate`);
      mail.ca = ca;
    }
  }

  const webhookPortText = nonBlank(env.ZUV_WEBHOOK_PORT);
  if (webhookPortText !== undefined && (!/^[0-9]{1,5}$/.test(webhookPortText) || Number(webhookPortText) > 65535)) {
    throw new ConfigError(`ZUV_WEBHOOK_PORT must be a port number, not "${webhookPortText}"`);
  }
  const port = Number(portText);
  const webhookPort = webhookPortText !== undefined ? Number(webhookPortText) : port === 0 || port === 65535 ? 0 : port + 1;
  const webhookBaseUrl = nonBlank(env.ZUV_WEBHOOK_BASE_URL);
  if (webhookBaseUrl !== undefined && !['https:', 'http:'].includes(parsedUrl('ZUV_WEBHOOK_BASE_URL', webhookBaseUrl).protocol)) {
    throw new ConfigError('ZUV_WEBHOOK_BASE_URL must be an http(s) URL');
  }

  const calendarIcs = nonBlank(env.ZUV_CALENDAR_ICS);
  if (calendarIcs !== undefined && !path.isAbsolute(calendarIcs) && !/^https?:\/\/[^\s]+$/i.test(calendarIcs)) {
    throw new ConfigError('ZUV_CALENDAR_ICS must be the full path of an iCalendar file or an http(s) address');
  }

  const telegramApiUrl = nonBlank(env.ZUV_TELEGRAM_API_URL);
  if (telegramApiUrl !== undefined && !['https:', 'http:'].includes(parsedUrl('ZUV_TELEGRAM_API_URL', telegramApiUrl).protocol)) {
    throw new ConfigError('ZUV_TELEGRAM_API_URL must be an http(s) URL');
  }

  const config: ServerConfig = {
    host: nonBlank(env.ZUV_HOST) ?? '127.0.0.1',
    port,
    webhookPort,
    ...(webhookBaseUrl !== undefined ? { webhookBaseUrl: webhookBaseUrl.replace(/\/+$/, '') } : {}),
    dataDir,
    ...(calendarIcs !== undefined ? { calendarIcs } : {}),
    ...(nonBlank(env.ZUV_CHROMIUM) !== undefined ? { chromium: path.resolve(env.ZUV_CHROMIUM!) } : {}),
    ...(telegramApiUrl !== undefined ? { telegramApiUrl: telegramApiUrl.replace(/\/+$/, '') } : {}),
    staticDir: nonBlank(env.ZUV_STATIC_DIR) !== undefined ? path.resolve(env.ZUV_STATIC_DIR!) : undefined,
    passwordSignIn,
    ...(passwordHashN !== undefined ? { passwordHashN } : {}),
    desktopApp: env.ZUV_DESKTOP_APP === 'true',
    mail,
    providerEnv: takeProviderEnvironment(env),
    secrets: {
      composioApiKey: nonBlank(env.COMPOSIO_API_KEY),
      composioBrokerToken: nonBlank(env.ZUV_COMPOSIO_BROKER_TOKEN),
      vaultPassphrase: nonBlank(env.PELLURY_PASSPHRASE),
    },
  };
  for (const name of SECRET_VARIABLES) delete env[name];
  return config;
}
