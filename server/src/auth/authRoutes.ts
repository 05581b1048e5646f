// Sign-in, sign-up, the session cookie and the account's signed-in sessions.
import type http from 'node:http';
import type { Router } from '../http/router.js';
import { anything, codeRefusal, declare, fields, headerFields, refusal, text, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import { cookieValue } from '../http/request.js';
import { AccountStore, EmailTakenError, SESSION_LIFETIME_MS, type Session, type User } from './accountStore.js';
import type { EmailCodes } from './emailCodes.js';
import { accountLine, addressLine, FairQueue, PasswordWork, SIGN_UP_LINE, WorkRefused } from './passwordWork.js';
import { log } from '../log.js';
import type { SignInThrottle } from './throttle.js';

/** The cookie the clients adopt on a plain-HTTP (loopback) origin. */
export const SESSION_COOKIE = 'better-auth.session_token';

export const MIN_PASSWORD_LENGTH = 8;
export const MAX_PASSWORD_LENGTH = 128;
const MAX_USER_AGENT_LENGTH = 512;

export interface AuthDeps {
  store: AccountStore;
  throttle: SignInThrottle;
  /** Bounds the password hashing of sign-in and sign-up (one per server). */
  passwords: PasswordWork;
  /** Present only when a mail transport is configured. */
  emailCodes?: EmailCodes;
  passwordSignIn: boolean;
}

export function sessionFromRequest(store: AccountStore, req: http.IncomingMessage): Session | undefined {
  const token = cookieValue(req, SESSION_COOKIE);
  if (token === undefined || token === '' || token.length > 256) return undefined;
  return store.sessionForToken(token);
}

function sessionCookie(token: string): string {
  return `${SESSION_COOKIE}=${token}; Path=/; Max-Age=${SESSION_LIFETIME_MS / 1000}; HttpOnly; SameSite=Lax`;
}

/** Trimmed, lower-cased address, or the INVALID_EMAIL refusal. */
const email = anything()
  .transform((raw) => (typeof raw === 'string' ? raw.trim().toLowerCase() : ''))
  .refine((address) => address.length <= 254 && /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(address), codeRefusal('INVALID_EMAIL'));

const ENTER_PASSWORD = 'Enter your password.';
const password = text(ENTER_PASSWORD).refine((entered) => entered !== '', refusal(ENTER_PASSWORD));

/** The app a sign-in came from, as the session records it. */
const SignInFrom = declare('authRoutes.SignInFrom', z.object({
  'user-agent': z
    .string()
    .optional()
    .transform((agent) => (agent === undefined || agent === '' ? null : agent.slice(0, MAX_USER_AGENT_LENGTH))),
}), 'headers');
const userAgentOf = (req: http.IncomingMessage) => headerFields(SignInFrom, req)['user-agent'];

export const MAX_NAME_GRAPHEMES = 60;
/** One user-perceived character can be any number of bytes; a name is bounded in both. */
export const MAX_NAME_BYTES = 2048;
const NAME_REFUSED = 'Use a name of 1 to 60 characters.';

function countGraphemes(text: string): number {
  let count = 0;
  for (const _ of new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text)) count++;
  return count;
}

function fitsAsName(name: string): boolean {
  const length = countGraphemes(name);
  return length >= 1 && length <= MAX_NAME_GRAPHEMES && Buffer.byteLength(name) <= MAX_NAME_BYTES;
}

/** A name the user chose: trimmed and within bounds, else refused (sign-up and rename alike). */
const accountName = declare(
  'authRoutes.accountName',
  anything()
    .transform((value) => (typeof value === 'string' ? value.trim() : ''))
    .refine(fitsAsName, refusal(NAME_REFUSED)),
  'value',
);

// The name a new account asks for is read once its address is known: without one, the address gives it.
const SignIn = declare('authRoutes.SignIn', z.object({ email, password }));
const SignUp = declare('authRoutes.SignUp', z.object({
  email,
  password: password.refine(
    (chosen) => [...chosen].length >= MIN_PASSWORD_LENGTH && [...chosen].length <= MAX_PASSWORD_LENGTH,
    refusal(`Use a password of ${MIN_PASSWORD_LENGTH} to ${MAX_PASSWORD_LENGTH} characters.`),
  ),
  name: anything(),
}));
const CodeRequest = declare('authRoutes.CodeRequest', z.object({ email, type: z.literal('sign-in', { error: 'Only sign-in codes can be requested here.' }).optional() }));
const CodeSignIn = declare('authRoutes.CodeSignIn', z.object({
  email,
  otp: anything()
    .refine((otp) => typeof otp === 'string' && otp !== '', codeRefusal('INVALID_OTP'))
    .transform((otp) => otp as string),
  name: anything(),
}));
const SAY_WHICH_SESSION = 'Say which session to sign out.';
const Revocation = declare('authRoutes.Revocation', z.object({ sessionId: text(SAY_WHICH_SESSION).refine((id) => id !== '', refusal(SAY_WHICH_SESSION)) }));
const Rename = declare('authRoutes.Rename', z.object({ name: accountName }));

