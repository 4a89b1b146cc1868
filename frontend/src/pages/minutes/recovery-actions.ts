// The workflow's recovery actions of a meeting, as the list rows and the detail view run them.
import { clientInstanceId, minutesApi } from './api/minutes-api';
import { windowFailure } from './model/errors';
import type { MeetingSummary } from './model/types';

/**
 * Runs `action` on `meeting`. "resume" and "takeover" acquire a lease and hand the meeting with
 * the granted lease (nothing else of the answer) to `resume`; the others ask the service and report that it accepted
 * them, with the meeting's new summary when the service returned one. A list row's commands carry the API's own
 * prefixes ("realtime-retry", ...); the detail view's carry the action's name.
 */
export async function runRecoveryAction(
  meeting: MeetingSummary,
  action: string,
  resume: (leased: MeetingSummary) => Promise<void>,
  settlementRevision = 0,
  from: 'row' | 'detail' = 'row',
): Promise<{ accepted: boolean; row?: MeetingSummary }> {
  switch (action) {
    case 'resume':
    case 'takeover': {
      const granted = await minutesApi.acquireLease(meeting.meetingId, clientInstanceId(), action);
      if (!granted.lease) throw windowFailure('minutesWindow.detail.recoveryLeaseMissing');
      // Of the answer only the lease is read; the meeting's state comes with its next load.
      await resume({ ...meeting, recordingLease: granted.lease });
      return { accepted: false };
    }
    case 'retry_stop':
      return { accepted: true, row: await minutesApi.stopMeeting(meeting) };
    case 'retry_realtime':
      if (!meeting.recordingLease) return { accepted: false };
      await minutesApi.retryRealtime(meeting.meetingId, meeting.recordingLease, ...prefixOf(from, action));
      return { accepted: true };
    case 'retry_transcript':
      await minutesApi.retryTranscript(meeting, ...prefixOf(from, action));
      return { accepted: true };
    case 'projection_retry':
      await minutesApi.retryProjection(meeting.meetingId, ...prefixOf(from, action));
      return { accepted: true };
    case 'recover_audio':
      await minutesApi.uploadArchives(meeting.meetingId);
      return { accepted: true };
    case 'retry_audio_settlement':
      await minutesApi.retryAudioSettlement(meeting, settlementRevision);
      return { accepted: true };
    default:
      return { accepted: false };
  }
}

const prefixOf = (from: 'row' | 'detail', action: string): [] | [string] => (from === 'detail' ? [action] : []);
