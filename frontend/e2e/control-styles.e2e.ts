// Controls in the design's styles where the suite's other tests leave them closed or empty: the
// room's workspace dialog with more than one provider, the room settings' sections and the
// meeting records in each of their states. (Every test's finish checks the pages it ends on.)
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { callsOf, nativeControls, sharedHarness } from './harness';
import { kRoomId, kRoomPath, roomsAnswers, roomSummary, timelineSnapshot } from './rooms-fixtures';
import { listedWorkspace } from '../src/testing/workspace-answers';

const bound = { id: 'w1', name: 'Apollo', bridgeProvider: 'code-bridge', sourceType: 'hosted', sourceId: 'code' };

function roomAnswers(): Record<string, Answer> {
  const room = roomSummary(0, { workspaces: [bound] });
  return {
    ...roomsAnswers(3, timelineSnapshot(1, 10, true)),
    matrix_list_rooms: { value: { rooms: [room, roomSummary(1)], ready: true, roomListReady: true } },
    matrix_get_room: { value: room },
    matrix_get_room_members: {
      value: [
        { roomId: kRoomId, userId: '@ana:matrix.tovra.chat', displayName: 'Ana', avatarUrl: null, membership: 'join', powerLevel: 100 },
        { roomId: kRoomId, userId: '@bo:matrix.tovra.chat', displayName: 'Bo', avatarUrl: null, membership: 'join', powerLevel: 0 },
      ],
    },
    matrix_get_room_capabilities: {
      value: { canInvite: true, canMentionRoom: true, canSetRoomName: true, canSetRoomAvatar: true, canManageMemberRoles: true, canKickMembers: true },
    },
    // Two coding providers: the dialog offers a tab for each.
    matrix_get_tamsi_config: { value: { workspaces: { bridgeProviders: [{ id: 'code-bridge', name: 'Code' }, { id: 'lab-bridge', name: 'Lab' }] } } },
    bridge_workspaces_list: { value: { workspaces: [listedWorkspace(bound), listedWorkspace({ id: 'p1', name: 'Project 1', visibility: 'public' })] } },
    bridge_tasks_get_stats: { value: null },
    matrix_get_effective_meeting_config: { value: {} },
    update_get_state: { value: { enabled: false } },
    matrix_get_room_agent_settings: { value: { enabled: false } },
  };
}

const meetingRecord = (id: string, over: Record<string, unknown>) => ({
  id, status: 'ended', hostedByMe: true, initiatorDisplayName: 'Ana', startedAt: '2026-12-01T02:00:00Z', participantCount: 2, ...over,
});

/** The page's native-looking controls, named, in the scheme it shows and in the other. */
async function nativeInBothSchemes(page: Page) {
  const light = await nativeControls(page);
  await page.emulateMedia({ colorScheme: 'dark' });
  await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(true);
  const dark = await nativeControls(page);
  await page.emulateMedia({ colorScheme: 'light' });
  return [...light, ...dark].flatMap((v) => v.targets);
}

const harness = sharedHarness();

