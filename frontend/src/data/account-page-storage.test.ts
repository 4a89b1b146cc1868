import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { forgetRemovedAccounts, sweepAccountPageStorage } from './account-page-storage';

const alice = encodeURIComponent('@alice:hs');
const bob = encodeURIComponent('@bob:hs');
const aliceInput = `recentComposerInputs::${alice}:${encodeURIComponent('!r:hs')}:main`;
const bobInput = `recentComposerInputs::${bob}:${encodeURIComponent('!r:hs')}:main`;

beforeEach(() => {
  window.localStorage.clear();
  const s = window.localStorage;
  s.setItem(aliceInput, '[{"body":"written in an encrypted room"}]');
  s.setItem(bobInput, '[{"body":"bob"}]');
  s.setItem('recentComposerInputs:lru', JSON.stringify([aliceInput, bobInput]));
  s.setItem(`recentUserMentions:${alice}`, '{}');
  s.setItem(`recentUserMentions:${bob}`, '{}');
  s.setItem(`roomWorkspaceSelection:v1:${alice}:x`, 'w');
  s.setItem('roomStackingPaneStates', '{}');
  s.setItem('minutes.audio-progress.m1', '12');
  s.setItem('messenger:signedOutByUser', '1');
  s.setItem('threadPaneWidths', '[1,2]');
});

describe('page storage of accounts', () => {
  it('removes what a removed account kept and keeps the saved account and the layout', () => {
    forgetRemovedAccounts(window.localStorage, ['@bob:hs']);
    const s = window.localStorage;
    expect(s.getItem(aliceInput)).toBeNull();
    expect(s.getItem(`recentUserMentions:${alice}`)).toBeNull();
    expect(s.getItem(`roomWorkspaceSelection:v1:${alice}:x`)).toBeNull();
    expect(s.getItem('messenger:signedOutByUser')).toBeNull();
    expect(s.getItem(bobInput)).not.toBeNull();
    expect(s.getItem(`recentUserMentions:${bob}`)).not.toBeNull();
    // With an account left, what belongs to the signed-in one without naming it stays.
    expect(s.getItem('roomStackingPaneStates')).not.toBeNull();
    expect(s.getItem('threadPaneWidths')).toBe('[1,2]');
    expect(JSON.parse(s.getItem('recentComposerInputs:lru') ?? 'null')).toEqual([bobInput]);
  });

  it('with no account left removes every account item, named or not, and only those', () => {
    forgetRemovedAccounts(window.localStorage, []);
    const s = window.localStorage;
    expect(s.length).toBe(1);
    expect(s.getItem('threadPaneWidths')).toBe('[1,2]');
  });
});

describe('the sweep after an account went', () => {
  let ipc: IpcDouble;
  afterEach(() => ipc.uninstall());
  const items = () => Object.fromEntries(Object.keys(window.localStorage).map((k) => [k, window.localStorage.getItem(k)]));
  const backend = (accounts: unknown) => {
    ipc = installIpcDouble({ handlers: { matrix_list_accounts: () => accounts, app_log_frontend: () => null } });
  };

  it('with no account left removes what the accounts left', async () => {
    backend([]);
    await sweepAccountPageStorage(window.localStorage);
    expect(items()).toEqual({ threadPaneWidths: '[1,2]' });
  });

  it('keeps what the saved account and the layout hold', async () => {
    backend([{ id: 'a1', userId: '@alice:hs', homeserver: 'https://hs', displayName: null, avatarUrl: null, isActive: true }]);
    await sweepAccountPageStorage(window.localStorage);
    expect(Object.keys(items()).sort()).toEqual([aliceInput, 'minutes.audio-progress.m1', 'recentComposerInputs:lru', `recentUserMentions:${alice}`,
      `roomWorkspaceSelection:v1:${alice}:x`, 'roomStackingPaneStates', 'threadPaneWidths'].sort());
    expect(window.localStorage.getItem(aliceInput)).toBe('[{"body":"written in an encrypted room"}]');
  });

  it('removes nothing when the list cannot be read', async () => {
    ipc = installIpcDouble({ handlers: { matrix_list_accounts: () => Promise.reject({ code: 'Other', message: 'no' }) } });
    const before = items();
    await sweepAccountPageStorage(window.localStorage);
    expect(items()).toEqual(before);
  });
});
