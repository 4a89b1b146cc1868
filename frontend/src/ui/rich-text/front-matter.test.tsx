import { describe, expect, it } from 'vitest';
import { splitFrontMatter } from './front-matter';

describe('front matter', () => {
  it.each([
    ['flat keys', '---\nowner: ann\nstatus: open\n---\nBody', [['owner', 'ann'], ['status', 'open']], 'Body'],
    ['nested keys and lists', '---\nmeta:\n  team: core\n  tags: [a, b]\n---\n', [['meta.team', 'core'], ['meta.tags', 'a, b']], ''],
    ['a folded multi-line string and the "..." end', '---\nnote: |\n  one\n  two\n...\nText', [['note', 'one two']], 'Text'],
    ['YAML 1.2 booleans only', '---\nflag: yes\nreal: true\n---\n', [['flag', 'yes'], ['real', 'true']], ''],
  ])('%s', (_what, source, rows, body) => {
    const split = splitFrontMatter(source);
    expect(split.rows?.map((r) => [r.key, r.value])).toEqual(rows);
    expect(split.body).toBe(body);
  });

  it.each([
    ['duplicate keys', '---\na: 1\na: 2\n---\nText'],
    ['an alias', '---\nbase: &b x\nother: *b\n---\nText'],
    ['invalid YAML', '---\na: [1, 2\n---\nText'],
    ['a list at the top', '---\n- a\n- b\n---\nText'],
    ['no closing line', '---\na: 1\nText'],
    ['no opening line', 'Text\n---\na: 1\n---\n'],
  ])('%s stays in the text', (_what, source) => {
    expect(splitFrontMatter(source)).toEqual({ rows: null, body: source });
  });
});