describe('controls in the design\'s styles', () => {
  it('draws the workspace dialog\'s tabs, buttons and search field as the design does', async () => {
    const page = await harness.open(kRoomPath, roomAnswers());
    await page.getByTestId('room-side-panel').getByRole('button', { name: 'Workspace settings' }).click();
    const dialog = page.getByRole('dialog', { name: 'Associate workspace' });
    await dialog.getByRole('searchbox', { name: 'Search workspaces' }).waitFor();
    expect(await dialog.getByRole('tab').count()).toBe(2);
    expect(await nativeInBothSchemes(page)).toEqual([]);
    await harness.finish(page);
  });

  it('draws the workspace dialog\'s permission filter of a platform as the page\'s own picker', async () => {
    const page = await harness.open(kRoomPath, {
      ...roomAnswers(),
      matrix_get_tamsi_config: {
        value: {
          tovra: { allowedOrganizationIds: ['org1'] },
          workspaces: { bridgeProviders: [{ id: 'code-bridge', name: 'Code' }], tovraProvider: { id: 'tovra-bridge', name: 'Tovra' } },
        },
      },
    });
    await page.getByTestId('room-side-panel').getByRole('button', { name: 'Workspace settings' }).click();
    const dialog = page.getByRole('dialog', { name: 'Associate workspace' });
    await dialog.getByRole('tab').last().click();
    await dialog.getByRole('combobox', { name: 'Permission' }).waitFor({ timeout: 10_000 });
    expect(await nativeInBothSchemes(page)).toEqual([]);
    await harness.finish(page);
  });

  it('marks the room settings\' open section and draws its fields and buttons as the design does', async () => {
    const page = await harness.open(kRoomPath, roomAnswers());
    await page.getByRole('button', { name: 'View all 2 members' }).click();
    const dialog = page.getByRole('dialog', { name: 'Room settings' });
    await dialog.getByRole('tab', { name: 'Members', selected: true }).waitFor();
    await dialog.getByText('Bo', { exact: true }).waitFor();
    expect(await nativeInBothSchemes(page)).toEqual([]);
    await dialog.getByRole('tab', { name: 'General' }).click();
    await dialog.getByRole('tab', { name: 'General', selected: true }).waitFor();
    expect(await nativeInBothSchemes(page)).toEqual([]);
    await harness.finish(page);
  });

  it('draws the meeting records\' actions as the design does, in each state', async () => {
    const page = await harness.open('/#/meeting', {
      ...roomAnswers(),
      matrix_get_tamsi_config: { value: { tovra: { allowedOrganizationIds: [] }, meeting: null } },
      matrix_get_effective_meeting_config: { value: { origin: 'https://meet.tovra.chat' } },
      matrix_get_meeting_records: {
        value: {
          ongoing: [meetingRecord('live', { status: 'active', joinUrl: 'https://meet.tovra.chat/j/X' })],
          history: [
            meetingRecord('m1', { minutesState: 'completed', minutesPreview: { title: 'Weekly', overview: 'We agreed on the launch.' } }),
            meetingRecord('m2', { minutesState: 'failed', minutesImportRetryable: true }),
            meetingRecord('m3', { minutesState: 'workspace_missing' }),
            meetingRecord('m4', { minutesState: 'pending' }),
          ],
          nextHistoryCursor: null,
        },
      },
      matrix_get_meeting_minutes_status: { value: { meetingId: 'm4', state: 'pending', retryable: false } },
    });
    for (const name of ['View now', 'Retry', 'Sync notes']) await page.getByRole('button', { name }).waitFor();
    expect(await nativeInBothSchemes(page)).toEqual([]);
    await harness.finish(page);
  });

  it('draws the meeting minutes\' Copy button as the design does and copies the minutes with it', async () => {
    const page = await harness.open('/#/meeting/minutes/m1', {
      ...roomAnswers(),
      matrix_get_tamsi_config: { value: { tovra: { allowedOrganizationIds: [] }, meeting: null } },
      matrix_get_effective_meeting_config: { value: { origin: 'https://meet.tovra.chat' } },
      matrix_get_meeting_minutes: {
        value: { minutes: { title: 'Weekly', overview: 'We agreed on the launch.', markdown: '# Weekly\n\nWe agreed on the launch.' } },
      },
      'plugin:clipboard-manager|write_text': { value: null },
    });
    const copy = page.getByRole('button', { name: 'Copy' });
    await copy.waitFor();
    expect(await nativeInBothSchemes(page)).toEqual([]);
    await copy.click();
    // The minutes go to the clipboard through the shell.
    await expect.poll(() => callsOf(page, 'plugin:clipboard-manager|write_text')).toEqual([{ text: '# Weekly\n\nWe agreed on the launch.' }]);
    await page.getByRole('button', { name: /Copied/ }).waitFor();
    await harness.finish(page);
  });

  it('opens the room\'s file chooser from a Change avatar button in the interface\'s language', async () => {
    const page = await harness.open(kRoomPath, { ...roomAnswers(), settings_get_language: { value: 'zh-CN' } });
    await page.getByRole('button', { name: '查看全部 2 位成员' }).click();
    const dialog = page.getByRole('dialog', { name: /^(房间设置|Room settings)$/ });
    await dialog.getByRole('tab', { name: '通用' }).click();
    const change = dialog.getByRole('button', { name: '更换头像' });
    await change.waitFor();
    expect(await nativeInBothSchemes(page)).toEqual([]);
    const chooser = page.waitForEvent('filechooser');
    await change.click();
    expect((await chooser).isMultiple()).toBe(false);
    // The check of the page's texts reads it in English first.
    await page.evaluate(() => window.__E2E__.fire('settings:language-changed', { language: 'en' }));
    await dialog.getByRole('button', { name: 'Change avatar' }).waitFor();
    await harness.finish(page);
  });
});
