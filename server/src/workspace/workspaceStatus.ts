// What this server says of workspace backups and of the account's configuration. A server on the user's own
// computer makes no Google Drive backups; the assistant's objects stay in its data folder, and snapshots are
// not scheduled (the vault keeps copies only when the owner asks).
import type { AccountStore, Session } from '../auth/accountStore.js';
import type { Clock } from '../clock.js';
import type { Router } from '../http/router.js';

export const BACKUPS_UNAVAILABLE = 'This Tarsel server runs on your computer and does not back up workspaces to Google Drive.';

/** The next 03:00 of the server's local time, when a nightly snapshot would run. */
function nextNightly(now: number): number {
  const at = new Date(now);
  at.setHours(3, 0, 0, 0);
  if (at.getTime() <= now) at.setDate(at.getDate() + 1);
  return at.getTime();
}

export function registerWorkspaceStatus(router: Router<Session>, deps: { accounts: AccountStore; clock: Clock; vaultUnlocked: () => boolean }): void {
  const { accounts, clock, vaultUnlocked } = deps;

  router.authed('GET', '/api/workspace/google/status', () => ({
    body: {
      capabilityVersion: 1,
      workspaceBackupAvailable: false,
      unavailableReason: BACKUPS_UNAVAILABLE,
      drive: false,
      installationDrive: { configured: false, operationsAvailable: false },
      accountDrive: { available: true, connected: true },
    },
  }));

  router.authed('GET', '/api/workspace/snapshots/policy', () => {
    const unlocked = vaultUnlocked();
    return {
      body: {
        policy: { nightlyEnabled: false, retention: { recent: 0, daily: 0, weekly: 0, monthly: 0 } },
        store: { status: unlocked ? 'available' : 'unavailable', hasPassphrase: unlocked },
        driveConnected: false,
        runs: { consecutiveFailures: 0 },
        nextNightlyAt: nextNightly(clock.now()),
      },
    };
  });

  // No storage gate (conversations stay on this computer) and no integrations: only the account's profile.
  router.authed('GET', '/api/config', (ctx) => {
    const user = accounts.userById(ctx.session.userId);
    return { body: user === undefined ? {} : { profile: { name: user.name, email: user.email } } };
  });
}
