// The device API's TLS identity: a P-256 key and a self-signed certificate made once and kept in the state
// folder. Phones pin the SHA-256 of the certificate's DER, so a new certificate would unpair every phone: it is
// made valid for ten years and replaced only when the kept one cannot be used.
import 'reflect-metadata';
import * as x509 from '@peculiar/x509';
import { createHash, createPrivateKey, webcrypto, X509Certificate } from 'node:crypto';
import path from 'node:path';
import { readFileIfPresent, writePrivateFile } from './stateFolder.js';

export const KEY_FILE = 'tls-key.pem';
export const CERT_FILE = 'tls-cert.pem';
const VALID_YEARS = 10;

export interface TlsIdentity {
  keyPem: string;
  certPem: string;
  /** 64 lower-case hex digits: SHA-256 of the certificate's DER. */
  fingerprint: string;
}

export function fingerprintOf(certPem: string): string {
  return createHash('sha256').update(new X509Certificate(certPem).raw).digest('hex');
}

function usable(keyPem: string, certPem: string, now: number): boolean {
  try {
    const cert = new X509Certificate(certPem);
    if (Date.parse(cert.validTo) <= now || Date.parse(cert.validFrom) > now) return false;
    return cert.checkPrivateKey(createPrivateKey(keyPem));
  } catch {
    return false;
  }
}

/** A new P-256 key and a self-signed certificate for it (also used by tests for stand-in servers). */
export async function makeSelfSigned(commonName: string, now: number, altNames: { dns?: string[]; ip?: string[] } = {}): Promise<{ keyPem: string; certPem: string }> {
  x509.cryptoProvider.set(webcrypto as unknown as Crypto);
  const algorithm = { name: 'ECDSA', namedCurve: 'P-256', hash: 'SHA-256' };
  const keys = await webcrypto.subtle.generateKey(algorithm, true, ['sign', 'verify']);
  const serial = Buffer.from(webcrypto.getRandomValues(new Uint8Array(16)));
  serial[0] &= 0x7f;
  const names = [...(altNames.dns ?? []).map((value) => ({ type: 'dns' as const, value })), ...(altNames.ip ?? []).map((value) => ({ type: 'ip' as const, value }))];
  const extensions: x509.Extension[] = [
    new x509.BasicConstraintsExtension(false, undefined, true),
    new x509.KeyUsagesExtension(x509.KeyUsageFlags.digitalSignature, true),
    new x509.ExtendedKeyUsageExtension([x509.ExtendedKeyUsage.serverAuth]),
  ];
  if (names.length > 0) extensions.push(new x509.SubjectAlternativeNameExtension(names));
  const cert = await x509.X509CertificateGenerator.createSelfSigned({
    serialNumber: serial.toString('hex'),
    name: `CN=${commonName}`,
    // An hour back, so a phone whose clock runs a little behind still finds it valid.
    notBefore: new Date(now - 3600 * 1000),
    notAfter: new Date(now + VALID_YEARS * 365.25 * 24 * 3600 * 1000),
    signingAlgorithm: algorithm,
    keys,
    extensions,
  });
  const pkcs8 = Buffer.from(await webcrypto.subtle.exportKey('pkcs8', keys.privateKey));
  const keyPem = `-----BEGIN PRIVATE KEY-----\n${pkcs8.toString('base64').replace(/(.{64})/g, '$1\n').replace(/\n$/, '')}\n-----END PRIVATE KEY-----\n`;
  return { keyPem, certPem: cert.toString('pem') + '\n' };
}

/** The kept identity, or a new one (written key first, then certificate) when none is kept or it cannot be used. */
export async function loadOrMakeIdentity(dir: string, now = Date.now()): Promise<TlsIdentity> {
  const keyFile = path.join(dir, KEY_FILE);
  const certFile = path.join(dir, CERT_FILE);
  const keyPem = readFileIfPresent(keyFile);
  const certPem = readFileIfPresent(certFile);
  if (keyPem !== undefined && certPem !== undefined && usable(keyPem, certPem, now)) {
    return { keyPem, certPem, fingerprint: fingerprintOf(certPem) };
  }
  if (keyPem !== undefined || certPem !== undefined) {
    console.log('[companion] the kept TLS certificate cannot be used; making a new one (paired devices must pair again)');
  }
  const made = await makeSelfSigned('Tarsel companion', now);
  writePrivateFile(keyFile, made.keyPem);
  writePrivateFile(certFile, made.certPem);
  return { ...made, fingerprint: fingerprintOf(made.certPem) };
}
