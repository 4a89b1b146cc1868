import { describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { kSignedIn, kSignedInWindowAnswers, kStartAnswers, screenshot, sharedHarness, violationsInBothThemes } from './harness';

// Pages no other browser test opens, each checked in both themes by the harness's finish. The
// meeting page once blanked its buttons in the dark theme (text and fill of one colour).

const kOrigin = 'https://meet.tovra.chat';
const meeting = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  status: 'active',
  initiatorDisplayName: `Host ${id}`,
  startedAt: '2027-01-10T02:00:00Z',
  participantCount: 3,
  ...extra,
});

const signedIn: Record<string, Answer> = {
  ...kStartAnswers,
  matrix_restore_session: { value: kSignedIn },
  matrix_list_rooms: { value: { rooms: [] } },
  matrix_get_tamsi_config: { value: { meeting: null } },
  matrix_get_effective_meeting_config: { value: { origin: kOrigin, seamlessLogin: false } },
  matrix_get_meeting_records: {
    value: {
      ongoing: [meeting('a', { joinUrl: `${kOrigin}/j/X` })],
      history: [meeting('b', { status: 'ended', endedAt: '2027-01-10T03:00:00Z' })],
      nextHistoryCursor: null,
    },
  },
  settings_get_legacy_messenger_discovery: { value: false },
};

const harness = sharedHarness();

// Windows opened with what a fresh window asks at start and nothing more: whatever they show
// then (their empty or error states included) must be readable in both themes. Only the colour
// rules count here: a window without its payload is not the page its structure rules are about.
const kBareWindows = [
  '/pages/event-source.html',
  '/pages/html-preview.html',
  '/pages/media-preview.html',
  '/pages/meeting-member-invite.html',
  '/pages/minutes-detail.html',
  '/pages/screen-capture.html',
  '/pages/wexel-task-detail.html',
  '/pages/wexel-task-list.html',
  '/#/meeting/minutes/m1',
  '/#/workspaces/client-agents',
  '/#/discover/contacts',
];

describe('pages in both themes', () => {
  for (const path of kBareWindows) {
    it(`${path} as a fresh window shows it`, async () => {
      const page = await harness.open(path, { ...kSignedInWindowAnswers, ...signedIn });
      await page.locator('body *').first().waitFor();
      await page.waitForTimeout(500);
      await screenshot(page, `bare-${path.replace(/[^a-z0-9]+/gi, '-')}.png`);
      const unreadable = (await violationsInBothThemes(page)).filter((v) => v.id.startsWith('color-contrast'));
      await page.context().close();
      expect(unreadable).toEqual([]);
    });
  }

  for (const scheme of ['light', 'dark'] as const) {
    it(`the meeting page opened in the ${scheme} theme`, async () => {
      const page = await harness.open('/#/meeting', signedIn, { colorScheme: scheme });
      await page.getByText('Host a').first().waitFor();
      await screenshot(page, `meeting-page-${scheme}.png`);
      await harness.finish(page);
    });
  }
});
