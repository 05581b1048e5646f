// The static web app of ZUV_STATIC_DIR: files by path, index.html for folders and for the app's own routes.
import fs from 'node:fs';
import type http from 'node:http';
import path from 'node:path';

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.map': 'application/json; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.gif': 'image/gif',
  '.webp': 'image/webp',
  '.ico': 'image/x-icon',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
  '.wasm': 'application/wasm',
};

const NOT_INSTALLED =
  '<!doctype html><meta charset="utf-8"><title>Tarsel</title><p>The Tarsel web app is not installed with this server.</p>';

export class StaticFiles {
  private readonly root?: string;

  /** `folder` must exist when given; without one, pages answer that the web app is not installed. */
  constructor(folder: string | undefined) {
    this.root = folder === undefined ? undefined : fs.realpathSync(folder);
  }

  get hasFiles(): boolean {
    return this.root !== undefined;
  }

  serve(req: http.IncomingMessage, res: http.ServerResponse, pathname: string): void {
    req.resume();
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      this.plain(res, 405, 'Method not allowed\n');
      return;
    }
    const file = this.root === undefined ? undefined : this.locate(pathname);
    if (file === undefined) {
      const body = this.root === undefined ? NOT_INSTALLED : 'Not found\n';
      res.writeHead(404, {
        'Content-Type': this.root === undefined ? 'text/html; charset=utf-8' : 'text/plain; charset=utf-8',
        'Content-Length': Buffer.byteLength(body),
        'X-Content-Type-Options': 'nosniff',
      });
      res.end(req.method === 'HEAD' ? undefined : body);
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[path.extname(file.path).toLowerCase()] ?? 'application/octet-stream',
      'Content-Length': file.size,
      'Cache-Control': 'no-cache',
      'X-Content-Type-Options': 'nosniff',
    });
    if (req.method === 'HEAD') {
      res.end();
      return;
    }
    fs.createReadStream(file.path)
      .on('error', () => res.destroy())
      .pipe(res);
  }

  /** The file for a URL path, never outside the folder (links that lead out are refused too). */
  private locate(pathname: string): { path: string; size: number } | undefined {
    let decoded: string;
    try {
      decoded = decodeURIComponent(pathname);
    } catch {
      return undefined;
    }
    if (decoded.includes('\0') || decoded.includes('\\')) return undefined;
    const parts = decoded.split('/').filter((p) => p !== '');
    if (parts.some((p) => p === '..' || p === '.')) return undefined;
    const candidate = this.file(path.join(this.root!, ...parts));
    if (candidate) return candidate;
    // The web app routes its own pages (/app/bot/...): a path without a file extension gets index.html.
    if (path.extname(parts[parts.length - 1] ?? '') === '') return this.file(path.join(this.root!, 'index.html'));
    return undefined;
  }

  private file(target: string): { path: string; size: number } | undefined {
    try {
      let real = fs.realpathSync(target);
      let stat = fs.statSync(real);
      if (stat.isDirectory()) {
        real = fs.realpathSync(path.join(real, 'index.html'));
        stat = fs.statSync(real);
      }
      if (!stat.isFile()) return undefined;
      if (real !== this.root && !real.startsWith(this.root + path.sep)) return undefined;
      return { path: real, size: stat.size };
    } catch {
      return undefined;
    }
  }

  private plain(res: http.ServerResponse, status: number, text: string): void {
    res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': Buffer.byteLength(text) });
    res.end(text);
  }
}
