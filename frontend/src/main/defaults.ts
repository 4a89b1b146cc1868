// Deployment defaults of the main window.

/** The homeserver a first sign-in uses unless the user set a custom one. */
export const kDefaultHomeserver = 'https://matrix.tovra.chat';

/** The platforms' web sites, where the homeserver names no origin of the organisation's own. */
export const kDefaultTovraSite = 'https://tovra.chat';
// The Wexel site is the origin the back end's configuration trusts for Wexel pages.
export const kDefaultWexelSite = 'https://wexel.tovra.chat';
