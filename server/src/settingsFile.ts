// Files of the data folder: settings files (optional JSON objects whose faults stop the start with one
// sentence), and files written whole or not at all.
import fs from 'node:fs';
import path from 'node:path';

/** The object in that file, undefined when there is no such file; `fault` makes the error for a bad one. */
export function readSettingsFile(dataDir: string, name: string, fault: (sentence: string) => Error): Record<string, unknown> | undefined {
  let text: string;
  try {
    text = fs.readFileSync(path.join(dataDir, name), 'utf8');
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === 'ENOENT') return undefined;
    throw fault(`${name} cannot be read`);
  }
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw fault(`${name} is not valid JSON`);
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw fault(`${name} must hold an object`);
  return value as Record<string, unknown>;
}

/** Writes the file whole or not at all (a crash leaves the old file or the new one), readable by this user only. */
export function writeFileAtomically(file: string, data: string | Uint8Array): void {
  const temporary = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(temporary, data, { mode: 0o600 });
  fs.renameSync(temporary, file);
}
