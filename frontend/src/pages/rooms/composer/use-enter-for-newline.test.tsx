import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { useEnterForNewline } from './use-enter-for-newline';

let ipc: IpcDouble | null = null;
afterEach(() => ipc?.uninstall());

describe('enter-for-newline setting', () => {
  it('reads the setting and follows the settings window', async () => {
    ipc = installIpcDouble({ handlers: { settings_get_enter_for_newline: () => true } });
    const { result } = renderHook(() => useEnterForNewline());
    await waitFor(() => expect(result.current).toBe(true));
    act(() => ipc!.fire('settings:enter-for-newline-changed', { enabled: false }));
    expect(result.current).toBe(false);
  });
});
