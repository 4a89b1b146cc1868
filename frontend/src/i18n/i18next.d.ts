// The English tables are the type of every translation key: `t('missing.key')` fails the type
// check. The Chinese tables are held to the same keys by the tables test.
import 'i18next';
import type { DefaultNamespace, Namespace } from 'i18next';
import type enAuth from './locales/en/auth.json';
import type enCommon from './locales/en/common.json';
import type enContacts from './locales/en/contacts.json';
import type enEmoji from './locales/en/emoji.json';
import type enErrors from './locales/en/errors.json';
import type enMessage from './locales/en/message.json';
import type enRoom from './locales/en/room.json';
import type enRooms from './locales/en/rooms.json';
import type enTovra from './locales/en/tovra.json';
import type enWexel from './locales/en/wexel.json';
import type enWorkspaces from './locales/en/workspaces.json';

declare module 'i18next' {
  interface CustomTypeOptions {
    defaultNS: 'common';
    resources: {
      common: typeof enCommon;
      auth: typeof enAuth;
      errors: typeof enErrors;
      rooms: typeof enRooms;
      message: typeof enMessage;
      room: typeof enRoom;
      contacts: typeof enContacts;
      workspaces: typeof enWorkspaces;
      emoji: typeof enEmoji;
      wexel: typeof enWexel;
      tovra: typeof enTovra;
    };
  }

  // Error texts are looked up by the code the back end sends, which the type check cannot know;
  // the tables test holds the errors table to every code the pages know.
  // eslint-disable-next-line @typescript-eslint/no-unused-vars
  interface TFunction<Ns extends Namespace = DefaultNamespace, KPrefix = undefined> {
    (key: `errors:${string}`, options?: { arg?: string }): string;
  }
}
