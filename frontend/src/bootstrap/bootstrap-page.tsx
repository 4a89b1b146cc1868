// The one start routine of every page: crash reporting first, then language and theme, the
// desktop listeners, and finally the page's root element.
import { StrictMode, useLayoutEffect, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import { i18n, initLanguage } from '../i18n';
import { matrixApi } from '../api/matrix-api';
import { logWarning } from '../api/frontend-log';
import { installContextMenuPolicy } from './context-menu-policy';
import { installPageTooltips } from '../ui/page-tooltips';
import {
  captureCrash,
  captureUncaughtCrash,
  installCrashHandlers,
  setCrashAppVersion,
  subscribeToUncaughtCrashes,
} from './crash-reporting';
import { CrashScreen } from './crash-screen';
import { installEditCommandRelay } from './edit-commands';
import { installLinkInterception } from './link-interception';
import { installSettingsListeners } from './settings-listeners';
import { TextFieldContextMenu } from './text-field-context-menu';
import { initTheme } from './theme';

export interface BootstrapOptions {
  /** False skips the edit-command relay, link interception and settings listeners. */
  desktopListeners?: boolean;
  /** Awaited with the language and the theme before the first render. */
  beforeRender?: () => Promise<unknown>;
}

let versionRequested = false;

function requestAppVersion() {
  if (versionRequested) return;
  versionRequested = true;
  matrixApi.getAppInfo()
    .then((info) => setCrashAppVersion(info.version))
    .catch(() => {});
}

let crashScreenShown = false;

/**
 * Lays the page out in the commit that first builds it. Left to the engine, the first layout of a
 * freshly built page came in a later turn of its loop, and the first paint with it: ~15-35 ms
 * after the commit in the main window's start. Read here, the layout is done at once and the
 * paint follows. Later commits are left to the engine.
 */
function FirstLayout({ children }: { children: ReactNode }) {
  useLayoutEffect(() => {
    void document.documentElement.offsetHeight;
  }, []);
  return children;
}

function showCrashScreenOnFirstUncaughtError() {
  subscribeToUncaughtCrashes((report, error) => {
    if (crashScreenShown) return;
    crashScreenShown = true;
    setTimeout(() => {
      const root = document.getElementById('root');
      if (root) root.style.display = 'none';
      const host = document.createElement('div');
      host.id = 'crash-root';
      host.style.height = '100vh';
      document.body.appendChild(host);
      createRoot(host).render(
        <I18nextProvider i18n={i18n}>
          <CrashScreen report={report} error={error} standalone />
        </I18nextProvider>,
      );
    }, 0);
  });
}

/** Starts the page and renders `element` into `#root`. */
export async function bootstrapPage(
  element: ReactNode,
  options: BootstrapOptions = {},
): Promise<Root> {
  installCrashHandlers();
  requestAppVersion();
  showCrashScreenOnFirstUncaughtError();
  await Promise.all([initLanguage(), initTheme()]);
  if (options.beforeRender) await options.beforeRender().catch(() => {});
  if (options.desktopListeners !== false) {
    void installEditCommandRelay().catch((e) => logWarning('Edit commands unavailable', e));
    installLinkInterception(document);
    void installSettingsListeners().catch((e) => logWarning('Settings listeners failed', e));
  }
  installContextMenuPolicy(document);
  installPageTooltips(document);

  const container = document.getElementById('root');
  if (!container) throw new Error('The page has no #root element');
  const root = createRoot(container, {
    onUncaughtError(error, info) {
      captureUncaughtCrash(error, 'render', { componentStack: info.componentStack ?? undefined });
    },
    onCaughtError(error, info) {
      captureCrash(error, 'render', { componentStack: info.componentStack ?? undefined });
    },
  });
  root.render(
    <StrictMode>
      <I18nextProvider i18n={i18n}>
        <FirstLayout>
          <TextFieldContextMenu />
          {element}
        </FirstLayout>
      </I18nextProvider>
    </StrictMode>,
  );
  return root;
}

/** For pages that mount without the bootstrap: only language and theme. */
export async function loadLanguageAndTheme(): Promise<void> {
  await Promise.all([initLanguage(), initTheme()]);
}
