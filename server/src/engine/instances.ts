// The engine instance record that the desktop, the usage report and the companion read from GET /api/instances.
export interface Instance {
  instanceId: string;
  driverKind: string;
  displayName?: string;
  snapshot: { state: string; reason?: string; authenticated?: boolean; billing?: 'metered' | 'subscription' };
  models: { default: string; options: { id: string; label: string }[] };
  hostPlatform?: string;
}
