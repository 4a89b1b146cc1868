import { QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import earlyReadsScript from '../bootstrap/early-reads.js?raw';
import type { Session } from '../api/types';
import { initTheme, applyTheme } from '../bootstrap/theme';
import { i18n, initLanguage, setLanguage } from '../i18n';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { queries } from './queries';
import { earlyRestoreAnswer, earlyStartRead, resetEarlyRestoreForTests, seedEarlyStart, startSessionRestore } from './session';

const noSession: Session = { hasSession: false, homeserver: null, userId: null, displayName: null, emailAddress: null, avatarUrl: null };
const signedIn: Session = { ...noSession, hasSession: true, homeserver: 'https://hs', userId: '@ana:hs' };
const saved = [{ id: 'a1', userId: '@ana:hs', homeserver: 'https://hs', displayName: null, avatarUrl: null, isActive: true }];

// The script as the main window's document runs it, before the page's modules.
const runEarlyReads = () => void window.eval(earlyReadsScript);

let ipc: IpcDouble;
beforeEach(() => {
  ipc = installIpcDouble({
    handlers: {
      matrix_list_accounts: () => saved,
      settings_get_language: () => 'zh-CN',
      settings_get_theme: () => 'dark',
    },
  });
});
afterEach(async () => {
  resetEarlyRestoreForTests();
  delete window.__TOVRA_EARLY_READS__;
  applyTheme('light');
  await setLanguage('en');
  ipc.uninstall();
});

describe('the reads asked before the page starts', () => {
  it('are taken by the page start, which asks none of them again', async () => {
    ipc.handle('matrix_restore_session', () => noSession);
    runEarlyReads();
    startSessionRestore();
    await Promise.all([initLanguage(), initTheme()]);
    await vi.waitFor(() => expect(earlyRestoreAnswer()).toEqual(noSession));
    await earlyStartRead();
    const client = new QueryClient();
    seedEarlyStart(client);
    expect(client.getQueryData(queries.accounts().queryKey)).toEqual(saved);
    expect(i18n.language).toBe('zh-CN');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    for (const command of ['matrix_restore_session', 'matrix_list_accounts', 'settings_get_language', 'settings_get_theme']) {
      expect(ipc.callsOf(command), command).toHaveLength(1);
    }
    // Each is taken once: the next start of the language asks the back end.
    await initLanguage();
    expect(ipc.callsOf('settings_get_language')).toHaveLength(2);
  });

  it('read no saved accounts when the restore finds a session', async () => {
    ipc.handle('matrix_restore_session', () => signedIn);
    runEarlyReads();
    startSessionRestore();
    const client = new QueryClient();
    await expect(client.fetchQuery(queries.sessionRestore())).resolves.toEqual(signedIn);
    expect(ipc.callsOf('matrix_restore_session')).toHaveLength(1);
    expect(ipc.callsOf('matrix_list_accounts')).toEqual([]);
  });

  it('leave a failed restore to the page, which reports it as its own', async () => {
    ipc.handle('matrix_restore_session', () => {
      throw { code: 'Storage', message: 'disk' };
    });
    runEarlyReads();
    startSessionRestore();
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    await expect(client.fetchQuery(queries.sessionRestore())).rejects.toEqual({ code: 'Storage', message: 'disk' });
    expect(ipc.callsOf('matrix_restore_session')).toHaveLength(1);
    expect(ipc.callsOf('matrix_list_accounts')).toEqual([]);
  });
});
