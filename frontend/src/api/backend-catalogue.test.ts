// The back end's error codes and event names against what the pages know of them: every code has
// a text in both languages, and every event a name in the event catalogue.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { i18n, kSupportedLanguages } from '../i18n';
import { KNOWN_ERROR_CODES } from './command-errors';
import { kKnownEventNames } from './matrix-api';

const source = (path: string) => readFileSync(resolve(import.meta.dirname, '../../..', path), 'utf8');

function backendErrorCodes(): string[] {
  const text = source('core/src/error/core_error.cpp');
  const table = /std::array<Entry, (\d+)> kEntries = \{\{([\s\S]*?)\}\};/.exec(text);
  if (!table) throw new Error('no error code table in core_error.cpp');
  const codes = [...table[2].matchAll(/\{"(\w+)",/g)].map((m) => m[1]);
  expect(codes).toHaveLength(Number(table[1]));
  return codes;
}

function backendEventNames(): string[] {
  const text = source('app/include/app/events/events.hpp');
  const constants = new Map(
    [...text.matchAll(/inline constexpr std::string_view (k\w+) =\s*"([^"]+)";/g)].map((m) => [m[1], m[2]]),
  );
  const catalogue = /inline constexpr std::array kCatalogue = \{([\s\S]*?)\};/.exec(text);
  if (!catalogue) throw new Error('no event catalogue in events.hpp');
  return catalogue[1].split(',').map((name) => name.trim()).filter(Boolean).map((name) => {
    const value = constants.get(name);
    if (value === undefined) throw new Error(`catalogue entry ${name} has no name`);
    return value;
  });
}

describe('the back end against the pages', () => {
  const codes = backendErrorCodes();
  const events = backendEventNames();

  it('reads both tables', () => {
    expect(codes).toContain('LoginCancelled');
    expect(events).toContain('matrix:session-cleared');
  });

  it.each(codes)('error code %s has a text of its own in every language', (code) => {
    expect(KNOWN_ERROR_CODES.has(code)).toBe(true);
    for (const lng of kSupportedLanguages) {
      expect(i18n.exists(`errors:${code}`, { lng, fallbackLng: false }), `${lng} errors:${code}`).toBe(true);
    }
  });

  it('knows no error code the back end does not send', () => {
    expect([...KNOWN_ERROR_CODES].filter((code) => !codes.includes(code))).toEqual([]);
  });

  it.each(events)('event %s is in the event catalogue', (name) => {
    expect(kKnownEventNames.has(name)).toBe(true);
  });
});
