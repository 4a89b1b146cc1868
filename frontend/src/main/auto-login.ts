// The login page's automatic first sign-in runs at most once per page, and only for a page that
// has not been signed in yet: once a session was shown here, a later login page (after the user
// signed out, or removed the last account) waits for the user instead of opening the browser,
// which would sign straight back in. A sign-out the user asked for is remembered by the back end
// (`getSignedOutByUser`) across windows and starts of the app until the next sign-in.
let autoLoginSpent = false;

export const autoLoginClaimed = () => autoLoginSpent;

/** True for the one caller that may start the automatic sign-in. */
export function claimAutoLogin(): boolean {
  if (autoLoginClaimed()) return false;
  autoLoginSpent = true;
  return true;
}

/** A session is shown on this page: its first sign-in is behind it. */
export function noteSignedIn() {
  autoLoginSpent = true;
}

export function resetAutoLoginForTests() {
  autoLoginSpent = false;
}
