// The room schedule window in Chromium: a pending proposal confirmed, the room's schedules, one
// schedule's history leading back to the sent message, and the month calendar.
import { describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { callsOf, darkScreenshot, kSignedInWindowAnswers, sharedHarness, unanswered } from './harness';
import { apart, shownBackgrounds } from './colours';

const kRoom = '!design:matrix.tovra.chat';
// The window's month and the schedules' runs are dated from one fixed day, which the page's clock
// is set to: the calendar shows that month whatever day the suite runs on.
const now = new Date(2026, 11, 15, 12, 0);
const inMonth = (day: number, hour: number, minute: number) =>
  new Date(now.getFullYear(), now.getMonth(), day, hour, minute).toISOString();

const kSchedules = [
  {
    id: 'standup', message: 'Standup notes for [@Bo](@bo:matrix.tovra.chat)', normalizedRuleSummary: 'Every weekday at 09:00',
    status: 'active', nextRunAt: inMonth(2, 9, 0), effectiveTimezone: 'Europe/Berlin', createdBy: '@ana:matrix.tovra.chat',
    health: { status: 'healthy' }, revision: 3,
  },
  {
    id: 'retro', message: '<img src=x onerror="window.owned=1">Retro', normalizedRuleSummary: 'Every other Friday',
    status: 'cancelled', nextRunAt: null, effectiveTimezone: null, createdBy: '@ana:matrix.tovra.chat', health: { status: 'paused' }, revision: 1,
  },
];
const kProposal = {
  id: 'p1', proposalDigest: 'sha256:abc', status: 'pending', operation: 'create',
  snapshot: { message: 'Weekly report to [@all](@room)', normalizedRuleSummary: 'Every Monday at 10:00', nextRunAt: inMonth(3, 10, 0) },
};

function answers(): Record<string, Answer> {
  return {
    ...kSignedInWindowAnswers,
    matrix_get_tamsi_config: { value: null },
    matrix_get_organization_context: { value: null },
    focus_main_window: { value: null },
    matrix_get_room_members: { value: [{ userId: '@bo:matrix.tovra.chat', displayName: 'Bo Li', membership: 'join' }] },
    room_schedule_capabilities: { value: { enabled: true, canRead: true, canDismissProposal: true } },
    room_schedule_list: { value: { items: kSchedules, page: { hasMore: false, nextCursor: null } } },
    room_schedule_proposals: { value: { items: [kProposal], page: { hasMore: false, nextCursor: null } } },
    room_schedule_confirm_proposal: { pending: true },
    room_schedule_calendar: {
      value: { items: [{ scheduleId: 'standup', scheduledAt: inMonth(2, 9, 0), message: 'Standup notes for [@Bo](@bo:matrix.tovra.chat)' }], page: { hasMore: false, nextCursor: null } },
    },
    room_schedule_occurrences: {
      value: {
        items: [
          { occurrenceId: 'o1', scheduledAt: inMonth(1, 9, 0), status: 'sent', attemptCount: 1, verificationStatus: 'verified', terminalReasonSummary: '', eventId: '$sent1' },
          { occurrenceId: 'o2', scheduledAt: inMonth(2, 9, 0), status: 'failed', attemptCount: 2, verificationStatus: 'unavailable', terminalReasonSummary: '', eventId: null },
        ],
        page: { hasMore: false, nextCursor: null },
      },
    },
  };
}

const harness = sharedHarness();

describe('room schedule window in the browser', () => {
  it('confirms a proposal, shows a schedule with its history and its month, and opens a sent message', async () => {
    const page = await harness.open('/pages/schedule.html', answers(), {
      globals: { __MessengerSchedule_initialPayload__: { roomId: kRoom, roomName: 'Design' } },
      now,
    });
    await page.setViewportSize({ width: 1180, height: 780 });
    await page.getByRole('heading', { name: 'Schedules · Design' }).waitFor();
    const pending = page.getByRole('region', { name: 'Pending confirmation (1)' });
    await pending.getByText('Weekly report to @Everyone').waitFor();
    await page.getByText('Standup notes for @Bo Li').waitFor();
    await darkScreenshot(page, 'room-schedule-window');
    // The chosen view stands out of the switch's track, and from the other view, in either theme.
    for (const scheme of ['light', 'dark'] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(scheme === 'dark');
      const fills = await shownBackgrounds(page.locator('.schedule-switch'));
      const pressed = fills.buttons.find((b) => b.pressed)!.fill;
      expect(apart(pressed, fills.group), scheme).toBeGreaterThanOrEqual(10);
      for (const other of fills.buttons.filter((b) => !b.pressed)) expect(apart(pressed, other.fill), scheme).toBeGreaterThanOrEqual(10);
    }
    await page.emulateMedia({ colorScheme: 'light' });
    expect(await page.getByText('<img src=x onerror="window.owned=1">Retro').count()).toBe(1);
    expect(await page.evaluate(() => (window as unknown as { owned?: number }).owned)).toBeUndefined();

    // Confirming runs; once it settles the proposal is gone.
    await pending.getByRole('button', { name: 'Confirm create' }).click();
    await pending.getByRole('button', { name: 'Confirming result' }).waitFor();
    expect((await callsOf(page, 'room_schedule_confirm_proposal'))[0]).toMatchObject({
      request: { roomId: kRoom, proposalId: 'p1', expectedProposalDigest: 'sha256:abc' },
    });
    await page.evaluate(() => {
      window.__E2E__.answers.room_schedule_proposals = { value: { items: [], page: { hasMore: false, nextCursor: null } } };
    });
    // While the confirmation is still out, Refresh shows what the service holds now.
    await page.getByRole('button', { name: 'Refresh' }).click();
    await pending.waitFor({ state: 'detached' });

    await page.getByText('Standup notes for @Bo Li').click();
    const details = page.getByRole('complementary');
    await details.getByText('Europe/Berlin').waitFor();
    await details.getByText('2 attempts · Verification unavailable').waitFor();
    await details.getByRole('button', { name: 'Open message' }).click();
    await expect.poll(() => callsOf(page, 'focus_main_window')).toHaveLength(1);

    await page.getByRole('button', { name: 'Calendar' }).click();
    const run = page.locator('[data-day="2"]').getByRole('button', { name: 'Standup notes for @Bo Li' });
    await run.waitFor();
    expect(await run.getAttribute('title')).toBe('09:00 Standup notes for @Bo Li');
    expect(await unanswered(page)).toEqual([]);
    await harness.finish(page);
  });

  it('asks before it dismisses a proposal, keeps it on Cancel and dismisses it on Dismiss', async () => {
    const page = await harness.open('/pages/schedule.html', { ...answers(), room_schedule_dismiss_proposal: { value: null } }, {
      globals: { __MessengerSchedule_initialPayload__: { roomId: kRoom, roomName: 'Design' } },
      now,
    });
    const pending = page.getByRole('region', { name: 'Pending confirmation (1)' });
    await pending.getByText('Weekly report to @Everyone').waitFor();
    const dialog = page.getByRole('alertdialog', { name: 'Dismiss this schedule proposal?' });
    await pending.getByRole('button', { name: 'Dismiss' }).click();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await callsOf(page, 'room_schedule_dismiss_proposal')).toEqual([]);

    await pending.getByRole('button', { name: 'Dismiss' }).click();
    await page.evaluate(() => {
      window.__E2E__.answers.room_schedule_proposals = { value: { items: [], page: { hasMore: false, nextCursor: null } } };
    });
    await dialog.getByRole('button', { name: 'Dismiss' }).click();
    await pending.waitFor({ state: 'detached' });
    expect((await callsOf(page, 'room_schedule_dismiss_proposal'))[0]).toMatchObject({
      request: { roomId: kRoom, proposalId: 'p1', expectedProposalDigest: 'sha256:abc' },
    });
    await harness.finish(page);
  });
});
