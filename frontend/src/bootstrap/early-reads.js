// The reads the main window's first frame waits for, asked while the page's modules still load:
// the session restore (and, when it finds no session, the saved accounts), the language and the
// theme. A module of its own that imports nothing, listed before the page's entry module: it runs
// once the document is read, ahead of the page's modules, while theirs still load. The build
// emits it under assets/ with its content hash (vite.config.ts). The page's start takes each
// answer once (src/api/early-reads.ts) and asks itself for any not here.
(() => {
  const bridge = window.__TOVRA__;
  if (!bridge || typeof bridge.invoke !== 'function') return;
  // Each answer is taken by the page; a failure is the page's to report, not the script's.
  const kept = (promise) => {
    promise.catch(() => {});
    return promise;
  };
  const ask = (command) => kept(Promise.resolve().then(() => bridge.invoke(command, {})));
  const restore = ask('matrix_restore_session');
  window.__TOVRA_EARLY_READS__ = {
    restore,
    accounts: kept(
      restore.then((session) => (session && session.hasSession ? null : bridge.invoke('matrix_list_accounts', {}))),
    ),
    language: ask('settings_get_language'),
    theme: ask('settings_get_theme'),
  };
})();
