// What the auxiliary windows hand the main window, seen in the browser: a file and a task chosen
// elsewhere go with the next message of the open room, "open chat" opens the thread, and the
// meeting page syncs a meeting's notes into a room's workspace.
import { describe, expect, it } from 'vitest';
import { callsOf, screenshot, sharedHarness, violationsInBothThemes } from './harness';
import { kRoomId, kRoomPath, roomsAnswers, roomSummary, timelineSnapshot } from './rooms-fixtures';

const harness = sharedHarness();
const workspace = { id: 'ws-1', name: 'Design repo', bridgeProvider: 'wexel-bridge', sourceType: 'wexel' };

function answers() {
  const base = roomsAnswers(3, timelineSnapshot(1, 5, true));
  const rooms = [roomSummary(0, { workspaces: [workspace] }), roomSummary(1), roomSummary(2)];
  return {
    ...base,
    matrix_list_rooms: { value: { rooms, ready: true, roomListReady: true } },
    matrix_get_room: { value: rooms[0] },
    matrix_get_room_threads: { value: { threads: [], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } } },
    matrix_get_room_members: { value: [] },
    matrix_get_room_capabilities: { value: { canInvite: false, canMentionRoom: false } },
    matrix_send_text_message: { value: 'event:$sent' },
    matrix_get_thread_timeline_snapshot: { value: timelineSnapshot(1, 2, true) },
    matrix_mark_thread_timeline_read: { value: true },
    // The bound workspace in the side panel: no execution environment to choose, no tasks yet.
    bridge_execution_environment_get: { value: { canSelect: false, selectedEnvironmentId: null, candidates: [] } },
    bridge_tasks_get_stats: { value: { total: 0, byStatus: {}, recentActiveTasks: [] } },
  };
}

