import { beforeEach, describe, expect, it } from 'vitest';
import { forgetRemovedAccounts } from './account-page-storage';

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
