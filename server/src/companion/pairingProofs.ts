// Pairing proofs for the companion: the desktop asks for a proof that binds its account to the companion's
// TLS identity, a fresh challenge and the access level; the companion later presents that proof when a phone
// pairs, and learns which account the phone belongs to. A proof is kept only as its hash, lives two minutes
// and is used once. When the companion calls without a session (it follows this local server), the verified
// phone gets a session of its own, which shows among the account's signed-in sessions and ends when the
// phone is unpaired. The companion marks those sessions with a key of its own, and at its start signs out
// those it no longer holds.
import { createHash, randomBytes } from 'node:crypto';
import type { Clock } from '../clock.js';
import { AccountStore, type Session } from '../auth/accountStore.js';
import { SESSION_COOKIE } from '../auth/authRoutes.js';
import { cookieValue } from '../http/request.js';
import { anything, declare, fields, patterned, refusal, text, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';

export const PROOF_LIFETIME_MS = 2 * 60 * 1000;
const MAX_OPEN_PROOFS = 1000;
const MAX_DEVICE_NAME = 80;
/** More than any companion pairs: the list of sessions it still holds. */
const MAX_KEPT_SESSIONS = 10_000;

export const PAIRING_NOT_VERIFIED = 'This pairing could not be verified. Show a new code on your computer.';

const HOST_ID = /^[a-f0-9]{64}$/;
const UUID = /^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$/;
const TOKEN_43 = /^[A-Za-z0-9_-]{43}$/;
const DEVICE_KINDS = new Set(['ios']);
const ACCESS = new Set(['full', 'approvals']);

interface IssuedProof {
  userId: string;
  hostId: string;
  challengeId: string;
  deviceKind: string;
  access: string;
  expiresAt: number;
}

const hashOf = (proof: string) => createHash('sha256').update(proof, 'utf8').digest('hex');

export class PairingProofs {
  private readonly issued = new Map<string, IssuedProof>();

  constructor(private readonly now: () => number) {}

  issue(userId: string, hostId: string, challengeId: string, deviceKind: string, access: string): { proof: string; expiresAt: number } {
    this.prune();
    if (this.issued.size >= MAX_OPEN_PROOFS) this.issued.delete(this.issued.keys().next().value!);
    const proof = randomBytes(32).toString('base64url');
    const expiresAt = this.now() + PROOF_LIFETIME_MS;
    this.issued.set(hashOf(proof), { userId, hostId, challengeId, deviceKind, access, expiresAt });
    return { proof, expiresAt };
  }

  /** Takes the proof out (whatever the outcome: a proof is presented once) and gives its account when every part matches. */
  consume(proof: string, hostId: string, challengeId: string, deviceKind: string, access: string): string | undefined {
    const key = hashOf(proof);
    const entry = this.issued.get(key);
    this.issued.delete(key);
    if (entry === undefined || entry.expiresAt <= this.now()) return undefined;
    const matches =
      entry.hostId === hostId && entry.challengeId === challengeId && entry.deviceKind === deviceKind && entry.access === access;
    return matches ? entry.userId : undefined;
  }

  private prune(): void {
    const now = this.now();
    for (const [key, entry] of this.issued) if (entry.expiresAt <= now) this.issued.delete(key);
  }
}

/** Text that keeps to the rule, else nothing: the route decides what a missing part costs. */
const ifValid = (rule: (value: string) => boolean) => anything().transform((value) => (typeof value === 'string' && rule(value) ? value : undefined));

const INCOMPLETE = 'This pairing request is incomplete. Update Tarsel and try again.';
const ofPairing = (rule: (value: string) => boolean) =>
  text(INCOMPLETE).refine(rule, refusal(INCOMPLETE));
const pairingParts = {
  hostId: (value: string) => HOST_ID.test(value),
  challengeId: (value: string) => UUID.test(value),
  deviceKind: (value: string) => DEVICE_KINDS.has(value),
  access: (value: string) => ACCESS.has(value),
};
const HostProof = declare('pairingProofs.HostProof', z.object({
  hostId: ofPairing(pairingParts.hostId),
  challengeId: ofPairing(pairingParts.challengeId),
  deviceKind: ofPairing(pairingParts.deviceKind),
  access: ofPairing(pairingParts.access),
}));
const Verification = declare('pairingProofs.Verification', z.object({
  proof: ifValid((value) => TOKEN_43.test(value)),
  hostId: ifValid(pairingParts.hostId),
  challengeId: ifValid(pairingParts.challengeId),
  deviceKind: ifValid(pairingParts.deviceKind),
  access: ifValid(pairingParts.access),
  // Sent or not, and whether it was sent well formed: a malformed key is refused once the proof is spent.
  companionKey: anything().transform((value) => ({ sent: value !== undefined, key: typeof value === 'string' && TOKEN_43.test(value) ? value : undefined })),
  deviceName: anything(),
}));
const NO_RECONCILE = 'This request names no companion key or no list of sessions to keep.';
const Reconciliation = declare('pairingProofs.Reconciliation', z.object({
  companionKey: patterned(NO_RECONCILE, TOKEN_43),
  keep: z
    .array(text(NO_RECONCILE).refine((id) => id.length > 0 && id.length <= 128, refusal(NO_RECONCILE)), { error: NO_RECONCILE })
    .max(MAX_KEPT_SESSIONS, { error: NO_RECONCILE }),
}));

/** The phone's name as a session's user agent: one line, trimmed, at most 80 characters. */
function phoneName(value: unknown): string {
  const cleaned = typeof value === 'string' ? value.replace(/[\u0000-\u001F\u007F\u0085\u2028\u2029]/g, ' ').trim() : '';
  const name = [...cleaned].slice(0, MAX_DEVICE_NAME).join('');
  return name === '' ? 'Phone' : name;
}

export function registerPairingProofRoutes(router: Router<Session>, deps: { accounts: AccountStore; clock: Clock }): void {
  const proofs = new PairingProofs(() => deps.clock.now());

  router.authed('POST', '/api/companion/pairing-proofs/host', async (ctx) => {
    const { hostId, challengeId, deviceKind, access } = fields(HostProof, await ctx.body());
    return { body: proofs.issue(ctx.session.userId, hostId, challengeId, deviceKind, access) };
  });

  // Open: the companion that follows this server has no session of its own. A cookie that names no live
  // session is a session gone (401) and spends nothing.
  router.open('POST', '/api/companion/pairing-proofs/verify', async (ctx) => {
    if (ctx.session === undefined && cookieValue(ctx.req, SESSION_COOKIE) !== undefined) {
      throw ApiError.sentence(401, 'Your session has ended. Sign in again.');
    }
    const { proof, hostId, challengeId, deviceKind, access, companionKey, deviceName } = fields(Verification, await ctx.body());
    if (proof === undefined) throw ApiError.sentence(403, PAIRING_NOT_VERIFIED);
    // A proof that is presented is spent, even alongside parts that are malformed.
    const userId = proofs.consume(proof, hostId ?? '', challengeId ?? '', deviceKind ?? '', access ?? '');
    if (userId === undefined || deps.accounts.userById(userId) === undefined) throw ApiError.sentence(403, PAIRING_NOT_VERIFIED);
    if (ctx.session !== undefined) {
      if (ctx.session.userId !== userId) throw ApiError.sentence(403, PAIRING_NOT_VERIFIED);
      return { body: { accountId: userId } };
    }
    // The companion's key marks the session as one it made, so that it can sign it out should it never get
    // to keep it (it stopped before writing the phone down) or lose it (it stopped between an unpairing and
    // the sign-out).
    if (companionKey.sent && companionKey.key === undefined) throw ApiError.sentence(403, PAIRING_NOT_VERIFIED);
    const { token, session } = deps.accounts.createSession(userId, `Tarsel companion: ${phoneName(deviceName)}`, companionKey.key === undefined ? null : hashOf(companionKey.key));
    return { body: { accountId: userId, session: { id: session.id, cookieName: SESSION_COOKIE, cookieValue: token } } };
  });

  // Open, like the verification: the companion that follows this server has no session of its own. Its key
  // (a secret kept in its state folder) reaches only the sessions made with it; every one of them not named in
  // `keep` (the sessions its paired phones hold) is signed out. An unknown key signs out nothing.
  router.open('POST', '/api/companion/sessions/reconcile', async (ctx) => {
    const { companionKey, keep } = fields(Reconciliation, await ctx.body());
    return { body: { revoked: deps.accounts.revokeCompanionSessions(hashOf(companionKey), new Set(keep)) } };
  });
}
