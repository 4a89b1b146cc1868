// The rooms routes as the main window mounts them, with the event bridge over the IPC double.
import type { ReactNode } from 'react';
import type { RouteObject } from 'react-router';
import { installEventBridge } from '../../../data/event-bridge';
import { InLeftNavigationContext } from '../../../main/left-navigation';
import { createPageQueryClient } from '../../../frame/query-client';
import { renderRoutes } from '../../../testing/render-routes';
import { RoomPage } from '../room-page';
import { EmptyRoomView, RoomsPage } from '../rooms-page';

/** Inside the main layout, as the main window mounts its pages (whose rail is not drawn here). */
export function InMainLayout({ children }: { children: ReactNode }) {
  return <InLeftNavigationContext.Provider value>{children}</InLeftNavigationContext.Provider>;
}

export const kRoomsRoutes: RouteObject[] = [
  {
    path: '/rooms',
    element: <InMainLayout><RoomsPage /></InMainLayout>,
    children: [
      { index: true, element: <EmptyRoomView /> },
      { path: ':roomId', element: <RoomPage /> },
      { path: ':roomId/thread/:threadRootEventId', element: <RoomPage /> },
    ],
  },
];

export async function renderRooms(path: string) {
  const client = createPageQueryClient();
  const unlisten = await installEventBridge(client, { mainWindow: true });
  const router = renderRoutes(kRoomsRoutes, path, client);
  return { client, router, unlisten };
}
