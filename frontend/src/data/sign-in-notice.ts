// Why the back end ended the session, as the login page tells the user: the reasons of
// `matrix:session-cleared` that need the user to sign in again. Other reasons (a sign-out the
// user asked for) end the session without a word.
import { useQuery } from '@tanstack/react-query';
import { queries } from './queries';

export const kSignInNotices = ['session_expired', 'crypto_state_lost', 'store_damaged'] as const;
export type SignInNotice = (typeof kSignInNotices)[number];

export function isSignInNotice(reason: string): reason is SignInNotice {
  return (kSignInNotices as readonly string[]).includes(reason);
}

/** The notice to show, written by the event bridge; null when there is none. */
export function useSignInNotice() {
  return useQuery(queries.signInNotice());
}
