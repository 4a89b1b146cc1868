import { describe, expect, it } from 'vitest';
import { buildCatalogue, kMaxSearchResults, loadCatalogue, searchEmoji, type CompactEmoji } from './emoji-catalogue';

const english: CompactEmoji[] = [
  { hexcode: '1F600', label: 'grinning face', unicode: '😀', group: 0, order: 2, tags: ['face', 'grin'] },
  { hexcode: '1F3FB', label: 'light skin tone', unicode: '🏻', group: 2, order: 1 },
  { hexcode: '1F436', label: 'dog face', unicode: '🐶', group: 3, order: 3, tags: ['dog', 'pet'] },
  { hexcode: '1F44B', label: 'waving hand', unicode: '👋', group: 1, order: 1, tags: ['wave'] },
  { hexcode: '1F1E6', label: 'regional indicator A', unicode: '🇦' },
];
const chinese: CompactEmoji[] = [{ hexcode: '1F436', label: '狗脸', unicode: '🐶', tags: ['狗'] }];

describe('emoji catalogue', () => {
  const catalogue = buildCatalogue(english, chinese, { '1F600': ['grinning', 'grin'], '1F44B': 'wave' });

  it('puts the people with the smileys, in the data order, and leaves out the components and loose letters', () => {
    expect(catalogue.map((e) => [e.emoji, e.tab])).toEqual([['👋', 'people'], ['😀', 'people'], ['🐶', 'nature']]);
  });

  it.each([
    ['GRIN', ['😀']],
    ['狗', ['🐶']],
    ['wave', ['👋']],
    ['face', ['😀', '🐶']],
    ['  ', []],
    ['tone', []],
  ])('a search for %j finds %j', (query, found) => {
    expect(searchEmoji(catalogue, query).map((e) => e.emoji)).toEqual(found);
  });

  it('finds at most 120 in the real tables', async () => {
    const real = await loadCatalogue();
    expect(real.length).toBeGreaterThan(1500);
    expect(searchEmoji(real, 'a')).toHaveLength(kMaxSearchResults);
    expect(searchEmoji(real, '笑').length).toBeGreaterThan(0);
    expect(searchEmoji(real, 'thumbsup').map((e) => e.label)).toContain('thumbs up');
  });
});
