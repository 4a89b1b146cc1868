import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import { installIpcDouble, type CommandHandler, type IpcDouble } from '../../testing/ipc-double';
import { stubViewport } from '../../testing/viewport';
import { LiveTranscript } from './live-transcript';
import { adviceText, MeetingDetailView } from './meeting-detail-view';
import { discardedRange } from './audio-decision-dialog';
import { speakerColor } from './speakers-popover';
import { chapterInView, indexTime } from './chapter-index';
import { meetingSummaryOf, readSegment, type TranscriptSegment } from './model/types';
import type { MinutesMeetingSummary } from '../../api/contract.generated';
import { meeting } from './testing/minutes-fixtures';

const pdf = vi.hoisted(() => ({ render: vi.fn() }));
vi.mock('./pdf/render-minutes-pdf', () => ({ renderMinutesPdf: pdf.render }));

let ipc: IpcDouble;
beforeEach(async () => {
  stubViewport(600, 5000);
  await i18n.changeLanguage('en');
});
afterEach(() => ipc.uninstall());

const kDetail = {
  meeting: { ...meeting('m1', { title: 'Roadmap / Q3', sourceType: 'realtime' }), recordingStartedAt: '2026-03-09T02:00:00Z' },
  artifacts: {
    minutes: { status: 'processing', content: null },
    chapters: { status: 'completed', content: { chapters: [{ start_seconds: 0, end_seconds: 60, title: 'Opening', summary: 'Hello all' }] } },
    transcript: {
      status: 'completed',
      content: {
        speaker_map: { s1: 'Speaker s1', s2: 'Bo' },
        segments: [
          { sequence: '1', speaker_id: 's1', text: 'Welcome', start_ms: 1000 },
          { sequence: '2', speaker_id: 's2', text: 'Thanks', start_ms: 5000 },
          { sequence: '3', speaker_id: 's1', text: 'Late point', start_ms: 90000 },
        ],
      },
    },
  },
  liveSummary: { content: '## Decisions\nShip it', updatedAt: '2026-03-09T03:00:00Z', sequence: 3 },
  speakerOverrides: null,
  context: { background: '' },
  audio: null,
};

// The service's side of the speaker names: a save keeps them under the next revision, and every
// read after it has them (the meeting is busy, so the view reads it again on its own meanwhile).
function savedSpeakers(sent: Record<string, unknown>[] = []) {
  let revision = kDetail.meeting.revision;
  let speakerOverrides: unknown = null;
  const handlers: Record<string, CommandHandler> = {
    minutes_get_meeting_detail: () => ({ ...kDetail, meeting: { ...kDetail.meeting, revision }, speakerOverrides }),
    minutes_update_speaker_overrides: (args) => {
      sent.push(args);
      revision = (args.revision as number) + 1;
      speakerOverrides = { revision, speakerAnnotations: args.speakerAnnotations, segmentSpeakerNames: args.segmentSpeakerNames, updatedAt: null };
      return { revision };
    },
  };
  return handlers;
}

function mount(handlers: Record<string, CommandHandler>) {
  ipc = installIpcDouble({ windowLabel: 'minutes', handlers: { minutes_get_meeting_detail: () => kDetail, ...handlers } });
  return render(
    <I18nextProvider i18n={i18n}>
      <MeetingDetailView meeting={meetingSummaryOf(kDetail.meeting as unknown as MinutesMeetingSummary)} canRecover resumeWithLease={() => Promise.resolve()} />
    </I18nextProvider>,
  );
}

