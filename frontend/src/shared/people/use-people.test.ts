import { QueryClient } from '@tanstack/react-query';
import { describe, expect, it } from 'vitest';
import { queryKeys } from '../../data/query-keys';
import { dropInvitedRoom, dropLeftRoom, refreshAcceptedRoom, refreshInvitedRoom } from './use-people';

const kRoom = '!r:example.org';
const kOther = '!o:example.org';

const kCached = {
  room: queryKeys.room(kRoom),
  timeline: queryKeys.timeline(kRoom),
  threadTimeline: queryKeys.threadTimeline(kRoom, '$root'),
  focused: [...queryKeys.roomFocusedTimelines(kRoom), '$event'],
  members: queryKeys.members(kRoom),
  capabilities: queryKeys.roomCapabilities(kRoom),
  threads: queryKeys.threads(kRoom),
  otherRoom: queryKeys.room(kOther),
  otherMembers: queryKeys.members(kOther),
} as const;
type Cached = keyof typeof kCached;

function seeded() {
  const client = new QueryClient();
  client.setQueryData(queryKeys.rooms(), { rooms: [] });
  for (const key of Object.values(kCached)) client.setQueryData(key, { seeded: true });
  return client;
}

const state = (client: QueryClient) => ({
  kept: (Object.keys(kCached) as Cached[]).filter((name) => client.getQueryData(kCached[name]) !== undefined),
  stale: (Object.keys(kCached) as Cached[]).filter((name) => client.getQueryState(kCached[name])?.isInvalidated === true),
  roomListStale: client.getQueryState(queryKeys.rooms())?.isInvalidated === true,
});

describe('what the page holds of a room after an answer to its invitation or leaving it', () => {
  it.each([
    ['an accepted invitation', refreshAcceptedRoom, Object.keys(kCached), ['room', 'timeline', 'members', 'threads']],
    ['an invitation found gone', refreshInvitedRoom, Object.keys(kCached), ['room']],
    ['a rejected or ignored invitation', dropInvitedRoom, ['threadTimeline', 'focused', 'capabilities', 'otherRoom', 'otherMembers'], []],
    ['leaving', dropLeftRoom, ['otherRoom', 'otherMembers'], []],
  ] as const)('%s', (_, act, kept, stale) => {
    const client = seeded();
    act(client, kRoom);
    expect(state(client)).toEqual({ kept, stale, roomListStale: true });
  });
});
