import { describe, expect, it } from 'vitest';
import { commandOptions } from './command-options';

const commands = {
  b: { name: '//review', description: 'Review the change' },
  a: { name: 'fork', description: 'Fork the session' },
  c: { name: '  ', description: 'nameless' },
  d: { name: 'Clone' },
};

describe('slash command options', () => {
  it.each([
    ['', ['/Clone', '/fork', '/review']],
    ['RE', ['/review']],
    ['o', ['/Clone', '/fork']],
    ['zzz', []],
  ])('query %j offers %j, sorted by name, without slashes or empty names', (query, labels) => {
    expect(commandOptions(query, commands).map((o) => o.label)).toEqual(labels);
  });

  it('carries the description and offers at most twenty', () => {
    expect(commandOptions('rev', commands)[0].detail).toBe('Review the change');
    const many = Object.fromEntries(Array.from({ length: 30 }, (_, i) => [`k${i}`, { name: `c${String(i).padStart(2, '0')}` }]));
    expect(commandOptions('', many)).toHaveLength(20);
  });
});
