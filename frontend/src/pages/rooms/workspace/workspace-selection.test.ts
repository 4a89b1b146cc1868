import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { BoundWorkspace } from '../../../shared/workspaces/workspace-model';
import { useWorkspaceSelection, workspaceKey, workspaceSelectionKey } from './workspace-selection';

const ws = (id: string): BoundWorkspace => ({
  id, name: id, bridgeProvider: 'code-bridge', sourceType: null, sourceId: null, tunnelId: null, visibility: null, uploadMaxBytes: null,
});
const key = workspaceSelectionKey('@me:hs', '!r:hs');

afterEach(() => localStorage.clear());

describe('stored workspace choice', () => {
  it('falls back to the first workspace and overwrites a choice no longer bound', () => {
    localStorage.setItem(key, workspaceKey(ws('gone')));
    const { result } = renderHook(() => useWorkspaceSelection('@me:hs', '!r:hs', [ws('a'), ws('b')]));
    expect(result.current[0]?.id).toBe('a');
    expect(localStorage.getItem(key)).toBe(workspaceKey(ws('a')));
  });

  it('keeps a choice that is still bound', () => {
    localStorage.setItem(key, workspaceKey(ws('b')));
    const { result } = renderHook(() => useWorkspaceSelection('@me:hs', '!r:hs', [ws('a'), ws('b')]));
    expect(result.current[0]?.id).toBe('b');
    expect(localStorage.getItem(key)).toBe(workspaceKey(ws('b')));
  });
});
