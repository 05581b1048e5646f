// Follows the server's event stream as a client does: one connection, its hello, then every frame in order.
import http from 'node:http';

export class EventReader {
  readonly frames: any[] = [];
  hello: any;
  status = 0;
  contentType = '';
  private req?: http.ClientRequest;
  private pending = '';
  private ended = false;

  private constructor() {}

  static async open(base: string, cookie: string, lastEventId?: string): Promise<EventReader> {
    const reader = new EventReader();
    await new Promise<void>((resolve, reject) => {
      const url = new URL('/api/events', base);
      const headers: Record<string, string> = {
        Accept: 'text/event-stream',
        Cookie: `better-auth.session_token=${cookie}`,
        Origin: base,
      };
      if (lastEventId !== undefined) headers['Last-Event-ID'] = lastEventId;
      reader.req = http.get(url, { headers }, (res) => {
        reader.status = res.statusCode ?? 0;
        reader.contentType = String(res.headers['content-type'] ?? '');
        res.setEncoding('utf8');
        res.on('data', (chunk: string) => reader.take(chunk));
        res.on('end', () => (reader.ended = true));
        res.on('error', () => (reader.ended = true));
        if (reader.status !== 200) resolve();
      });
      reader.req.on('error', (error) => (reader.status === 0 ? reject(error) : undefined));
      const started = Date.now();
      const check = setInterval(() => {
        if (reader.hello !== undefined || reader.status !== 0 && reader.status !== 200) {
          clearInterval(check);
          resolve();
        } else if (Date.now() - started > 5000) {
          clearInterval(check);
          reject(new Error('no hello within 5 s'));
        }
      }, 5);
    });
    return reader;
  }

  private take(chunk: string): void {
    this.pending += chunk;
    let end: number;
    while ((end = this.pending.indexOf('\n\n')) >= 0) {
      const block = this.pending.slice(0, end);
      this.pending = this.pending.slice(end + 2);
      const data = block
        .split('\n')
        .filter((line) => line.startsWith('data:'))
        .map((line) => line.slice(line.startsWith('data: ') ? 6 : 5));
      if (data.length === 0) continue;
      const frame = JSON.parse(data.join('\n'));
      if (frame.kind === 'hello' && this.hello === undefined) this.hello = frame;
      else this.frames.push(frame);
    }
  }

  get isEnded(): boolean {
    return this.ended;
  }

  /** The first frame (from `from` on) that matches, waiting for it to arrive. */
  async waitFor(match: (frame: any) => boolean, what = 'frame', timeoutMs = 5000, from = 0): Promise<any> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const found = this.frames.slice(from).find(match);
      if (found !== undefined) return found;
      if (Date.now() > deadline) {
        throw new Error(`no ${what} within ${timeoutMs} ms; saw ${JSON.stringify(this.frames.map((f) => f.kind))}`);
      }
      await new Promise((r) => setTimeout(r, 10));
    }
  }

  /** Drops the connection without a goodbye, as a network failure would. */
  drop(): void {
    this.req?.destroy();
  }
}
