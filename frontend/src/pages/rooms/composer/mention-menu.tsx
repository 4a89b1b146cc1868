// The mention suggestions under the composer: the whole room first when it may be mentioned,
// then matching members, recent mentions first, at most 20.
import type { MemberInfo } from '../../../ui/rich-text/html-view';
import { localPartOf } from '../../../ui/rich-text/user-links';
import { personMatches } from '../../../shared/people/people-model';

export interface MentionOption {
  id: string;
  label: string;
  type: 'user' | 'room';
}

export const kMaxMentionOptions = 20;

const fold = (s: string) => s.normalize('NFKC').toLowerCase();

export function mentionOptions(args: {
  query: string;
  members: ReadonlyMap<string, MemberInfo>;
  ownUserId: string | null;
  canMentionRoom: boolean;
  roomMentionName: string;
  recent?: readonly string[];
}): MentionOption[] {
  const query = fold(args.query);
  const options: MentionOption[] = [];
  if (args.canMentionRoom && (!query || fold(args.roomMentionName).includes(query) || 'room'.startsWith(query))) {
    options.push({ id: '@room', label: `@${args.roomMentionName}`, type: 'room' });
  }
  const users: MentionOption[] = [];
  for (const [userId, member] of args.members) {
    if (userId === args.ownUserId) continue;
    const name = member.displayName?.trim() || localPartOf(userId);
    // Found as people are found everywhere in the window: also without spaces, and by pinyin.
    if (!personMatches({ userId, displayName: member.displayName }, args.query)) continue;
    users.push({ id: userId, label: `@${name}`, type: 'user' });
  }
  const recent = args.recent ?? [];
  const rank = (o: MentionOption) => {
    const i = recent.indexOf(o.id);
    return i < 0 ? recent.length : i;
  };
  users.sort((a, b) => rank(a) - rank(b));
  return [...options, ...users].slice(0, kMaxMentionOptions);
}

