import { afterEach, describe, expect, expectTypeOf, it } from 'vitest';
import type { CommandResultTypes, MinutesMeetingSummary } from '../../../api/contract.generated';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { meetingSummaryOf } from '../model/types';
import { meeting } from '../testing/minutes-fixtures';
import { minutesApi } from './minutes-api';

type Answer<F extends (...args: never[]) => Promise<unknown>> = Awaited<ReturnType<F>>;

describe('the minutes answers', () => {
  it('are read as the commands\' generated result types', () => {
    expectTypeOf<Answer<typeof minutesApi.exportText>>().toEqualTypeOf<CommandResultTypes['minutes_export_text']>();
    expectTypeOf<Answer<typeof minutesApi.exportPdf>>().toEqualTypeOf<CommandResultTypes['minutes_export_binary']>();
    expectTypeOf<Answer<typeof minutesApi.downloadAudio>>().toEqualTypeOf<CommandResultTypes['minutes_download_meeting_audio']>();
    expectTypeOf<Answer<typeof minutesApi.previewAudioTruncation>>()
      .toEqualTypeOf<CommandResultTypes['minutes_preview_audio_truncation']>();
  });
});

describe('the workflow actions\' command identifiers', () => {
  let ipc: IpcDouble;
  afterEach(() => ipc.uninstall());
  const m = meetingSummaryOf({ ...meeting('m1'), revision: 4 } as unknown as MinutesMeetingSummary);

  it.each([
    ['realtime-retry', 'minutes_retry_realtime', () => minutesApi.retryRealtime('m1', { clientInstanceId: 'c1', sessionEpoch: 2 })],
    ['transcript-retry', 'minutes_retry_transcript', () => minutesApi.retryTranscript(m)],
    ['projection-retry', 'minutes_retry_projection', () => minutesApi.retryProjection('m1')],
    ['retry_audio_settlement', 'minutes_retry_audio_settlement', () => minutesApi.retryAudioSettlement(m, 3)],
    ['takeover', 'minutes_acquire_recording_lease', () => minutesApi.acquireLease('m1', 'c1', 'takeover')],
    ['audio', 'minutes_truncate_audio', () => minutesApi.truncateAudio('m1', 4, 3, 11, 'h-11')],
    ['audio', 'minutes_abandon_audio', () => minutesApi.abandonAudio('m1', 4, 3)],
  ])('are "%s", "-" and a fresh UUID', async (action, command, run) => {
    ipc = installIpcDouble({ handlers: { [command]: () => ({ commandId: null, workflow: null, recordingLease: null }) } });
    await run();
    await run();
    const ids = ipc.callsOf(command).map((a) => String(a.commandId));
    expect(ids[0]).toMatch(new RegExp(`^${action}-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$`));
    expect(ids[1]).not.toBe(ids[0]);
  });

  it.each([
    ['minutes_truncate_audio', () => minutesApi.truncateAudio('m1', 4, 3, 11, 'h-11'), 'TRUNCATE_MISSING_AUDIO'],
    ['minutes_abandon_audio', () => minutesApi.abandonAudio('m1', 4, 3), 'ABANDON_AUDIO_RECOVERY'],
  ])('%s carries its confirmation', async (command, run, confirmation) => {
    ipc = installIpcDouble({ handlers: { [command]: () => ({ commandId: null, workflow: null, recordingLease: null }) } });
    await run();
    expect(ipc.callsOf(command)).toMatchObject([{ meetingId: 'm1', revision: 4, settlementRevision: 3, confirmation }]);
  });
});

describe('the meeting lifecycle actions\' command identifiers', () => {
  let ipc: IpcDouble;
  afterEach(() => ipc.uninstall());
  const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
  const unknownOutcome = { code: 'MINUTES_OUTCOME_UNKNOWN', retryable: true, message: 'stop Minutes meeting: timed out' };
  const refused = { code: 'REVISION_CONFLICT', retryable: false, message: 'stale' };

  it.each([
    ['minutes_stop_meeting', (m: ReturnType<typeof meetingSummaryOf>) => minutesApi.stopMeeting(m)],
    ['minutes_abandon_meeting', (m: ReturnType<typeof meetingSummaryOf>) => minutesApi.abandonMeeting(m)],
    ['minutes_delete_meeting', (m: ReturnType<typeof meetingSummaryOf>) => minutesApi.deleteMeeting(m)],
    ['minutes_create_meeting', () => minutesApi.createMeeting()],
  ])('%s keeps its id over retries of one action and makes a new one for the next action', async (command, run) => {
    const m = meetingSummaryOf({ ...meeting(`m-${command}`), revision: 7 } as unknown as MinutesMeetingSummary);
    const answers: unknown[] = [unknownOutcome, null, refused, null];
    ipc = installIpcDouble({
      handlers: {
        [command]: () => {
          const next = answers.shift();
          if (next) throw next;
          return command === 'minutes_stop_meeting' || command === 'minutes_create_meeting' ? meeting(`m-${command}`) : null;
        },
      },
    });
    await expect(run(m)).rejects.toMatchObject(unknownOutcome);
    await run(m);
    await expect(run(m)).rejects.toMatchObject(refused);
    await run(m);
    const ids = ipc.callsOf(command).map((a) => String(a.commandId));
    expect(ids).toHaveLength(4);
    for (const id of ids) expect(id).toMatch(uuid);
    // The retry after the unknown outcome is the same action; after its success the next is new;
    // a refusal ends the action, so the try after it is new too.
    expect(ids[1]).toBe(ids[0]);
    expect(ids[2]).not.toBe(ids[1]);
    expect(ids[3]).not.toBe(ids[2]);
  });
});
