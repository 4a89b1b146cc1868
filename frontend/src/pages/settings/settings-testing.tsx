// What the settings window's tests share: the page in a fresh query cache, and letting the
// double's answers land.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, render } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { i18n } from '../../i18n';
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
