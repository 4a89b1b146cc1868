// The documents a recording's snapshots carry to the minutes service, and the small rules of the
// live transcript: speaker names, segment keys, and which segments a summary round sends.
import { isObject, num, text, type JsonObject, type TranscriptSegment } from './types';

export type SpeakerNames = Record<string, string>;

/**
 * The name of a segment's speaker: the user's, else the service's label, else the word for a
 * speaker and the identifier ("发言人 <id>" in the documents the service keeps; the window shows
 * the word of its own language).
 */
export function speakerName(
  segment: Pick<TranscriptSegment, 'speakerId' | 'speakerLabel'>,
  names: SpeakerNames,
  speakerWord = '发言人',
): string {
  const id = segment.speakerId ?? '';
  return names[id] ?? segment.speakerLabel ?? `${speakerWord} ${id}`;
}

/** The key of a segment among the speaker overrides: its segment identifier, else its sequence. */
export const segmentKey = (s: TranscriptSegment) => s.segmentId ?? (s.sequence === null ? '' : String(s.sequence));

/** The final segments, or all of them while none is final. */
export const settledSegments = (segments: TranscriptSegment[]) => {
  const final = segments.filter((s) => s.finalSegment);
  return final.length > 0 ? final : segments;
};

function segmentDocument(s: TranscriptSegment): JsonObject {
  const doc: JsonObject = { sequence: s.segmentId ?? (s.sequence === null ? '0' : String(s.sequence)) };
  if (s.segmentId !== null) doc.segment_id = s.segmentId;
  doc.speaker_id = s.speakerId;
  doc.source = s.source;
  if (s.asrSessionId !== null) doc.asr_session_id = s.asrSessionId;
  if (s.sessionEpoch !== null) doc.session_epoch = s.sessionEpoch;
  if (s.providerSequence !== null) doc.provider_sequence = s.providerSequence;
  if (s.providerSpeakerId !== null) doc.provider_speaker_id = s.providerSpeakerId;
  if (s.sourceFrameStart !== null) doc.source_frame_start = s.sourceFrameStart;
  if (s.sourceFrameEnd !== null) doc.source_frame_end = s.sourceFrameEnd;
  if (s.sequence !== null) doc.meeting_sequence = s.sequence;
  if (s.startMs !== null && s.endMs !== null) {
    doc.start_ms = s.startMs;
    doc.end_ms = s.endMs;
    doc.timestamp_quality = 'upstream_range';
  } else {
    const point = s.meetingElapsedMs ?? s.timeMs;
    if (point !== null) doc.time_ms = point;
    doc.timestamp_quality = point !== null ? 'upstream_point' : 'missing';
  }
  doc.final = s.finalSegment;
  doc.text = s.text;
  return doc;
}

const kDocumentSources = ['mixed', 'microphone', 'system_audio', 'recording_pen'] as const;

/**
 * The segments of a saved transcript document, as `transcriptDocument` wrote them: what earlier
 * sittings of a note transcribed, which a sitting that carries the note on keeps in front of its
 * own. Entries that are not segments are left out.
 */
export function segmentsOfDocument(doc: unknown): TranscriptSegment[] {
  const list = isObject(doc) && Array.isArray(doc.segments) ? doc.segments : [];
  return list.flatMap((raw): TranscriptSegment[] => {
    if (!isObject(raw) || typeof raw.text !== 'string') return [];
    const source = kDocumentSources.find((s) => s === raw.source) ?? null;
    const range = num(raw.start_ms) !== null && num(raw.end_ms) !== null;
    return [
      {
        text: raw.text,
        finalSegment: raw.final === true,
        speakerId: text(raw.speaker_id),
        speakerLabel: null,
        segmentId: text(raw.segment_id),
        sequence: num(raw.meeting_sequence),
        source,
        asrSessionId: text(raw.asr_session_id),
        sessionEpoch: num(raw.session_epoch),
        providerSequence: num(raw.provider_sequence),
        providerSpeakerId: text(raw.provider_speaker_id),
        sourceFrameStart: num(raw.source_frame_start),
        sourceFrameEnd: num(raw.source_frame_end),
        startMs: range ? num(raw.start_ms) : null,
        endMs: range ? num(raw.end_ms) : null,
        meetingElapsedMs: null,
        timeMs: range ? null : num(raw.time_ms),
      },
    ];
  });
}

/** Each speaker that occurs, mapped to its displayed name. */
export function speakerMap(segments: TranscriptSegment[], names: SpeakerNames): SpeakerNames {
  const map: SpeakerNames = {};
  for (const s of segments) if (s.speakerId !== null && !(s.speakerId in map)) map[s.speakerId] = speakerName(s, names);
  return map;
}

export function transcriptDocument(segments: TranscriptSegment[], names: SpeakerNames): JsonObject {
  return {
    identity_version: 1,
    timestamp_version: 3,
    timeline_policy: 'cross-speaker-overlap',
    segments: segments.map(segmentDocument),
    speaker_map: speakerMap(segments, names),
  };
}

export interface LiveSummaryState {
  markdown: string;
  conversationId: string | null;
  round: number;
  generating: boolean;
  error: string | null;
  generatedAt: string | null;
}

export const kEmptyLiveSummary: LiveSummaryState = {
  markdown: '', conversationId: null, round: 0, generating: false, error: null, generatedAt: null,
};

