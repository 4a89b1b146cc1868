// What the people views' tests share: a signed-in user, their contacts, and a page to render in.
import type { ReactElement } from 'react';
import type { ContactCandidate, RoomMember } from '../api/people-commands';
import { installIpcDouble, type CommandHandler, type IpcDouble } from './ipc-double';
import { renderRoutes } from './render-routes';

export const kMe = '@me:example.org';

export const contact = (userId: string, displayName: string, over: Partial<ContactCandidate> = {}): ContactCandidate => ({
  userId, displayName, avatarUrl: null, kind: 'human', ...over,
});

export const member = (userId: string, displayName: string | null, powerLevel = 0, over: Partial<RoomMember> = {}): RoomMember => ({
  roomId: '!room:example.org', userId, displayName, avatarUrl: null, membership: 'join', powerLevel, ...over,
});

export const kContacts = [
  contact('@ana:example.org', 'Ana'),
  contact('@bo:example.org', 'Bo'),
  contact('@li:example.org', '李四'),
  contact('@_wexel_bot:example.org', 'Wexel helper', { kind: 'agent', agentSource: 'wexel_assistant' }),
];

/** The double with the signed-in user and the contacts; `handlers` add or replace answers. */
export function installPeopleDouble(handlers: Record<string, CommandHandler> = {}): IpcDouble {
  return installIpcDouble({
    handlers: {
      matrix_get_login_state: () => ({ hasSession: true, homeserver: 'https://example.org', userId: kMe, displayName: 'Me', avatarUrl: null }),
      matrix_get_tamsi_config: () => ({}),
      matrix_list_contact_candidates: () => kContacts,
      app_log_frontend: () => null,
      ...handlers,
    },
  });
}

/** Renders `element` at "/", with other paths drawn as their own path text. */
export function renderPeople(element: ReactElement) {
  return renderRoutes([{ path: '/', element }, { path: '*', element: <p>elsewhere</p> }], '/');
}
