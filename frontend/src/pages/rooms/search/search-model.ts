// The message search as the panel runs it: the request of a search with its filters, merging the
// pages of an answer, and the first match of the query in a result's text.

export type SearchType = 'text' | 'image' | 'video' | 'file';
export const kSearchTypes: readonly SearchType[] = ['text', 'image', 'video', 'file'];
const kMsgtype: Record<SearchType, string> = { text: 'm.text', image: 'm.image', video: 'm.video', file: 'm.file' };

export const kSearchPageSize = 20;
export const kMaxQueryLength = 200;

export interface SearchMedia {
  url?: string | null;
  thumbnailUrl?: string | null;
  width?: number | null;
  height?: number | null;
  size?: number | null;
}

export interface SearchResult {
  eventId: string;
  sender: string;
  senderDisplayName?: string | null;
  senderAvatarUrl?: string | null;
  originServerTs: number;
  body: string;
  msgtype?: string | null;
  filename?: string | null;
  mimetype?: string | null;
  media?: SearchMedia | null;
}

export type { RoomMessageSearchPage as SearchAnswer } from '../../../api/contract.generated';

export interface SearchFilters {
  type: SearchType;
  /** First and last selected day, as local dates "YYYY-MM-DD". */
  from: string | null;
  to: string | null;
  sender: string | null;
}

/** A sender or member as the search shows and sorts them: the display name, else the whole user id. */
export function nameOrId(name: string | null | undefined, userId: string): string {
  return name && name.trim() ? name : userId;
}

export const kNoFilters: SearchFilters = { type: 'text', from: null, to: null, sender: null };

/** Local midnight at the start of a "YYYY-MM-DD" day, plus `addDays`. */
function localMidnight(day: string, addDays = 0): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!m) return null;
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]) + addDays).getTime();
}

export function searchRequest(roomId: string, query: string, filters: SearchFilters, cursor: string | null) {
  const first = filters.from ?? filters.to;
  const last = filters.to ?? filters.from;
  return {
    roomId,
    query: query.trim(),
    cursor,
    limit: kSearchPageSize,
    msgtype: kMsgtype[filters.type],
    sender: filters.sender,
    after: first ? localMidnight(first) : null,
    before: last ? localMidnight(last, 1) : null,
  };
}

/** The results so far with the next page appended; a message already listed keeps its first place. */
export function appendResults(existing: readonly SearchResult[], page: readonly SearchResult[]): SearchResult[] {
  const seen = new Set(existing.map((r) => r.eventId));
  const out = [...existing];
  for (const result of page) {
    if (seen.has(result.eventId)) continue;
    seen.add(result.eventId);
    out.push(result);
  }
  return out;
}

/** The text split around the first case-insensitive occurrence of the query. */
export function highlightParts(text: string, query: string): [string, string, string] {
  const needle = query.trim().toLowerCase();
  const at = needle ? text.toLowerCase().indexOf(needle) : -1;
  if (at < 0) return [text, '', ''];
  return [text.slice(0, at), text.slice(at, at + needle.length), text.slice(at + needle.length)];
}

/** A file size as the rows show it: bytes below 1 KB, else KB or MB with one decimal below 10. */
export function fileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const [value, unit] = bytes < 1024 * 1024 ? [bytes / 1024, 'KB'] : [bytes / (1024 * 1024), 'MB'];
  return `${value < 10 ? value.toFixed(1) : Math.round(value).toString()} ${unit}`;
}

// A mention as the composer writes it into a body: "[@Name](@room)", "[@Name](@local)",
// "[@Name](@local:server)" or a link to the user's matrix.to address.
const kMentionLink = /\[((?:\\.|[^\]\\\n])*)\]\((@room|@[^\s()]+|https:\/\/matrix\.to\/#\/@[^\s()]+)\)/g;

/** The body with its mention links shown as the plain names they carry. */
export function plainMentions(body: string): string {
  return body.replace(kMentionLink, (_, label: string) => label.replace(/\\(.)/g, '$1'));
}