describe('meeting detail view', () => {
  it('reads a busy meeting again after 1 s, then after 2 s, 4 s and 5 s', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      mount({});
      const reads = () => ipc.callsOf('minutes_get_meeting_detail').length;
      const at: number[] = [];
      for (let ms = 0; ms <= 13_000; ms += 50) {
        await vi.advanceTimersByTimeAsync(ms === 0 ? 0 : 50);
        while (at.length < reads()) at.push(ms);
      }
      // The gaps between reads, to the second (a read is scheduled a few steps after the one before).
      const gaps = at.slice(1).map((t, i) => Math.round((t - at[i]) / 1000));
      expect(gaps.slice(0, 4)).toEqual([1, 2, 4, 5]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('reads nothing while the page is hidden and looks again every second, reading within 1 s once it shows', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    let hidden = false;
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => (hidden ? 'hidden' : 'visible'));
    try {
      mount({});
      const reads = () => ipc.callsOf('minutes_get_meeting_detail').length;
      // The first read and three polls (after 1 s, 2 s and 4 s): the next would wait 5 s.
      for (let ms = 0; ms < 20_000 && reads() < 4; ms += 50) await vi.advanceTimersByTimeAsync(50);
      expect(reads()).toBe(4);
      hidden = true;
      for (let ms = 0; ms < 8_000; ms += 50) await vi.advanceTimersByTimeAsync(50);
      expect(reads()).toBe(4);
      hidden = false;
      for (let ms = 0; ms < 1_100; ms += 50) await vi.advanceTimersByTimeAsync(50);
      expect(reads()).toBe(5);
    } finally {
      visibility.mockRestore();
      vi.useRealTimers();
    }
  });

  it('shows the live minutes while the formal ones are generated, and exports the minutes artifact\'s text (none yet) under the title', async () => {
    mount({ minutes_export_text: () => '/home/ana/Roadmap _ Q3-Minutes.md' });
    await screen.findByText('Live minutes');
    expect(within(screen.getByRole('heading', { name: /Decisions/ })).getByText('01')).toBeTruthy();
    expect(screen.getByText('Live recording')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Export as Markdown' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Download' }));
    const menu = await screen.findByRole('menu');
    expect(within(menu).getAllByRole('menuitem').map((i) => i.textContent)).toEqual(['Export as Markdown', 'Export as PDF']);
    await userEvent.click(within(menu).getByRole('menuitem', { name: 'Export as Markdown' }));
    await waitFor(() =>
      expect(ipc.callsOf('minutes_export_text')).toEqual([
        {
          dialogTitle: 'Export listening note',
          defaultName: 'Roadmap _ Q3-Minutes.md',
          filterName: 'Markdown',
          extensions: ['md'],
          content: '# Roadmap / Q3\n\nNo minutes yet\n',
        },
      ]),
    );
    expect(await screen.findByText('Saved to /home/ana/Roadmap _ Q3-Minutes.md')).toBeTruthy();
  });

  it.each([
    ['Insight', { insight: { status: 'ready', markdown: '  Related: the Q2 plan  ', stale: false, generatedAt: null } }, 'Related: the Q2 plan'],
    ['Background', { context: { background: 'Budget review\n' } }, 'Budget review'],
  ])('exports the %s tab under the title and the tab\'s name, and nothing when it is empty', async (tab, extra, body) => {
    ipc = installIpcDouble({
      windowLabel: 'minutes',
      handlers: { minutes_get_meeting_detail: ({ meetingId }) => (meetingId === 'm1' ? { ...kDetail, ...extra } : kDetail), minutes_export_text: () => null },
    });
    render(
      <I18nextProvider i18n={i18n}>
        <MeetingDetailView meeting={meetingSummaryOf(kDetail.meeting as unknown as MinutesMeetingSummary)} canRecover resumeWithLease={() => Promise.resolve()} />
      </I18nextProvider>,
    );
    await userEvent.click(await screen.findByRole('tab', { name: tab }));
    await userEvent.click(screen.getByRole('button', { name: 'Export as Markdown' }));
    await waitFor(() =>
      expect(ipc.callsOf('minutes_export_text')).toMatchObject([
        { defaultName: `Roadmap _ Q3-${tab}.md`, content: `# Roadmap / Q3 - ${tab}\n\n${body}\n` },
      ]),
    );
  });

  it.each([
    ['chapters and segments', false, kDetail.artifacts.chapters, kDetail.artifacts.transcript],
    ['chapters only', false, kDetail.artifacts.chapters, { status: 'completed', content: null }],
    ['segments only', false, { status: 'completed', content: { chapters: [] } }, kDetail.artifacts.transcript],
    ['neither', true, { status: 'completed', content: { chapters: [] } }, { status: 'completed', content: null }],
  ] as const)('offers the review export with %s (disabled: %s)', async (_name, disabled, chapters, transcript) => {
    mount({ minutes_get_meeting_detail: () => ({ ...kDetail, artifacts: { ...kDetail.artifacts, chapters, transcript } }) });
    await userEvent.click(await screen.findByRole('tab', { name: 'Note review' }));
    expect(screen.getByRole('button', { name: 'Export as Markdown' })).toHaveProperty('disabled', disabled);
  });

  it('offers no export of an empty insight or background', async () => {
    mount({});
    await userEvent.click(await screen.findByRole('tab', { name: 'Background' }));
    expect(screen.getByRole('button', { name: 'Export as Markdown' })).toHaveProperty('disabled', true);
    await userEvent.click(screen.getByRole('tab', { name: 'Insight' }));
    expect(screen.getByRole('button', { name: 'Export as Markdown' })).toHaveProperty('disabled', true);
  });

  it('groups the review by chapter and renames a speaker twice in order, the second with the revision of the first', async () => {
    const sent: Record<string, unknown>[] = [];
    mount(savedSpeakers(sent));
    await userEvent.click(await screen.findByRole('tab', { name: 'Note review' }));
    expect(screen.getByRole('heading', { name: '01 Opening' })).toBeTruthy();
    const rest = screen.getByRole('heading', { name: 'Full transcript' }).closest('section')!;
    expect(within(rest).getByText('Late point')).toBeTruthy();
    const rename = async (from: string, to: string) => {
      await userEvent.click((await screen.findAllByRole('button', { name: from }))[0]);
      const input = await screen.findByRole('textbox', { name: 'Rename speaker' });
      await userEvent.clear(input);
      await userEvent.type(input, `${to}{Enter}`);
    };
    await rename('Speaker s1', 'Ana');
    await rename('Ana', 'Anna');
    await waitFor(() => expect(sent).toHaveLength(2));
    expect(sent.map((s) => [s.revision, s.speakerAnnotations])).toEqual([
      [1, { s1: 'Ana' }],
      [2, { s1: 'Anna' }],
    ]);
    await waitFor(() => expect(screen.getAllByRole('button', { name: 'Anna' })).toHaveLength(2));
  });

  it('retries a rename that meets a revision conflict once with the revision read again', async () => {
    let calls = 0;
    mount({
      minutes_get_meeting_detail: () => ({ ...kDetail, meeting: { ...kDetail.meeting, revision: calls > 0 ? 7 : 1 } }),
      minutes_update_speaker_overrides: (args) => {
        calls += 1;
        if (args.revision !== 7) throw { code: 'REVISION_CONFLICT' };
        return { revision: 8 };
      },
    });
    await userEvent.click(await screen.findByRole('tab', { name: 'Note review' }));
    await userEvent.click(screen.getAllByRole('button', { name: 'Bo' })[0]);
    await userEvent.type(screen.getByRole('textbox', { name: 'Rename speaker' }), 'b{Enter}');
    await waitFor(() => expect(ipc.callsOf('minutes_update_speaker_overrides').map((a) => a.revision)).toEqual([1, 7]));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('meeting detail actions', () => {
  const completed = {
    ...kDetail,
    artifacts: { ...kDetail.artifacts, minutes: { status: 'completed', artifactVersion: 4, content: '## Result\nDone' } },
    context: { background: 'Old background' },
  };

  it('saves a changed background first and regenerates with the revision it returned', async () => {
    mount({
      minutes_get_meeting_detail: () => completed,
      minutes_update_meeting_context: () => ({ ...completed.meeting, revision: 5 }),
      minutes_regenerate_artifact: () => ({ accepted: true }),
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Regenerate' }));
    const dialog = await screen.findByRole('dialog');
    const area = within(dialog).getByRole('textbox', { name: 'Meeting background' });
    await userEvent.clear(area);
    await userEvent.type(area, 'New background');
    expect(within(dialog).getByText('14/4000')).toBeTruthy();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Regenerate' }));
    await waitFor(() => expect(ipc.callsOf('minutes_regenerate_artifact')).toEqual([{ meetingId: 'm1', artifact: 'minutes', revision: 5, artifactVersion: 4 }]));
    expect(ipc.callsOf('minutes_update_meeting_context')).toEqual([{ meetingId: 'm1', revision: 1, title: null, background: 'New background' }]);
    expect(await screen.findByText('Regeneration started. The minutes update when it completes.')).toBeTruthy();
  });

  it.each([
    ['an untouched background with blanks round it', ' Old background\n', ' Old background\n', [{ meetingId: 'm1', revision: 1, title: null, background: 'Old background' }]],
    ['an untouched background', 'Old background', 'Old background', []],
    ['a background changed by blanks only', 'Old background', 'Old background  ', []],
  ])('before regenerating saves %s only when its trimmed text differs', async (_name, stored, typed, saves) => {
    mount({
      minutes_get_meeting_detail: () => ({ ...completed, context: { background: stored } }),
      minutes_update_meeting_context: () => ({ ...completed.meeting, revision: 5 }),
      minutes_regenerate_artifact: () => ({ accepted: true }),
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Regenerate' }));
    const dialog = await screen.findByRole('dialog');
    const area = within(dialog).getByRole<HTMLTextAreaElement>('textbox', { name: 'Meeting background' });
    if (area.value !== typed) {
      await userEvent.clear(area);
      await userEvent.type(area, typed);
    }
    await userEvent.click(within(dialog).getByRole('button', { name: 'Regenerate' }));
    await waitFor(() => expect(ipc.callsOf('minutes_regenerate_artifact')).toHaveLength(1));
    expect(ipc.callsOf('minutes_update_meeting_context')).toEqual(saves);
  });

  it('edits the background in a 12-row area without a length cap of its own', async () => {
    mount({ minutes_get_meeting_detail: () => completed });
    await userEvent.click(await screen.findByRole('tab', { name: 'Background' }));
    await userEvent.click(screen.getByRole('button', { name: 'Edit background' }));
    const area = screen.getByRole<HTMLTextAreaElement>('textbox', { name: 'Meeting background' });
    expect(area.rows).toBe(12);
    expect(area.hasAttribute('maxlength')).toBe(false);
  });

  it('shares the formal minutes as a read-only link, and says when no earlier note relates for an insight', async () => {
    mount({
      minutes_get_meeting_detail: () => completed,
      minutes_share_meeting_summary: () => ({ url: 'https://minutes.example/s/abc', expiresAt: '2026-04-01T00:00:00Z' }),
      minutes_generate_meeting_insight: () => ({ status: 'no_candidate' }),
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Share' }));
    expect((await screen.findByRole<HTMLInputElement>('textbox', { name: 'Read-only link' })).value).toBe('https://minutes.example/s/abc');
    expect(screen.getByText('Valid until 2026-04-01')).toBeTruthy();
    await userEvent.click(screen.getByRole('tab', { name: 'Insight' }));
    await userEvent.click(screen.getByRole('button', { name: 'Generate insight' }));
    expect(await screen.findByText('No related historical listening notes')).toBeTruthy();
    expect(ipc.callsOf('minutes_get_meeting_detail')).toHaveLength(1);
  });

  it('saves a title under a conflict once more with the revision read again, and edits the background', async () => {
    let reads = 0;
    mount({
      minutes_get_meeting_detail: () => {
        reads += 1;
        return { ...completed, meeting: { ...completed.meeting, revision: reads > 1 ? 9 : 1 } };
      },
      minutes_update_meeting_context: (args) => {
        if (args.revision !== 9) throw { code: 'WORKFLOW_REVISION_CONFLICT' };
        return { ...completed.meeting, revision: 10 };
      },
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Edit title' }));
    const input = screen.getByRole('textbox', { name: 'Edit title' });
    await userEvent.clear(input);
    await userEvent.type(input, 'Roadmap Q3{Enter}');
    await waitFor(() => expect(ipc.callsOf('minutes_update_meeting_context').map((a) => [a.revision, a.title])).toEqual([[1, 'Roadmap Q3'], [9, 'Roadmap Q3']]));
    await userEvent.click(screen.getByRole('tab', { name: 'Background' }));
    expect(screen.getByText('Old background')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Edit background' }));
    await userEvent.type(screen.getByRole('textbox', { name: 'Meeting background' }), ' and more');
    await userEvent.click(screen.getByRole('button', { name: 'Save background' }));
    await waitFor(() => expect(ipc.callsOf('minutes_update_meeting_context').at(-1)).toMatchObject({ title: null, background: 'Old background and more' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('offers no regeneration or sharing while the minutes cannot be regenerated or shared', async () => {
    mount({});
    await screen.findByText('Live minutes');
    expect(screen.getByRole('button', { name: 'Regenerate' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Share' })).toBeDisabled();
  });
});

describe('workflow advice', () => {
  it.each([
    ['recover_audio', 'Recover audio'],
    ['retry_after_contract_fix', 'Retry'],
    ['wait', 'Wait for processing'],
    ['view', 'Check the status'],
    ['call_me', 'call_me'],
  ])('names %s as %s', (next, text) => {
    expect(adviceText(i18n.getFixedT('en', 'workspaces'), next)).toBe(text);
  });

  it('shows the error code, the suggested step and no retry of the stop while processing', async () => {
    mount({
      minutes_get_meeting_detail: () => ({
        ...kDetail,
        meeting: {
          ...kDetail.meeting,
          workflow: { lifecycle: { displayStatus: 'processing' }, availableActions: ['retry_stop', 'retry_transcript'], error: { code: 'ASR_TIMEOUT', nextAction: 'retry' } },
        },
      }),
    });
    await screen.findByText('ASR_TIMEOUT');
    expect(screen.getByText('Suggested action: Retry')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Retry transcription' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Retry ending' })).toBeNull();
  });
});

describe('workflow action buttons', () => {
  it.each([
    [['retry_transcript', 'abandon', 'delete'], ['Retry transcription']],
    [['stop', 'custom_step'], ['End', 'custom_step']],
    [['truncate_audio', 'rebuild_index', 'retry_stop'], ['Keep recovered audio', 'rebuild_index']],
  ])('offers %j as %j', async (available, shown) => {
    mount({
      minutes_get_meeting_detail: () => ({
        ...kDetail,
        meeting: { ...kDetail.meeting, workflow: { lifecycle: { displayStatus: 'processing' }, availableActions: available, error: null } },
      }),
    });
    const strip = await waitFor(() => {
      const el = document.querySelector<HTMLElement>('.minutes-strip');
      expect(el).not.toBeNull();
      return el as HTMLElement;
    });
    expect(within(strip).getAllByRole('button').map((b) => b.textContent)).toEqual(shown);
  });
});

describe('meeting detail view recovery commands', () => {
  it.each([
    ['retry_transcript', 'Retry transcription', 'minutes_retry_transcript'],
    ['projection_retry', 'Retry speaker update', 'minutes_retry_projection'],
  ])('names %s by the action, "-" and a UUID', async (action, label, command) => {
    mount({
      minutes_get_meeting_detail: () => ({
        ...kDetail,
        meeting: { ...kDetail.meeting, workflow: { lifecycle: { displayStatus: 'attention_required' }, availableActions: [action], error: null } },
      }),
      [command]: () => ({ commandId: null, workflow: null }),
    });
    await userEvent.click(await screen.findByRole('button', { name: label }));
    await waitFor(() => expect(ipc.callsOf(command)).toHaveLength(1));
    expect(String(ipc.callsOf(command)[0].commandId)).toMatch(new RegExp(`^${action}-[0-9a-f-]{36}$`));
  });
});

describe('structured minutes', () => {
  const structured = {
    ...kDetail,
    artifacts: {
      ...kDetail.artifacts,
      minutes: {
        status: 'completed',
        artifactVersion: 2,
        content: {
          schema_version: '3.0',
          title: 'Roadmap review',
          metadata: { subject: 'Q3', time_text: 'Monday', participants: [{ name: 'Ana', role: 'PM' }], mentioned_non_speakers: [] },
          core_topics: ['Launch'],
          content_markdown: 'Body text',
          decisions: [{ topic: 'Date', status: 'odd', content: 'Later' }],
          action_items: [
            { id: 'a1', content: 'Ship', status: 'pending' },
            { content: 'Write notes', owner: 'Bo', status: 'completed' },
          ],
        },
      },
    },
  };

  it('shows the card, the decisions and saves an edited owner of an action item', async () => {
    mount({ minutes_get_meeting_detail: () => structured, minutes_update_meeting_action_item: () => ({}) });
    expect(await screen.findByText('Ana（PM）')).toBeTruthy();
    expect(screen.getByText('Unresolved')).toBeTruthy();
    // Only an item with an identifier can be edited.
    expect(screen.getByText('Bo').tagName).toBe('SPAN');
    await userEvent.click(screen.getByRole('button', { name: 'To confirm' }));
    await userEvent.type(screen.getByRole('textbox', { name: 'Owner' }), '  Lin {Enter}');
    await waitFor(() =>
      expect(ipc.callsOf('minutes_update_meeting_action_item')).toEqual([{ meetingId: 'm1', actionItemId: 'a1', content: 'Ship', owner: 'Lin' }]),
    );
    await waitFor(() => expect(screen.queryByRole('textbox', { name: 'Owner' })).toBeNull());
    expect(ipc.callsOf('minutes_get_meeting_detail')).toHaveLength(2);
  });

  it('sends a blank owner as none', async () => {
    mount({ minutes_get_meeting_detail: () => structured, minutes_update_meeting_action_item: () => ({}) });
    await userEvent.click(await screen.findByRole('button', { name: 'To confirm' }));
    await userEvent.type(screen.getByRole('textbox', { name: 'Owner' }), '   {Enter}');
    await waitFor(() =>
      expect(ipc.callsOf('minutes_update_meeting_action_item')).toEqual([{ meetingId: 'm1', actionItemId: 'a1', content: 'Ship', owner: null }]),
    );
  });

  it('keeps showing the last structured minutes while they are regenerated', async () => {
    let answer: unknown = structured;
    mount({ minutes_get_meeting_detail: () => answer });
    await screen.findByText('Ana（PM）');
    answer = { ...structured, artifacts: { ...structured.artifacts, minutes: { status: 'processing', content: null, artifactVersion: 3 } } };
    await userEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await waitFor(() => expect(ipc.callsOf('minutes_get_meeting_detail')).toHaveLength(2));
    expect(screen.getByText('Ana（PM）')).toBeTruthy();
    expect(screen.queryByText('Live minutes')).toBeNull();
  });

  it('keeps the owner editor open with the error when the save fails, and Escape leaves it', async () => {
    mount({
      minutes_get_meeting_detail: () => structured,
      minutes_update_meeting_action_item: () => {
        throw { status: 409, errcode: 'REVISION_CONFLICT', error: 'stale' };
      },
    });
    await userEvent.click(await screen.findByRole('button', { name: 'To confirm' }));
    await userEvent.type(screen.getByRole('textbox', { name: 'Owner' }), 'Lin{Enter}');
    expect(await screen.findByRole('alert')).toBeTruthy();
    expect(screen.getByRole('textbox', { name: 'Owner' })).toBeTruthy();
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('textbox', { name: 'Owner' })).toBeNull();
  });
});

describe('viewpoint tab', () => {
  const withTree = {
    ...kDetail,
    artifacts: {
      ...kDetail.artifacts,
      viewpoint_tree: {
        status: 'completed',
        artifactVersion: 5,
        content: {
          sections: [
            {
              title: 'Launch',
              tone: 'green',
              nodes: [
                { kind: 'point', title: 'Date', status: 'consensus', claim: { text: 'Late point agreed', speakers: ['Ana'], evidence: [{ segment_sequences: [' ', 3] }] } },
                { kind: 'point', title: 'Market', claim: { text: 'Known demand' } },
              ],
            },
          ],
        },
      },
    },
  };

  it('shows the claims with their status and speakers, and locates a claim in the transcript', async () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    mount({ minutes_get_meeting_detail: () => withTree });
    await userEvent.click(await screen.findByRole('tab', { name: 'Viewpoints' }));
    const section = screen.getByRole('region', { name: 'Launch' });
    expect(within(section).getByText('Consensus')).toBeTruthy();
    // A context claim without speakers is the background's.
    expect(within(section).getByText('Background')).toBeTruthy();
    const [locate, none] = within(section).getAllByRole('button', { name: 'View source' });
    expect((none as HTMLButtonElement).disabled).toBe(true);
    await userEvent.click(locate);
    expect(screen.getByRole('tab', { name: 'Note review' }).getAttribute('aria-selected')).toBe('true');
    await waitFor(() => expect(scroll).toHaveBeenCalledWith({ behavior: 'smooth', block: 'center' }));
    expect((scroll.mock.contexts[0] as HTMLElement).dataset.sequence).toBe('3');
  });

  it('regenerates the tree with its artifact version after confirming', async () => {
    mount({ minutes_get_meeting_detail: () => withTree, minutes_regenerate_viewpoint_tree: () => ({}) });
    await userEvent.click(await screen.findByRole('tab', { name: 'Viewpoints' }));
    await userEvent.click(screen.getByRole('button', { name: 'Regenerate' }));
    const dialog = await screen.findByRole('dialog');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Regenerate' }));
    await waitFor(() => expect(ipc.callsOf('minutes_regenerate_viewpoint_tree')).toEqual([{ meetingId: 'm1', revision: 1, artifactVersion: 5 }]));
    expect(await screen.findByText('Regeneration started. The minutes update when it completes.')).toBeTruthy();
  });
});

describe('speakers popover', () => {
  it.each([
    ['', 'blue'],
    ['a', 'emerald'],
    ['s1', 'amber'],
    ['s2', 'rose'],
    ['zzzzzzzz', 'blue'],
  ])('colours the speaker %j %s', (key, colour) => {
    expect(speakerColor(key)).toBe(colour);
  });

  it('caps a speaker name at 30 characters in the review tab only, and a title not at all', async () => {
    mount({});
    await userEvent.click(await screen.findByRole('button', { name: 'Edit title' }));
    expect(screen.getByRole('textbox', { name: 'Edit title' }).hasAttribute('maxlength')).toBe(false);
    await userEvent.click(screen.getByRole('button', { name: 'Speakers (2)' }));
    const list = screen.getByRole('list', { name: 'Speakers (2)' });
    await userEvent.click(within(list).getByRole('button', { name: 'Rename Speaker s1' }));
    expect(within(list).getByRole('textbox').hasAttribute('maxlength')).toBe(false);
    await userEvent.keyboard('{Escape}');
    await userEvent.click(screen.getByRole('tab', { name: 'Note review' }));
    await userEvent.click((await screen.findAllByRole('button', { name: 'Speaker s1' }))[0]);
    expect(await screen.findByRole('textbox', { name: 'Rename speaker' })).toHaveAttribute('maxlength', '30');
  });

  it('closes the speakers list on Escape, a rename in it first, and marks the key as used', async () => {
    mount({});
    await userEvent.click(await screen.findByRole('button', { name: 'Speakers (2)' }));
    const list = screen.getByRole('list', { name: 'Speakers (2)' });
    await userEvent.click(within(list).getByRole('button', { name: 'Rename Speaker s1' }));
    await userEvent.keyboard('{Escape}');
    expect(within(list).queryByRole('textbox')).toBeNull();
    const toggle = screen.getByRole('button', { name: 'Speakers (2)' });
    // A key whose default was prevented is not the window's to close on.
    expect(fireEvent.keyDown(toggle, { key: 'Escape' })).toBe(false);
    expect(screen.queryByRole('list', { name: 'Speakers (2)' })).toBeNull();
    expect(fireEvent.keyDown(toggle, { key: 'Escape' })).toBe(true);
  });

  it('lists the speakers with their initials and renames one across the transcript', async () => {
    mount(savedSpeakers());
    await userEvent.click(await screen.findByRole('button', { name: 'Speakers (2)' }));
    const list = screen.getByRole('list', { name: 'Speakers (2)' });
    expect(within(list).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['SSpeaker s1✎', 'BBo✎']);
    await userEvent.click(within(list).getByRole('button', { name: 'Rename Speaker s1' }));
    await userEvent.type(within(list).getByRole('textbox'), '{Control>}a{/Control}Ana{Enter}');
    await waitFor(() =>
      expect(ipc.callsOf('minutes_update_speaker_overrides')).toMatchObject([{ meetingId: 'm1', revision: 1, speakerAnnotations: { s1: 'Ana' } }]),
    );
    expect(within(list).getByText('Ana')).toBeTruthy();
  });
});

describe('chapter index', () => {
  it.each([
    ['the topmost crossing the band wins', [{ top: 150, bottom: 400 }, { top: 250, bottom: 900 }], 0],
    ['a chapter wholly above the band is not in view', [{ top: -500, bottom: 100 }, { top: 300, bottom: 900 }], 1],
    ['a chapter starting below the band is not in view', [{ top: 400, bottom: 900 }], -1],
    ['a chapter spanning the whole band is in view', [{ top: -2000, bottom: 2000 }], 0],
  ])('%s', (_name, boxes, index) => {
    // A view 1000 px high from the top of the window: the band is 200 to 350.
    expect(chapterInView(boxes, 0, 1000)).toBe(index);
  });

  it.each([
    [59, '00:59'],
    [3599, '59:59'],
    [3600, '01:00:00'],
  ])('writes %i s as %s', (seconds, shown) => {
    expect(indexTime(seconds)).toBe(shown);
  });

  it('lists the chapters with their times and collapses the lines under them', async () => {
    mount({});
    await userEvent.click(await screen.findByRole('tab', { name: 'Note review' }));
    const index = screen.getByRole('navigation', { name: 'Chapters' });
    expect(within(index).getByRole('button').textContent).toBe('01 Opening 00:00 - 01:00');
    expect(screen.getByText('Welcome')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Collapse transcript' }));
    expect(screen.queryByText('Welcome')).toBeNull();
    // The lines under no chapter stay.
    expect(screen.getByText('Late point')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Expand transcript' }));
    expect(screen.getByText('Welcome')).toBeTruthy();
  });
});

async function chooseDownload(name: string) {
  await userEvent.click(await screen.findByRole('button', { name: 'Download' }));
  await userEvent.click(await screen.findByRole('menuitem', { name }));
}

describe('PDF export', () => {
  it('renders the minutes text under the title and saves the bytes under the minutes name', async () => {
    pdf.render.mockResolvedValue(new Uint8Array([37, 80, 68, 70]));
    mount({ minutes_export_binary: () => '/home/ana/Roadmap _ Q3-Minutes.pdf' });
    await chooseDownload('Export as PDF');
    await waitFor(() =>
      expect(ipc.callsOf('minutes_export_binary')).toEqual([
        { bytes: [37, 80, 68, 70], dialogTitle: 'Export listening note', defaultName: 'Roadmap _ Q3-Minutes.pdf' },
      ]),
    );
    expect(pdf.render).toHaveBeenCalledWith('## Decisions\n\nShip it', 'Roadmap / Q3');
    expect(await screen.findByText('Saved to /home/ana/Roadmap _ Q3-Minutes.pdf')).toBeTruthy();
  });

  it('adds no status line of its own while the PDF is laid out', async () => {
    let rendered!: (bytes: Uint8Array) => void;
    pdf.render.mockReset();
    pdf.render.mockReturnValue(new Promise((resolve) => { rendered = resolve; }));
    mount({ minutes_export_binary: () => null });
    await chooseDownload('Export as PDF');
    await waitFor(() => expect(pdf.render).toHaveBeenCalledTimes(1));
    expect(screen.queryByRole('status')).toBeNull();
    await act(async () => rendered(new Uint8Array([37])));
    await waitFor(() => expect(ipc.callsOf('minutes_export_binary')).toHaveLength(1));
  });

  it('shows a failure of the page rendering as the view\'s error and saves nothing', async () => {
    pdf.render.mockRejectedValue(new Error('PDF 生成失败'));
    mount({});
    await chooseDownload('Export as PDF');
    expect(await screen.findByRole('alert')).toBeTruthy();
    expect(ipc.callsOf('minutes_export_binary')).toEqual([]);
  });
});

describe('audio decisions', () => {
  const attention = (actions: string[]) => ({
    ...kDetail,
    meeting: {
      ...kDetail.meeting,
      revision: 6,
      workflow: { lifecycle: { displayStatus: 'attention_required' }, availableActions: actions, error: { code: 'AUDIO_PARTS_MISSING', nextAction: 'truncate_audio' } },
    },
    audio: { playable: false, settlement: { state: 'needs_decision', settlementRevision: 3 } },
  });

  it.each([
    [[], '—'],
    [[4], '4'],
    [[4, 5, 6], '4–6'],
  ])('names the discarded parts %j as %s', (parts, range) => {
    expect(discardedRange(parts)).toBe(range);
  });

  it('previews a truncation, shows what is kept, and truncates with the preview and the revisions it opened under', async () => {
    let revision = 6;
    mount({
      minutes_get_meeting_detail: () => {
        const d = attention(['truncate_audio', 'abandon_audio']);
        return { ...d, meeting: { ...d.meeting, revision } };
      },
      minutes_preview_audio_truncation: () => ({
        preview: { previewRevision: 11, previewHash: 'h-11', estimatedPlayableDurationMs: 3_723_000, includedPartCount: 3, discardedPartNumbers: [4, 5, 6] },
      }),
      minutes_truncate_audio: () => {
        revision = 7;
        return { accepted: true };
      },
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Keep recovered audio' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Keep 01:02:03 and 3 part(s).')).toBeTruthy();
    expect(within(dialog).getByText('Discarded part range: 4–6.')).toBeTruthy();
    expect(within(dialog).getByText('This decision is irreversible. Confirm to continue.')).toBeTruthy();
    expect(ipc.callsOf('minutes_preview_audio_truncation')).toEqual([{ meetingId: 'm1', revision: 6, settlementRevision: 3 }]);
    await userEvent.click(within(dialog).getByRole('button', { name: 'Confirm' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const [call] = ipc.callsOf('minutes_truncate_audio');
    expect(call).toMatchObject({
      meetingId: 'm1', revision: 6, settlementRevision: 3, previewRevision: 11, previewHash: 'h-11', confirmation: 'TRUNCATE_MISSING_AUDIO',
    });
    expect(String(call.commandId)).toMatch(/^audio-[0-9a-f-]{36}$/);
    expect(await screen.findByText('Recovery request accepted.')).toBeTruthy();
  });

  it('fails a truncation without a preview and opens no dialog', async () => {
    mount({ minutes_get_meeting_detail: () => attention(['truncate_audio']), minutes_preview_audio_truncation: () => ({}) });
    await userEvent.click(await screen.findByRole('button', { name: 'Keep recovered audio' }));
    expect(await screen.findByText('The server did not return a truncation preview.')).toBeTruthy();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(ipc.callsOf('minutes_truncate_audio')).toEqual([]);
  });

  it('keeps the abandon dialog open with the error when the service refuses it', async () => {
    mount({
      minutes_get_meeting_detail: () => attention(['abandon_audio']),
      minutes_abandon_audio: () => {
        throw { status: 403, errcode: 'FORBIDDEN', error: 'no' };
      },
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Abandon audio recovery' }));
    const dialog = await screen.findByRole('dialog');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Confirm' }));
    await waitFor(() => expect(within(dialog).getByRole('alert')).toBeTruthy());
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(ipc.callsOf('minutes_abandon_audio')).toMatchObject([
      { meetingId: 'm1', revision: 6, settlementRevision: 3, confirmation: 'ABANDON_AUDIO_RECOVERY' },
    ]);
    expect(String(ipc.callsOf('minutes_abandon_audio')[0].commandId)).toMatch(/^audio-[0-9a-f-]{36}$/);
  });
});

describe('live transcript', () => {
  it('keeps a three-hour transcript virtual: only a screenful of rows is in the page', () => {
    ipc = installIpcDouble({ windowLabel: 'minutes' });
    // jsdom lays nothing out: every row measures as a card of 72 pixels.
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(72);
    const segments: TranscriptSegment[] = Array.from({ length: 10_800 }, (_, i) =>
      readSegment({ text: `Line ${i}`, finalSegment: true, speakerId: `s${i % 4}`, sequence: i + 1, startMs: i * 1000 })!,
    );
    render(
      <I18nextProvider i18n={i18n}>
        <LiveTranscript segments={segments} names={{}} canEdit onRename={() => {}} />
      </I18nextProvider>,
    );
    const rows = screen.getAllByRole('article');
    expect(rows.length).toBeGreaterThan(0);
    expect(rows.length).toBeLessThan(60);
  });

  it.each([
    ['en', '发言人 s1'],
    ['zh-CN', '发言人 s1'],
  ])('names a speaker without a name or label in %s as %j', async (language, shown) => {
    ipc = installIpcDouble({ windowLabel: 'minutes' });
    await i18n.changeLanguage(language);
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(72);
    const segments = [readSegment({ text: 'Hello', finalSegment: true, speakerId: 's1', sequence: 1, startMs: 0 })!];
    render(
      <I18nextProvider i18n={i18n}>
        <LiveTranscript segments={segments} names={{}} canEdit onRename={() => {}} />
      </I18nextProvider>,
    );
    expect(within(screen.getByRole('article')).getByText(shown)).toBeTruthy();
  });
});

describe('the detail header', () => {
  it('holds the title, the meeting facts and the badges, and no control to open another window', async () => {
    const { container } = mount({ open_minutes_detail_window: () => null });
    await screen.findByRole('button', { name: 'Edit title' });
    const header = container.querySelector('header') as HTMLElement;
    expect(within(header).getAllByRole('button').map((b) => b.getAttribute('aria-label') ?? b.textContent)).toEqual(['Edit title']);
    expect(ipc.callsOf('open_minutes_detail_window')).toEqual([]);
  });
});

describe('meeting detail, point by point', () => {
  const hoursAgo = (h: number) => new Date(Date.now() - h * 3_600_000).toISOString();

  it('renames a speaker over the names the meeting holds, keeping every other line name, and marks it while it is saved', async () => {
    let finish: (answer: unknown) => void = () => {};
    mount({
      minutes_get_meeting_detail: () => ({
        ...kDetail,
        speakerOverrides: {
          revision: 3,
          speakerAnnotations: { s2: 'Bo B' },
          segmentSpeakerNames: { '1': 'Speaker s1', '2': 'Bo B', '3': '说话人 s1', '9': 'Carol' },
          updatedAt: null,
        },
      }),
      minutes_update_speaker_overrides: () => new Promise((done) => (finish = done)),
    });
    await userEvent.click(await screen.findByRole('tab', { name: 'Note review' }));
    await userEvent.click(screen.getAllByRole('button', { name: 'Speaker s1' })[0]);
    await userEvent.type(screen.getByRole('textbox', { name: 'Rename speaker' }), '{Control>}a{/Control}Ana{Enter}');
    await waitFor(() => expect(ipc.callsOf('minutes_update_speaker_overrides')).toHaveLength(1));
    expect(ipc.callsOf('minutes_update_speaker_overrides')[0]).toMatchObject({
      speakerAnnotations: { s2: 'Bo B', s1: 'Ana' },
      segmentSpeakerNames: { '1': 'Ana', '2': 'Bo B', '3': 'Ana', '9': 'Carol' },
    });
    const marked = screen.getAllByRole('button', { name: 'Ana' });
    expect(marked.every((b) => b.getAttribute('aria-busy') === 'true')).toBe(true);
    expect(screen.getAllByRole('button', { name: 'Bo B' })[0]).not.toHaveAttribute('aria-busy');
    finish({ ...kDetail.meeting, revision: 4 });
    await waitFor(() => expect(screen.getAllByRole('button', { name: 'Ana' })[0]).not.toHaveAttribute('aria-busy'));
  });

  it.each([
    ['a pending transcript', { transcript: { status: 'pending', content: null } }, 'skeleton'],
    ['processing chapters', { chapters: { status: 'processing', content: null }, transcript: { status: 'completed', content: { segments: [] } } }, 'skeleton'],
    [
      'a failed transcript and chapters',
      { transcript: { status: 'failed', content: null, errorCode: 'ASR_FAILED' }, chapters: { status: 'failed', content: null, errorCode: 'CH_FAILED' } },
      'Generation failed: ASR_FAILED',
    ],
    [
      'failed chapters without lines',
      { transcript: { status: 'completed', content: { segments: [] } }, chapters: { status: 'failed', content: null, errorCode: 'CH_FAILED' } },
      'Generation failed: CH_FAILED',
    ],
    ['nothing at all', { transcript: { status: 'completed', content: { segments: [] } }, chapters: { status: 'completed', content: { chapters: [] } } }, 'No transcript yet'],
  ])('shows for %s in the review: %s', async (_, artifacts, shown) => {
    mount({ minutes_get_meeting_detail: () => ({ ...kDetail, artifacts: { ...kDetail.artifacts, ...artifacts } }) });
    await userEvent.click(await screen.findByRole('tab', { name: 'Note review' }));
    const panel = screen.getByRole('tabpanel');
    if (shown === 'skeleton') expect(within(panel).getByRole('status', { name: 'Transcript' })).toHaveAttribute('aria-busy', 'true');
    else expect(within(panel).getByText(shown)).toBeTruthy();
  });

  it.each([
    ['en', 'Updated 3 hours ago', 'Generated 2 days ago', '2026/03/09 10:00'],
    ['zh-CN', '更新于 3 小时前', '生成于 2 天前', '2026/03/09 10:00'],
  ])('in %s tells the live minutes\' and the insight\'s times as relative times, and the start in the Chinese form', async (language, updated, generated, start) => {
    await i18n.changeLanguage(language);
    mount({
      minutes_get_meeting_detail: () => ({
        ...kDetail,
        liveSummary: { ...kDetail.liveSummary, updatedAt: hoursAgo(3) },
        insight: { status: 'ready', markdown: 'Related', stale: false, generatedAt: hoursAgo(48) },
      }),
    });
    expect(await screen.findByText(updated)).toBeTruthy();
    expect(screen.getByText(start)).toBeTruthy();
    await userEvent.click(screen.getAllByRole('tab')[3]);
    expect(screen.getByText(generated)).toBeTruthy();
  });

  it('shows a check on the copied share link, shows the regeneration\'s own error, and keeps exports off while one runs', async () => {
    const completed = { ...kDetail, artifacts: { ...kDetail.artifacts, minutes: { status: 'completed', artifactVersion: 4, content: '## Result\nDone' } } };
    let saved: (path: string | null) => void = () => {};
    mount({
      minutes_get_meeting_detail: () => completed,
      minutes_share_meeting_summary: () => ({ url: 'https://minutes.example/s/abc', expiresAt: '2026-04-01T00:00:00Z' }),
      'plugin:clipboard-manager|write_text': () => null,
      minutes_regenerate_artifact: () => {
        throw { code: 'FORBIDDEN', message: 'forbidden' };
      },
      minutes_export_text: () => new Promise((done) => (saved = done)),
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Share' }));
    await userEvent.click(await screen.findByRole('button', { name: 'Copy link' }));
    expect(await screen.findByRole('button', { name: 'Copied' })).toBeTruthy();

    await userEvent.click(screen.getByRole('button', { name: 'Regenerate' }));
    const dialog = await screen.findByRole('dialog');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Regenerate' }));
    const shown = await within(dialog).findByRole('alert');
    expect(shown.textContent).toBe('Your workspace role does not allow this action.');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));

    await userEvent.click(screen.getByRole('tab', { name: 'Note review' }));
    const exportButton = screen.getByRole('button', { name: 'Export as Markdown' });
    await userEvent.click(exportButton);
    await waitFor(() => expect(ipc.callsOf('minutes_export_text')).toHaveLength(1));
    expect(exportButton).toBeDisabled();
    await act(async () => saved(null));
    await waitFor(() => expect(exportButton).toBeEnabled());
  });
});

describe('meeting detail view while results are generated or a read fails', () => {
  it.each([
    ['the minutes', 0, { minutes: { status: 'processing', content: null } }, 'Generating the minutes…'],
    ['the viewpoint tree', 1, { viewpoint_tree: { status: 'pending', content: null } }, 'Generating the minutes…'],
    ['the viewpoint tree (again, over its old sections)', 1, { viewpoint_tree: { status: 'processing', content: { sections: [{ title: 'Old', nodes: [] }] } } }, 'Generating the minutes…'],
  ])('shows a skeleton while %s are generated', async (_, tabIndex, artifacts, text) => {
    mount({ minutes_get_meeting_detail: () => ({ ...kDetail, liveSummary: null, artifacts: { ...kDetail.artifacts, ...artifacts } }) });
    await screen.findAllByRole('tab');
    await userEvent.click(screen.getAllByRole('tab')[tabIndex]);
    const skeleton = within(screen.getByRole('tabpanel')).getByRole('status', { name: text });
    expect(skeleton).toHaveAttribute('aria-busy', 'true');
    expect(skeleton.querySelectorAll('span').length).toBeGreaterThan(0);
  });

  it('shows a skeleton while an insight is generated', async () => {
    mount({ minutes_generate_meeting_insight: () => new Promise(() => {}) });
    await screen.findAllByRole('tab');
    await userEvent.click(screen.getAllByRole('tab')[3]);
    await userEvent.click(screen.getByRole('button', { name: 'Generate insight' }));
    const skeleton = within(screen.getByRole('tabpanel')).getByRole('status', {
      name: 'Generating insight from up to 3 related historical listening notes.',
    });
    expect(skeleton).toHaveAttribute('aria-busy', 'true');
  });

  it('a Refresh asked for while a read runs follows it, and the asks made meanwhile read once more', async () => {
    const answers: ((v: unknown) => void)[] = [];
    const done = (text: string) => ({ ...kDetail, artifacts: { ...kDetail.artifacts, minutes: { status: 'completed', content: `## Result\n${text}` } } });
    mount({ minutes_get_meeting_detail: () => new Promise((resolve) => answers.push(resolve)) });
    await waitFor(() => expect(answers).toHaveLength(1));
    await act(async () => answers[0](done('First')));
    expect(await screen.findByText('First')).toBeTruthy();
    const refresh = screen.getAllByRole('button', { name: 'Refresh' })[0];
    await userEvent.click(refresh);
    await waitFor(() => expect(answers).toHaveLength(2));
    await userEvent.click(refresh);
    await userEvent.click(refresh);
    expect(answers).toHaveLength(2);
    await act(async () => answers[1](done('Second')));
    await waitFor(() => expect(answers).toHaveLength(3));
    await act(async () => answers[2](done('Third')));
    expect(await screen.findByText('Third')).toBeTruthy();
    expect(ipc.callsOf('minutes_get_meeting_detail')).toHaveLength(3);
  });

  it('keeps the shown detail when a refresh fails and shows the failure with Refresh', async () => {
    let fail = false;
    mount({
      minutes_get_meeting_detail: () => {
        if (fail) throw { code: 'INTERNAL_ERROR', message: 'down' };
        return { ...kDetail, artifacts: { ...kDetail.artifacts, minutes: { status: 'completed', content: '## Result\nDone' } } };
      },
    });
    expect(await screen.findByText('Done')).toBeTruthy();
    fail = true;
    await userEvent.click(screen.getAllByRole('button', { name: 'Refresh' })[0]);
    const strip = await screen.findByText('Could not load the listening note');
    const alert = strip.closest('[role="alert"]') as HTMLElement;
    expect(alert.textContent).toContain('The listening note backend is temporarily unavailable. Retry shortly.');
    expect(within(alert).getByRole('button', { name: 'Refresh' })).toBeTruthy();
    expect(screen.getByText('Done')).toBeTruthy();
    fail = false;
    await userEvent.click(within(alert).getByRole('button', { name: 'Refresh' }));
    await waitFor(() => expect(screen.queryByText('Could not load the listening note')).toBeNull());
  });

  it('shows a check, not a word, on the copied minutes', async () => {
    mount({
      minutes_get_meeting_detail: () => ({ ...kDetail, artifacts: { ...kDetail.artifacts, minutes: { status: 'completed', content: '## Result\nDone' } } }),
      'plugin:clipboard-manager|write_text': () => null,
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Copy' }));
    const button = await screen.findByRole('button', { name: 'Copied' });
    expect(within(button).getByRole('img', { name: 'Copied' }).tagName.toLowerCase()).toBe('svg');
    expect(button.textContent).toBe('');
  });
});
