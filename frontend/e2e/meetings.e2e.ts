import { describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { callsOf, darkScreenshot, kStartAnswers, sharedHarness } from './harness';

const invitation = (eventId: string, code: string, sender: string, roomId: string | null = null) => ({
  eventId,
  code,
  roomId,
  joinUrl: `https://meet.tovra.chat/j/${code}`,
  senderDisplayName: sender,
});

const me = '@ana:matrix.tovra.chat';
const member = (userId: string, displayName: string) => ({
  roomId: '!design:matrix.tovra.chat', userId, displayName, avatarUrl: null, membership: 'join', powerLevel: 0,
});

function pickerAnswers(): Record<string, Answer> {
  return {
    ...kStartAnswers,
    matrix_get_login_state: { value: { hasSession: true, userId: me, displayName: 'Ana' } },
    matrix_list_rooms: { value: { rooms: [], ready: true, roomListReady: true } },
    matrix_list_contact_candidates: { value: [] },
    // The contact directory without a versioned snapshot reads the plain list.
    matrix_list_contact_candidates_snapshot: { value: null },
    matrix_get_tamsi_config: { value: null },
    matrix_get_organization_context: { value: { organization: { id: 'org1', name: 'Org' }, role: 'member' } },
    matrix_get_room_members: {
      value: [member(me, 'Ana'), member('@bob:matrix.tovra.chat', 'Bob'), member('@dan:matrix.tovra.chat', 'Dan')],
    },
    open_meeting_window: { value: true },
    cancel_meeting_invitee_selection: { value: null },
  };
}

const harness = sharedHarness();

describe('meeting windows in the browser', () => {
  it('the invitations window joins one meeting, puts another off by keyboard, and follows updates', async () => {
    const page = await harness.open('/pages/meeting-invitations.html', {
      ...kStartAnswers,
      meeting_invitation_window_ready: {
        value: [
          invitation('$a', 'ABCD-EFGH-JKMN-PQRS', 'Bob', '!design:matrix.tovra.chat'),
          invitation('$b', 'abcd-efgh-jkmn-pqrs', 'Carol'),
          invitation('$c', 'ZZZZ-EFGH-JKMN-PQRS', 'Dan'),
        ],
      },
      open_meeting_window: { value: true },
      meeting_invitation_dismiss: { value: true },
    });
    await page.getByText('Bob invited you to a meeting').waitFor();
    await darkScreenshot(page, 'meeting-invitations');
    // Joining one invitation closes every invitation to that meeting, whatever the letter case.
    await page.locator('[data-event-id="$a"]').getByRole('button', { name: 'Join meeting' }).click();
    await expect
      .poll(() => callsOf(page, 'open_meeting_window'))
      .toEqual([{ request: { mode: 'join', joinUrl: 'https://meet.tovra.chat/j/ABCD-EFGH-JKMN-PQRS', roomId: '!design:matrix.tovra.chat' } }]);
    await page.getByText('Carol invited you to a meeting').waitFor({ state: 'detached' });
    // "Later" by keyboard puts the other one off.
    await page.locator('[data-event-id="$c"]').getByRole('button', { name: 'Later' }).focus();
    await page.keyboard.press('Enter');
    await expect.poll(() => callsOf(page, 'meeting_invitation_dismiss')).toEqual([{ eventId: '$c' }]);
    await page.getByText('Dan invited you to a meeting').waitFor({ state: 'detached' });
    // A new invitation from the back end shows at once.
    await page.evaluate(() =>
      window.__E2E__.fire('meeting-invitations:updated', [
        { eventId: '$d', code: 'QQQQ-EFGH-JKMN-PQRS', roomId: null, joinUrl: 'https://meet.tovra.chat/j/QQQQ', senderDisplayName: 'Erin' },
      ]),
    );
    await page.getByText('Erin invited you to a meeting').waitFor();
    await harness.finish(page);
  });

  it('the invitee picker of a room lists its members, locks the user, and Next starts the meeting', async () => {
    const page = await harness.open('/pages/meeting-invitee-picker.html', pickerAnswers(), {
      globals: { __MessengerRoomMeetingInviteePicker__: { roomId: '!design:matrix.tovra.chat', workspaceId: null } },
    });
    await page.getByText('Dan').waitFor();
    await darkScreenshot(page, 'meeting-invitee-picker');
    const box = (name: string) => page.locator('label', { hasText: name }).locator('input');
    expect(await box('Ana').isDisabled()).toBe(true);
    await box('Dan').check();
    await page.getByRole('button', { name: 'Next' }).click();
    await expect.poll(() => callsOf(page, 'open_meeting_window')).toEqual([
      {
        request: {
          mode: 'create',
          source: 'room',
          roomId: '!design:matrix.tovra.chat',
          inviteeUserIds: ['@dan:matrix.tovra.chat'],
          invitees: [{ userId: '@dan:matrix.tovra.chat', displayName: 'Dan' }],
          workspaceId: null,
        },
      },
    ]);
    await expect.poll(() => callsOf(page, 'cancel_meeting_invitee_selection')).toHaveLength(1);
    await harness.finish(page);
  });

  // The meeting window's "Invite members" picker (no room) and a room's: keys typed as soon as the
  // window shows reach the search field, with no click on it first.
  it.each([
    ['the meeting window\'s picker', {}],
    ['a room\'s picker', { __MessengerRoomMeetingInviteePicker__: { roomId: '!design:matrix.tovra.chat', workspaceId: null } }],
  ])('%s takes the keys typed as soon as it shows in its search field', async (_, globals) => {
    const page = await harness.open('/pages/meeting-invitee-picker.html', pickerAnswers(), { globals });
    const search = page.getByRole('searchbox', { name: 'Search people' });
    await search.waitFor();
    await page.keyboard.type('Dan');
    await expect.poll(() => search.inputValue()).toBe('Dan');
    expect(await search.evaluate((el) => el === document.activeElement)).toBe(true);
    await harness.finish(page);
  });
});
