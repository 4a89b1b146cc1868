// The back end's error codes and event names against what the pages know of them: every code has
// a text in both languages, and every event a name in the event catalogue.
import { describe, expect, it } from 'vitest';
import { i18n, kSupportedLanguages } from '../i18n';
import { KNOWN_ERROR_CODES } from './command-errors';
import { kBackendErrorCodes, kBackendEventNames } from './contract.generated';
import { NavigationRequested } from '../main/auth-guard';
import { kWindowTitleChanged } from '../frame/window-title-bar';
import { EditMenuEvents, kKnownEventNames } from './matrix-api';

describe('the back end against the pages', () => {
  const codes: readonly string[] = kBackendErrorCodes;
  const events: readonly string[] = kBackendEventNames;

  it('reads both tables', () => {
    expect(codes).toContain('LoginCancelled');
    expect(events).toContain('matrix:session-cleared');
  });

  // The codes without a text of their own are shown with the back end's message.
  it.each(codes)('error code %s has a text of its own in every language exactly when the pages word it', (code) => {
    for (const lng of kSupportedLanguages) {
      expect(i18n.exists(`errors:${code}`, { lng, fallbackLng: false }), `${lng} errors:${code}`).toBe(KNOWN_ERROR_CODES.has(code));
    }
  });

  it.each(events)('event %s is in the event catalogue', (name) => {
    expect(kKnownEventNames.has(name) || name === NavigationRequested || name === kWindowTitleChanged).toBe(true);
  });

  it('names the edit menu and the navigation request as the pages declare them', () => {
    expect(EditMenuEvents).toEqual({ Undo: 'edit:undo', Redo: 'edit:redo', SelectAll: 'edit:select-all' });
    expect(NavigationRequested).toBe('app:deep-link-navigation-requested');
  });
});
