import { describe, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { kSignedIn, kStartAnswers, screenshot, sharedHarness } from './harness';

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

describe('pages in both themes', () => {
  for (const scheme of ['light', 'dark'] as const) {
    it(`the meeting page opened in the ${scheme} theme`, async () => {
      const page = await harness.open('/#/meeting', signedIn, { colorScheme: scheme });
      await page.getByText('Host a').first().waitFor();
      await screenshot(page, `meeting-page-${scheme}.png`);
      await harness.finish(page);
    });
  }
});