describe('references from other windows in the browser', () => {
  it('a file and a task chosen in other windows go with the message; "open chat" opens the thread', async () => {
    const page = await harness.open(kRoomPath, answers());
    await page.getByRole('log').getByText('message 5', { exact: true }).waitFor();
    await expect.poll(async () => (await callsOf(page, 'matrix_get_room')).length).toBeGreaterThan(0);
    await page.evaluate((roomId) => {
      window.__E2E__.fire('app:file-reference-selected', { path: 'docs/plan.md', kind: 'file', workspaceId: 'ws-1', workspaceName: 'Design repo', roomId });
      window.__E2E__.fire('app:task-reference-selected', { slug: 'T-9', title: 'Write the plan', status: 'open', sourceType: 'wexel' });
    }, kRoomId);
    await page.getByRole('button', { name: 'Toggle file reference' }).waitFor();
    await page.getByRole('button', { name: 'Toggle task reference' }).click();
    await screenshot(page, 'composer-references.png');
    await page.getByRole('textbox', { name: 'Message' }).click();
    await page.keyboard.type('see the plan');
    await page.keyboard.press('Enter');
    await expect.poll(() => callsOf(page, 'matrix_send_text_message')).toEqual([{
      roomId: kRoomId,
      content: { msgtype: 'm.text', body: 'see the plan', markdown: true, fileReference: { path: 'docs/plan.md', kind: 'file', workspaceId: 'ws-1', workspaceName: 'Design repo' } },
    }]);
    await page.evaluate((roomId) => window.__E2E__.fire('app:task-thread-selected', { roomId, threadId: '$m2' }), kRoomId);
    await expect.poll(() => page.url()).toContain(`${kRoomPath}/thread/${encodeURIComponent('$m2')}`);
    await harness.finish(page);
  });

  it('the meeting page syncs a meeting\'s notes into the chosen room\'s workspace', async () => {
    const page = await harness.open('/#/meeting', {
      ...answers(),
      matrix_get_tamsi_config: { value: { tovra: { allowedOrganizationIds: [] }, meeting: null, workspaces: { wexelProvider: { id: 'wexel-bridge', name: 'Wexel' } } } },
      matrix_get_effective_meeting_config: { value: { origin: 'https://meet.tovra.chat' } },
      matrix_get_meeting_records: {
        value: {
          ongoing: [],
          history: [{ id: 'm1', status: 'ended', hostedByMe: true, initiatorDisplayName: 'Ana', startedAt: '2026-12-01T02:00:00Z', participantCount: 2, minutesState: 'workspace_missing' }],
          nextHistoryCursor: null,
        },
      },
      matrix_get_meeting_minutes_status: { value: { meetingId: 'm1', state: 'pending', retryable: false } },
      matrix_sync_meeting_minutes: { value: {} },
    });
    await page.getByRole('button', { name: 'Sync notes' }).click();
    const dialog = page.getByRole('dialog', { name: 'Sync meeting notes' });
    await dialog.getByRole('option', { name: /Design/ }).waitFor();
    expect(await dialog.getByRole('option').count()).toBe(1);
    await dialog.getByRole('searchbox', { name: 'Search rooms' }).fill('repo');
    await dialog.getByRole('option', { name: /Design/ }).focus();
    await page.keyboard.press('Enter');
    await dialog.getByRole('button', { name: 'Clear selection' }).waitFor();
    // The open dialog reads well in both themes (the page behind its overlay is checked once it closed).
    const inDialog = (await violationsInBothThemes(page)).filter((v) => v.targets.some((t) => /sync/i.test(t)));
    expect(inDialog).toEqual([]);
    await screenshot(page, 'meeting-sync-dialog.png');
    await dialog.getByRole('button', { name: 'Confirm' }).click();
    await expect.poll(() => callsOf(page, 'matrix_sync_meeting_minutes')).toEqual([{ meetingOrigin: 'https://meet.tovra.chat', meetingId: 'm1', workspaceId: 'ws-1' }]);
    await page.getByRole('button', { name: 'Processing' }).waitFor();
    await harness.finish(page);
  });

  it('message search: a file hit opens in its viewer, and the calendar chooses a range', async () => {
    const page = await harness.open(kRoomPath, {
      ...answers(),
      matrix_search_room_messages: {
        value: {
          results: [{
            eventId: '$f1', sender: '@bo:matrix.tovra.chat', senderDisplayName: 'Bo', originServerTs: Date.UTC(2026, 11, 2, 9), body: 'plan.pdf',
            msgtype: 'm.file', filename: 'plan.pdf', mimetype: 'application/pdf', media: { url: 'mxc://matrix.tovra.chat/plan', size: 52_000 },
          }],
          nextCursor: null, serverSearchUnavailable: false,
        },
      },
      matrix_download_message_media: { value: '/media/plan.pdf' },
      open_media_preview_window: { value: null },
    });
    await page.getByRole('log').getByText('message 5', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Search messages' }).click();
    const panel = page.getByRole('dialog', { name: 'Search messages' });
    await panel.getByRole('tab', { name: 'Files' }).click();
    await panel.getByRole('button', { name: 'plan.pdf' }).click();
    await expect.poll(() => callsOf(page, 'open_media_preview_window')).toEqual([{
      payload: { title: 'plan.pdf', filePath: '/media/plan.pdf', mimeType: 'application/pdf', width: null, height: null, src: '', viewerType: 'pdf' },
    }]);
    await panel.getByRole('button', { name: 'Date' }).click();
    const calendar = panel.getByRole('dialog', { name: 'Date' });
    const first = calendar.getByRole('table').last().getByRole('button').first();
    await first.click();
    await calendar.getByRole('table').last().getByRole('button').nth(2).click();
    await expect.poll(async () => (await callsOf(page, 'matrix_search_room_messages')).length).toBeGreaterThanOrEqual(3);
    const last = (await callsOf(page, 'matrix_search_room_messages')).at(-1) as { request: { after: number; before: number } };
    expect(last.request.before - last.request.after).toBeGreaterThanOrEqual(3 * 86_400_000 - 3_600_000);
    await screenshot(page, 'search-date-range.png');
    const inPanel = (await violationsInBothThemes(page)).filter((v) => v.targets.some((t) => /search|calendar|month|day/i.test(t)));
    expect(inPanel).toEqual([]);
    await page.keyboard.press('Escape');
    await calendar.waitFor({ state: 'detached' });
    expect(await panel.isVisible()).toBe(true);
  });
});
