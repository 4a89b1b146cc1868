import { afterEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { endToolCallDetailSession, openToolCallDetail, syncToolCallDetail } from './tool-call-sync';

/**
 * The updates sent for the session `sessionId`, read once a later session's first update has gone
 * out: whatever the earlier session was still to send would have gone before it.
 */
async function updatesAfterAProbe(ipc: IpcDouble, sessionId: string) {
  const sent = () => ipc.callsOf('update_tool_call_detail_window').map((c) => c.payload as { sessionId: string; output: unknown });
  await openToolCallDetail('probe', { name: 'Probe', status: 'inprogress', input: '', output: null, error: null });
  syncToolCallDetail('probe', { name: 'Probe', status: 'inprogress', input: '', output: 'probe', error: null });
  await vi.waitFor(() => expect(sent().at(-1)?.output).toBe('probe'));
  return sent().filter((p) => p.sessionId === sessionId);
}

let ipc: IpcDouble;
afterEach(() => {
  ipc?.uninstall();
  endToolCallDetailSession();
});

describe('keeping the window up to date', () => {
  const fields = (over: Record<string, unknown> = {}) => ({ name: 'Bash', status: 'inprogress', input: 'ls', output: null, error: null, ...over });

  it('sends each real change once, numbered, and stops once the call finished', async () => {
    ipc = installIpcDouble({ handlers: { open_tool_call_detail_window: () => null, update_tool_call_detail_window: () => true } });
    await openToolCallDetail('call', fields());
    const opened = ipc.callsOf('open_tool_call_detail_window')[0].payload as { sessionId: string; revision: number };
    expect(opened.revision).toBe(0);
    syncToolCallDetail('call', fields());
    syncToolCallDetail('call', fields({ output: 'a' }));
    syncToolCallDetail('call', fields({ output: 'a' }));
    syncToolCallDetail('other call', fields({ output: 'b' }));
    syncToolCallDetail('call', fields({ status: 'completed', output: 'ab' }));
    await vi.waitFor(() => expect(ipc.callsOf('update_tool_call_detail_window')).toHaveLength(2));
    syncToolCallDetail('call', fields({ status: 'completed', output: 'abc' }));
    expect(await updatesAfterAProbe(ipc, opened.sessionId)).toEqual([
      { ...fields({ output: 'a' }), sessionId: opened.sessionId, revision: 1 },
      { ...fields({ status: 'completed', output: 'ab' }), sessionId: opened.sessionId, revision: 2 },
    ]);
  });

  it.each([
    ['a finished call', true, false],
    ['a window that was closed', false, true],
  ])('sends nothing for %s', async (_what, finished, close) => {
    ipc = installIpcDouble({ handlers: { open_tool_call_detail_window: () => null, update_tool_call_detail_window: () => true } });
    await openToolCallDetail('call', fields(finished ? { status: 'completed' } : {}));
    const { sessionId } = ipc.callsOf('open_tool_call_detail_window')[0].payload as { sessionId: string };
    // The window's closing is heard once the session listens for it.
    if (close) await vi.waitFor(() => expect(ipc.listenerCount('tool-call-detail:closed')).toBe(1));
    if (close) ipc.fire('tool-call-detail:closed', sessionId);
    syncToolCallDetail('call', fields({ output: 'later' }));
    expect(await updatesAfterAProbe(ipc, sessionId)).toEqual([]);
  });
});

describe('failures of the detail window', () => {
  const fields = (over: Record<string, unknown> = {}) => ({ name: 'Bash', status: 'inprogress', input: 'ls', output: null, error: null, ...over });
  const logged = () => ipc.callsOf('app_log_frontend');

  it('logs a failed update and ends the session: later changes are not sent', async () => {
    ipc = installIpcDouble({
      handlers: {
        open_tool_call_detail_window: () => null,
        update_tool_call_detail_window: () => Promise.reject({ code: 'WindowGone', message: 'no window' }),
        app_log_frontend: () => null,
      },
    });
    await openToolCallDetail('call', fields());
    const { sessionId } = ipc.callsOf('open_tool_call_detail_window')[0].payload as { sessionId: string };
    syncToolCallDetail('call', fields({ output: 'a' }));
    await vi.waitFor(() => expect(logged()).toEqual([{ level: 'warn', message: 'Failed to sync tool call details' }]));
    syncToolCallDetail('call', fields({ output: 'ab' }));
    expect(ipc.callsOf('update_tool_call_detail_window').filter((c) => (c.payload as { sessionId: string }).sessionId === sessionId))
      .toHaveLength(1);
  });

  it('logs a failure to listen for the window closing, and keeps sending', async () => {
    ipc = installIpcDouble({
      handlers: { open_tool_call_detail_window: () => null, update_tool_call_detail_window: () => true, app_log_frontend: () => null },
      // The subscription itself is refused.
      onListen: (event) => {
        if (event === 'tool-call-detail:closed') throw new Error('no event channel');
      },
    });
    await openToolCallDetail('call', fields());
    await vi.waitFor(() => expect(logged()).toEqual([{ level: 'warn', message: 'Failed to observe the tool call detail window' }]));
    syncToolCallDetail('call', fields({ output: 'a' }));
    await vi.waitFor(() => expect(ipc.callsOf('update_tool_call_detail_window')).toHaveLength(1));
  });
});
