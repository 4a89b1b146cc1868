// The room list as the sidebar shows it: names, previews and times of rows, the pinned rooms'
// store, and the rows of the list with the pinned group first.
import type { TFunction } from 'i18next';
import type { LatestPreview, RoomSummary } from '../api/room-types';
import { localPart } from './helpers';
import { queryKeys } from '../data/query-keys';

type RoomsT = TFunction<'rooms'>;

export function roomName(room: RoomSummary, t: RoomsT): string {
  const name = room.name?.trim();
  if (name) return name;
  if (room.isDirect) return room.roomId;
  return t('unnamedGroup', { count: room.activeMemberCount ?? 0 });
}

/** The label of a media preview ("[Image]", "[File] name", ...). */
export function mediaLabel(preview: Pick<LatestPreview, 'msgtype' | 'filename'>, t: RoomsT): string {
  switch (preview.msgtype) {
    case 'm.file': return preview.filename ? t('latest.fileWithName', { filename: preview.filename }) : t('latest.file');
    case 'm.image': return t('latest.image');
    case 'm.sticker': return t('latest.sticker');
    case 'm.video': return t('latest.video');
    case 'm.audio': return t('latest.audio');
    default: return t('latest.unsupported');
  }
}

/** What the room list says of a latest message with this preview (the body for plain text). */
export function previewLabel(preview: LatestPreview, body: string, t: RoomsT): string {
  switch (preview.kind) {
    case 'text': return /^\s*\[Forwarded messages\]/.test(preview.body ?? body) ? t('latest.chatHistory') : (preview.body ?? body);
    case 'meetingMinutesReady': return t('latest.meetingMinutesReady');
    case 'meetingMinutesFailed': return t('latest.meetingMinutesFailed');
    case 'meetingMinutesNoTranscript': return t('latest.meetingMinutesNoTranscript');
    case 'process': return t('latest.processing');
    case 'encrypted': return t('latest.encrypted');
    case 'media': return mediaLabel(preview, t);
    default: return t('latest.unsupported');
  }
}

/** The second line of a room row (or of a search result, with `emptyFallback`). */
export function previewText(room: RoomSummary, t: RoomsT, emptyFallback = false): string {
  if (room.membership === 'invite') {
    if (room.invitationUnavailable) return t('invitation.unavailable');
    const inviter = room.invitation?.inviterDisplayName?.trim() || (room.invitation?.inviterUserId ? localPart(room.invitation.inviterUserId) : '');
    return inviter ? t('invitation.from', { name: inviter }) : t('invitation.invited');
  }
  const sender = room.latestSender && !room.latestIsOwn && !room.isDirect && !room.isServiceNotification
    ? room.latestSenderDisplayName?.trim() || localPart(room.latestSender)
    : null;
  const prefix = sender ? `${sender}: ` : '';
  const preview = room.latestPreview;
  const body = room.latestBody ?? '';
  if (preview?.kind === 'redacted') {
    const name = room.latestSenderDisplayName?.trim() || (room.latestSender ? localPart(room.latestSender) : '');
    return t('latest.redacted', { name });
  }
  if (preview) return prefix + previewLabel(preview, body, t);
  if (body) return prefix + body;
  return emptyFallback ? t('noMessages') : '';
}

/** The unread badge value of a room: 1 for an invitation, else its unread count. */
export function unreadValue(room: RoomSummary): number {
  return room.membership === 'invite' ? 1 : Math.max(0, room.unreadCount ?? 0);
}

export function mentionMarker(room: RoomSummary, t: RoomsT): string | null {
  if (room.membership === 'invite') return null;
  if (room.isMuted) {
    if (!room.unreadMentionKind) return null;
    return room.unreadMentionKind === 'room' ? t('mentionedRoom') : t('mentioned');
  }
  if ((room.unreadMentionCount ?? 0) > 0) return room.latestMentionsRoom ? t('mentionedRoom') : t('mentioned');
  return null;
}

const pad = (n: number) => String(n).padStart(2, '0');

