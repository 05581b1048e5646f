// One-time sign-in codes sent by e-mail: 8 characters A-Z 0-9, single use, short-lived, with a resend
// cool-down, an hourly send limit and a limited number of guesses. Only the code's hash is stored.
import { createHash, randomInt, X509Certificate } from 'node:crypto';
import tls from 'node:tls';
import type { Db } from '../database.js';
import type { MailSettings } from '../config.js';
import { ApiError } from '../http/respond.js';

export interface Mailer {
  send(to: string, subject: string, text: string): Promise<void>;
}

export function smtpMailer(settings: MailSettings): Mailer {
  // The mail library is loaded with the first message: most servers send none, and loading it cost every
  // start a good part of a second.
  let transport: Promise<import('nodemailer').Transporter> | undefined;
  return {
    async send(to, subject, text) {
      transport ??= import('nodemailer').then(({ default: nodemailer }) =>
        nodemailer.createTransport({ url: settings.smtpUrl, ...(settings.ca !== undefined ? { tls: relayTls(settings.ca) } : {}) } as Parameters<typeof nodemailer.createTransport>[0]),
      );
      await (await transport).sendMail({ from: settings.from, to, subject, text });
    },
  };
}

/**
 * TLS towards the relay with the certificates the user named: the relay's certificate must come from them
 * (verification stays on). A relay whose certificate is itself one of them was named by that certificate, so
 * the address it is reached by (often 127.0.0.1 for a certificate made out to the machine's name) is not
 * compared with the names it carries; any other certificate must carry the relay's name as usual.
 */
export function relayTls(ca: string): tls.ConnectionOptions {
  const pinned = new Set<string>();
  for (const block of ca.match(/-----BEGIN CERTIFICATE-----[\s\S]+?-----END CERTIFICATE-----/g) ?? []) {
    try {
      pinned.add(new X509Certificate(block).fingerprint256);
    } catch {
      // Not a certificate: it pins nothing (the TLS layer refuses the file if none is usable).
    }
  }
  return {
    ca,
    rejectUnauthorized: true,
    checkServerIdentity: (host, cert) => (pinned.has(cert.fingerprint256) ? undefined : tls.checkServerIdentity(host, cert)),
  };
}

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';
export const CODE_LIFETIME_MS = 10 * 60 * 1000;
export const RESEND_AFTER_MS = 30 * 1000;
const SEND_WINDOW_MS = 60 * 60 * 1000;
const SENDS_PER_WINDOW = 5;
export const GUESSES_PER_CODE = 5;

interface CodeRow {
  email: string;
  code_hash: string;
  expires_at: number;
  attempts: number;
  sent_at: number;
  window_started_at: number;
  window_count: number;
}

function hashCode(email: string, code: string): string {
  return createHash('sha256').update(`${email}\n${code}`, 'utf8').digest('hex');
}

export function makeCode(): string {
  let code = '';
  for (let i = 0; i < 8; i++) code += ALPHABET[randomInt(ALPHABET.length)];
  return code;
}

export class EmailCodes {
  private readonly s;

  constructor(
    db: Db,
    private readonly mailer: Mailer,
    private readonly now: () => number = Date.now,
  ) {
    this.s = {
      get: db.prepare<[string], CodeRow>('SELECT * FROM email_codes WHERE email = ?'),
      put: db.prepare(
        `INSERT INTO email_codes (email, code_hash, expires_at, attempts, sent_at, window_started_at, window_count)
         VALUES (?, ?, ?, 0, ?, ?, ?)
         ON CONFLICT(email) DO UPDATE SET code_hash = excluded.code_hash, expires_at = excluded.expires_at,
           attempts = 0, sent_at = excluded.sent_at, window_started_at = excluded.window_started_at,
           window_count = excluded.window_count`,
      ),
      countGuess: db.prepare('UPDATE email_codes SET attempts = attempts + 1 WHERE email = ?'),
      spend: db.prepare("UPDATE email_codes SET code_hash = '', expires_at = 0 WHERE email = ?"),
    };
  }

  /** Sends a new code to the address, or refuses with the code the client words. */
  async send(email: string): Promise<void> {
    const now = this.now();
    const row = this.s.get.get(email);
    if (row && row.code_hash !== '' && now - row.sent_at < RESEND_AFTER_MS) {
      throw ApiError.code(429, 'RESEND_COOLDOWN', {
        retryAfterSeconds: Math.max(1, Math.ceil((row.sent_at + RESEND_AFTER_MS - now) / 1000)),
      });
    }
    const windowOpen = row !== undefined && now - row.window_started_at < SEND_WINDOW_MS;
    if (windowOpen && row.window_count >= SENDS_PER_WINDOW) {
      throw ApiError.code(429, 'RATE_LIMITED', {
        retryAfterSeconds: Math.max(1, Math.ceil((row.window_started_at + SEND_WINDOW_MS - now) / 1000)),
      });
    }
    const code = makeCode();
    this.s.put.run(
      email,
      hashCode(email, code),
      now + CODE_LIFETIME_MS,
      now,
      windowOpen ? row.window_started_at : now,
      windowOpen ? row.window_count + 1 : 1,
    );
    try {
      await this.mailer.send(
        email,
        `Your Tarsel sign-in code: ${code}`,
        `Your Tarsel sign-in code is ${code}\n\nIt expires in 10 minutes. If you did not ask for it, ignore this message.\n`,
      );
    } catch (error) {
      this.s.spend.run(email);
      console.error(`[server] could not send a sign-in code: ${(error as Error)?.message ?? 'mail transport failed'}`);
      throw ApiError.sentence(503, 'Tarsel could not send the code right now. Try again in a moment.');
    }
  }

  /** Spends the code when it is right; otherwise refuses with INVALID_OTP, OTP_EXPIRED or TOO_MANY_ATTEMPTS. */
  verify(email: string, typed: string): void {
    const code = typed.toUpperCase().replace(/[^A-Z0-9]/g, '');
    const row = this.s.get.get(email);
    if (!row || row.code_hash === '') throw ApiError.code(400, 'INVALID_OTP');
    if (row.expires_at <= this.now()) {
      this.s.spend.run(email);
      throw ApiError.code(400, 'OTP_EXPIRED');
    }
    if (row.attempts >= GUESSES_PER_CODE) {
      this.s.spend.run(email);
      throw ApiError.code(400, 'TOO_MANY_ATTEMPTS');
    }
    if (code.length !== 8 || hashCode(email, code) !== row.code_hash) {
      this.s.countGuess.run(email);
      if (row.attempts + 1 >= GUESSES_PER_CODE) {
        this.s.spend.run(email);
        throw ApiError.code(400, 'TOO_MANY_ATTEMPTS');
      }
      throw ApiError.code(400, 'INVALID_OTP');
    }
    this.s.spend.run(email);
  }
}