/** The leading whole characters of a text that fit a name. */
function cut(text: string, maxGraphemes: number, maxBytes: number): string {
  let out = '';
  let count = 0;
  for (const { segment } of new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text)) {
    if (++count > maxGraphemes || Buffer.byteLength(out + segment) > maxBytes) break;
    out += segment;
  }
  return out;
}

/**
 * The name of a new account. The desktop sends the address (or its local part) as the name; that default is
 * never refused: when it does not fit, the address's local part is shortened. A name the user chose follows
 * the rename rule.
 */
function newAccountName(value: unknown, email: string): string {
  const local = email.split('@')[0];
  const given = typeof value === 'string' ? value.trim() : '';
  if (given === '' || given === email || given === local) {
    return fitsAsName(given) ? given : cut(local, MAX_NAME_GRAPHEMES, MAX_NAME_BYTES);
  }
  return fields(accountName, given);
}

const iso = (ms: number) => new Date(ms).toISOString();

function publicUser(user: User) {
  return { id: user.id, email: user.email, name: user.name, createdAt: iso(user.createdAt), updatedAt: iso(user.updatedAt) };
}

const PASSWORDS_OFF = 'This server no longer accepts passwords. Sign in with a code sent to your email.';

const tooManySignIns = (wait: number) =>
  ApiError.sentence(429, `Too many sign-in attempts. Wait ${wait} seconds and try again.`, { 'Retry-After': String(wait) });
const tooManySignUps = (wait: number) =>
  ApiError.sentence(429, `Too many accounts are being made right now. Wait ${wait} seconds and try again.`, { 'Retry-After': String(wait) });

/** Codes being sent at once, and requests that may wait for their turn per account (and for new addresses). */
const MAILS_AT_ONCE = 2;
const MAILS_WAITING = 4;
/** A guess of how long handing one code to the mail relay takes, for the wait a refusal quotes. */
const MAIL_TYPICAL_MS = 1000;
const NO_MAIL = 'This server cannot send sign-in codes. Sign in with your password.';

