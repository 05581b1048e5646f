// The local account server: data folder, database, API routes and static files, listening only once all
// of them are ready.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import type { AddressInfo } from 'node:net';
import { registerAccountDeletion } from './account/accountDeletion.js';
import { AssistantObjects, registerAssistantObjectRoutes } from './assistant/assistantObjects.js';
import { registerAssistantInference } from './assistant/inference.js';
import { registerWorkspaceStatus } from './workspace/workspaceStatus.js';
import { Vault } from './vault/vault.js';
import { registerTelegramRoutes, TelegramChannels } from './telegram/telegramChannel.js';
import { registerVaultRoutes } from './vault/vaultRoutes.js';
import { registerBotIndexRoutes } from './account/botIndex.js';
import { BotFiles, registerBotFileRoutes } from './account/botFiles.js';
import { registerCalendarRoutes } from './calendar/calendarRoutes.js';
import { registerCallRoutes } from './calls/callRoutes.js';
import { Calls } from './calls/calls.js';
import { CalendarSource } from './calendar/calendarSource.js';
import { AccountStore, type Session } from './auth/accountStore.js';
import { registerAuthRoutes, sessionFromRequest } from './auth/authRoutes.js';
import { EmailCodes, smtpMailer, type Mailer } from './auth/emailCodes.js';
import { SignInThrottle } from './auth/throttle.js';
import { PasswordWork } from './auth/passwordWork.js';
import { SCRYPT } from './auth/passwords.js';
import { OwnerSettings, registerOwnerSettingsRoutes } from './auth/ownerSettings.js';
import { readAttachedFiles, refusedFolders } from './engine/attachments.js';
import { systemClock, type Clock } from './clock.js';
import type { ServerConfig } from './config.js';
import { fingerprintDataRoot, lockDataFolder, prepareDataFolder, type DataFolderLock } from './dataFolder.js';
import { CheckpointScheduler, checkpointDatabase, GroupCommit, openDatabase, type Db } from './database.js';
import { ConversationStore } from './conversations/conversationStore.js';
import { registerThreadRoutes } from './conversations/threadRoutes.js';
import { Workspace } from './conversations/workspace.js';
import { registerDeviceRoutes } from './devices/deviceRoutes.js';
import { registerPairingProofRoutes } from './companion/pairingProofs.js';
import { CliEngines } from './engine/cliEngines.js';
import { registerInstanceRoutes } from './engine/instanceRoutes.js';
import { PriceTable } from './engine/prices.js';
import { registerProviderKeyRoutes } from './engine/providerKeys.js';
import { customInstance, readCustomProviders, registerCustomProviderRoutes } from './engine/customProviders.js';
import { PROVIDER_FILE, ProviderConfigError, readProviderFile, resolveProviders } from './engine/providers.js';
import { readSettingsFile } from './settingsFile.js';
import { log } from './log.js';
import { CUT_OFF_MARK, endsWithMark, TeammateEngine, type EngineTiming } from './engine/teammateEngine.js';
import { EventHub } from './events/eventHub.js';
import { registerEventRoutes } from './events/eventRoutes.js';
import { sendJson } from './http/respond.js';
import { normaliseOrigin } from './http/request.js';
import { Router } from './http/router.js';
import { ActivityStore } from './memory/activityStore.js';
import { registerMemoryRoutes } from './memory/memoryRoutes.js';
import { McpServers, registerMcpRoutes } from './mcp/mcpServers.js';
import type { PoolTiming } from './mcp/mcpPool.js';
import { MemoryStore } from './memory/memoryStore.js';
import { registerRoomRoutes } from './rooms/roomRoutes.js';
import { registerRoutineRoutes } from './routines/routineRoutes.js';
import { RoutineScheduler } from './routines/routineScheduler.js';
import { RoutineStore } from './routines/routineStore.js';
import { StaticFiles } from './staticFiles.js';
import { registerBotRoutes } from './teammates/botRoutes.js';
import { BrowserPreviews } from './browser/browserPreviews.js';
import { registerBrowserRoutes } from './browser/browserRoutes.js';
import { chromiumLauncher } from './browser/chromium.js';
import { registerWelcomeCardRoutes } from './teammates/welcomeCard.js';
import { registerBoardTaskRoutes } from './tasks/boardTaskRoutes.js';
import { BoardTaskStore } from './tasks/boardTaskStore.js';
import { registerFeedbackRoutes } from './feedback/feedbackRoutes.js';
import { registerWorktreeRoutes } from './worktrees/worktreeRoutes.js';
import { SecretBox } from './webhooks/secretBox.js';
import { WebhookListener } from './webhooks/webhookListener.js';
import { registerWebhookRoutes } from './webhooks/webhookRoutes.js';
import { WebhookStore } from './webhooks/webhookStore.js';

