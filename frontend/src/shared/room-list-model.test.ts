import { describe, expect, it } from 'vitest';
import type { RoomSummary } from '../api/room-types';
import { i18n } from '../i18n';
import { formatRoomTime, normalisePinnedRooms, previewText, roomName, sidebarRows } from './room-list-model';

const t = i18n.getFixedT('en', 'rooms');
const room = (over: Partial<RoomSummary>): RoomSummary => ({ roomId: '!a:x', membership: 'join', ...over });

describe('pinned rooms', () => {
  it('orders an older store without an order version newest pin first and cleans its entries', () => {
    const pinned = normalisePinnedRooms({
      rooms: [
        { roomId: ' !old:x ', pinnedAt: 1 },
        { roomId: '!new:x', pinnedAt: 5 },
        { roomId: '!old:x', pinnedAt: 9 },
        { roomId: '  ', pinnedAt: 3 },
        { roomId: '!mid:x', pinnedAt: 3 },
      ],
    }, 100);
    expect(pinned).toEqual({
      orderVersion: 2,
      rooms: [
        { roomId: '!new:x', pinnedAt: 5, position: 0 },
        { roomId: '!mid:x', pinnedAt: 3, position: 1 },
        { roomId: '!old:x', pinnedAt: 1, position: 2 },
      ],
    });
  });

  it('puts pinned rooms first by position and keeps the back end\'s order for the rest', () => {
    const rooms = ['!a:x', '!b:x', '!c:x', '!d:x'].map((roomId) => room({ roomId }));
    const rows = sidebarRows(rooms, normalisePinnedRooms({ orderVersion: 2, rooms: [
      { roomId: '!d:x', pinnedAt: 1, position: 1 }, { roomId: '!b:x', pinnedAt: 2, position: 0 },
    ] }));
    expect(rows.map((r) => (r.kind === 'heading' ? r.group : r.room.roomId))).toEqual(
      ['pinned', '!b:x', '!d:x', 'recent', '!a:x', '!c:x'],
    );
    expect(sidebarRows(rooms, undefined)[0]).toEqual({ kind: 'heading', group: 'recent' });
  });
});

describe('room rows', () => {
  it.each([
    ['a forwarded bundle', room({ latestPreview: { kind: 'text', body: ' [Forwarded messages] x' } }), '[Chat history]'],
    ['a group sender', room({ latestSender: '@bo:x', latestPreview: { kind: 'text', body: 'hi' } }), 'bo: hi'],
    ['a direct chat without sender', room({ isDirect: true, latestSender: '@bo:x', latestBody: 'hi' }), 'hi'],
    ['a named file', room({ latestPreview: { kind: 'media', msgtype: 'm.file', filename: 'a.pdf' } }), '[File] a.pdf'],
    ['an undecryptable event', room({ latestPreview: { kind: 'encrypted' } }), '[Encrypted message]'],
    ['a removal', room({ latestSenderDisplayName: 'Bo', latestPreview: { kind: 'redacted' } }), 'Bo removed a message'],
    ['an invitation', room({ membership: 'invite', invitation: { inviterUserId: '@cy:x' } }), 'cy invited you to join'],
  ])('previews %s', (_, r, text) => expect(previewText(r, t)).toBe(text));

  it('names an unnamed group by its member count', () => {
    expect(roomName(room({ name: '  ', activeMemberCount: 3 }), t)).toBe('Chat (3)');
  });

  it.each([
    [new Date(2026, 11, 27, 9, 5), 'en', '09:05'],
    [new Date(2026, 11, 26, 9, 5), 'zh-CN', '昨天'],
    [new Date(2026, 2, 3), 'en', 'Mar 3'],
    [new Date(2025, 2, 3), 'zh-CN', '2025年3月3日'],
    [new Date(2025, 2, 3), 'ZH-CN', '2025年3月3日'],
    [new Date(2026, 2, 3), 'Zh-Hant', '3月3日'],
  ])('shows the time %s in %s as %s', (d, language, text) => {
    expect(formatRoomTime(d.getTime(), language, i18n.getFixedT(language, 'rooms'), new Date(2026, 11, 27, 15).getTime())).toBe(text);
  });
});
