// The main window: its frame, global guards and the hash router.
import { useEffect, useState } from 'react';
import { createHashRouter, Navigate, RouterProvider } from 'react-router';
import { reportRouteError } from '../bootstrap/crash-reporting';
import { RouteErrorScreen } from '../bootstrap/route-error-screen';
import { ScreenCaptureShortcutListener } from '../frame/screen-capture-shortcut-listener';
import { WindowFocusProvider } from '../frame/window-focus';
import { WindowShell } from '../frame/window-shell';
import { WindowTitleBar } from '../frame/window-title-bar';
import { useSessionQuery, useSessionRestore } from '../data/hooks';
import { earlyRestoreAnswer } from '../data/session';
import { LoginPage } from './login-page';
import { StartupFrame } from './startup-frame';

function isEditable(target: EventTarget | null): boolean {
  if (target instanceof HTMLTextAreaElement) return !target.disabled && !target.readOnly;
  if (target instanceof HTMLInputElement) {
    const types = ['email', 'number', 'password', 'search', 'tel', 'text', 'url'];
    return types.includes(target.type) && !target.disabled && !target.readOnly;
  }
  if (target instanceof Element) {
    const editable = target.closest('[contenteditable]');
    return editable !== null && editable.getAttribute('contenteditable') !== 'false';
  }
  return false;
}

/** Backspace outside an editable element never navigates back. */
function BackspaceGuard() {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Backspace' && !isEditable(e.target)) e.preventDefault();
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, []);
  return null;
}

/** A file dropped outside a drop target never replaces the page. */
function FileDropGuard() {
  useEffect(() => {
    const onDrag = (e: DragEvent) => {
      const transfer = e.dataTransfer;
      if (!transfer) return;
      const hasFiles =
        [...(transfer.types ?? [])].includes('Files') ||
        [...(transfer.items ?? [])].some((item) => item.kind === 'file');
      if (hasFiles) e.preventDefault();
    };
    document.addEventListener('dragover', onDrag, true);
    document.addEventListener('drop', onDrag, true);
    return () => {
      document.removeEventListener('dragover', onDrag, true);
      document.removeEventListener('drop', onDrag, true);
    };
  }, []);
  return null;
}

const signedInFrame = () => import('./signed-in-frame');
const roomsPage = () => import('../pages/rooms/rooms-page');

/**
 * The start address: the rooms once the restore found a session, else the sign-in page, without
 * passing through the rooms. While a restore runs the signed-in frame and the rooms page are
 * fetched beside it; a restore that has already found no session fetches neither.
 */
function StartRedirect() {
  const restore = useSessionRestore();
  const session = useSessionQuery(false);
  useEffect(() => {
    if (earlyRestoreAnswer()?.hasSession === false) return;
    Promise.all([signedInFrame(), roomsPage()]).catch(() => {});
  }, []);
  if (restore.isPending) return <StartupFrame />;
  return <Navigate to={session.data?.hasSession ? '/rooms' : '/login'} replace />;
}

const roomPage = async () => ({ Component: (await import('../pages/rooms/chat-room-page')).ChatRoomPage });
const assistantsPages = () => import('../pages/discover/assistants-page');

export const kMainRoutes = [
  {
    errorElement: <RouteErrorScreen />,
    children: [
      { path: '/', element: <StartRedirect /> },
      { path: '/login', element: <LoginPage /> },
      {
        lazy: async () => ({ Component: (await signedInFrame()).SignedInFrame }),
        // The pages behind these routes render in the layout's content area.
        children: [
          {
            path: '/rooms',
            // The rooms page is its own chunk, fetched when the route is first shown.
            lazy: async () => ({ Component: (await roomsPage()).RoomsPage }),
            children: [
              {
                index: true,
                lazy: async () => ({ Component: (await roomsPage()).EmptyRoomView }),
              },
              { path: ':roomId', lazy: roomPage },
              { path: ':roomId/thread/:threadRootEventId', lazy: roomPage },
            ],
          },
          ...['/contacts', '/contacts/*', '/discover'].map((path) => ({
            path, element: <Navigate to="/discover/contacts" replace />,
          })),
          { path: '/discover/contacts', lazy: async () => ({ Component: (await import('../pages/discover/contacts-page')).ContactsPage }) },
          { path: '/discover/experts', lazy: async () => ({ Component: (await assistantsPages()).RoleExpertsPage }) },
          {
            path: '/workspaces',
            lazy: async () => ({ Component: (await import('../pages/workspaces/workspaces-page')).WorkspacesPage }),
          },
          {
            path: '/workspaces/client-agents',
            lazy: async () => ({ Component: (await import('../pages/agent/client-agents-page')).ClientAgentsPage }),
          },
          {
            path: '/meeting',
            lazy: async () => ({ Component: (await import('../pages/meeting/meeting-page')).MeetingPage }),
          },
          {
            path: '/meeting/minutes/:meetingId',
            lazy: async () => ({ Component: (await import('../pages/meeting/meeting-minutes-page')).MeetingMinutesPage }),
          },
          {
            path: '/:platform/workspaces',
            lazy: async () => ({ Component: (await import('../pages/workspaces/platform-workspaces-page')).PlatformWorkspacesPage }),
          },
          { path: '/:platform/assistants', lazy: async () => ({ Component: (await assistantsPages()).PlatformAssistantsPage }) },
        ],
      },
      { path: '*', element: <Navigate to="/rooms" replace /> },
    ],
  },
];

export function MainWindowRoot() {
  const [router] = useState(() => {
    // A start whose restore has already found no session opens on the sign-in page.
    const atStart = ['', '#', '#/'].includes(window.location.hash);
    if (atStart && earlyRestoreAnswer()?.hasSession === false) {
      window.history.replaceState(window.history.state, '', '#/login');
    }
    return createHashRouter(kMainRoutes);
  });
  return (
    <WindowFocusProvider>
      <WindowShell>
        <ScreenCaptureShortcutListener />
        <BackspaceGuard />
        <FileDropGuard />
        {/* None on Linux, where the window manager draws it with the menu bar below it. */}
        <WindowTitleBar maximizable pinnable={false} />
        <div className="router-container" style={{ flex: 1, minHeight: 0 }}>
          <RouterProvider
            router={router}
            onError={(error, info) =>
              void reportRouteError(error, {
                componentStack: info?.errorInfo?.componentStack,
                location: info?.location,
              })
            }
          />
        </div>
      </WindowShell>
    </WindowFocusProvider>
  );
}
