// This machine's recording as the minutes window drives it: start, pause, resume, end and discard,
// the 1 s polling of the recording and realtime states, the automatic snapshots and the live
// summary rounds. The window's list and error banner are reached through `RecordingHost`.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type SetStateAction } from 'react';
import { logWarning } from '../../api/frontend-log';
import { minutesApi, streamId } from './api/minutes-api';
import { classifyMinutesError, errorCode, windowError, windowFailure, type MinutesErrorState } from './model/errors';
import {
  joinSummaries,
  kEmptyLiveSummary,
  liveSummaryDocument,
  summaryRound,
  segmentKey,
  settledSegments,
  snapshotSequence,
  speakerMap,
  segmentsOfDocument,
  snapshotDelay,
  stableSegments,
  summaryRoundDue,
  transcriptDocument,
  withEarlierSittings,
  type LiveSummaryState,
  type SpeakerNames,
} from './model/snapshot';
import {
  isCapturing,
  meetingSummaryOf,
  recordsMeeting,
  type AudioProbe,
  type MeetingSummary,
  type RealtimeState,
  type RecordingState,
  type TranscriptSegment,
} from './model/types';
import { useMicrophoneDevices } from './use-microphone-devices';

export interface RecordingHost {
  canRecord: boolean;
  penFeature: boolean;
  penConnected: boolean;
  rows: MeetingSummary[];
  putFirst: (m: MeetingSummary) => void;
  replaceRow: (m: MeetingSummary) => void;
  removeRow: (meetingId: string) => void;
  reloadPage: (silent: boolean) => void;
  setError: (error: MinutesErrorState | null) => void;
  showList: () => void;
  showRecording: () => void;
}

const kSnapshotAttempts = 8;
const kSummaryTickMs = 20_000;
const kPollMs = 1_000;
// The reads of a running note's saved transcript: failed reads are tried again after a growing
// wait of at most `kSavedReadMaxWaitMs`.
const kSavedReadMaxWaitMs = 8_000;

/** A snapshot held back: the note's saved transcript is not read, and a save would replace it. */
export class SavedTranscriptUnread extends Error {
  constructor(readonly meetingId: string) {
    super(`the saved transcript of ${meetingId} is not read yet`);
  }
}

// The realtime phases of a transcription that runs.
const kLiveRealtimePhases: ReadonlySet<string> = new Set(['connecting', 'streaming', 'reconnecting', 'degraded']);

/** The text of a failed summary round: the error's own text. */
export function failureText(error: unknown): string | null {
  if (error instanceof Error) return error.message || null;
  if (typeof error === 'string') return error || null;
  if (error !== null && typeof error === 'object') {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string' && message.trim()) return message;
  }
  return null;
}

