// The theme's text colours against the surfaces they are drawn on, in both themes: WCAG AA asks
// 4.5:1 for text and 3:1 for focus rings and other parts a user must see.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const tokensCss = readFileSync(resolve(import.meta.dirname, 'tokens.css'), 'utf8');
const globalCss = readFileSync(resolve(import.meta.dirname, 'global.css'), 'utf8');
// The colour of the keyboard focus outline, as the global sheet draws it.
const kFocusOutline = /:focus-visible\s*\{[^}]*outline:[^;]*var\((--[\w-]+)\)/u.exec(globalCss)?.[1] ?? 'none';

type Rgba = [number, number, number, number];

function block(selector: string): Map<string, string> {
  const start = tokensCss.indexOf(`${selector} {`);
  const body = tokensCss.slice(start, tokensCss.indexOf('}', start));
  return new Map([...body.matchAll(/(--[\w-]+):\s*([^;]+);/gu)].map((m) => [m[1], m[2].trim()]));
}

function hex(value: string): Rgba {
  const h = /^#([0-9a-f]+)$/iu.exec(value)?.[1];
  if (!h || ![3, 4, 6, 8].includes(h.length)) throw new Error(`not a plain colour: ${value}`);
  const full = h.length <= 4 ? [...h].map((c) => c + c).join('') : h;
  const at = (i: number) => parseInt(full.slice(i, i + 2), 16);
  return [at(0), at(2), at(4), full.length === 8 ? at(6) / 255 : 1];
}

const over = (top: Rgba, under: Rgba): Rgba => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat(1) as Rgba;

function luminance([r, g, b]: Rgba): number {
  const lin = (v: number) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

/** The contrast of `fg` drawn on `bg`, itself on the theme's page background. */
function contrast(theme: Map<string, string>, fg: string, bg: string): number {
  const page = hex(theme.get('--background')!);
  const surface = over(hex(theme.get(bg)!), page);
  const text = over(hex(theme.get(fg)!), surface);
  const [hi, lo] = [luminance(text), luminance(surface)].sort((a, b) => b - a);
  return (hi + 0.05) / (lo + 0.05);
}

const kText: [string, string][] = [
  ['--foreground', '--background'],
  ['--card-foreground', '--card'],
  ['--popover-foreground', '--popover'],
  ['--nav-foreground', '--background'],
  ['--primary-foreground', '--primary'],
  ['--secondary-foreground', '--secondary'],
  ['--muted-foreground', '--background'],
  ['--muted-foreground', '--card'],
  ['--muted-foreground', '--muted'],
  ['--accent-foreground', '--accent'],
  ['--destructive-foreground', '--destructive'],
  ['--primary-text', '--background'],
  ['--primary-text', '--card'],
  ['--destructive-text', '--background'],
  ['--destructive-text', '--card'],
  ['--message-own-foreground', '--message-own'],
];
const kParts: [string, string][] = [
  ['--ring', '--background'],
  // Status icons (an invitation, an agent's turn) on the room list, a selected row and panels.
  ...['--success', '--warning'].flatMap((icon) => ['--background', '--card', '--muted', '--accent'].map((bg): [string, string] => [icon, bg])),
  [kFocusOutline, '--background'],
  [kFocusOutline, '--card'],
  [kFocusOutline, '--muted'],
];

describe.each([['light', ':root'], ['dark', '.dark']])('the %s theme', (_name, selector) => {
  const theme = new Map([...block(':root'), ...block(selector)]);

  it.each(kText)('%s on %s reads at 4.5:1 or more', (fg, bg) => {
    expect(contrast(theme, fg, bg)).toBeGreaterThanOrEqual(4.5);
  });

  it.each(kParts)('%s stands out from %s at 3:1 or more', (fg, bg) => {
    expect(contrast(theme, fg, bg)).toBeGreaterThanOrEqual(3);
  });
});

describe('the font stacks', () => {
  const stacks = [...tokensCss.matchAll(/--font-sans:\s*([^;]+);/g)].map((m) => m[1].trim());
  it.each(stacks.map((s) => [s]))('%s begins with the system fonts and ends with a colour-emoji font', (stack) => {
    expect(stack.startsWith('-apple-system, BlinkMacSystemFont')).toBe(true);
    expect(stack.endsWith("'Noto Color Emoji'")).toBe(true);
  });
  it('the monospace stack begins with the system monospace fonts', () => {
    expect(tokensCss).toMatch(/--font-mono:\s*ui-monospace, SFMono-Regular, Menlo, Monaco/);
  });
});
