// The meeting detail as the detail view reads it, and the models derived from it: the transcript,
// the chapters and their grouping for the review, the minutes texts, the speakers and busy state.
import { clock, isTransient } from './format';
import {
  escapeTitle,
  minutesContentToText,
  readStructuredMinutes,
  structuredMinutesToMarkdown,
  type StructuredMinutes,
} from './minutes-text';
import type { MinutesMeetingDetail, MinutesMeetingDetailArtifact } from '../../../api/contract.generated';
import { isObject, meetingSummaryOf, num, text, type JsonObject, type MeetingSummary } from './types';

export interface Artifact {
  status: string;
  content: unknown;
  artifactVersion: number | null;
  errorCode: string | null;
}

export interface MeetingDetail {
  meeting: MeetingSummary & {
    recordingStartedAt: string | null;
    ingestMode: string | null;
  };
  artifacts: Record<string, Artifact>;
  liveTranscript: unknown;
  liveSummary: { content: unknown; updatedAt: string | null; sequence: number | null } | null;
  speakerAnnotations: Record<string, string>;
  /** The names given to single lines, by segment key; a rename rewrites them, never drops them. */
  segmentSpeakerNames: Record<string, string>;
  overridesRevision: number | null;
  background: string;
  audio: JsonObject | null;
  insight: { status: string; markdown: string; stale: boolean; generatedAt: string | null } | null;
}

const strings = (v: unknown): Record<string, string> =>
  isObject(v) ? Object.fromEntries(Object.entries(v).filter((e): e is [string, string] => typeof e[1] === 'string')) : {};

/** The detail as the window uses it; the artifacts' contents stay as the service wrote them. */
export function meetingDetailOf(d: MinutesMeetingDetail): MeetingDetail {
  const artifacts: Record<string, Artifact> = {};
  for (const [key, a] of Object.entries(d.artifacts ?? {}) as [string, MinutesMeetingDetailArtifact | undefined][]) {
    if (!a) continue;
    artifacts[key] = { status: a.status ?? '', content: a.content, artifactVersion: a.artifactVersion ?? null, errorCode: a.errorCode ?? null };
  }
  const live = d.liveSummary ?? null;
  // The overrides are the document the speaker editors of every client write.
  const overrides = isObject(d.speakerOverrides) ? d.speakerOverrides : null;
  return {
    meeting: { ...meetingSummaryOf(d.meeting), recordingStartedAt: d.meeting.recordingStartedAt ?? null, ingestMode: d.meeting.ingestMode ?? null },
    artifacts,
    liveTranscript: d.liveTranscript,
    liveSummary: live ? { content: live.content, updatedAt: live.updatedAt ?? null, sequence: live.sequence ?? null } : null,
    speakerAnnotations: overrides ? strings(overrides.speakerAnnotations) : {},
    segmentSpeakerNames: overrides ? strings(overrides.segmentSpeakerNames) : {},
    overridesRevision: overrides ? num(overrides.revision) : null,
    background: d.context?.background ?? '',
    audio: d.audio ? (d.audio as unknown as JsonObject) : null,
    insight: d.insight
      ? { status: d.insight.status ?? '', markdown: d.insight.markdown ?? '', stale: d.insight.stale === true, generatedAt: d.insight.generatedAt ?? null }
      : null,
  };
}

export interface ReviewSegment {
  sequence: string;
  speakerId: string | null;
  text: string;
  start: number;
}

export interface TranscriptView {
  speakerMap: Record<string, string>;
  segments: ReviewSegment[];
}

