// A meeting's title as the window shows it. The minutes service names a meeting created without a
// title itself, in its own language; that name and a blank title both read as the untitled text of
// the interface's language.
import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import { i18n, kSupportedLanguages } from '../../../i18n';

const untitledIn = (language: string) => i18n.getFixedT(language, 'workspaces')('minutesWindow.live.untitled');

export function meetingTitle(title: string | null | undefined, language: string): string {
  const trimmed = (title ?? '').trim();
  if (!trimmed || kSupportedLanguages.some((lng) => untitledIn(lng) === trimmed)) return untitledIn(language);
  return trimmed;
}

/** The text a title editor opens with: the meeting's own title, empty for an untitled one. */
export function editableTitle(title: string | null | undefined): string {
  const trimmed = (title ?? '').trim();
  return kSupportedLanguages.some((lng) => untitledIn(lng) === trimmed) ? '' : trimmed;
}

/** `meetingTitle` in the current interface language. */
export function useMeetingTitle(): (title: string | null | undefined) => string {
  const { i18n: current } = useTranslation('workspaces');
  const language = current.language;
  return useCallback((title) => meetingTitle(title, language), [language]);
}