export interface RunningServer {
  port: number;
  close(): Promise<void>;
}

export interface ServerOverrides {
  /** Replaces the SMTP transport (tests). */
  mailer?: Mailer;
  /** Replaces the system clock for scheduled work (tests advance it by hand). */
  clock?: Clock;
  /** Shorter stop waits (tests). */
  engineTiming?: EngineTiming;
  /** The password hashing (tests count its hashes or give it a stand-in derivation). */
  passwords?: PasswordWork;
  /** Other waits for the tool servers kept between turns (tests, the benchmark). */
  toolServerTiming?: PoolTiming;
}

function staticFolder(config: ServerConfig): string | undefined {
  if (config.staticDir === undefined) {
    console.log('[server] no ZUV_STATIC_DIR: serving the API without the web app');
    return undefined;
  }
  try {
    if (fs.statSync(config.staticDir).isDirectory()) return config.staticDir;
  } catch {
    // reported below
  }
  console.log(`[server] static folder ${config.staticDir} is missing: serving the API without the web app`);
  return undefined;
}

/** A configured public webhook address counts only when other machines can reach it (not a loopback host). */
function reachableBaseUrl(text: string | undefined): string | undefined {
  if (text === undefined) return undefined;
  const host = new URL(text).hostname;
  const loopback = host === 'localhost' || host.endsWith('.localhost') || host === '[::1]' || /^127\./.test(host);
  if (loopback) console.log('[server] ZUV_WEBHOOK_BASE_URL names this machine only; webhooks stay local');
  return loopback ? undefined : text;
}

/** The secrets of the settings, kept out of the log. */
function configSecrets(config: ServerConfig): (string | undefined)[] {
  const { OPENAI_API_KEY, ANTHROPIC_API_KEY, ZUV_LOCAL_MODEL_KEY } = config.providerEnv;
  const smtpPassword = config.mail === undefined ? '' : decodeURIComponent(new URL(config.mail.smtpUrl).password);
  return [...Object.values(config.secrets), OPENAI_API_KEY, ANTHROPIC_API_KEY, ZUV_LOCAL_MODEL_KEY, smtpPassword];
}

/** The password hashing of this server: today's parameters, or the lower N its settings ask for (test runs). */
function passwordWorkFor(config: ServerConfig): PasswordWork {
  if (config.passwordHashN === undefined || config.passwordHashN === SCRYPT.N) return new PasswordWork();
  if (config.passwordHashN < SCRYPT.N) {
    log.info(`[server] password hashes use scrypt N = ${config.passwordHashN}, below today's ${SCRYPT.N}: meant for test runs only`);
  }
  return new PasswordWork({ cost: { ...SCRYPT, N: config.passwordHashN } });
}

export async function startServer(config: ServerConfig, overrides: ServerOverrides = {}): Promise<RunningServer> {
  prepareDataFolder(config.dataDir);
  const lock: DataFolderLock = lockDataFolder(config.dataDir);
  let db: Db | undefined;
  try {
    db = await openDatabase(config.dataDir);
    return await listen(config, overrides, db, lock);
  } catch (error) {
    db?.close();
    lock.release();
    throw error;
  }
}

