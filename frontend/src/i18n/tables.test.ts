import { describe, expect, it } from 'vitest';
import { i18n, kNamespaces } from '.';

type Tree = { [key: string]: string | Tree };

function keysOf(tree: Tree, prefix = ''): string[] {
  return Object.entries(tree).flatMap(([key, value]) =>
    typeof value === 'string' ? [`${prefix}${key}`] : keysOf(value, `${prefix}${key}.`),
  );
}

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();
}

describe('translation tables', () => {
  it.each(kNamespaces)('%s has the same keys and placeholders in both languages', (ns) => {
    const en = i18n.getResourceBundle('en', ns) as Tree;
    const zh = i18n.getResourceBundle('zh-CN', ns) as Tree;
    expect(keysOf(zh).sort()).toEqual(keysOf(en).sort());
    for (const key of keysOf(en)) {
      const enText = i18n.t(`${ns}:${key}`, { lng: 'en', returnObjects: false }) as string;
      const zhText = i18n.getFixedT('zh-CN', ns)(key) as string;
      expect(zhText.trim(), `${ns}:${key}`).not.toBe('');
      expect(placeholders(zhText), `${ns}:${key}`).toEqual(placeholders(enText));
    }
  });

  it('falls back to English for a key missing in Chinese and fills placeholders unescaped', () => {
    i18n.addResource('en', 'common', 'onlyEnglish', 'Only <{{name}}>');
    expect(i18n.getFixedT('zh-CN', 'common')('onlyEnglish', { name: 'a&b' })).toBe('Only <a&b>');
  });
});
