// The signed-in part of the main window: the session guard around the rail and its pages. It is
// a chunk of its own, fetched with the first signed-in page, so that the sign-in page starts
// without it.
import type { ReactNode } from 'react';
import { ComposerDraftsProvider } from '../pages/rooms/composer/drafts-provider';
import { AuthGuard, useAuthGuardContext } from './auth-guard';
import { MainLayout } from './nav-rail';

// The composer drafts are the window's: a visit to another page keeps what was typed in a room.
function AccountDrafts({ children }: { children: ReactNode }) {
  const session = useAuthGuardContext();
  return <ComposerDraftsProvider userId={session.hasSession ? (session.userId ?? null) : null}>{children}</ComposerDraftsProvider>;
}

export function SignedInFrame() {
  return (
    <AuthGuard>
      <AccountDrafts>
        <MainLayout />
      </AccountDrafts>
    </AuthGuard>
  );
}
