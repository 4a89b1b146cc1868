// Deployment defaults of the main window.

/** The homeserver a first sign-in uses unless the user set a custom one. */
export const kDefaultHomeserver = 'https://matrix.tovra.chat';