/** The time of a room row's latest message in the interface language. */
export function formatRoomTime(ts: number | null | undefined, language: string, t: RoomsT, now = Date.now()): string {
  if (typeof ts !== 'number' || !Number.isFinite(ts)) return '';
  const d = new Date(ts);
  const today = new Date(now);
  const start = (x: Date) => new Date(x.getFullYear(), x.getMonth(), x.getDate()).getTime();
  const days = Math.round((start(today) - start(d)) / 86_400_000);
  const zh = language.toLowerCase().startsWith('zh');
  if (days === 0) return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
  if (days === 1) return t('yesterday');
  if (days > 1 && days < 7) return d.toLocaleDateString(zh ? 'zh-CN' : 'en-US', { weekday: zh ? 'short' : 'long' });
  const month = d.toLocaleDateString('en-US', { month: 'short' });
  if (d.getFullYear() === today.getFullYear()) return zh ? `${d.getMonth() + 1}月${d.getDate()}日` : `${month} ${d.getDate()}`;
  return zh ? `${d.getFullYear()}年${d.getMonth() + 1}月${d.getDate()}日` : `${month} ${d.getDate()}, ${d.getFullYear()}`;
}

export interface PinnedRoom {
  roomId: string;
  pinnedAt: number;
  position: number;
}

export interface PinnedRooms {
  orderVersion: 2;
  rooms: PinnedRoom[];
}

/** Reads the pinned rooms' store: trimmed unique identifiers, finite times and positions, ordered. */
export function normalisePinnedRooms(data: unknown, now = Date.now()): PinnedRooms {
  const raw = (data ?? {}) as { orderVersion?: unknown; rooms?: unknown };
  const list = Array.isArray(raw.rooms) ? raw.rooms : [];
  const seen = new Set<string>();
  const rooms: PinnedRoom[] = [];
  list.forEach((entry: { roomId?: unknown; pinnedAt?: unknown; position?: unknown } | null, index) => {
    const roomId = typeof entry?.roomId === 'string' ? entry.roomId.trim() : '';
    if (!roomId || seen.has(roomId)) return;
    seen.add(roomId);
    const pinnedAt = typeof entry?.pinnedAt === 'number' && Number.isFinite(entry.pinnedAt) ? entry.pinnedAt : now;
    const position = typeof entry?.position === 'number' && Number.isFinite(entry.position) ? entry.position : index;
    rooms.push({ roomId, pinnedAt, position });
  });
  const version = typeof raw.orderVersion === 'number' ? raw.orderVersion : 0;
  if (version < 2) {
    rooms.sort((a, b) => b.pinnedAt - a.pinnedAt);
    rooms.forEach((room, i) => (room.position = i));
  }
  return { orderVersion: 2, rooms };
}

export type SidebarRow =
  | { kind: 'heading'; group: 'pinned' | 'recent' }
  | { kind: 'room'; room: RoomSummary };

/**
 * The sidebar's rows: with pinned rooms, a "Pinned" group ordered by position, then "Recent" with
 * the rest in the back end's order; without, the "Recent" group alone.
 */
export function sidebarRows(rooms: readonly RoomSummary[], pinned: PinnedRooms | undefined): SidebarRow[] {
  const positions = new Map((pinned?.rooms ?? []).map((p) => [p.roomId, p] as const));
  const pinnedRooms = rooms.filter((r) => positions.has(r.roomId));
  const rest = rooms.filter((r) => !positions.has(r.roomId));
  pinnedRooms.sort((a, b) => positions.get(a.roomId)!.position - positions.get(b.roomId)!.position);
  const rows: SidebarRow[] = [];
  if (pinnedRooms.length > 0) {
    rows.push({ kind: 'heading', group: 'pinned' });
    for (const room of pinnedRooms) rows.push({ kind: 'room', room });
  }
  rows.push({ kind: 'heading', group: 'recent' });
  for (const room of rest) rows.push({ kind: 'room', room });
  return rows;
}

export const pinnedRoomsKey = queryKeys.pinnedRooms();

/** The pinned rooms with the room unpinned, or pinned after the others (now, one position above). */
export function togglePinned(pinned: PinnedRooms | undefined, roomId: string, now = Date.now()): PinnedRooms {
  const rooms = pinned?.rooms ?? [];
  if (rooms.some((p) => p.roomId === roomId)) return { orderVersion: 2, rooms: rooms.filter((p) => p.roomId !== roomId) };
  const position = rooms.length === 0 ? 0 : Math.max(...rooms.map((p) => p.position)) + 1;
  return { orderVersion: 2, rooms: [...rooms, { roomId, pinnedAt: now, position }] };
}
