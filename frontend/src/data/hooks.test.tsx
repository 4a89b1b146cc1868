import { renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installSettingsListeners } from '../bootstrap/settings-listeners';
import { i18n } from '../i18n';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { useBackendEvent } from './hooks';

let ipc: IpcDouble;
afterEach(() => ipc.uninstall());

describe('subscriptions to back-end events', () => {
  it('a component gone before its subscription was set up is left with no listener', async () => {
    ipc = installIpcDouble();
    const handler = vi.fn();
    const hook = renderHook(() => useBackendEvent('matrix:rooms-updated', handler));
    // Unmounted in the same turn: the subscription has not resolved yet.
    hook.unmount();
    await waitFor(() => expect(ipc.listenerCount('matrix:rooms-updated')).toBe(0));
    // Settled for good: the late subscription was ended as soon as it resolved.
    await Promise.resolve();
    ipc.fire('matrix:rooms-updated', { roomIds: ['!r:hs'] });
    expect(handler).not.toHaveBeenCalled();
    expect(ipc.listenerCount('matrix:rooms-updated')).toBe(0);
  });

  it.each([
    ['an unknown language', { language: 'fr' }, 'en'],
    ['a language of another form', { language: 'zh' }, 'en'],
    ['no language', {}, 'en'],
    ['a supported language', { language: 'zh-CN' }, 'zh-CN'],
  ])('a language change naming %s', async (_, payload, expected) => {
    ipc = installIpcDouble();
    await i18n.changeLanguage('en');
    const stop = await installSettingsListeners();
    const change = vi.spyOn(i18n, 'changeLanguage');
    try {
      ipc.fire('settings:language-changed', payload);
      // The switch happens in the same turn, or never.
      expect(change.mock.calls.map(([language]) => language)).toEqual(expected === 'en' ? [] : [expected]);
      await waitFor(() => expect(i18n.language).toBe(expected));
    } finally {
      stop();
      change.mockRestore();
      await i18n.changeLanguage('en');
    }
  });
});
