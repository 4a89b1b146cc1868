// Shapes of the back end's answers as the pages read them (the codecs' JSON field names).

export type Language = 'en' | 'zh-CN';
export type ThemeSetting = 'device' | 'light' | 'dark';

/** The active session; every field but `hasSession` is null when there is none. */
export interface Session {
  hasSession: boolean;
  homeserver: string | null;
  userId: string | null;
  displayName: string | null;
  avatarUrl: string | null;
  emailAddress?: string | null;
}

/** A sign-in result: the session, and the saved account that became active when it was one. */
export interface StartedLogin extends Session {
  switchedAccountId?: string | null;
}

/** An account saved on this device. `isActive` marks the one whose session ended. */
export interface SavedAccount {
  id: string;
  userId: string;
  homeserver: string;
  displayName: string | null;
  avatarUrl: string | null;
  isActive: boolean;
}

export interface CustomHomeserver {
  enabled: boolean;
  homeserver: string | null;
}

export interface DiscoveredHomeserver {
  homeserver?: string | null;
}
