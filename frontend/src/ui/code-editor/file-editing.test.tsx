import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { useFileEditing, type LoadedFile, type WriteResult } from './file-editing';

const kTexts = {
  conflict: 'This file changed since it was opened. Reload it before editing again.',
  offline: 'The Messenger Agent is offline. Connect it, then try again.',
  failed: 'Failed to save file',
};
const kScope = { provider: 'tovra-bridge', workspaceId: 'ws-1', roomId: '!room:example.org' };
const kFile: LoadedFile = { path: 'src/main.ts', content: 'let a = 1;\n', revision: 'rev-1' };

let ipc: IpcDouble;
let answer: (args: Record<string, unknown>) => unknown;
beforeEach(() => {
  answer = () => ({ revision: 'rev-2', size: 12, modifiedAt: '2026-12-27T10:00:00Z' });
  ipc = installIpcDouble({ handlers: { bridge_explorer_write_content: (args) => answer(args) } });
});
afterEach(() => ipc.uninstall());

function editing(file: LoadedFile | null = kFile) {
  const saved: [string, WriteResult][] = [];
  const hook = renderHook(({ f }) => useFileEditing(kScope, f, kTexts, (content, result) => saved.push([content, result])), {
    initialProps: { f: file },
  });
  return { hook, saved, get: () => hook.result.current };
}
const writes = () => ipc.callsOf('bridge_explorer_write_content');

describe('editing a file', () => {
  it('is dirty only while the draft differs, and saves with the revision it was read at', async () => {
    const { get, saved } = editing();
    expect(get().editing).toBe(false);
    act(() => get().begin());
    expect(get()).toMatchObject({ editing: true, draft: kFile.content, dirty: false, canSave: false });
    act(() => get().change('let a = 2;\n'));
    expect(get()).toMatchObject({ dirty: true, canSave: true });
    let result: WriteResult | null = null;
    await act(async () => void (result = await get().save()));
    expect(writes()).toEqual([{ ...kScope, path: 'src/main.ts', content: 'let a = 2;\n', expectedRevision: 'rev-1' }]);
    expect(result).toEqual({ revision: 'rev-2', size: 12, modifiedAt: '2026-12-27T10:00:00Z' });
    expect(saved).toEqual([['let a = 2;\n', result]]);
    expect(get()).toMatchObject({ editing: false, draft: null, failure: null });
  });

  it('saves the text it is given (the editor\'s Ctrl+S) and sizes it in bytes when the answer has none', async () => {
    answer = () => ({ revision: 'rev-9' });
    const { get, saved } = editing();
    act(() => get().begin());
    await act(async () => void (await get().save('é')));
    expect(writes()[0].content).toBe('é');
    expect(saved[0][1]).toEqual({ revision: 'rev-9', size: 2, modifiedAt: null });
  });

  it.each([
    ['text equal to the content', kFile, kFile.content],
    ['a file without a revision', { ...kFile, revision: null }, 'changed'],
    ['no file', null, 'changed'],
  ])('sends nothing for %s', async (_, file, text) => {
    const { get } = editing(file);
    act(() => get().begin());
    act(() => get().change(text));
    await act(async () => expect(await get().save()).toBeNull());
    expect(writes()).toEqual([]);
  });

  it('runs one save at a time', async () => {
    let release: (v: unknown) => void = () => {};
    answer = () => new Promise((resolve) => (release = resolve));
    const { get } = editing();
    act(() => get().begin());
    act(() => get().change('two'));
    let first: Promise<WriteResult | null> = Promise.resolve(null);
    act(() => void (first = get().save()));
    expect(get()).toMatchObject({ saving: true, canSave: false });
    await act(async () => expect(await get().save('three')).toBeNull());
    await act(async () => {
      release({ revision: 'rev-2' });
      await first;
    });
    expect(writes()).toHaveLength(1);
  });
});

describe('a refused save', () => {
  const matrix = (message: string, arg = '') => ({ code: 'Matrix', message, arg });
  it.each([
    ['a revision conflict (status 409)', matrix('bridge workspace write content: [409] conflict'), kTexts.conflict, true],
    ['a conflict named in the text', matrix('bridge workspace write content: status code: 409'), kTexts.conflict, true],
    ['an offline client agent', matrix('bridge workspace write content', '[503] {"code":"CLIENT_AGENT_OFFLINE"}'), kTexts.offline, false],
    ['another bridge error', matrix('bridge workspace write content: disk full'), 'bridge workspace write content: disk full', false],
    ['an error without a message', { code: 'Other' }, kTexts.failed, false],
    ['an answer without a revision', null, kTexts.failed, false],
  ])('%s keeps the draft and says so', async (_, error, message, conflict) => {
    answer = () => {
      if (error === null) return { size: 3 };
      throw error;
    };
    const { get, saved } = editing();
    act(() => get().begin());
    act(() => get().change('mine'));
    await act(async () => expect(await get().save()).toBeNull());
    expect(get()).toMatchObject({ editing: true, draft: 'mine', dirty: true, failure: { conflict, message } });
    expect(saved).toEqual([]);
    // After a conflict only a reload can help; other failures may be retried.
    expect(get().canSave).toBe(!conflict);
  });

  it('a retry after a failure that is not a conflict writes again and clears the failure', async () => {
    const fail = vi.fn(() => {
      throw { code: 'Matrix', message: 'timeout' };
    });
    answer = fail;
    const { get } = editing();
    act(() => get().begin());
    act(() => get().change('mine'));
    await act(async () => void (await get().save()));
    answer = () => ({ revision: 'rev-2' });
    await act(async () => void (await get().save()));
    expect(writes()).toHaveLength(2);
    expect(get()).toMatchObject({ editing: false, failure: null });
  });

  it('after a conflict no save runs at that revision, even in a new edit; a reloaded file saves again', async () => {
    answer = () => {
      throw { code: 'Matrix', message: 'x', arg: 'HTTP status 409' };
    };
    const { get, hook } = editing();
    act(() => get().begin());
    act(() => get().change('mine'));
    await act(async () => void (await get().save()));
    act(() => get().end());
    act(() => get().begin());
    act(() => get().change('again'));
    expect(get().canSave).toBe(false);
    await act(async () => expect(await get().save()).toBeNull());
    expect(writes()).toHaveLength(1);
    answer = () => ({ revision: 'rev-4' });
    hook.rerender({ f: { ...kFile, content: 'theirs', revision: 'rev-3' } });
    expect(get().canSave).toBe(true);
    await act(async () => void (await get().save()));
    expect(writes().at(-1)).toMatchObject({ content: 'again', expectedRevision: 'rev-3' });
  });

  it('ending the edit drops the draft and the failure', async () => {
    answer = () => {
      throw { code: 'Matrix', message: 'x', arg: 'HTTP status 409' };
    };
    const { get } = editing();
    act(() => get().begin());
    act(() => get().change('mine'));
    await act(async () => void (await get().save()));
    act(() => get().end());
    expect(get()).toMatchObject({ editing: false, draft: null, failure: null, dirty: false });
  });
});
