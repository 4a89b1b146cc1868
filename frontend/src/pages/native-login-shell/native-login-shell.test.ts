import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const source = readFileSync(resolve(import.meta.dirname, '../../../native-login-shell.html'), 'utf8');
const doc = new DOMParser().parseFromString(source, 'text/html');

describe('native sign-in shell page', () => {
  it('is a static page: no script, no outside address, nothing to focus', () => {
    expect(doc.querySelectorAll('script, link, iframe, object, embed, form')).toHaveLength(0);
    expect(source).not.toMatch(/(https?:)?\/\/[a-z0-9.-]+\.[a-z]{2,}/i);
    expect(source).not.toMatch(/url\(/i);
    expect(doc.querySelectorAll('a, button, input, select, textarea, [tabindex], [contenteditable]')).toHaveLength(0);
    for (const img of doc.querySelectorAll('img')) expect(img.getAttribute('src')).toMatch(/^\/[\w.-]+$/);
  });

  it('announces the loading state in Chinese with the product logo', () => {
    expect(doc.documentElement.lang).toBe('zh-CN');
    expect(doc.title).toBe('Tovra');
    expect(doc.querySelector('img')?.getAttribute('alt')).toBe('Tovra');
    const status = doc.querySelector('[role="status"]');
    expect(status?.getAttribute('aria-live')).toBe('polite');
    expect(status?.textContent).toContain('加载中…');
  });

  it('carries the shell\'s style nonce placeholder on its only style block', () => {
    const styles = doc.querySelectorAll('style');
    expect(styles).toHaveLength(1);
    expect(styles[0].getAttribute('nonce')).toBe('__TOVRA_SHELL_STYLE_NONCE__');
  });
});
