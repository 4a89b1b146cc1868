// The signed-in part of the main window: the session guard around the rail and its pages. It is
// a chunk of its own, fetched with the first signed-in page, so that the sign-in page starts
// without it.
import { AuthGuard } from './auth-guard';
import { MainLayout } from './nav-rail';

export function SignedInFrame() {
  return (
    <AuthGuard>
      <MainLayout />
    </AuthGuard>
  );
}
