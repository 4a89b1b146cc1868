// What the settings window's tests share: the page in a fresh query cache, and letting the
// double's answers land.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, render } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { i18n } from '../../i18n';
import { installIpcDouble, type CommandHandler, type IpcDouble } from '../../testing/ipc-double';
import { SettingsPage } from './settings-page';

export const settle = async () => {
  for (let i = 0; i < 6; i++) await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
};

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
