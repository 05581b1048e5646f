// The vault's routes: its status and file list, and backing up, restoring and importing, for the server's owner.
import path from 'node:path';
import type { AccountStore, Session } from '../auth/accountStore.js';
import { requireOwner } from '../engine/providerKeys.js';
import { anything, declare, fields, refusal, text, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';
import { isVaultPath, VaultError, type Vault } from './vault.js';

const VAULT_OWNER_ONLY = 'Only this server’s owner can use its vault.';

function absolutePath(what: string) {
  const sentence = `Choose the ${what} by its full path on this computer.`;
  return text(sentence).refine((value) => path.isAbsolute(value) && !value.includes('\0') && Buffer.byteLength(value) <= 4096, refusal(sentence));
}

const vaultName = (sentence: string) => anything().refine(isVaultPath, { ...refusal(sentence), abort: true }).transform((name) => name as string);
const Backup = declare('vaultRoutes.Backup', z.object({
  localPath: absolutePath('file'),
  vaultPath: vaultName('Name the backup with letters, digits, “.”, “_” or “-”.').refine(
    (name) => !name.includes('/'),
    refusal('Name the backup with letters, digits, “.”, “_” or “-”.'),
  ),
}));
const Restore = declare('vaultRoutes.Restore', z.object({ vaultPath: vaultName('That is not a file of the vault.'), outDir: absolutePath('folder') }));
const Takeout = declare('vaultRoutes.Takeout', z.object({ dirPath: absolutePath('Takeout folder') }));

/** Vault work runs on the vault's worker thread, one job at a time; its failures are sentences for the user. */
async function run<T>(work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    if (error instanceof VaultError) throw ApiError.sentence(409, error.message);
    throw error;
  }
}

export function registerVaultRoutes(router: Router<Session>, deps: { vault: Vault; accounts: AccountStore }): void {
  const { vault, accounts } = deps;

  router.authed('GET', '/api/vault/status', (ctx) => {
    requireOwner(accounts, ctx.session, VAULT_OWNER_ONLY);
    const last = vault.lastSnapshot();
    return { body: { paired: true, unlocked: vault.unlocked, fileCount: vault.files().length, ...(last !== undefined ? { lastSnapshot: last } : {}) } };
  });

  // One row per vault name, its newest copy (the one a restore writes), newest first.
  router.authed('GET', '/api/vault/files', (ctx) => {
    requireOwner(accounts, ctx.session, VAULT_OWNER_ONLY);
    return { body: { files: vault.files().map((f) => ({ path: f.path, size: f.size, snapshot: f.snapshot })) } };
  });

  router.authed('POST', '/api/vault/backup', async (ctx) => {
    const body = await ctx.body();
    requireOwner(accounts, ctx.session, VAULT_OWNER_ONLY);
    const { localPath, vaultPath } = fields(Backup, body);
    const entry = await run(() => vault.backUp(localPath, vaultPath));
    return { body: { size: entry.size, chunks: entry.chunks.length, snapshot: entry.snapshot } };
  });

  router.authed('POST', '/api/vault/restore', async (ctx) => {
    const body = await ctx.body();
    requireOwner(accounts, ctx.session, VAULT_OWNER_ONLY);
    const { vaultPath, outDir } = fields(Restore, body);
    return { body: await run(() => vault.restore(vaultPath, outDir)) };
  });

  router.authed('POST', '/api/vault/takeout', async (ctx) => {
    const body = await ctx.body();
    requireOwner(accounts, ctx.session, VAULT_OWNER_ONLY);
    const { dirPath } = fields(Takeout, body);
    return { body: await run(() => vault.importTakeout(dirPath)) };
  });
}
