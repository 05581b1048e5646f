// Attachment tags in a user's message, turned into what the model reads: uploaded images become image parts,
// attached local files become their text, and the tags themselves leave the text.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export interface ImagePart {
  mime: string;
  base64: string;
}

/** A local file larger than this is not read into the conversation. */
export const MAX_FILE_BYTES = 262_144;

const TAG = /<attached-(image|file) path="([^"]*)"\s*\/>/g;
const UPLOAD_NAME = /^attachments\/([A-Za-z0-9_-]{1,64}\.(png|jpg|gif|webp))$/;
const MIME: Record<string, string> = { png: 'image/png', jpg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp' };

function unescapeAttribute(text: string): string {
  return text.replace(/&(amp|quot|lt|gt|#9|#13|#10);/g, (_, name: string) =>
    ({ amp: '&', quot: '"', lt: '<', gt: '>', '#9': '\t', '#13': '\r', '#10': '\n' })[name]!,
  );
}

/** The uploads a message's text attaches, by file name, in order. */
export function uploadedImages(text: string): { name: string; mime: string }[] {
  const found: { name: string; mime: string }[] = [];
  for (const [, kind, raw] of text.matchAll(TAG)) {
    const match = kind === 'image' ? UPLOAD_NAME.exec(unescapeAttribute(raw)) : null;
    if (match !== null) found.push({ name: match[1], mime: MIME[match[2]] });
  }
  return found;
}

/** The most local files one message reads (the composer attaches at most ten). */
export const MAX_FILES_PER_MESSAGE = 10;

/** Where attached files are never read from: the server's own data, and the system's stores of secrets. */
export function refusedFolders(dataDir: string, home = os.homedir()): string[] {
  const folders = [
    dataDir,
    path.join(home, '.local', 'share', 'keyrings'),
    path.join(home, '.local', 'share', 'kwalletd'),
    path.join(home, '.gnupg'),
    path.join(home, 'Library', 'Keychains'),
    '/Library/Keychains',
  ];
  // Compared by their real paths, so a link to the data folder is the data folder.
  return folders.map((folder) => {
    try {
      return fs.realpathSync(folder);
    } catch {
      return path.resolve(folder);
    }
  });
}

const inside = (file: string, folder: string) => file === folder || file.startsWith(folder.endsWith(path.sep) ? folder : folder + path.sep);

/**
 * What the model reads for one attached local file: its text, or why it was not read. Only a regular file,
 * reached by its real path outside the refused folders, is read, and it is opened without waiting (a pipe
 * or device put in its place between the checks is refused, not waited on).
 */
export function readLocalFile(filePath: string, refused: string[]): string {
  if (!path.isAbsolute(filePath)) return `[attached file ${filePath}: not an absolute path]`;
  let fd: number | undefined;
  try {
    const real = fs.realpathSync(filePath);
    if (refused.some((folder) => inside(real, folder))) return `[attached file ${filePath}: not read, it is in a folder Tarsel keeps private]`;
    fd = fs.openSync(real, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
    const stat = fs.fstatSync(fd);
    if (!stat.isFile()) return `[attached file ${filePath}: not a file]`;
    if (stat.size > MAX_FILE_BYTES) return `[attached file ${filePath}: too large to read (${stat.size} bytes)]`;
    const buffer = Buffer.alloc(MAX_FILE_BYTES + 1);
    let length = 0;
    for (let n = 1; n > 0 && length < buffer.length; length += n) n = fs.readSync(fd, buffer, length, buffer.length - length, length);
    const bytes = buffer.subarray(0, Math.min(length, MAX_FILE_BYTES));
    if (bytes.includes(0)) return `[attached file ${filePath}: not a text file]`;
    return `Attached file ${filePath}:\n\`\`\`\n${bytes.toString('utf8')}\n\`\`\``;
  } catch {
    return `[attached file ${filePath}: could not be read]`;
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

/**
 * Reads the local files a message from the composer attaches, once, when it is sent: the texts are kept with
 * the message, and every later turn reads them, not what the files hold by then.
 */
export function readAttachedFiles(text: string, refused: string[]): string[] {
  const texts: string[] = [];
  for (const [, kind, raw] of text.matchAll(TAG)) {
    if (kind !== 'file') continue;
    const filePath = unescapeAttribute(raw);
    texts.push(texts.length < MAX_FILES_PER_MESSAGE ? readLocalFile(filePath, refused) : `[attached file ${filePath}: not read, a message attaches at most ${MAX_FILES_PER_MESSAGE} files]`);
  }
  return texts;
}

/**
 * Text that did not come from the composer (a webhook's payload, a Telegram message, a routine's prompt, a
 * call's words) reaches the model as it was written: its attachment tags are escaped, so they are never read
 * as attachments, on this turn or any later one.
 */
export function escapeAttachmentTags(text: string): string {
  return text.replace(/<(\s*attached-(?:image|file))/gi, '&lt;$1');
}

/** How a file tag reads when nothing was attached with the message (it came from elsewhere, or no one allowed it). */
const notAttached = (filePath: string) => `[attached file ${filePath}: not read, only files attached by this server’s owner or an account the owner allows are read]`;

/**
 * The message text with its attachment tags replaced. Images are read only from this account's own upload
 * folder, by the bare file name the upload gave out; a file tag becomes the text read when the message was
 * sent (`attached`, in tag order), or a note that it was not read.
 */
export function expandAttachments(text: string, uploadFolder: string, attached: string[] = []): { text: string; images: ImagePart[] } {
  const images: ImagePart[] = [];
  let files = 0;
  const expanded = text.replace(TAG, (_, kind: string, raw: string) => {
    const value = unescapeAttribute(raw);
    if (kind === 'file') return attached[files++] ?? notAttached(value);
    const match = UPLOAD_NAME.exec(value);
    if (match === null) return '[an attached image that is not on this server]';
    try {
      images.push({ mime: MIME[match[2]], base64: fs.readFileSync(path.join(uploadFolder, match[1])).toString('base64') });
      return `[image ${match[1]}]`;
    } catch {
      return '[an attached image that is no longer on this server]';
    }
  });
  return { text: expanded, images };
}
