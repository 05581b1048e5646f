// The engine instance record that the desktop, the usage report and the companion read from GET /api/instances.
export interface Instance {
  instanceId: string;
  driverKind: string;
  displayName?: string;
  snapshot: { state: string; reason?: string; authenticated?: boolean; version?: string; billing?: 'metered' | 'subscription' };
  models: { default: string; options: { id: string; label: string }[] };
  /** The program a command-line engine runs. */
  cli?: string;
  /** How to install and sign in to an engine, per platform (Node's process.platform words). */
  install?: { command?: Record<string, string>; docsUrl?: string; signInCommand?: string; needsNode?: boolean };
  hostPlatform?: string;
}
