// Language and theme follow changes made in the settings window, in every open page.
import { isSupportedLanguage, setLanguage } from '../i18n';
import { listen } from '../lib/ipc';
import { applyTheme, isThemePreference } from './theme';

export async function installSettingsListeners(): Promise<() => void> {
  const unlisteners = await Promise.all([
    listen<{ language?: unknown }>('settings:language-changed', (e) => {
      if (isSupportedLanguage(e.payload?.language)) void setLanguage(e.payload.language);
    }),
    listen<{ theme?: unknown }>('settings:theme-changed', (e) => {
      if (isThemePreference(e.payload?.theme)) applyTheme(e.payload.theme);
    }),
  ]);
  return () => unlisteners.forEach((u) => u());
}