export function transcriptView(detail: MeetingDetail): TranscriptView | null {
  const fromArtifact = detail.artifacts.transcript?.content;
  // The live transcript stands in only while the artifact has no content at all.
  const source = fromArtifact !== undefined && fromArtifact !== null ? fromArtifact : detail.liveTranscript;
  if (!isObject(source) || !Array.isArray(source.segments)) return null;
  const segments = source.segments.filter(isObject).map((s, i): ReviewSegment => {
    const ms = num(s.start_ms) ?? num(s.startMs) ?? num(s.time_ms);
    return {
      sequence: text(s.sequence) ?? String(num(s.sequence) ?? i),
      speakerId: text(s.speaker_id),
      text: text(s.text) ?? '',
      start: ms !== null ? ms / 1000 : (num(s.start) ?? 0),
    };
  });
  return { speakerMap: strings(source.speaker_map), segments };
}

export interface Chapter {
  order: number;
  start: number;
  end: number | null;
  title: string;
  summary: string;
}

export function chaptersOf(detail: MeetingDetail): Chapter[] {
  const content = detail.artifacts.chapters?.content;
  const list = isObject(content) && Array.isArray(content.chapters) ? content.chapters : [];
  return list.filter(isObject).map((c) => ({
    order: num(c.order) ?? 0,
    start: num(c.start_seconds) ?? 0,
    end: num(c.end_seconds),
    title: text(c.title) ?? '',
    summary: text(c.summary) ?? '',
  }));
}

export interface ReviewGroup {
  chapter: Chapter | null;
  start: number;
  end: number;
  segments: ReviewSegment[];
}

/** The review's groups: each chapter with its segments, then the segments no chapter took. */
export function groupReview(chapters: Chapter[], segments: ReviewSegment[]): ReviewGroup[] {
  const lastStart = segments.length > 0 ? segments[segments.length - 1].start : null;
  if (chapters.length === 0) {
    if (segments.length === 0) return [];
    return [{ chapter: null, start: segments[0].start, end: lastStart ?? segments[0].start, segments }];
  }
  const sorted = [...chapters].sort((a, b) => a.start - b.start);
  const taken = new Set<ReviewSegment>();
  const groups: ReviewGroup[] = sorted.map((chapter, i) => {
    const next = sorted[i + 1]?.start ?? null;
    const end = chapter.end ?? next ?? lastStart ?? chapter.start;
    // The last chapter without an end of its own runs to the end of the transcript, its last
    // line included.
    const limit = next === null ? (chapter.end === null ? Infinity : end) : Math.min(end, next);
    const own = segments.filter((s) => s.start >= chapter.start && s.start < limit);
    own.forEach((s) => taken.add(s));
    return { chapter, start: chapter.start, end: Math.max(chapter.start, end), segments: own };
  });
  const rest = segments.filter((s) => !taken.has(s));
  if (rest.length > 0) groups.push({ chapter: null, start: rest[0].start, end: rest[rest.length - 1].start, segments: rest });
  return groups;
}

/** The formal minutes: the minutes artifact's content once completed and not empty. */
export function formalMinutes(detail: MeetingDetail): unknown {
  const a = detail.artifacts.minutes;
  if (!a || a.status !== 'completed') return null;
  const c = a.content;
  if (c === null || c === undefined || (typeof c === 'string' && c.trim() === '')) return null;
  if (isObject(c) && Object.keys(c).length === 0) return null;
  return c;
}

export const structuredOf = (content: unknown): StructuredMinutes | null => readStructuredMinutes(content);

