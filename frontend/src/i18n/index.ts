// The translation layer: English and Simplified Chinese tables, English as the fallback.
import i18next, { type CustomTypeOptions } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { matrixApi } from '../api/matrix-api';
import { takeEarlyRead } from '../api/early-reads';
import { errorLogText } from '../api/command-errors';
import enAuth from './locales/en/auth.json';
import enCommon from './locales/en/common.json';
import enContacts from './locales/en/contacts.json';
import enEmoji from './locales/en/emoji.json';
import enErrors from './locales/en/errors.json';
import enMessage from './locales/en/message.json';
import enRoom from './locales/en/room.json';
import enRooms from './locales/en/rooms.json';
import enTovra from './locales/en/tovra.json';
import enWexel from './locales/en/wexel.json';
import enWorkspaces from './locales/en/workspaces.json';
import zhAuth from './locales/zh-CN/auth.json';
import zhCommon from './locales/zh-CN/common.json';
import zhContacts from './locales/zh-CN/contacts.json';
import zhEmoji from './locales/zh-CN/emoji.json';
import zhErrors from './locales/zh-CN/errors.json';
import zhMessage from './locales/zh-CN/message.json';
import zhRoom from './locales/zh-CN/room.json';
import zhRooms from './locales/zh-CN/rooms.json';
import zhTovra from './locales/zh-CN/tovra.json';
import zhWexel from './locales/zh-CN/wexel.json';
import zhWorkspaces from './locales/zh-CN/workspaces.json';

export type Language = 'en' | 'zh-CN';
export const kSupportedLanguages: readonly Language[] = ['en', 'zh-CN'];

export function isSupportedLanguage(value: unknown): value is Language {
  return typeof value === 'string' && (kSupportedLanguages as readonly string[]).includes(value);
}

export const kNamespaces = [
  'common', 'auth', 'errors', 'rooms', 'message', 'room', 'contacts', 'workspaces', 'emoji', 'wexel', 'tovra',
] as const;

/**
 * The tables of one language. The English ones are the type of every key; the Chinese ones may hold
 * a plural pair as its `_other` key or as the bare key alone (Chinese has one plural form), which the
 * tables test checks.
 */
type Tables = CustomTypeOptions['resources'];
const kEnglish: Tables = {
  common: enCommon, auth: enAuth, errors: enErrors, rooms: enRooms, message: enMessage, room: enRoom,
  contacts: enContacts, workspaces: enWorkspaces, emoji: enEmoji, wexel: enWexel, tovra: enTovra,
};
const kChinese: Record<keyof Tables, object> = {
  common: zhCommon, auth: zhAuth, errors: zhErrors, rooms: zhRooms, message: zhMessage, room: zhRoom,
  contacts: zhContacts, workspaces: zhWorkspaces, emoji: zhEmoji, wexel: zhWexel, tovra: zhTovra,
};

export const i18n = i18next.createInstance();

void i18n.use(initReactI18next).init({
  resources: {
    en: kEnglish,
    'zh-CN': kChinese,
  },
  lng: 'en',
  fallbackLng: 'en',
  ns: [...kNamespaces],
  defaultNS: 'common',
  interpolation: { escapeValue: false, prefix: '{{', suffix: '}}' },
  initAsync: false,
});

export function setLanguage(language: Language): Promise<unknown> {
  document.documentElement.lang = language;
  return i18n.changeLanguage(language);
}

/** Loads the stored language; stays on English when the back end cannot say. */
export async function initLanguage(): Promise<void> {
  try {
    const language = await (takeEarlyRead<unknown>('language') ?? matrixApi.getLanguage());
    if (isSupportedLanguage(language)) await setLanguage(language);
  } catch (error) {
    void matrixApi.logFrontend('warn', `Failed to load the language setting: ${errorLogText(error)}`).catch(() => {});
  }
}