export function registerAuthRoutes(router: Router<Session>, deps: AuthDeps): void {
  const { store, throttle, passwords } = deps;
  // Sending codes is bounded like hashing: a flood of requests for new addresses waits in its own line.
  const mails = new FairQueue(MAILS_AT_ONCE, () => MAILS_WAITING, () => MAIL_TYPICAL_MS);

  const signedIn = (req: http.IncomingMessage, user: User) => {
    const { token } = store.createSession(user.id, userAgentOf(req));
    return { body: { user: publicUser(user) }, headers: { 'Set-Cookie': sessionCookie(token) } };
  };

  /** Reserves the attempt before the password check, or refuses it while the account or source must wait. */
  const reserveAttempt = (email: string, source: string) => {
    const wait = throttle.begin(email, source);
    if (wait > 0) throw tooManySignIns(wait);
  };

  router.open('GET', '/api/auth-capabilities', () => ({
    body: {
      socialProviders: [],
      appleSignIn: false,
      emailOtp: deps.emailCodes !== undefined,
      emailOtpDegraded: false,
      passwordSignIn: deps.passwordSignIn,
    },
  }));

  router.open('POST', '/api/auth/sign-up/email', async (ctx) => {
    if (!deps.passwordSignIn) throw ApiError.sentence(410, PASSWORDS_OFF);
    const body = fields(SignUp, await ctx.body());
    const { email, password } = body;
    const name = newAccountName(body.name, email);
    let hash: string;
    try {
      hash = await passwords.hash(SIGN_UP_LINE, password);
    } catch (error) {
      if (error instanceof WorkRefused) throw tooManySignUps(error.retryAfterSeconds);
      throw error;
    }
    let user: User;
    try {
      user = store.createUser(email, name, hash);
    } catch (error) {
      if (error instanceof EmailTakenError) {
        throw ApiError.sentence(409, 'An account with this email already exists. Sign in instead.');
      }
      throw error;
    }
    return signedIn(ctx.req, user);
  });

  router.open('POST', '/api/auth/sign-in/email', async (ctx) => {
    if (!deps.passwordSignIn) throw ApiError.sentence(410, PASSWORDS_OFF);
    const { email, password } = fields(SignIn, await ctx.body());
    const source = ctx.req.socket.remoteAddress ?? 'unknown';
    const user = store.userByEmail(email);
    // Every address's attempts wait in a line of its own and cost one hash, against a decoy when the address has
    // no account, so nothing tells another program whether it has one. A full line is refused before the
    // throttle counts the attempt and before any hash.
    const refused = passwords.refusal(addressLine(email));
    if (refused !== undefined) throw tooManySignIns(refused.retryAfterSeconds);
    reserveAttempt(email, source);
    let ok = false;
    if ([...password].length <= MAX_PASSWORD_LENGTH) {
      try {
        ok = await passwords.signIn(email, password, user?.passwordHash);
      } catch (error) {
        // Not expected: the line was found open just above, with nothing in between.
        if (error instanceof WorkRefused) throw tooManySignIns(error.retryAfterSeconds);
        throw error;
      }
    }
    if (!ok || !user) {
      throttle.failed(email, source);
      throw ApiError.sentence(401, 'Email or password is incorrect.');
    }
    throttle.succeeded(email);
    // A hash made with weaker parameters than today's is made again now, while the password is at hand (or at
    // a later sign-in, when its line is full).
    if (user.passwordHash !== null && passwords.needsRehash(user.passwordHash)) {
      try {
        store.replacePasswordHash(user.id, user.passwordHash, await passwords.hash(addressLine(email), password));
      } catch (error) {
        if (!(error instanceof WorkRefused)) log.error(`[server] a password hash could not be renewed: ${(error as Error)?.message ?? error}`);
      }
    }
    return signedIn(ctx.req, user);
  });

  router.open('POST', '/api/auth/email-otp/send-verification-otp', async (ctx) => {
    const { email } = fields(CodeRequest, await ctx.body());
    const codes = deps.emailCodes;
    if (codes === undefined) throw ApiError.sentence(404, NO_MAIL);
    const user = store.userByEmail(email);
    try {
      await mails.run(user !== undefined ? accountLine(user.id) : 'new address', () => codes.send(email));
    } catch (error) {
      if (!(error instanceof WorkRefused)) throw error;
      throw new ApiError(429, { code: 'RATE_LIMITED', retryAfterSeconds: error.retryAfterSeconds }, { 'Retry-After': String(error.retryAfterSeconds) });
    }
    return { body: { success: true } };
  });

  router.open('POST', '/api/auth/sign-in/email-otp', async (ctx) => {
    const body = fields(CodeSignIn, await ctx.body());
    const { email } = body;
    if (deps.emailCodes === undefined) throw ApiError.sentence(404, NO_MAIL);
    deps.emailCodes.verify(email, body.otp);
    let user = store.userByEmail(email);
    if (!user) {
      const name = newAccountName(body.name, email);
      try {
        user = store.createUser(email, name, null);
      } catch (error) {
        if (!(error instanceof EmailTakenError)) throw error;
        user = store.userByEmail(email)!;
      }
    }
    return signedIn(ctx.req, user);
  });

  router.open('GET', '/api/auth/get-session', (ctx) => {
    const session = ctx.session;
    const user = session && store.userById(session.userId);
    if (!session || !user) return { body: null };
    return {
      body: {
        session: {
          id: session.id,
          userId: session.userId,
          createdAt: iso(session.createdAt),
          updatedAt: iso(session.updatedAt),
          expiresAt: iso(session.expiresAt),
          ...(session.userAgent !== null ? { userAgent: session.userAgent } : {}),
        },
        user: publicUser(user),
      },
    };
  });

  // Every account of this server signs in with its e-mail (a password or a code): one linked method.
  router.authed('GET', '/api/auth/list-accounts', () => ({ body: [{ providerId: 'credential' }] }));

  router.authed('GET', '/api/auth/list-sessions', (ctx) => ({
    body: store.sessionsOfUser(ctx.session.userId).map((s) => ({
      id: s.id,
      createdAt: iso(s.createdAt),
      updatedAt: iso(s.updatedAt),
      ...(s.userAgent !== null ? { userAgent: s.userAgent } : {}),
      current: s.id === ctx.session.id,
    })),
  }));

  router.authed('POST', '/api/auth/revoke-session', async (ctx) => {
    const { sessionId } = fields(Revocation, await ctx.body());
    if (!store.revokeSession(ctx.session.userId, sessionId)) {
      throw ApiError.sentence(404, 'That session is already signed out.');
    }
    return { body: { status: true } };
  });

  router.authed('POST', '/api/auth/revoke-other-sessions', async (ctx) => {
    await ctx.body();
    store.revokeOtherSessions(ctx.session.userId, ctx.session.id);
    return { body: { status: true } };
  });

  router.authed('POST', '/api/auth/update-user', async (ctx) => {
    const { name } = fields(Rename, await ctx.body());
    store.renameUser(ctx.session.userId, name);
    return { body: { status: true } };
  });
}