/** The live minutes text, normalised: line ends trimmed, headings set apart, blank runs collapsed. */
export function liveMinutesText(detail: MeetingDetail): string | null {
  const c = detail.liveSummary?.content;
  let raw: string | null = null;
  if (typeof c === 'string') raw = c;
  else if (isObject(c)) {
    if (typeof c.summary === 'string') raw = c.summary;
    else if (isObject(c.summary)) {
      const s = c.summary;
      raw = [s.markdown, s.content, s.text].map(text).find((v) => v !== null && v.trim() !== '') ?? null;
    }
  }
  if (raw === null) return null;
  const normalised = raw
    .split('\n')
    .map((l) => l.trimEnd())
    .map((l) => (/^#{1,6} /.test(l) ? `\n${l}\n` : l))
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
  return normalised.length > 0 ? normalised : null;
}

/** The minutes as text for copying and the PDF: the formal ones, else the live ones, else empty. */
export function minutesText(detail: MeetingDetail): string {
  const formal = formalMinutes(detail);
  if (formal !== null) return minutesContentToText(formal) ?? '';
  return liveMinutesText(detail) ?? '';
}

/** The speakers of the transcript with the user's names laid over them. */
export function speakersOf(detail: MeetingDetail, view: TranscriptView | null): [string, string][] {
  const map = new Map(Object.entries(view?.speakerMap ?? {}));
  for (const [id, name] of Object.entries(detail.speakerAnnotations)) if (name.trim()) map.set(id, name);
  return [...map];
}

export function isDetailBusy(detail: MeetingDetail): boolean {
  if (isTransient(detail.meeting)) return true;
  const projection = detail.meeting.workflow?.speakerProjectionStatus;
  if (projection === 'pending' || projection === 'processing') return true;
  if (Object.values(detail.artifacts).some((a) => a.status === 'processing')) return true;
  const settlement = isObject(detail.audio?.settlement) ? text(detail.audio.settlement.state) : null;
  return settlement === 'open' || settlement === 'recovering' || settlement === 'settling';
}

export function isAudioPlayable(detail: MeetingDetail): boolean {
  const audio = detail.audio;
  if (!audio) return false;
  const availability = isObject(audio.playback) ? text(audio.playback.availability) : null;
  return audio.playable === true || audio.status === 'complete' || availability === 'full' || availability === 'partial';
}

/** A speaker's displayed name in the review. */
export function reviewSpeaker(detail: MeetingDetail, view: TranscriptView, speakerId: string | null, fallback: string): string {
  if (speakerId === null) return fallback;
  return detail.speakerAnnotations[speakerId] || view.speakerMap[speakerId] || speakerId;
}

/** The Markdown file of the minutes tab. */
export function minutesMarkdownExport(detail: MeetingDetail, emptyText: string, title = detail.meeting.title): string {
  const formal = formalMinutes(detail);
  const structured = structuredOf(formal);
  if (structured) return structuredMinutesToMarkdown(structured);
  // The file holds the minutes artifact's own text; live minutes are no minutes yet.
  const body = minutesContentToText(formal ?? detail.artifacts.minutes?.content ?? null) || emptyText;
  return `# ${escapeTitle(title)}\n\n${body}`.trimEnd() + '\n';
}

/** The review as Markdown: chapters with their times and summaries, and each line of transcript. */
export function reviewMarkdown(
  groups: ReviewGroup[],
  nameOf: (speakerId: string | null) => string,
  unassigned: string,
): string {
  return groups
    .map((g, i) => {
      const lines: string[] = [];
      if (g.chapter) {
        lines.push(`## ${String(i + 1).padStart(2, '0')} ${g.chapter.title}`, '', `${clock(g.start)} - ${clock(g.end)}`);
        if (g.chapter.summary) lines.push('', g.chapter.summary);
      } else lines.push(`## ${unassigned}`);
      for (const s of g.segments) lines.push('', `**${nameOf(s.speakerId)} · ${clock(s.start)}**`, '', s.text);
      return lines.join('\n');
    })
    .join('\n\n---\n\n');
}

/**
 * The detail as the summary shows it: while a regeneration makes the minutes not completed, the last
 * structured minutes seen for this meeting (`remembered`) stand in for them.
 */
export function withRememberedMinutes(detail: MeetingDetail, remembered: unknown): MeetingDetail {
  const artifact = detail.artifacts.minutes;
  if (formalMinutes(detail) !== null || remembered === null || (artifact && artifact.status === 'completed')) return detail;
  const stand = { status: 'completed', content: remembered, artifactVersion: artifact?.artifactVersion ?? null, errorCode: null };
  return { ...detail, artifacts: { ...detail.artifacts, minutes: stand } };
}
