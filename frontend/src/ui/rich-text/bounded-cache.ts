// A least-recently-used map bounded by entry count and, optionally, by a total weight.

export interface BoundedCacheOptions<K, V> {
  maxEntries: number;
  maxWeight?: number;
  weight?: (key: K, value: V) => number;
}

export interface BoundedCache<K, V> {
  get(key: K): V | undefined;
  set(key: K, value: V): void;
  readonly size: number;
  readonly totalWeight: number;
  has(key: K): boolean;
}

export function createBoundedCache<K, V>(options: BoundedCacheOptions<K, V>): BoundedCache<K, V> {
  const { maxEntries, maxWeight, weight } = options;
  if (!(maxEntries > 0)) throw new Error('createBoundedCache requires a positive maxEntries');
  if (maxWeight !== undefined && !(maxWeight > 0)) throw new Error('createBoundedCache requires a positive maxWeight');
  if (maxWeight !== undefined && !weight) throw new Error('createBoundedCache requires weight when maxWeight is set');
  const entries = new Map<K, { value: V; weight: number }>();
  let total = 0;

  const overLimit = () => entries.size > maxEntries || (maxWeight !== undefined && total > maxWeight);

  return {
    get(key) {
      const entry = entries.get(key);
      if (!entry) return undefined;
      entries.delete(key);
      entries.set(key, entry);
      return entry.value;
    },
    set(key, value) {
      const old = entries.get(key);
      if (old) {
        total -= old.weight;
        entries.delete(key);
      }
      const w = weight ? weight(key, value) : 0;
      entries.set(key, { value, weight: w });
      total += w;
      while (entries.size > 1 && overLimit()) {
        const [oldestKey, oldest] = entries.entries().next().value as [K, { weight: number }];
        entries.delete(oldestKey);
        total -= oldest.weight;
      }
    },
    has: (key) => entries.has(key),
    get size() {
      return entries.size;
    },
    get totalWeight() {
      return total;
    },
  };
}

/** A cache of texts made from texts, weighed by key length: `compute` runs once per key. */
export function createTextCache(maxEntries: number, maxWeight: number) {
  const cache = createBoundedCache<string, string>({ maxEntries, maxWeight, weight: (key) => key.length });
  return (key: string, compute: () => string): string => {
    const cached = cache.get(key);
    if (cached !== undefined) return cached;
    const value = compute();
    cache.set(key, value);
    return value;
  };
}