async function listen(config: ServerConfig, overrides: ServerOverrides, db: Db, lock: DataFolderLock): Promise<RunningServer> {
  const staticFiles = new StaticFiles(staticFolder(config));
  const fingerprint = fingerprintDataRoot(config.dataDir);
  const clock = overrides.clock ?? systemClock;
  const store = new AccountStore(db, () => clock.now());
  const mailer = overrides.mailer ?? (config.mail && smtpMailer(config.mail));

  let allowedOrigins = new Set<string>();
  const router = new Router<Session>({
    allowedOrigins: () => allowedOrigins,
    authenticate: (req) => sessionFromRequest(store, req),
    afterFrames: (send) => hub.afterFlush(send),
  });

  router.open('GET', '/api/health', () => ({
    body: {
      app: 'tarsel',
      pid: process.pid,
      static: true,
      ...(fingerprint !== undefined ? { dataRootFingerprint: fingerprint } : {}),
      messageSendVersion: 1,
      approvalActionVersion: 1,
    },
  }));
  registerAuthRoutes(router, {
    store,
    throttle: new SignInThrottle(),
    passwords: overrides.passwords ?? passwordWorkFor(config),
    emailCodes: mailer && new EmailCodes(db, mailer),
    passwordSignIn: config.passwordSignIn,
  });
  registerDeviceRoutes(router, store, db);
  registerPairingProofRoutes(router, { accounts: store, clock });

  const hub = new EventHub(clock);
  const commits = new GroupCommit(db);
  hub.beforeWrite = () => commits.commit();
  store.sessionsEnded = (ids) => hub.endSessions(ids);
  const conversations = new ConversationStore(db);
  conversations.dismissOrphanedCards();
  // A reply that was being written when the server last stopped is not whole: it says so, as one cut off does.
  conversations.endGrownReplies(CUT_OFF_MARK, endsWithMark);
  const workspace = new Workspace(conversations, hub, () => clock.now());
  const customs = readCustomProviders(readSettingsFile(config.dataDir, PROVIDER_FILE, (sentence) => new ProviderConfigError(sentence)));
  // Command-line engines stand in the one engine list with the providers; their programs are checked once the server listens.
  const cliEngines = new CliEngines(config.dataDir);
  const providers = [...resolveProviders(config.providerEnv, readProviderFile(config.dataDir)), ...customs.map(customInstance), ...cliEngines.entries];
  // Keys can be set and changed while the server runs: the log asks for the current ones.
  const forgetSecrets = log.keepOut(() => [...configSecrets(config), ...providers.map((p) => p.apiKey)]);
  const memory = new MemoryStore(db, () => clock.now());
  const activity = new ActivityStore(db);
  const engine = new TeammateEngine(workspace, providers, config.dataDir, memory, activity, PriceTable.read(config.dataDir), overrides.engineTiming);
  const toolServers = new McpServers(config.dataDir, clock, overrides.toolServerTiming);
  engine.toolServers = toolServers;
  const owner = new OwnerSettings(db, store);
  engine.access = owner;
  registerOwnerSettingsRoutes(router, { settings: owner, accounts: store, workspace });
  const refused = refusedFolders(config.dataDir);
  const mayUseMachine = (userId: string) => owner.mayUseMachine(userId);
  // Local files are read only for accounts that may use this computer; anyone else's tags stay unread.
  const attachedFiles = (userId: string, text: string) => (owner.mayUseMachine(userId) ? readAttachedFiles(text, refused) : []);
  registerMcpRoutes(router, { servers: toolServers, accounts: store });
  registerEventRoutes(router, hub, store);
  registerInstanceRoutes(router, providers, store, cliEngines, workspace);
  registerProviderKeyRoutes(router, { providers, accounts: store, workspace, dataDir: config.dataDir, providerEnv: config.providerEnv });
  registerCustomProviderRoutes(router, { providers, customs, accounts: store, workspace, dataDir: config.dataDir });
  const previews = new BrowserPreviews(config.dataDir, clock, chromiumLauncher(config.chromium));
  registerBotRoutes(router, {
    dataDir: config.dataDir,
    store: conversations,
    workspace,
    engine,
    providers,
    mayUseMachine,
    attachedFiles,
    forgetBot: (userId, botId) => previews.forgetBot(userId, botId),
  });
  registerBrowserRoutes(router, { previews, store: conversations });
  registerRoomRoutes(router, { store: conversations, workspace, engine, attachedFiles });
  registerThreadRoutes(router, { store: conversations, workspace, dataDir: config.dataDir });
  registerMemoryRoutes(router, { store: conversations, memory, activity });
  const routines = new RoutineStore(db);
  const scheduler = new RoutineScheduler(routines, workspace, engine, clock);
  registerRoutineRoutes(router, { routines, scheduler, conversations, clock });
  const webhooks = new WebhookStore(db);
  const secretBox = new SecretBox(config.dataDir);
  const webhookListener = new WebhookListener(webhooks, secretBox, workspace, engine, clock, {
    host: config.host,
    port: config.webhookPort,
    publicBaseUrl: reachableBaseUrl(config.webhookBaseUrl),
  });
  registerWebhookRoutes(router, { webhooks, listener: webhookListener, box: secretBox, conversations, clock });
  registerBoardTaskRoutes(router, { tasks: new BoardTaskStore(db), conversations, workspace, engine, clock });
  registerFeedbackRoutes(router, { db, clock });
  registerWorktreeRoutes(router, { store: conversations, workspace });
  registerBotIndexRoutes(router, { db, accounts: store, workspace, clock });
  const calendar = config.calendarIcs === undefined ? undefined : new CalendarSource(config.calendarIcs, () => clock.now());
  registerCalendarRoutes(router, calendar);
  registerWelcomeCardRoutes(router, { store: conversations, workspace, engine });
  const calls = new Calls(conversations, workspace, engine, clock);
  registerCallRoutes(router, { calls, store: conversations, engine, calendar });
  const assistantObjects = new AssistantObjects(db, config.dataDir, () => clock.now());
  registerAssistantObjectRoutes(router, assistantObjects);
  registerAssistantInference(router, providers, (userId) => owner.mayUseProviders(userId));
  const botFiles = new BotFiles(db, config.dataDir, conversations, workspace, clock);
  registerBotFileRoutes(router, { files: botFiles, store: conversations, workspace, accounts: store });
  const vault = new Vault(path.join(config.dataDir, 'vault'), config.secrets.vaultPassphrase, () => clock.now());
  registerVaultRoutes(router, { vault, accounts: store });
  registerWorkspaceStatus(router, { accounts: store, clock, vaultUnlocked: () => vault.unlocked });
  const telegram = new TelegramChannels(db, secretBox, conversations, workspace, engine, clock, config.telegramApiUrl);
  registerTelegramRoutes(router, telegram);
  registerAccountDeletion(router, {
    db,
    accounts: store,
    conversations,
    engine,
    hub,
    dataDir: config.dataDir,
    clock,
    forget: [(userId) => calls.endAccount(userId), (userId) => assistantObjects.forget(userId), (userId) => botFiles.forget(userId), (userId) => telegram.forget(userId), (userId) => void previews.forgetAccount(userId)],
  });

  const server = http.createServer((req, res) => {
    const url = req.url ?? '/';
    const q = url.indexOf('?');
    const pathname = q < 0 ? url : url.slice(0, q);
    const query = new URLSearchParams(q < 0 ? '' : url.slice(q + 1));
    if (pathname === '/api' || pathname.startsWith('/api/')) {
      router.handle(req, res, pathname, query).then(
        (handled) => {
          if (!handled) {
            req.resume();
            sendJson(res, 404, { error: 'Not found.' });
          }
        },
        (error: unknown) => {
          console.error(`[server] ${req.method} ${pathname} could not be answered: ${(error as Error)?.message ?? error}`);
          res.destroy();
        },
      );
      return;
    }
    staticFiles.serve(req, res, pathname);
  });

  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(config.port, config.host, () => {
      server.off('error', reject);
      resolve();
    });
  });
  const port = (server.address() as AddressInfo).port;
  const hostForUrl = config.host.includes(':') ? `[${config.host}]` : config.host;
  allowedOrigins = new Set(
    [`http://127.0.0.1:${port}`, `http://localhost:${port}`, `http://${hostForUrl}:${port}`]
      .map(normaliseOrigin)
      .filter((o): o is string => o !== undefined),
  );
  console.log(`[server] listening on http://${hostForUrl}:${port}`);
  void cliEngines.probeAll().then(() => workspace.announceConfig());
  await webhookListener.start();
  const checkpoints = new CheckpointScheduler(() => {
    commits.commit();
    checkpointDatabase(db);
  }, clock);
  checkpoints.start();
  scheduler.start();
  botFiles.start();
  telegram.startAll();
  calendar?.warm();

  let closing: Promise<void> | undefined;
  return {
    port,
    close() {
      closing ??= (async () => {
        scheduler.stop();
        checkpoints.stop();
        botFiles.stop();
        await telegram.stopAll();
        await webhookListener.close();
        await engine.stopAll();
        await toolServers.closeAll();
        await previews.closeAll();
        await calendar?.close();
        await vault.close();
        hub.closeAll();
        try {
          await new Promise<void>((resolve) => {
            server.close(() => resolve());
            server.closeAllConnections();
          });
        } finally {
          commits.close();
          db.close();
          lock.release();
          forgetSecrets();
        }
      })();
      return closing;
    },
  };
}
