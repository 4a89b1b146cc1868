// The login page's automatic first sign-in runs at most once per page, and only for a page that
// has not been signed in yet: once a session was shown here, a later login page (after the user
// signed out, or removed the last account) waits for the user instead of opening the browser,
// which would sign straight back in. A sign-out the user asked for is also remembered across
// windows and starts of the app (local storage of the app's origin) until the next sign-in.
let autoLoginSpent = false;

const kSignedOutKey = 'messenger:signedOutByUser';

function readSignedOut(): boolean {
  try {
    return window.localStorage.getItem(kSignedOutKey) === '1';
  } catch {
    return false;
  }
}

function writeSignedOut(on: boolean) {
  try {
    if (on) window.localStorage.setItem(kSignedOutKey, '1');
    else window.localStorage.removeItem(kSignedOutKey);
  } catch {
    // Without storage the page's own memory still holds for this page.
  }
}

export const autoLoginClaimed = () => autoLoginSpent || readSignedOut();

/** The user asked to sign out: no sign-in starts by itself until they sign in again. */
export function noteSignOutByUser() {
  writeSignedOut(true);
}

/** True for the one caller that may start the automatic sign-in. */
export function claimAutoLogin(): boolean {
  if (autoLoginClaimed()) return false;
  autoLoginSpent = true;
  return true;
}

/** A session is shown on this page: its first sign-in is behind it. */
export function noteSignedIn() {
  autoLoginSpent = true;
  writeSignedOut(false);
}

export function resetAutoLoginForTests() {
  autoLoginSpent = false;
  writeSignedOut(false);
}
