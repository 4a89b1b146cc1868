// The minutes window in Chromium: a recording whose live transcript grows as the back end's
// realtime state brings segments, and a meeting's detail with its minutes and review.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { callsOf, darkScreenshot, kSignedInWindowAnswers, nativeControls, screenshot, setAnswer, sharedHarness } from './harness';

const hoursAgo = (h: number) => new Date(Date.now() - h * 3_600_000).toISOString();
const lease = { clientInstanceId: 'c1', sessionEpoch: 1 };

const meeting = (id: string, title: string, extra: Record<string, unknown> = {}) => ({
  meetingId: id, title, status: 'completed', revision: 3, createdAt: hoursAgo(5), durationMs: 2_712_000,
  initiatorName: 'Ana Lima', summaryExcerpt: null, recordingLease: null, workflow: null, ...extra,
});

const kMeetings = [
  meeting('m-roadmap', 'Q3 roadmap review', { summaryExcerpt: 'Ship the offline upload first; the pen sync follows in August.' }),
  meeting('m-hiring', 'Hiring sync', { status: 'processing', durationMs: 1_260_000, createdAt: hoursAgo(26) }),
];

const recording = (phase: string, meetingId: string | null, elapsedSeconds: number) => ({
  phase, meetingId, elapsedSeconds, microphone: { muted: false, deviceId: 'mic-1' }, systemAudio: { muted: false },
});

const segment = (sequence: number, speakerId: string, text: string, finalSegment = true) => ({
  text, finalSegment, speakerId, speakerLabel: speakerId === 's1' ? 'Ana Lima' : 'Bo Chen', segmentId: `seg-${sequence}`, sequence, startMs: sequence * 7000, endMs: sequence * 7000 + 6000,
});

const kDetail = {
  meeting: { ...kMeetings[0], recordingStartedAt: hoursAgo(5), sourceType: 'realtime' },
  artifacts: {
    minutes: { status: 'completed', artifactVersion: 2, content: '## Decisions\n- Offline upload ships in July.\n- Recorder pen sync follows in August.\n\n## Action items\n- **Bo**: draft the migration notes.' },
    chapters: { status: 'completed', content: { chapters: [
      { order: 1, start_seconds: 0, end_seconds: 40, title: 'Where we are', summary: 'The upload dialog is done.' },
      { order: 2, start_seconds: 40, title: 'What comes next', summary: 'Pen sync and exports.' },
    ] } },
    transcript: { status: 'completed', content: {
      speaker_map: { s1: 'Ana Lima', s2: 'Bo Chen' },
      segments: [
        { sequence: '1', speaker_id: 's1', text: 'Good morning, let us start with the uploads.', start_ms: 2000 },
        { sequence: '2', speaker_id: 's2', text: 'The dialog is merged and tested.', start_ms: 15000 },
        { sequence: '3', speaker_id: 's1', text: 'Then the pen sync for August.', start_ms: 52000 },
      ],
    } },
  },
  liveSummary: null,
  speakerOverrides: null,
  context: { background: 'Quarterly planning of the minutes features.' },
  audio: null,
};

function answers(extra: Record<string, Answer> = {}): Record<string, Answer> {
  return {
    // Asked by the window frame; answered so that no notice covers the screenshots.
    ...kSignedInWindowAnswers,
    matrix_get_tamsi_config: { value: {
      wexel: { allowedOrganizationIds: ['org1'] },
      minutes: { baseUrl: 'https://minutes.tovra.chat' },
      workspaces: { wexelProvider: { id: 'wexel-bridge' } },
    } },
    matrix_get_organization_context: { value: { organization: { id: 'org1', name: 'Tovra' }, role: 'member' } },
    bridge_workspaces_list: { value: { workspaces: [{ id: 'ws-product', name: 'Product' }], total: 1 } },
    minutes_create_native_session: { value: { expiresIn: 3600, featureFlags: {}, identity: { workspaceId: 'ws-product' } } },
    minutes_get_native_session: { value: { workspaceId: 'ws-product', workspacePlatform: 'wexel', workspaceRole: 'editor' } },
    minutes_disconnect_recording_pen: { value: { connected: false } },
    minutes_recover_pending_archives: { value: null },
    minutes_list_meetings: { value: { meetings: kMeetings, nextCursor: null, hasMore: false, total: 2 } },
    minutes_get_recording_state: { value: recording('idle', null, 0) },
    minutes_get_realtime_state: { value: { phase: 'idle', transcript: [] } },
    minutes_list_microphone_devices: { value: { devices: [{ id: 'auto', name: '自动选择' }, { id: 'mic-1', name: 'USB microphone' }] } },
    minutes_get_meeting_detail: { value: kDetail },
    ...extra,
  };
}

