// Language and theme follow changes made in the settings window, in every open page.
import { isSupportedLanguage, setLanguage } from '../i18n';
import { listenBackendEvent, SettingsEvents } from '../api/matrix-api';
import { applyTheme, isThemePreference } from './theme';

export async function installSettingsListeners(): Promise<() => void> {
  const unlisteners = await Promise.all([
    listenBackendEvent(SettingsEvents.LanguageChanged, (payload) => {
      if (isSupportedLanguage(payload.language)) void setLanguage(payload.language);
    }),
    listenBackendEvent(SettingsEvents.ThemeChanged, (payload) => {
      if (isThemePreference(payload.theme)) applyTheme(payload.theme);
    }),
  ]);
  return () => unlisteners.forEach((u) => u());
}
