// Where phones can reach this computer: its non-internal addresses, the tailnet one (100.64.0.0/10) and a
// private LAN one. Empty values are never reported (the app would build no pairing link from them).
import os from 'node:os';

export interface Reachability {
  addresses: string[];
  tailscale?: string;
  lan?: string;
}

function isTailnet(address: string): boolean {
  const [a, b] = address.split('.').map(Number);
  return a === 100 && b >= 64 && b <= 127;
}

function isPrivateLan(address: string): boolean {
  const [a, b] = address.split('.').map(Number);
  return a === 10 || (a === 172 && b >= 16 && b <= 31) || (a === 192 && b === 168);
}

export function reachability(interfaces = os.networkInterfaces()): Reachability {
  const v4: string[] = [];
  const v6: string[] = [];
  for (const entries of Object.values(interfaces)) {
    for (const entry of entries ?? []) {
      if (entry.internal || entry.address === '') continue;
      if (entry.family === 'IPv4') v4.push(entry.address);
      else if (!entry.address.toLowerCase().startsWith('fe80:')) v6.push(entry.address);
    }
  }
  const result: Reachability = { addresses: [...v4, ...v6] };
  const tailscale = v4.find(isTailnet);
  const lan = v4.find(isPrivateLan);
  if (tailscale !== undefined) result.tailscale = tailscale;
  if (lan !== undefined) result.lan = lan;
  return result;
}

/** The name phones show for this computer: the pretty host name of /etc/machine-info, else the host name. */
export function computerName(machineInfo: string | undefined, hostname = os.hostname()): string {
  for (const line of (machineInfo ?? '').split('\n')) {
    const match = /^PRETTY_HOSTNAME=(.*)$/.exec(line.trim());
    if (match === null) continue;
    let value = match[1].trim();
    if (value.length >= 2 && (value[0] === '"' || value[0] === "'") && value.endsWith(value[0])) value = value.slice(1, -1);
    value = value.replace(/\\(.)/g, '$1').trim();
    if (value !== '') return value;
  }
  return hostname;
}
