// Small rules that many views share: unread counting, names and labels of users.

export interface UnreadRoom {
  membership?: string;
  unreadCount?: number;
  isMuted?: boolean;
}

export function unreadWeight(room: UnreadRoom): number {
  if (room.membership === 'invite') return 1;
  return Math.max(0, room.unreadCount ?? 0);
}

/** The badge count: muted joined rooms do not count. */
export function totalUnreadCount(rooms: readonly UnreadRoom[]): number {
  let total = 0;
  for (const room of rooms) {
    if (room.membership !== 'invite' && room.isMuted) continue;
    total += unreadWeight(room);
  }
  return total;
}

/** The rooms of a room-list answer ({rooms: [...]}) or of a bare list. */
export function roomsOf(data: unknown): UnreadRoom[] {
  if (Array.isArray(data)) return data as UnreadRoom[];
  const rooms = (data as { rooms?: unknown } | undefined)?.rooms;
  return Array.isArray(rooms) ? (rooms as UnreadRoom[]) : [];
}

export function localPart(userId: string): string {
  const bare = userId.startsWith('@') ? userId.slice(1) : userId;
  const colon = bare.indexOf(':');
  return colon >= 0 ? bare.slice(0, colon) : bare;
}

export function displayName(name: string | null | undefined, userId: string): string {
  if (name && name.trim()) return name;
  return localPart(userId) || userId;
}

export function hostLabel(address: string): string {
  const trimmed = address.trim();
  if (!trimmed) return '';
  try {
    return new URL(trimmed.includes('://') ? trimmed : `https://${trimmed}`).host || trimmed;
  } catch {
    return trimmed;
  }
}

export function accountLabel(userId: string, homeserver: string, defaultHomeserver: string) {
  const host = hostLabel(homeserver);
  const local = localPart(userId) || userId;
  if (!host || host.toLowerCase() === hostLabel(defaultHomeserver).toLowerCase()) return local;
  return `${local} (${host})`;
}

const kAvatarColours = [
  'bg-red-500', 'bg-orange-500', 'bg-amber-500', 'bg-green-500', 'bg-teal-500', 'bg-blue-500',
  'bg-indigo-500', 'bg-purple-500', 'bg-pink-500',
];

export function avatarColour(id: string): string {
  let hash = 0;
  for (let i = 0; i < id.length; i++) hash = (Math.imul(hash, 31) + id.charCodeAt(i)) | 0;
  return kAvatarColours[Math.abs(hash) % kAvatarColours.length];
}

export function initial(text: string): string {
  const rest = /^[@#!]/.test(text) ? text.slice(1) : text;
  const trimmed = rest.trim();
  return trimmed ? [...trimmed][0].toUpperCase() : '?';
}