export function useRecording(host: RecordingHost) {
  const hostRef = useRef(host);
  // Taken while the render commits: a click can come before the passive effects of the render
  // that showed its button have run.
  useLayoutEffect(() => {
    hostRef.current = host;
  });
  const [recording, setReadRecording] = useState<RecordingState | null>(null);
  // Counts the states that operations (start, resume, takeover, pause, stop, ...) set: a read of
  // the states that began before one of them answers with what no longer holds, and is dropped.
  const stateTurn = useRef(0);
  const setRecording = useCallback((next: SetStateAction<RecordingState | null>) => {
    stateTurn.current += 1;
    setReadRecording(next);
  }, []);
  const [realtime, setRealtime] = useState<RealtimeState | null>(null);
  const [current, setCurrent] = useState<MeetingSummary | null>(null);
  const [speakerNames, setSpeakerNames] = useState<SpeakerNames>({});
  const [summary, setSummary] = useState<LiveSummaryState>(kEmptyLiveSummary);
  const [background, setBackground] = useState('');
  const [starting, setStarting] = useState(false);
  const [ending, setEnding] = useState<string | null>(null);
  const [pending, setPending] = useState(false);
  const [probe, setProbe] = useState<AudioProbe | null>(null);
  const [precheckOpen, setPrecheckOpen] = useState(false);
  const book = useRef({ accepted: 0, fingerprint: '', summarised: null as number | null, lastRoundAt: 0, roundRunning: false });
  const endedElsewhere = useRef<string | null>(null);
  // One speaker's name is saved at a time.
  const savingSpeaker = useRef(false);
  const startingRef = useRef(false);
  // The operations as of the last render, for the retries of the error banner.
  const latest = useRef<{
    startNew: () => Promise<void>;
    endRecording: (m: MeetingSummary | null) => Promise<void>;
    discard: (m: MeetingSummary | null, closeDialog?: () => void) => Promise<void>;
    togglePause: () => Promise<void>;
    renameSpeaker: (m: MeetingSummary | null, speakerId: string, name: string) => Promise<void>;
  } | null>(null);

  const segments = useMemo(() => realtime?.transcript ?? [], [realtime]);

  // The saved transcript of the note this machine records, read whenever a window takes up a
  // running note (a start, a resume or takeover, a window opened while the note records): a
  // snapshot replaces the transcript the service holds, so what earlier sittings transcribed is
  // saved with every snapshot in front of this sitting's segments, and nothing is saved until it
  // is read. `savedFor` names the meeting whose saved transcript `saved` holds.
  const saved = useRef<TranscriptSegment[]>([]);
  const savedFor = useRef<string | null>(null);
  const [savedRead, setSavedRead] = useState<string | null>(null);
  const takeSaved = useCallback((meetingId: string | null, segments: TranscriptSegment[]) => {
    saved.current = segments;
    savedFor.current = meetingId;
    setSavedRead(meetingId);
  }, []);
  const takeRealtime = useCallback((next: RealtimeState | null) => {
    setRealtime((prev) => (next === null ? null : { phase: next.phase, transcript: stableSegments(prev?.transcript ?? [], next.transcript) }));
  }, []);
  /**
   * Reads the saved transcript of `meetingId` and, unless `still` says by then that the read is
   * no longer wanted, keeps it for the snapshots; throws when it cannot be read.
   */
  const readSaved = useCallback(
    async (meetingId: string, still: () => boolean = () => true) => {
      const detail = await minutesApi.getMeetingDetail(meetingId);
      if (!still()) return;
      takeSaved(meetingId, segmentsOfDocument(detail.liveTranscript));
    },
    [takeSaved],
  );

  const refreshStates = useCallback(async () => {
    const turn = stateTurn.current;
    const [rec, rt] = await Promise.all([
      minutesApi.recordingState().catch(() => null),
      minutesApi.realtimeState().catch(() => null),
    ]);
    if (turn !== stateTurn.current) return;
    setReadRecording(rec);
    takeRealtime(rt);
  }, [takeRealtime]);

  // The meeting the view shows and the stop button ends.
  const meetingOfRecording = useCallback((): MeetingSummary | null => {
    const rows = hostRef.current.rows;
    if (current && recordsMeeting(recording, current.meetingId)) return current;
    // A meeting no longer recording is never the one a stop or the reminder's End ends.
    return rows.find((r) => r.status === 'recording') ?? null;
  }, [current, recording]);

  const saveSnapshot = useCallback(
    async (meeting: MeetingSummary, segs: TranscriptSegment[], force: boolean, state: LiveSummaryState, names: SpeakerNames) => {
      // Unread, the transcript of the earlier sittings would be replaced by this one's.
      if (savedFor.current !== meeting.meetingId) throw new SavedTranscriptUnread(meeting.meetingId);
      const note = withEarlierSittings(saved.current, segs);
      const fingerprint = JSON.stringify([meeting.meetingId, note, names, state.markdown, state.round]);
      if (!force && fingerprint === book.current.fingerprint) return;
      const transcript = transcriptDocument(note, names);
      let sequence = snapshotSequence(note, book.current.accepted);
      for (let attempt = 1; ; attempt++) {
        try {
          const doc = liveSummaryDocument(meeting.meetingId, state, sequence, transcript.speaker_map as SpeakerNames, new Date());
          const accepted = await minutesApi.saveSnapshot(meeting.meetingId, sequence, transcript, doc);
          book.current.accepted = Math.max(book.current.accepted, accepted);
          book.current.fingerprint = fingerprint;
          return;
        } catch (error) {
          if (errorCode(error) !== 'SNAPSHOT_SEQUENCE_REUSED' || attempt >= kSnapshotAttempts) throw error;
          const detail = await minutesApi.getMeetingDetail(meeting.meetingId).catch(() => null);
          const live = detail?.liveSummary?.sequence;
          sequence = Math.max(sequence + 1, (typeof live === 'number' ? live : -1) + 1);
        }
      }
    },
    [],
  );

  const startRealtimeSources = useCallback(
    async (meetingId: string) => {
      const sources = ['microphone', 'system_audio'];
      if (hostRef.current.penFeature && hostRef.current.penConnected) sources.push('recording_pen');
      const results = await Promise.allSettled(sources.map((s) => minutesApi.startRealtime(meetingId, s)));
      const first = results.find((r): r is PromiseFulfilledResult<RealtimeState> => r.status === 'fulfilled');
      takeRealtime(first ? first.value : await minutesApi.startRealtime(meetingId, 'mixed'));
    },
    [takeRealtime],
  );

  const endFailedStart = useCallback(async (meeting: MeetingSummary) => {
    try {
      hostRef.current.replaceRow(await minutesApi.stopMeeting(meeting));
    } catch {
      hostRef.current.reloadPage(true);
    }
  }, []);

  // Another space forgets the audio check made in the last one.
  const resetPrecheck = useCallback(() => {
    setProbe(null);
    setPrecheckOpen(false);
  }, []);

  const startNew = useCallback(async (): Promise<void> => {
    const h = hostRef.current;
    if (!h.canRecord || startingRef.current) return;
    startingRef.current = true;
    setStarting(true);
    h.setError(null);
    setPrecheckOpen(false);
    let created: MeetingSummary | null = null;
    const retry = () => void latest.current?.startNew();
    try {
      const checked = await minutesApi.probeAudioSources();
      setProbe(checked);
      if (!checked.microphone.available || !checked.systemAudio.available) {
        setPrecheckOpen(true);
        return;
      }
      created = await minutesApi.createMeeting();
      const lease = created.recordingLease;
      const started = await minutesApi.startRecording(created.meetingId, lease?.clientInstanceId ?? null, lease?.sessionEpoch ?? null);
      if (started.state) setRecording(started.state);
      if (!started.started) {
        await endFailedStart(created);
        h.setError(windowError('minutesWindow.recordingStartFailed', retry));
        return;
      }
      // A new note has no transcript saved before this sitting.
      takeSaved(created.meetingId, []);
      h.putFirst(created);
      setCurrent(created);
      setSpeakerNames({});
      setBackground('');
      setSummary(kEmptyLiveSummary);
      book.current = { accepted: 0, fingerprint: '', summarised: null, lastRoundAt: Date.now(), roundRunning: false };
      await startRealtimeSources(created.meetingId).catch(() => takeRealtime(null));
      try {
        const transcript = { segments: [] };
        const doc = liveSummaryDocument(created.meetingId, kEmptyLiveSummary, 0, {}, new Date());
        book.current.accepted = Math.max(0, await minutesApi.saveSnapshot(created.meetingId, 0, transcript, doc));
      } catch {
        h.setError(windowError('minutesWindow.snapshotFailed'));
      }
      h.showRecording();
    } catch (error) {
      if (created) await endFailedStart(created);
      h.setError(classifyMinutesError(error, 'minutesWindow.recordingStartFailed', retry));
    } finally {
      startingRef.current = false;
      setStarting(false);
    }
  }, [endFailedStart, startRealtimeSources, takeRealtime, setRecording, takeSaved]);

  /** Resumes `meeting` on this machine under a granted lease; throws what the caller shows. */
  const resumeWithLease = useCallback(
    async (meeting: MeetingSummary) => {
      const lease = meeting.recordingLease;
      const state = await minutesApi.recordingState();
      if (recordsMeeting(state) && state?.meetingId !== meeting.meetingId) {
        throw windowFailure('minutesWindow.recordingActive');
      }
      let next = state;
      // This machine still records the note: the sitting and its live transcription go on.
      const goesOn = isCapturing(state) && state?.meetingId === meeting.meetingId;
      if (state?.phase === 'paused' && state.meetingId === meeting.meetingId) next = await minutesApi.resumeRecording();
      else if (!(state?.phase === 'recording' && state.meetingId === meeting.meetingId)) {
        const started = await minutesApi.startRecording(meeting.meetingId, lease?.clientInstanceId ?? null, lease?.sessionEpoch ?? null);
        if (!started.started) throw windowFailure('minutesWindow.recordingStartFailed');
        next = started.state;
      }
      // The transcript saved so far is read again under the new lease (see the reads below).
      takeSaved(null, []);
      setRecording(next);
      setCurrent(meeting);
      // A live transcription that runs on is kept: starting the sources again would transcribe
      // the sitting a second time.
      const running = goesOn ? await minutesApi.realtimeState().catch(() => null) : null;
      if (running && kLiveRealtimePhases.has(running.phase)) takeRealtime(running);
      else await startRealtimeSources(meeting.meetingId).catch(() => takeRealtime(null));
      hostRef.current.reloadPage(true);
      hostRef.current.showRecording();
    },
    [startRealtimeSources, takeRealtime, setRecording, takeSaved],
  );

  const endRecording = useCallback(
    async (meeting: MeetingSummary | null) => {
      const h = hostRef.current;
      if (!meeting || !h.canRecord || ending === meeting.meetingId) return;
      setEnding(meeting.meetingId);
      h.setError(null);
      let localFailed = false;
      let localPhase: string | null = null;
      try {
        if (isCapturing(recording) && recording?.meetingId === meeting.meetingId) {
          if (segments.length > 0) {
            // The last snapshot holds the saved transcript too: it is read first when it was not.
            if (savedFor.current !== meeting.meetingId) await readSaved(meeting.meetingId).catch(() => {});
            await saveSnapshot(meeting, segments, true, summary, speakerNames).catch(() =>
              h.setError(windowError('minutesWindow.snapshotFailed')),
            );
          }
          try {
            const stopped = await minutesApi.stopRecording();
            setRecording(stopped);
            localPhase = stopped.phase;
          } catch {
            localFailed = true;
          }
          await minutesApi.stopRealtime().catch(() => null);
          takeRealtime(null);
          book.current.summarised = null;
        }
        const row = await minutesApi.stopMeeting(meeting);
        const firstText = segments.find((s) => s.text.trim().length > 0)?.text ?? null;
        h.replaceRow({ ...row, summaryExcerpt: row.summaryExcerpt || summary.markdown || firstText || null });
        h.showList();
        if (localFailed || localPhase === 'failed') h.setError(windowError('minutesWindow.recordingStopFailed'));
        if (localPhase === 'completed') {
          minutesApi.uploadArchives(meeting.meetingId).then(
            () => hostRef.current.reloadPage(true),
            (error: unknown) => logWarning('The archive upload stays queued', error),
          );
        }
      } catch (error) {
        h.setError(classifyMinutesError(error, 'minutesWindow.stopFailed', () => void latest.current?.endRecording(meeting)));
      } finally {
        setEnding(null);
      }
    },
    [ending, recording, segments, readSaved, saveSnapshot, summary, speakerNames, setRecording, takeRealtime],
  );

  const discard = useCallback(
    // The asking dialog closes once the note is gone; after a failure it stays for another try.
    async (meeting: MeetingSummary | null, closeDialog?: () => void) => {
      const h = hostRef.current;
      if (!meeting) return;
      try {
        await minutesApi.abandonMeeting(meeting);
        await minutesApi.stopRealtime().catch(() => null);
        setRecording(await minutesApi.discardRecording());
        takeRealtime(null);
        h.removeRow(meeting.meetingId);
        closeDialog?.();
        h.showList();
        h.reloadPage(false);
      } catch (error) {
        h.setError(
          classifyMinutesError(error, 'minutesWindow.live.discardFailed', () => void latest.current?.discard(meeting, closeDialog)),
        );
      }
    },
    [setRecording, takeRealtime],
  );

  const togglePause = useCallback(async () => {
    const h = hostRef.current;
    if (pending || !h.canRecord) return;
    const paused = recording?.phase === 'paused';
    setPending(true);
    try {
      setRecording(paused ? await minutesApi.resumeRecording() : await minutesApi.pauseRecording());
    } catch (error) {
      h.setError(
        classifyMinutesError(error, paused ? 'minutesWindow.resumeFailed' : 'minutesWindow.pauseFailed', () => void latest.current?.togglePause()),
      );
    } finally {
      setPending(false);
    }
  }, [pending, recording, setRecording]);

  const generateRound = useCallback(
    async (force: boolean) => {
      const meetingId = recording?.meetingId;
      const row = hostRef.current.rows.find((r) => r.meetingId === meetingId) ?? null;
      if (!row || recording?.phase !== 'recording' || book.current.roundRunning) return;
      const { fresh, summarisedAfter } = summaryRound(segments, segments, book.current.summarised);
      if (fresh.length === 0) return;
      if (!force && !summaryRoundDue(fresh, book.current.lastRoundAt, Date.now())) return;
      book.current.lastRoundAt = Date.now();
      book.current.roundRunning = true;
      setSummary((s) => ({ ...s, generating: true, error: null }));
      try {
        const result = await minutesApi.generateLiveSummary({
          meetingId: row.meetingId,
          round: summary.round + 1,
          conversationId: summary.conversationId,
          title: row.title,
          background,
          transcriptSegments: fresh,
          speakerNames: speakerMap(segments, speakerNames),
        });
        const next: LiveSummaryState = {
          markdown: joinSummaries(summary.markdown, result.summary),
          conversationId: result.conversationId,
          round: result.round,
          generating: false,
          error: null,
          generatedAt: result.generatedAt,
        };
        book.current.summarised = summarisedAfter;
        setSummary(next);
        await saveSnapshot(row, settledSegments(segments), true, next, speakerNames).catch(() => {});
      } catch (error) {
        setSummary((s) => ({ ...s, generating: false, error: failureText(error) ?? '' }));
      } finally {
        book.current.roundRunning = false;
      }
    },
    [background, recording, saveSnapshot, segments, speakerNames, summary],
  );

  const renameSpeaker = useCallback(
    async (meeting: MeetingSummary | null, speakerId: string, name: string) => {
      const trimmed = name.trim();
      if (!meeting || trimmed.length === 0 || speakerNames[speakerId] === trimmed || savingSpeaker.current) return;
      savingSpeaker.current = true;
      const old = speakerNames[speakerId];
      setSpeakerNames((n) => ({ ...n, [speakerId]: trimmed }));
      const perSegment: Record<string, string> = {};
      for (const s of segments) if (s.finalSegment && s.speakerId === speakerId) perSegment[segmentKey(s)] = trimmed;
      try {
        hostRef.current.replaceRow(
          await minutesApi.updateSpeakers(meeting.meetingId, meeting.revision, { [speakerId]: trimmed }, perSegment),
        );
      } catch (error) {
        setSpeakerNames((n) => {
          const back = { ...n };
          if (old === undefined) delete back[speakerId];
          else back[speakerId] = old;
          return back;
        });
        hostRef.current.setError(
          classifyMinutesError(error, 'minutesWindow.live.speakerSaveFailed', () => void latest.current?.renameSpeaker(meeting, speakerId, name)),
        );
      } finally {
        savingSpeaker.current = false;
      }
    },
    [segments, speakerNames],
  );

  // Polling while recording or paused.
  const capturing = isCapturing(recording);
  useEffect(() => {
    if (!capturing) return;
    const timer = setInterval(() => void refreshStates(), kPollMs);
    return () => clearInterval(timer);
  }, [capturing, refreshStates]);

  // Automatic snapshots: 2 s after the last change of the transcript, and while it goes on
  // changing (twice a second while someone speaks) at the latest 5 s after its first change not
  // saved yet, so that a crash costs seconds of transcript and not everything said since the last
  // pause. The save reads the summary and the speakers' names when it fires: a summary round
  // that ends during the wait must not be saved over by the summary of before it (the later save
  // has the higher sequence).
  const autoSave = useRef<(meeting: MeetingSummary) => void>(() => {});
  useEffect(() => {
    autoSave.current = (meeting) =>
      void saveSnapshot(meeting, settledSegments(segments), false, summary, speakerNames).catch(() => {});
  });
  const unsavedSince = useRef<number | null>(null);
  useEffect(() => {
    if (recording?.phase !== 'recording' || segments.length === 0) return;
    const meeting = meetingOfRecording();
    if (!meeting) return;
    const now = Date.now();
    unsavedSince.current ??= now;
    const timer = setTimeout(() => {
      unsavedSince.current = null;
      autoSave.current(meeting);
    }, snapshotDelay(unsavedSince.current, now));
    return () => clearTimeout(timer);
    // Only a change of the transcript restarts the wait, and the read of the saved transcript,
    // which the saves held back wait for.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [segments, savedRead]);

  // The saved transcript of the note this machine records, read once per meeting taken up (and
  // again after a resume), with failed reads tried again until one succeeds.
  const capturedMeeting = isCapturing(recording) ? (recording?.meetingId ?? null) : null;
  useEffect(() => {
    if (!capturedMeeting || savedRead === capturedMeeting) return;
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let failures = 0;
    const attempt = async () => {
      try {
        await readSaved(capturedMeeting, () => alive);
      } catch {
        if (!alive) return;
        failures += 1;
        timer = setTimeout(() => void attempt(), Math.min(kPollMs * 2 ** (failures - 1), kSavedReadMaxWaitMs));
      }
    };
    void attempt();
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, [capturedMeeting, savedRead, readSaved]);

  // The 20 s summary rounds.
  const roundRef = useRef(generateRound);
  useEffect(() => {
    roundRef.current = generateRound;
  });
  useEffect(() => {
    if (recording?.phase !== 'recording') return;
    const timer = setInterval(() => void roundRef.current(false), kSummaryTickMs);
    return () => clearInterval(timer);
  }, [recording?.phase]);

  // The current meeting follows the recording state.
  const recordingMeetingId = recording?.meetingId ?? null;
  useEffect(() => {
    if (!recordingMeetingId || !recordsMeeting(recording)) return;
    const row = hostRef.current.rows.find((r) => r.meetingId === recordingMeetingId);
    if (row) {
      setCurrent((c) => (c && c.meetingId === row.meetingId && c.revision > row.revision ? c : row));
      return;
    }
    if (current?.meetingId === recordingMeetingId) return;
    let live = true;
    minutesApi.getMeetingDetail(recordingMeetingId).then(
      (detail) => {
        if (live && detail.meeting) setCurrent(meetingSummaryOf(detail.meeting));
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [recordingMeetingId, recording, host.rows, current?.meetingId]);

  // A recording ended from another device stops the local recorder once.
  useEffect(() => {
    if (!current || !isCapturing(recording) || recording?.meetingId !== current.meetingId) return;
    if (current.status !== 'stopping' || ending === current.meetingId || endedElsewhere.current === current.meetingId) return;
    endedElsewhere.current = current.meetingId;
    void (async () => {
      await minutesApi.stopRecording().then(setRecording, () => {});
      await minutesApi.stopRealtime().catch(() => null);
      takeRealtime(null);
    })();
  }, [current, recording, ending, setRecording, takeRealtime]);

  useEffect(() => {
    latest.current = { startNew, endRecording, discard, togglePause, renameSpeaker };
  });

  const setHostError = useCallback((error: MinutesErrorState | null) => hostRef.current.setError(error), []);
  const microphone = useMicrophoneDevices(recording, setHostError);

  return {
    recording,
    setRecording,
    realtime,
    segments,
    current,
    meetingOfRecording,
    microphone,
    speakerNames,
    summary,
    background,
    setBackground,
    starting,
    ending,
    pending,
    probe,
    precheckOpen,
    setPrecheckOpen,
    resetPrecheck,
    refreshStates,
    startNew,
    resumeWithLease,
    endRecording,
    discard,
    togglePause,
    generateRound,
    renameSpeaker,
    streamIdOf: streamId,
  };
}

export type RecordingControl = ReturnType<typeof useRecording>;