const answer = (page: Page, command: string, value: unknown) => setAnswer(page, command, { value });

const harness = sharedHarness();

describe('minutes window in the browser', () => {
  it('records: the live transcript grows segment by segment, and the recording ends', async () => {
    const live = meeting('m-live', 'Design review', { status: 'recording', recordingLease: lease, durationMs: null });
    const page = await harness.open('/pages/minutes.html', answers({
      minutes_probe_audio_sources: { value: { microphone: { available: true }, systemAudio: { available: true } } },
      minutes_create_meeting: { value: live },
      minutes_start_recording: { value: { started: true, state: recording('recording', 'm-live', 1) } },
      minutes_start_realtime_session: { value: { phase: 'streaming', transcript: [] } },
      minutes_save_meeting_snapshot: { value: { acceptedSequence: 0 } },
    }));
    await page.getByRole('button', { name: 'Q3 roadmap review', exact: true }).waitFor();
    await answer(page, 'minutes_get_recording_state', recording('recording', 'm-live', 95));
    await page.getByRole('button', { name: 'Start listening note' }).click();
    await page.getByRole('button', { name: 'Back to listening notes' }).waitFor();
    expect(await callsOf(page, 'minutes_create_meeting')).toHaveLength(1);

    const lines = [
      segment(1, 's1', 'Thanks for joining. Today we look at the new minutes window.'),
      segment(2, 's2', 'The transcript should stay smooth even in long meetings.'),
      segment(3, 's1', 'Every segment renders as it arrives, without redrawing the list.'),
    ];
    await answer(page, 'minutes_get_realtime_state', { phase: 'streaming', transcript: lines.slice(0, 2) });
    await page.getByText('The transcript should stay smooth even in long meetings.').waitFor();
    await answer(page, 'minutes_get_realtime_state', {
      phase: 'streaming',
      transcript: [...lines, segment(4, 's2', 'And the live minutes fill in on the ri', false)],
    });
    await page.getByText('And the live minutes fill in on the ri').waitFor();
    expect(await page.getByRole('log').getByRole('article').count()).toBe(4);
    await page.getByText('01:35').waitFor();
    // The count of speakers stands under the audio cards.
    await page.getByRole('tab', { name: 'Audio' }).click();
    await page.getByText('2 speakers identified').waitFor();
    await page.getByRole('tab', { name: 'Minutes' }).click();
    expect(await page.getByText('2 speakers identified').count()).toBe(0);
    await screenshot(page, 'minutes-recording.png');
    await darkScreenshot(page, 'minutes-recording');

    // A long meeting keeps only a screenful of cards in the page, following the newest.
    const many = Array.from({ length: 3000 }, (_, i) => segment(i + 1, i % 2 ? 's2' : 's1', `Point number ${i + 1} of the long meeting.`));
    await answer(page, 'minutes_get_realtime_state', { phase: 'streaming', transcript: many });
    await page.getByText('Point number 3000 of the long meeting.').waitFor();
    expect(await page.getByRole('log').getByRole('article').count()).toBeLessThan(80);

    // Below 1024 px the transcript becomes the first of four tabs.
    await page.setViewportSize({ width: 800, height: 720 });
    await page.getByRole('tab', { name: 'Live transcript' }).waitFor();
    await page.getByRole('tab', { name: 'Minutes' }).click();
    expect(await page.getByRole('log').isVisible()).toBe(false);
    await page.getByRole('tab', { name: 'Audio' }).click();
    await page.getByRole('combobox', { name: '麦克风输入' }).waitFor();
    expect((await nativeControls(page)).flatMap((v) => v.targets)).toEqual([]);
    await page.getByRole('tab', { name: 'Live transcript' }).click();
    await page.getByRole('log').waitFor();
    await page.setViewportSize({ width: 1280, height: 720 });
    await page.getByRole('tab', { name: 'Live transcript' }).waitFor({ state: 'detached' });

    await answer(page, 'minutes_stop_recording', recording('completed', 'm-live', 95));
    await answer(page, 'minutes_stop_realtime_session', { phase: 'idle', transcript: [] });
    await answer(page, 'minutes_stop_meeting', { ...live, status: 'processing', revision: 2 });
    await answer(page, 'minutes_upload_pending_archives', {});
    await answer(page, 'minutes_list_meetings', { meetings: [{ ...live, status: 'processing', revision: 2 }, ...kMeetings], total: 3 });
    await page.getByRole('button', { name: 'End listening note' }).click();
    await page.getByRole('button', { name: 'Design review', exact: true }).waitFor();
    expect(await callsOf(page, 'minutes_stop_meeting')).toEqual([{
      meetingId: 'm-live', revision: 3, streamId: 'native:m-live', artifactSequence: 0,
      // A retry of the same end sends the same id.
      commandId: expect.stringMatching(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/) as unknown,
    }]);
    const snapshot = (await callsOf(page, 'minutes_save_meeting_snapshot')).at(-1) as { sequence: number; transcript: { segments: unknown[] } };
    expect(snapshot.sequence).toBe(3000);
    expect(snapshot.transcript.segments).toHaveLength(3000);
    await harness.finish(page);
  });

  // A note that records elsewhere with its lease run out offers "Resume recording", "Take over"
  // and "End listening note": the most a row holds.
  const kLapsed = meeting('m-lapsed', 'Weekly planning with the whole product team', {
    status: 'recording', durationMs: null, recordingLease: lease,
    summaryExcerpt: 'Budget first, then the hiring plan for the autumn and the offsite.',
    workflow: { lifecycle: { displayStatus: 'recording' }, availableActions: ['resume', 'takeover'] },
  });
  const kStuck = meeting('m-stuck', 'Weekly planning with the whole product team', {
    status: 'failed', summaryExcerpt: 'The transcript stopped halfway through the second topic.',
    workflow: { lifecycle: { displayStatus: 'failed' }, availableActions: ['retry_transcript', 'projection_retry'] },
  });
  it.each([
    ['three actions in the window\'s own width', 900, [kLapsed, ...kMeetings]],
    ['two retries in a wide window', 1200, [kStuck, ...kMeetings]],
    ['rows of both kinds in a wide window', 1200, [kLapsed, kStuck, ...kMeetings]],
  ])('lays every row of the list on the headings\' columns whatever its actions: %s (%i px)', async (_, width, meetings) => {
    const page = await harness.open('/pages/minutes.html', answers({
      minutes_list_meetings: { value: { meetings, nextCursor: null, hasMore: false, total: meetings.length } },
    }));
    await page.setViewportSize({ width, height: 760 });
    await page.getByRole('button', { name: 'Weekly planning with the whole product team', exact: true }).first().waitFor();
    // Measured once the layout has settled: two frames after the last row is in.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const measured = await page.evaluate(() => {
      // The lines an element's text takes.
      const lines = (el: Element | null) => {
        if (!el) return 0;
        const tops = new Set<number>();
        const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const range = document.createRange();
          range.selectNodeContents(node);
          for (const r of range.getClientRects()) if (r.width > 0) tops.add(Math.round(r.top));
        }
        return tops.size;
      };
      return [...document.querySelectorAll('.minutes-row')].map((row) => {
        const box = row.getBoundingClientRect();
        const inside = [...row.querySelectorAll('*')].every((el) => {
          const r = el.getBoundingClientRect();
          return r.height === 0 || (r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5);
        });
        return {
          top: box.top, bottom: box.bottom, inside,
          cells: [...row.children].map((c) => Math.round(c.getBoundingClientRect().left)),
          widths: [...row.children].map((c) => Math.round(c.getBoundingClientRect().width)),
          titleLines: lines(row.querySelector('.minutes-row__title')),
          statusLines: lines(row.querySelector('.minutes-row__status')),
          statusBesideTitle: (() => {
            const title = row.querySelector('.minutes-row__title')?.getBoundingClientRect();
            const status = row.querySelector('.minutes-row__status')?.getBoundingClientRect();
            return !title || !status ? null : status.top < title.bottom && status.bottom > title.top;
          })(),
        };
      });
    });
    const [head, ...rows] = measured;
    expect(rows).toHaveLength(meetings.length);
    // The columns of the list: title, created, duration, creator and the row's delete control.
    expect(head.widths.slice(1)).toEqual([160, 64, 104, 32]);
    rows.forEach((row, i) => {
      expect(row.cells, `row ${i + 1}`).toEqual(head.cells);
      expect(row.titleLines, `row ${i + 1}`).toBe(1);
      expect(row.statusLines, `row ${i + 1}`).toBe(1);
      expect(row.statusBesideTitle, `row ${i + 1}`).toBe(true);
      expect(row.inside, `row ${i + 1} draws outside its place`).toBe(true);
      expect(row.top, `row ${i + 1} over the row before`).toBeGreaterThanOrEqual((i === 0 ? head : rows[i - 1]).bottom - 0.5);
    });
    if (width === 900) await screenshot(page, 'minutes-list-row-actions.png');
    // The actions are all there, each a button that takes a click.
    for (const name of meetings[0] === kLapsed ? ['Resume recording', 'Take over', 'End listening note'] : ['Retry transcription', 'Retry speaker update']) {
      await page.getByRole('button', { name, exact: true }).first().click({ trial: true });
    }
    await harness.finish(page);
  });

  it('syncs the recorder pen: one pen listed at once, a file downloaded, uploaded and created as a note', async () => {
    const penFile = (path: string, name: string, imported: boolean) => ({ path, name, sizeBytes: 3_460_000, durationMs: 754_000, imported, importedAt: null });
    const page = await harness.open('/pages/minutes.html', answers({
      minutes_create_native_session: { value: { expiresIn: 3600, featureFlags: { 'recording-pen-sync': true }, identity: { workspaceId: 'ws-product' } } },
      minutes_get_recording_pen_state: { value: { connected: false, deviceId: null, deviceName: null, serialNumber: null, error: null } },
      minutes_recorder_sync_pending: { value: [] },
      minutes_scan_recording_pens: { value: [{ deviceId: 'pen-7', name: 'Vemra P1', rssi: -48, serialNumber: 'VP1-0042' }] },
      minutes_recorder_sync_list: { value: {
        deviceId: 'pen-7', deviceName: 'Vemra P1', serialNumber: 'VP1-0042', recordingState: 'idle',
        files: [penFile('/rec/0601.opus', 'Standup 06-01', true), penFile('/rec/0602.opus', 'Customer call 06-02', false)],
      } },
      minutes_recorder_sync_download: { value: {
        batchId: 'batch-1', status: 'ready', errorCode: null, networkRestorePending: false,
        files: [{ id: 'file-1', devicePath: '/rec/0602.opus', displayName: 'Customer call 06-02', status: 'ready_to_upload', wavPath: null, wavBytes: 0, durationMs: 754_000, errorCode: null, errorMessage: null }],
      } },
      minutes_recorder_sync_upload: { value: { batchId: 'batch-1', draftId: 'd-1', status: 'ready', errorCode: null, files: [
        { fileId: 'file-1', devicePath: '/rec/0602.opus', displayName: 'Customer call 06-02', status: 'ready', draftFileId: 'df-1', meetingId: null, workflowId: null, errorCode: null },
      ] } },
      minutes_recorder_sync_confirm: { value: { batchId: 'batch-1', draftId: 'd-1', status: 'confirmed', meetings: [{ fileId: 'file-1', meetingId: 'm-call', workflowId: 'w-1', status: 'processing' }] } },
    }));
    await page.getByRole('button', { name: 'Q3 roadmap review', exact: true }).waitFor();
    const disconnectsBefore = (await callsOf(page, 'minutes_disconnect_recording_pen')).length;
    await page.getByRole('button', { name: 'Sync recorder pen' }).click();
    await page.getByRole('button', { name: 'Find recorder pens' }).click();
    await page.getByText('Vemra P1 · SN VP1-0042').waitFor();
    await page.getByText('12:34').first().waitFor();
    await page.getByRole('button', { name: 'Select all new' }).click();
    await page.getByText('1 file(s) selected · 3.3 MB').waitFor();
    await page.getByRole('button', { name: 'Sync 1' }).click();
    await page.getByText('The recordings are on this computer').waitFor();
    await page.getByText('WAV ready (12:34)').waitFor();
    await darkScreenshot(page, 'minutes-recorder-sync');
    expect(await callsOf(page, 'minutes_recorder_sync_download')).toEqual([{ request: {
      deviceId: 'pen-7', deviceSn: 'VP1-0042', hotspotSsid: null, files: [{ devicePath: '/rec/0602.opus', sizeBytes: 3_460_000, durationMs: 754_000 }],
    } }]);
    await answer(page, 'minutes_list_meetings', { meetings: [meeting('m-call', 'Customer call 06-02', { status: 'processing' }), ...kMeetings], total: 3 });
    await page.getByRole('button', { name: 'Create listening notes' }).click();
    await page.getByText('Created 1 note(s)').waitFor();
    expect(await callsOf(page, 'minutes_recorder_sync_confirm')).toEqual([{ batchId: 'batch-1' }]);
    await page.getByRole('button', { name: 'Close' }).click();
    await page.getByRole('button', { name: 'Customer call 06-02', exact: true }).waitFor();
    // The sync's own run leaves the pen connected; closing the dialog disconnects it, once.
    await expect.poll(async () => (await callsOf(page, 'minutes_disconnect_recording_pen')).length).toBe(disconnectsBefore + 1);
    await harness.finish(page);
  });

  it('opens a meeting: its minutes, the review by chapter, and the export', async () => {
    const page = await harness.open('/pages/minutes.html', answers({ minutes_export_text: { value: '/home/ana/Q3 roadmap review-Minutes.md' } }));
    await page.getByRole('button', { name: 'Q3 roadmap review', exact: true }).click();
    await page.getByRole('heading', { name: 'Decisions' }).waitFor();
    await page.getByText('Offline upload ships in July.').waitFor();
    await screenshot(page, 'minutes-meeting-detail.png');
    await darkScreenshot(page, 'minutes-meeting-detail');
    await page.getByRole('tab', { name: 'Note review' }).click();
    await page.getByRole('heading', { name: '01 Where we are' }).waitFor();
    await page.getByRole('heading', { name: '02 What comes next' }).waitFor();
    await page.getByText('Then the pen sync for August.').waitFor();
    await page.getByRole('tab', { name: 'Minutes' }).click();
    await page.getByRole('button', { name: 'Download' }).click();
    await page.getByRole('menuitem', { name: 'Export as Markdown' }).click();
    await page.getByText('Saved to /home/ana/Q3 roadmap review-Minutes.md').waitFor();
    const [exported] = (await callsOf(page, 'minutes_export_text')) as { defaultName: string; content: string }[];
    expect(exported.defaultName).toBe('Q3 roadmap review-Minutes.md');
    expect(exported.content.startsWith('# Q3 roadmap review\n\n## Decisions')).toBe(true);
    await harness.finish(page);
  });

  it('keeps the recovered audio of a meeting only after the truncation is previewed and confirmed', async () => {
    const attention = {
      ...kDetail,
      meeting: {
        ...kDetail.meeting,
        status: 'attention_required',
        revision: 6,
        workflow: { lifecycle: { displayStatus: 'attention_required' }, availableActions: ['truncate_audio', 'abandon_audio'], error: { code: 'AUDIO_PARTS_MISSING', nextAction: 'truncate_audio' } },
      },
      audio: { playable: false, settlement: { state: 'needs_decision', settlementRevision: 3 } },
    };
    const page = await harness.open('/pages/minutes.html', answers({
      minutes_get_meeting_detail: { value: attention },
      minutes_preview_audio_truncation: { value: { preview: { previewRevision: 11, previewHash: 'h-11', estimatedPlayableDurationMs: 2_520_000, includedPartCount: 3, discardedPartNumbers: [4, 5, 6] } } },
      minutes_truncate_audio: { value: { accepted: true } },
    }));
    await page.getByRole('button', { name: 'Q3 roadmap review', exact: true }).click();
    await page.getByRole('button', { name: 'Keep recovered audio' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Keep 00:42:00 and 3 part(s).').waitFor();
    await dialog.getByText('Discarded part range: 4–6.').waitFor();
    // Clicking beside the dialog closes it without a decision.
    await page.mouse.click(5, 5);
    await dialog.waitFor({ state: 'detached' });
    expect(await callsOf(page, 'minutes_truncate_audio')).toEqual([]);
    await page.getByRole('button', { name: 'Keep recovered audio' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Confirm' }).click();
    await page.getByText('Recovery request accepted.').waitFor();
    const [sent] = await callsOf(page, 'minutes_truncate_audio');
    expect(sent).toMatchObject({ meetingId: 'm-roadmap', revision: 6, settlementRevision: 3, previewRevision: 11, previewHash: 'h-11' });
    await harness.finish(page);
  });

  it('exports the minutes as a PDF drawn in the page and assembled by the worker', async () => {
    const page = await harness.open('/pages/minutes.html', answers({ minutes_export_binary: { value: '/home/ana/Q3 roadmap review-Minutes.pdf' } }));
    await page.getByRole('button', { name: 'Q3 roadmap review', exact: true }).click();
    await page.getByRole('button', { name: 'Download' }).click();
    await page.getByRole('menuitem', { name: 'Export as PDF' }).click();
    await page.getByText('Saved to /home/ana/Q3 roadmap review-Minutes.pdf').waitFor({ timeout: 30_000 });
    const [saved] = (await callsOf(page, 'minutes_export_binary')) as { bytes: number[]; defaultName: string }[];
    expect(saved.defaultName).toBe('Q3 roadmap review-Minutes.pdf');
    const pdf = Buffer.from(saved.bytes).toString('latin1');
    expect(pdf.startsWith('%PDF-')).toBe(true);
    expect(pdf).toContain('/Title (Q3 roadmap review)');
    expect(pdf).toContain('/Count 1');
    // The off-screen copies are gone.
    expect(await page.locator('[data-minutes-pdf-render-root], [data-minutes-pdf-page-viewport]').count()).toBe(0);
    await harness.finish(page);
  });

  it('opens the spaces popover from the current space\'s button, lists the others and closes on Escape', async () => {
    const page = await harness.open('/pages/minutes.html', answers({
      bridge_workspaces_list: { value: { workspaces: [{ id: 'ws-product', name: 'Product' }, { id: 'ws-design', name: 'Design' }], total: 2 } },
    }));
    await page.getByRole('button', { name: 'Q3 roadmap review', exact: true }).waitFor();
    await page.getByRole('button', { name: 'Product', exact: true }).click();
    const popover = page.getByRole('dialog', { name: 'Spaces' });
    await popover.getByText('Design', { exact: true }).waitFor();
    await page.keyboard.press('Escape');
    await popover.waitFor({ state: 'detached' });
    await harness.finish(page);
  });
});
