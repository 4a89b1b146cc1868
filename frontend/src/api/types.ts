// Shapes of the back end's answers as the pages read them (the codecs' JSON field names).

export type { Language, ThemeSetting } from './contract.generated';

/** Who is signed in; every field but `hasSession` is null when there is none. */
export type { LoginStateDto as Session } from './contract.generated';
/** A sign-in result: the session, and the saved account that became active when it was one. */
export type { SignInAnswer as StartedLogin } from './contract.generated';
/** An account saved on this device. `isActive` marks the one whose session ended. */
export type { AccountListEntry as SavedAccount } from './contract.generated';

export type { CustomHomeserver } from './contract.generated';

