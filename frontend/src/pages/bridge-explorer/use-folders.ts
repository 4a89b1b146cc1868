// The listings of the folders the explorer shows, loaded with their git status in parallel and
// reloaded when the refresh token changes. An answer for an older token or an older file access
// layer is dropped; a folder without a current answer shows as loading.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { mergeRows, type GitStatusEntry, type Row } from './explorer-model';
import type { FileAccess } from './file-access';

export type FolderState =
  | { status: 'loading' }
  | { status: 'error'; error: string; cause: unknown }
  | { status: 'ok'; rows: Row[]; git: GitStatusEntry[] };

interface Answer {
  access: FileAccess;
  token: string;
  state: FolderState;
}

export function useFolders(
  access: FileAccess,
  refreshToken: string,
  wanted: readonly string[],
  errorText: (error: unknown) => string,
  onWorkspacePath: (path: string) => void,
) {
  const [answers, setAnswers] = useState<ReadonlyMap<string, Answer>>(new Map());
  // The request each folder last started, by file access layer and refresh token.
  const [asked] = useState(() => new WeakMap<FileAccess, Map<string, string>>());
  const askedOf = useCallback(
    (a: FileAccess) => {
      let m = asked.get(a);
      if (!m) asked.set(a, (m = new Map<string, string>()));
      return m;
    },
    [asked],
  );

  const request = useCallback(
    (folder: string, token: string, attempt: string) => {
      const mine = askedOf(access);
      mine.set(folder, attempt);
      const current = () => mine.get(folder) === attempt;
      const answer = (state: FolderState) => {
        if (current()) setAnswers((m) => new Map(m).set(folder, { access, token, state }));
      };
      const git = access.gitStatus(folder, token).catch(() => [] as GitStatusEntry[]);
      access.list(folder).then(
        async (listing) => {
          const status = await git;
          if (!current()) return;
          if (listing.workspacePath) onWorkspacePath(listing.workspacePath);
          answer({ status: 'ok', rows: mergeRows(listing.entries, status, folder), git: status });
        },
        (cause: unknown) => answer({ status: 'error', error: errorText(cause), cause }),
      );
    },
    [access, askedOf, errorText, onWorkspacePath],
  );

  const key = JSON.stringify(wanted);
  useEffect(() => {
    const mine = askedOf(access);
    for (const folder of JSON.parse(key) as string[]) {
      if (!mine.get(folder)?.startsWith(`${refreshToken}\u0000`)) request(folder, refreshToken, `${refreshToken}\u0000`);
    }
  }, [key, access, askedOf, request, refreshToken]);

  const retry = useCallback(
    (folder: string) => {
      setAnswers((m) => {
        const next = new Map(m);
        next.delete(folder);
        return next;
      });
      request(folder, refreshToken, `${refreshToken}\u0000${Math.random()}`);
    },
    [request, refreshToken],
  );

  const folders = useMemo(() => {
    const m = new Map<string, FolderState>();
    for (const [folder, a] of answers) if (a.access === access && a.token === refreshToken) m.set(folder, a.state);
    return m as ReadonlyMap<string, FolderState>;
  }, [answers, access, refreshToken]);

  return { folders, retry };
}
