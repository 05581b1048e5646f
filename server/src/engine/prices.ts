// What a model costs, from the data folder's settings: "model-prices.json" holds
//   {"models": {"<model>" or "<instance>:<model>": {"inputPerMillion": <USD>, "outputPerMillion": <USD>}}}
// A model without a price has no cost rather than a guessed one.
import { readSettingsFile } from '../settingsFile.js';

export const PRICE_FILE = 'model-prices.json';

export interface Price {
  inputPerMillion: number;
  outputPerMillion: number;
}

export class PriceConfigError extends Error {}

export class PriceTable {
  constructor(private readonly prices: Map<string, Price> = new Map()) {}

  static read(dataDir: string): PriceTable {
    const value = readSettingsFile(dataDir, PRICE_FILE, (sentence) => new PriceConfigError(sentence));
    if (value === undefined) return new PriceTable();
    const models = value.models;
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
