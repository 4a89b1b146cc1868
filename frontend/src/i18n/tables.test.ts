import { describe, expect, it } from 'vitest';
import { KNOWN_ERROR_CODES } from '../api/command-errors';
import { i18n, kNamespaces } from '.';

type Tree = { [key: string]: string | Tree };

/** Every text of a table by its dotted key. */
function textsOf(tree: Tree, prefix = ''): [string, string][] {
  return Object.entries(tree).flatMap(([key, value]): [string, string][] =>
    typeof value === 'string' ? [[`${prefix}${key}`, value]] : textsOf(value, `${prefix}${key}.`),
  );
}

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();
}

describe('translation tables', () => {
  it.each(kNamespaces)('%s has the same keys and placeholders in both languages', (ns) => {
    const en = i18n.getResourceBundle('en', ns) as Tree;
    const zh = i18n.getResourceBundle('zh-CN', ns) as Tree;
    const enTexts = new Map(textsOf(en));
    const zhTexts = new Map(textsOf(zh));
    expect([...zhTexts.keys()].sort()).toEqual([...enTexts.keys()].sort());
    for (const [key, enText] of enTexts) {
      const zhText = zhTexts.get(key) ?? '';
      expect(zhText.trim(), `${ns}:${key}`).not.toBe('');
      expect(placeholders(zhText), `${ns}:${key}`).toEqual(placeholders(enText));
    }
  });

  it('has an error text for every error code the pages know, and one for the rest', () => {
    const errors = i18n.getResourceBundle('en', 'errors') as Tree;
    const missing = [...KNOWN_ERROR_CODES, 'unknown'].filter((code) => typeof errors[code] !== 'string');
    expect(missing).toEqual([]);
  });

  it('falls back to English for a key missing in Chinese and fills placeholders unescaped', () => {
    i18n.addResource('en', 'common', 'onlyEnglish', 'Only <{{name}}>');
    // The test adds the key, so the tables' types do not know it.
    const t = i18n.getFixedT('zh-CN', 'common') as unknown as (key: string, options: object) => string;
    expect(t('onlyEnglish', { name: 'a&b' })).toBe('Only <a&b>');
  });
});