export function liveSummaryDocument(
  meetingId: string,
  summary: LiveSummaryState,
  sequence: number,
  appliedNames: SpeakerNames,
  now: Date,
): JsonObject {
  return {
    version: 2,
    revision: summary.round,
    meeting_id: meetingId,
    runtime: {
      conversation_status: summary.conversationId ? 'ready' : 'idle',
      conversation_id: summary.conversationId,
      round_number: summary.round,
      last_completed_sequence: sequence,
      applied_speaker_names: appliedNames,
      last_error: summary.error,
      updated_at: now.toISOString(),
    },
    summary: summary.markdown ? { markdown: summary.markdown, generated_at: summary.generatedAt } : null,
  };
}

/** The sequence a snapshot is saved under: the highest segment's when above the accepted one. */
export function snapshotSequence(segments: TranscriptSegment[], accepted: number): number {
  const highest = segments.reduce((max, s) => Math.max(max, s.sequence ?? 0), 0);
  return highest > accepted ? highest : accepted + 1;
}

/** The segments a summary round sends: those above the summarised sequence (all when none was). */
export function newSegments(segments: TranscriptSegment[], summarised: number | null): TranscriptSegment[] {
  const settled = settledSegments(segments);
  return summarised === null ? settled : settled.filter((s) => s.sequence !== null && s.sequence > summarised);
}

/**
 * What a summary round sends and the summarised sequence after it. Every sitting of a note numbers
 * its segments from 1 again, and the earlier sittings' segments stand in front of this one's
 * (`sitting`), so once a round ran only this sitting's segments are compared with the summarised
 * sequence: an earlier sitting's high numbers must neither hide this sitting's speech nor be sent
 * again.
 */
export function summaryRound(
  segments: TranscriptSegment[],
  sitting: TranscriptSegment[],
  summarised: number | null,
): { fresh: TranscriptSegment[]; summarisedAfter: number } {
  const own = new Set(sitting.map(segmentKey));
  const fresh = summarised === null ? newSegments(segments, null) : newSegments(segments, summarised).filter((s) => own.has(segmentKey(s)));
  const summarisedAfter = fresh.reduce((max, s) => (own.has(segmentKey(s)) ? Math.max(max, s.sequence ?? 0) : max), summarised ?? 0);
  return { fresh, summarisedAfter };
}

export const kSummaryMinChars = 240;
export const kSummaryMinIntervalMs = 60_000;

/** Whether an automatic round may run now. */
export function summaryRoundDue(fresh: TranscriptSegment[], lastRoundAt: number, now: number): boolean {
  const chars = fresh.reduce((n, s) => n + s.text.replace(/\s/g, '').length, 0);
  return chars >= kSummaryMinChars && now - lastRoundAt >= kSummaryMinIntervalMs;
}

/** The accumulated minutes after a round: old and new, trimmed, empty ones dropped, a blank line apart. */
export const joinSummaries = (old: string, added: string) =>
  [old.trim(), added.trim()].filter((p) => p.length > 0).join('\n\n');

/** The live minutes to display: split at headings, without the sections about the data source notice. */
export function displayedLiveSummary(markdown: string): string {
  const sections = markdown.split(/\n(?=#{1,6} )/);
  return sections
    .filter((s) => !(s.includes('数据来源确认') && s.includes('会议列表以 Wexel 账号为准')))
    .join('\n')
    .trim();
}

/**
 * The note's transcript while this machine records it: the segments of the saved transcript that
 * the live one does not hold (what earlier sittings transcribed), then the live segments. A saved
 * segment is the live one when both carry the same segment identifier: the saved transcript of a
 * note that this sitting has already saved holds this sitting's segments too. Segments without an
 * identifier are told apart by nothing and all kept; a repeated identifier in the saved
 * transcript is kept once.
 */
export function withEarlierSittings(saved: TranscriptSegment[], live: TranscriptSegment[]): TranscriptSegment[] {
  if (saved.length === 0) return live;
  const seen = new Set<string>();
  for (const s of live) if (s.segmentId !== null) seen.add(s.segmentId);
  const earlier = saved.filter((s) => {
    if (s.segmentId === null) return true;
    if (seen.has(s.segmentId)) return false;
    seen.add(s.segmentId);
    return true;
  });
  return earlier.length === 0 ? live : [...earlier, ...live];
}

/** The quiet time after the last change of the transcript before it is saved. */
export const kSnapshotDebounceMs = 2_000;
/** The longest a change of the transcript waits to be saved while changes go on. */
export const kSnapshotMaxWaitMs = 5_000;

/**
 * How long to wait before saving the transcript, at `now`, when its first change not saved yet
 * came at `unsavedSince`: the debounce, but never past the longest wait.
 */
export function snapshotDelay(unsavedSince: number, now: number): number {
  return Math.max(0, Math.min(kSnapshotDebounceMs, unsavedSince + kSnapshotMaxWaitMs - now));
}

/**
 * The transcript with every segment unchanged since `previous` kept as the same object, so that
 * rows of unchanged segments are not rendered again when a new poll answers.
 */
export function stableSegments(previous: TranscriptSegment[], next: TranscriptSegment[]): TranscriptSegment[] {
  if (previous.length === 0) return next;
  const same = (a: TranscriptSegment, b: TranscriptSegment) =>
    (Object.keys(a) as (keyof TranscriptSegment)[]).every((k) => a[k] === b[k]);
  let changed = previous.length !== next.length;
  const merged = next.map((s, i) => {
    const old = previous[i];
    if (old && same(old, s)) return old;
    changed = true;
    return s;
  });
  return changed ? merged : previous;
}
