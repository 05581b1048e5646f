// What a model costs, from the data folder's settings: "model-prices.json" holds
//   {"models": {"<model>" or "<instance>:<model>": {"inputPerMillion": <USD>, "outputPerMillion": <USD>}}}
// A model without a price has no cost rather than a guessed one.
import fs from 'node:fs';
import path from 'node:path';

export const PRICE_FILE = 'model-prices.json';

export interface Price {
  inputPerMillion: number;
  outputPerMillion: number;
}

export class PriceConfigError extends Error {}

export class PriceTable {
  constructor(private readonly prices: Map<string, Price> = new Map()) {}

  static read(dataDir: string): PriceTable {
    let text: string;
    try {
      text = fs.readFileSync(path.join(dataDir, PRICE_FILE), 'utf8');
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code === 'ENOENT') return new PriceTable();
      throw new PriceConfigError(`${PRICE_FILE} cannot be read`);
    }
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      throw new PriceConfigError(`${PRICE_FILE} is not valid JSON`);
    }
    const models = (value as { models?: unknown } | null)?.models;
    if (models === null || typeof models !== 'object' || Array.isArray(models)) throw new PriceConfigError(`${PRICE_FILE} must hold {"models": {...}}`);
    const prices = new Map<string, Price>();
    for (const [name, entry] of Object.entries(models as Record<string, unknown>)) {
      const e = entry as Record<string, unknown> | null;
      const ok = (n: unknown) => typeof n === 'number' && Number.isFinite(n) && n >= 0;
      if (e === null || typeof e !== 'object' || !ok(e.inputPerMillion) || !ok(e.outputPerMillion)) {
        throw new PriceConfigError(`${PRICE_FILE}: "${name}" needs inputPerMillion and outputPerMillion in US dollars`);
      }
      prices.set(name, { inputPerMillion: e.inputPerMillion as number, outputPerMillion: e.outputPerMillion as number });
    }
    return new PriceTable(prices);
  }

  /** The cost in US dollars of that use of a model, or undefined when its price is not known. */
  cost(instanceId: string, model: string, input: number, output: number): number | undefined {
    const price = this.prices.get(`${instanceId}:${model}`) ?? this.prices.get(model);
    if (price === undefined) return undefined;
    return (input * price.inputPerMillion + output * price.outputPerMillion) / 1_000_000;
  }
}
