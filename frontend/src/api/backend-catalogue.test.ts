// The back end's error codes and event names against what the pages know of them: every code has
// a text in both languages, and every event a name in the event catalogue.
import { describe, expect, it } from 'vitest';
import { i18n, kSupportedLanguages } from '../i18n';
import { KNOWN_ERROR_CODES } from './command-errors';
import { kBackendErrorCodes, kBackendEventNames } from './contract.generated';
import { NavigationRequested } from '../main/auth-guard';
import { kWindowTitleChanged } from '../frame/window-title-bar';
import { kWindowFocusChangedEvent } from '../lib/ipc';
import { AppEvents, MatrixEvents, MeetingInvitationEvents, SettingsEvents } from './matrix-api';
import { EditMenuEvents } from '../bootstrap/edit-commands';
import { ReferenceEvents } from '../shared/reference-events';
import { ToolCallDetailEvents } from '../shared/tool-call-detail-state';
import { kUploadProgressEvent } from '../pages/bridge-explorer/upload-dialog';
import { MinutesEvents } from '../pages/minutes/minutes-events';

// Every event name the pages declare, in the data layer's groups and in the modules that use them.
const kKnownEventNames: ReadonlySet<string> = new Set([
  ...[MatrixEvents, MeetingInvitationEvents, SettingsEvents, AppEvents, ReferenceEvents, EditMenuEvents, ToolCallDetailEvents, MinutesEvents]
    .flatMap((group) => Object.values(group)),
  kUploadProgressEvent, NavigationRequested, kWindowTitleChanged, kWindowFocusChangedEvent,
]);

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
    expect(kKnownEventNames.has(name)).toBe(true);
  });

  it('names the edit menu and the navigation request as the pages declare them', () => {
    expect(EditMenuEvents).toEqual({ Undo: 'edit:undo', Redo: 'edit:redo', SelectAll: 'edit:select-all' });
    expect(NavigationRequested).toBe('app:deep-link-navigation-requested');
  });
});
