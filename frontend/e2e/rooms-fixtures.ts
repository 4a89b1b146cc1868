// Rooms and timelines for the pages in the browser: a signed-in main window with the room list,
// and a room with a history of any length.
import type { Answer } from './browser-ipc-double';
import { kSignedIn, kStartAnswers } from './harness';

export const kRoomId = '!design:matrix.tovra.chat';
export const kRoomPath = `/#/rooms/${encodeURIComponent(kRoomId)}`;
const kBase = Date.UTC(2026, 11, 1, 8, 0, 0);

export function timelineMessage(n: number, over: Record<string, unknown> = {}) {
  const own = n % 3 === 0;
  return {
    kind: 'message',
    message: {
      itemId: `event:$m${n}`, eventId: `$m${n}`, renderKey: `event:$m${n}`, roomId: kRoomId,
      sender: own ? '@ana:matrix.tovra.chat' : '@bo:matrix.tovra.chat', senderDisplayName: own ? 'Ana' : 'Bo',
      originServerTs: kBase + n * 45_000, displayOrderTs: kBase + n * 45_000, msgtype: 'm.text',
      body: n % 7 === 0 ? `message ${n}\nwith a second line\nand a third` : `message ${n}`,
      content: { kind: 'text' }, reactions: [], sendState: 'sent', isOwn: own, edited: false,
      ...over,
    },
  };
}

/** The snapshot of messages `from` to `to` (both included). */
export function timelineSnapshot(from: number, to: number, hasReachedStart = false) {
  const items = [];
  for (let n = from; n <= to; n++) items.push(timelineMessage(n));
  return {
    items,
    pagination: { isBackPaginating: false, hasReachedStart, backPaginationError: null },
    latestLiveEventId: `$m${to}`,
    gapAfterEventId: null,
  };
}

export function roomSummary(n: number, over: Record<string, unknown> = {}) {
  return {
    roomId: n === 0 ? kRoomId : `!room${n}:matrix.tovra.chat`, name: n === 0 ? 'Design' : `Room ${n}`,
    membership: 'join', unreadCount: n % 5 === 0 ? n % 13 : 0, latestBody: `latest in ${n}`,
    latestTs: kBase + n * 1000, isDirect: false, ...over,
  };
}

export function roomsAnswers(roomCount: number, snapshot: unknown): Record<string, Answer> {
  const rooms = Array.from({ length: roomCount }, (_, i) => roomSummary(i));
  return {
    ...kStartAnswers,
    matrix_restore_session: { value: kSignedIn },
    matrix_get_login_state: { value: kSignedIn },
    matrix_list_rooms: { value: { rooms, ready: true, roomListReady: true } },
    matrix_get_pinned_rooms: { value: { orderVersion: 2, rooms: [] } },
    matrix_get_room: { value: rooms[0] },
    matrix_get_tamsi_config: { value: { tovra: { allowedOrganizationIds: [] } } },
    matrix_get_organization_context: { value: { organization: { id: 'org1', name: 'Org' }, role: 'member' } },
    settings_get_legacy_messenger_discovery: { value: false },
    // The window has the focus; the upstream platform's session is live (no re-authorisation).
    'plugin:window|is_focused': { value: true },
    matrix_get_upstream_session_status: { value: { state: 'ok' } },
    // The room page's thread settings as a fresh install has them.
    settings_get_thread_layout_mode: { value: 'stacking' },
    settings_get_thread_list_mode: { value: 'panel' },
    matrix_get_room_timeline_snapshot: { value: snapshot },
    matrix_paginate_room_timeline: { value: null },
    matrix_mark_room_timeline_read: { value: true },
    // What a plain member may do in the room.
    matrix_get_room_capabilities: {
      value: {
        canInvite: true, canMentionRoom: false, canSetRoomName: false,
        canSetRoomAvatar: false, canManageMemberRoles: false, canKickMembers: false,
      },
    },
    matrix_get_room_members: { value: [] },
    settings_get_workspace_group_auto_init: { value: false },
    // The side panel's thread list: no threads yet.
    matrix_get_room_threads: { value: { threads: [], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } } },
    matrix_get_starred_threads: { value: { threads: [] } },
    matrix_get_archived_threads: { value: { rooms: [] } },
    app_log_frontend: { value: null },
    // The window frame around the page: the tray and desktop badges, the title bar, the updater
    // and the meeting link settings the rail reads.
    update_tray_badge: { value: null },
    update_desktop_unread: { value: null },
    'plugin:window|is_maximized': { value: false },
    update_get_state: {
      value: {
        enabled: false, checking: false, checked: false, updateAvailable: false, updateDownloaded: false,
        downloading: false, version: null, body: null, progress: null, error: null, autoUpdate: false,
      },
    },
    matrix_get_effective_meeting_config: { value: null },
    // The room's schedule service is off: the header offers no schedules.
    room_schedule_capabilities: { value: { enabled: false, canRead: false, canDismissProposal: false } },
    // The composer's own settings and lists.
    settings_get_enter_for_newline: { value: false },
    matrix_get_saved_phrases: { value: [] },
    matrix_get_recent_emojis: { value: [] },
  };
}

/**
 * The contact directory holding `contacts`: the list, its versioned snapshot, the long poll for
 * a newer version (nothing changes while the page runs) and the refresh of their pictures.
 */
export function contactAnswers(contacts: readonly Record<string, unknown>[]): Record<string, Answer> {
  return {
    matrix_list_contact_candidates: { value: contacts },
    matrix_list_contact_candidates_snapshot: { value: { version: 'contacts-1', contacts } },
    matrix_wait_for_contact_candidates: { pending: true },
    matrix_refresh_contact_avatars: { value: { version: 'contacts-1', contacts } },
  };
}

/** The main window with the discover pages: a homeserver that names both platforms and a bridge. */
export function discoverWindowAnswers(roomCount: number, snapshot: unknown): Record<string, Answer> {
  return {
    ...roomsAnswers(roomCount, snapshot),
    matrix_get_tamsi_config: {
      value: {
        tovra: { allowedOrganizationIds: [] },
        bridges: [{ id: 'tovra-bridge', name: 'Tovra', botPrefixes: ['_tovra_'] }],
        workspaces: { bridgeProvider: { id: 'coding-bridge', name: 'Coding' }, bridgeProviders: [], tovraProvider: { id: 'tovra-bridge', name: 'Tovra' } },
      },
    },
    settings_get_legacy_messenger_discovery: { value: true },
  };
}
