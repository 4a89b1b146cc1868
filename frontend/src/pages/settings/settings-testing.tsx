// What the settings window's tests share: the page in a fresh query cache, opening a section, and
// waiting for a switch's setting to load.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { expect } from 'vitest';
import { i18n } from '../../i18n';
import { installIpcDouble, type CommandHandler, type IpcDouble } from '../../testing/ipc-double';
import { SettingsPage } from './settings-page';

export function mountSettings(search = '') {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const view = render(
    <QueryClientProvider client={client}>
      <I18nextProvider i18n={i18n}>
        <SettingsPage search={search} />
      </I18nextProvider>
    </QueryClientProvider>,
  );
  return { ...view, client };
}

/** Renders the page and opens `section` from the navigation, once it offers it. */
export async function openSection(section: string) {
  mountSettings();
  fireEvent.click(await screen.findByRole('button', { name: section }));
  await screen.findByRole('heading', { level: 2, name: section });
}

/** The switch once its setting has loaded (it is disabled until then). */
export async function loadedSwitch(name: string, scope: Pick<typeof screen, 'findByRole'> = screen) {
  const control = await scope.findByRole('switch', { name });
  await waitFor(() => expect(control).toBeEnabled());
  return control;
}

/** A signed-in account, as the login state answers it. */
export const kSignedInSession = { hasSession: true, homeserver: 'https://hs', userId: '@ana:hs', displayName: 'Ana', avatarUrl: null };

/** The settings window's double: a signed-in account with nothing saved, plus `handlers`. */
export function installSettingsDouble(handlers: Record<string, CommandHandler>): IpcDouble {
  return installIpcDouble({
    windowLabel: 'settings',
    handlers: {
      matrix_get_login_state: () => kSignedInSession,
      update_get_state: () => ({ enabled: true }),
      matrix_list_accounts: () => [],
      matrix_get_login_devices: () => [],
      ...handlers,
    },
  });
}
