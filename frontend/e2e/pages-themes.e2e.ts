import { describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import {
  darkScreenshot, foreignTexts, kSignedIn, kSignedInWindowAnswers, kStartAnswers, sharedHarness, textsOfTheOtherLanguage, violationsInBothThemes,
} from './harness';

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
// How a window takes the interface's language: from the change the settings window makes while it
// is open, or only when it opens (a capture session and a minutes detail open new windows). The HTML
// preview is a plain page of fixed English texts, without the translation tables.
type Language = 'follows' | 'at-open' | 'english';
const kBareWindows: [path: string, name: string, language: Language][] = [
  ['/pages/event-source.html', 'event-source', 'follows'],
  ['/pages/html-preview.html', 'html-preview', 'english'],
  ['/pages/media-preview.html', 'media-preview', 'follows'],
  ['/pages/meeting-member-invite.html', 'meeting-member-invite', 'follows'],
  ['/pages/minutes-detail.html', 'minutes-detail', 'at-open'],
  ['/pages/screen-capture.html', 'screen-capture', 'at-open'],
  ['/pages/wexel-task-detail.html', 'wexel-task-detail', 'follows'],
  ['/pages/wexel-task-list.html', 'wexel-task-list', 'follows'],
  ['/#/meeting/minutes/m1', 'meeting-minutes', 'follows'],
  ['/#/workspaces/client-agents', 'client-agents', 'follows'],
  ['/#/discover/contacts', 'discover-contacts-empty', 'follows'],
  ['/#/discover/experts', 'discover-experts', 'follows'],
  ['/#/tovra/workspaces', 'platform-workspaces', 'follows'],
  ['/#/tovra/assistants', 'platform-assistants', 'follows'],
];

describe('pages in both themes', () => {
  for (const [path, name, language] of kBareWindows) {
    it(`${path} as a fresh window shows it`, async () => {
      const answers = { ...kSignedInWindowAnswers, ...signedIn };
      const page = await harness.open(path, answers);
      await page.locator('body *').first().waitFor();
      await page.waitForTimeout(500);
      await darkScreenshot(page, name);
      const unreadable = (await violationsInBothThemes(page)).filter((v) => v.id.startsWith('color-contrast'));
      const foreign = language === 'follows' ? await textsOfTheOtherLanguage(page) : await foreignTexts(page, 'en');
      await page.context().close();
      if (language === 'at-open') {
        const chinese = await harness.open(path, { ...answers, settings_get_language: { value: 'zh-CN' } });
        await expect.poll(() => chinese.evaluate(() => document.documentElement.lang)).toBe('zh-CN');
        await chinese.locator('body *').first().waitFor();
        await expect.poll(() => foreignTexts(chinese, 'zh-CN')).toEqual([]);
        await chinese.context().close();
      }
      expect(unreadable).toEqual([]);
      expect(foreign).toEqual([]);
    });
  }

  for (const scheme of ['light', 'dark'] as const) {
    it(`the meeting page opened in the ${scheme} theme`, async () => {
      const page = await harness.open('/#/meeting', signedIn, { colorScheme: scheme });
      await page.getByText('Host a').first().waitFor();
      if (scheme === 'dark') await darkScreenshot(page, 'meeting-page');
      await harness.finish(page);
    });
  }
});
