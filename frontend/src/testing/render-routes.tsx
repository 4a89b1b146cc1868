// Renders routes of the main window at a path, with the page's translations and a fresh cache.
import { QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { createMemoryRouter, RouterProvider, type RouteObject } from 'react-router';
import { createPageQueryClient } from '../frame/query-client';
import { i18n } from '../i18n';

export function renderRoutes(routes: RouteObject[], path: string, client = createPageQueryClient()) {
  const router = createMemoryRouter(routes, { initialEntries: [path] });
  render(
    <I18nextProvider i18n={i18n}>
      <QueryClientProvider client={client}>
        <RouterProvider router={router} />
      </QueryClientProvider>
    </I18nextProvider>,
  );
  return router;
}
