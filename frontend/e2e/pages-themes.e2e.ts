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
// Each named window's screenshot is its own; the others have theirs with their content below.
const kBareWindows: [path: string, name: string | null, language: Language][] = [
  ['/pages/event-source.html', null, 'follows'],
  ['/pages/html-preview.html', 'html-preview', 'english'],
  ['/pages/media-preview.html', null, 'follows'],
  ['/pages/meeting-member-invite.html', 'meeting-member-invite', 'follows'],
  ['/pages/minutes-detail.html', 'minutes-detail', 'at-open'],
  ['/pages/screen-capture.html', 'screen-capture', 'at-open'],
  ['/pages/wexel-task-detail.html', null, 'follows'],
  ['/pages/wexel-task-list.html', null, 'follows'],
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
      if (name) await darkScreenshot(page, name);
      const unreadable = (await violationsInBothThemes(page, true)).filter((v) => /^(color-contrast|light-panel|native-control)/.test(v.id));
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

// The windows again, each with the payload the back end opens it with and its content answered.
const kWorkspace = { workspaceId: 'ws1', workspaceName: 'Apollo', bridgeProvider: 'wexel-bridge', sourceType: 'wexel' };
const kTask = {
  id: 'internal-1', taskId: 'T-1', title: 'Retry the login when the homeserver is busy', status: '进行中', statusKind: 'in_progress',
  priority: '紧急', assignedUser: { id: 'u1', name: 'Bo Chen' }, assignedBot: null, updatedAt: '2026-12-01T08:00:00Z',
};
const kWindowsWithContent: {
  path: string;
  name: string;
  globals: Record<string, unknown>;
  answers: Record<string, Answer>;
  shown: string;
}[] = [
  {
    path: '/pages/event-source.html',
    name: 'event-source',
    globals: { __MessengerEventSource_initialRequest__: { roomId: '!design:matrix.tovra.chat', eventId: '$m1' } },
    answers: {
      matrix_get_event_source: {
        value: { type: 'm.room.message', sender: '@bo:matrix.tovra.chat', event_id: '$m1', content: { msgtype: 'm.text', body: 'Shall we launch on Monday?' } },
      },
    },
    shown: '"Shall we launch on Monday?"',
  },
  {
    path: '/pages/media-preview.html',
    name: 'media-preview',
    globals: { __MessengerMediaPreview_initialPayload__: { viewerType: 'text', title: 'launch-notes.txt', content: 'Launch checklist\n- release notes\n- docs' } },
    answers: {},
    shown: 'Launch checklist',
  },
  {
    path: '/pages/wexel-task-list.html',
    name: 'wexel-task-list',
    globals: { __MessengerWexelTaskList_initialPayload__: kWorkspace },
    answers: {
      matrix_get_organization_context: { value: { organization: { id: 'org1', name: 'Org' }, role: 'member' } },
      wexel_tasks_list: {
        value: { list: [kTask, { ...kTask, id: 'internal-2', taskId: 'T-2', title: 'Write the release notes', status: '待处理', statusKind: 'backlog' }], total: 2 },
      },
    },
    shown: 'Write the release notes',
  },
  {
    path: '/pages/wexel-task-detail.html',
    name: 'wexel-task-detail',
    globals: { __MessengerWexelTaskDetail_initialPayload__: { ...kWorkspace, initialTaskRef: 'T-1' } },
    answers: {
      wexel_tasks_get_detail: {
        value: { ...kTask, creator: { id: 'u2', name: 'Ana' }, createdAt: '2026-11-30T08:00:00', description: 'Back off with jitter and show progress.', externalUrl: null },
      },
      wexel_tasks_get_comments: {
        value: { list: [{ id: 'c1', content: 'The retry waits twice as long each time.', authorType: 'USER', author: { id: 'u1', name: 'Bo Chen' }, createdAt: '2026-12-01T08:00:00Z' }], total: 1, page: 1 },
      },
      wexel_tasks_get_conversations: { value: [] },
    },
    shown: 'The retry waits twice as long each time.',
  },
];

describe('windows with their content in both themes and languages', () => {
  for (const w of kWindowsWithContent) {
    it(`${w.path} shows its content`, async () => {
      const page = await harness.open(w.path, { ...kSignedInWindowAnswers, ...signedIn, ...w.answers }, { globals: w.globals });
      await page.getByText(w.shown).first().waitFor();
      await darkScreenshot(page, w.name);
      await harness.finish(page);
    });
  }
});
