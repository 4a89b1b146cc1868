import { describe, expect, it } from 'vitest';
import { appendResults, fileSize, highlightParts, kNoFilters, plainMentions, searchRequest, type SearchResult } from './search-model';

const result = (eventId: string, body = eventId): SearchResult => ({ eventId, sender: '@a:x', originServerTs: 1, body });

describe('message search requests', () => {
  it('a single day searches from its midnight to the next', () => {
    const request = searchRequest('!r', '  plan ', { ...kNoFilters, from: '2026-03-07', to: null }, null);
    expect(request.query).toBe('plan');
    expect(request.after).toBe(new Date(2026, 2, 7).getTime());
    expect(request.before).toBe(new Date(2026, 2, 8).getTime());
  });

  it.each([
    ['text', 'm.text'], ['image', 'm.image'], ['video', 'm.video'], ['file', 'm.file'],
  ] as const)('the %s filter asks for %s', (type, msgtype) => {
    const request = searchRequest('!r', 'x', { ...kNoFilters, type, sender: '@bo:x' }, 'c1');
    expect(request).toMatchObject({ msgtype, sender: '@bo:x', cursor: 'c1', limit: 20, after: null, before: null });
  });

  it('a range ends at the midnight after its last day', () => {
    const request = searchRequest('!r', 'x', { ...kNoFilters, from: '2026-01-30', to: '2026-02-02' }, null);
    expect(request.before! - request.after!).toBe(new Date(2026, 1, 3).getTime() - new Date(2026, 0, 30).getTime());
  });
});

describe('message search results', () => {
  it('keeps the first of a message listed twice', () => {
    const merged = appendResults([result('$a', 'first')], [result('$a', 'second'), result('$b'), result('$b')]);
    expect(merged.map((r) => [r.eventId, r.body])).toEqual([['$a', 'first'], ['$b', '$b']]);
  });

  it.each([
    ['Meeting PLAN for Monday', 'plan', ['Meeting ', 'PLAN', ' for Monday']],
    ['nothing here', 'plan', ['nothing here', '', '']],
    ['plan plan', 'plan', ['', 'plan', ' plan']],
  ])('highlights the first match in %s', (text, query, parts) => {
    expect(highlightParts(text, query)).toEqual(parts);
  });

  it.each([[512, '512 B'], [1536, '1.5 KB'], [20_480, '20 KB'], [5 * 1024 * 1024, '5.0 MB'], [30 * 1024 * 1024, '30 MB']])(
    '%i bytes read %s', (bytes, label) => expect(fileSize(bytes)).toBe(label));
});

describe('mentions in a hit\'s text', () => {
  it.each([
    ['a member mention', 'ask [@Ana](@ana) today', 'ask @Ana today'],
    ['a full user id', 'hi [@Bo Li](@bo:example.org)!', 'hi @Bo Li!'],
    ['a matrix.to link', '[@Cy](https://matrix.to/#/@cy:example.org) see', '@Cy see'],
    ['the whole room', '[@Everyone](@room) standup', '@Everyone standup'],
    ['an escaped bracket', '[@A\\]B](@ab)', '@A]B'],
    ['an ordinary link stays', 'see [docs](https://example.org)', 'see [docs](https://example.org)'],
    ['text without markup', 'plain text', 'plain text'],
  ])('%s', (_, body, shown) => expect(plainMentions(body)).toBe(shown));
});
