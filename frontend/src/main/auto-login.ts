// The login page's automatic first sign-in runs at most once per page. A sign-out the user asked
// for is remembered by the back end (`getSignedOutByUser`) across windows and starts of the app
// until the next sign-in, and holds it back: the browser would sign the user straight back in. A
// session that ended otherwise (the server ended it) leaves it to start when nothing else is
// possible.
let autoLoginSpent = false;

export const autoLoginClaimed = () => autoLoginSpent;

/** True for the one caller that may start the automatic sign-in. */
export function claimAutoLogin(): boolean {
  if (autoLoginClaimed()) return false;
  autoLoginSpent = true;
  return true;
}

export function resetAutoLoginForTests() {
  autoLoginSpent = false;
}
