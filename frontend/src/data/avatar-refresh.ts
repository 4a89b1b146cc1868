// Asking the back end for pictures the page does not have: the contact avatars of listed people
// (the back end tells the new ones with a contacts-updated event) and one user's profile picture.
import { useQuery } from '@tanstack/react-query';
import { useEffect } from 'react';
import { matrixApi } from '../api/matrix-api';
import { queryKeys } from './query-keys';

/** The identifiers of the candidates that have no avatar, each once, in list order. */
export function usersWithoutAvatar(candidates: readonly { userId: string; avatarUrl?: string | null }[]): string[] {
  return [...new Set(candidates.filter((c) => !c.avatarUrl).map((c) => c.userId))];
}

const kAllCandidates = '\u0000all';
const kRefreshDelayMs = 250;

/**
 * Asks for the avatars of `userIds` (all candidates when none are given) 250 ms after the sorted
 * set of identifiers last changed; an empty list asks nothing, and a failure is let go.
 */
export function useRefreshContactAvatars(enabled: boolean, userIds?: readonly string[]): void {
  const key = userIds === undefined ? kAllCandidates : [...userIds].sort().join('\n');
  useEffect(() => {
    if (!enabled || key === '') return;
    const timer = setTimeout(() => {
      const ids = key === kAllCandidates ? null : key.split('\n');
      matrixApi.refreshContactAvatars(ids).catch(() => {});
    }, kRefreshDelayMs);
    return () => clearTimeout(timer);
  }, [enabled, key]);
}

/**
 * The user's profile picture as the back end reads it again, asked once per user while enabled:
 * nothing until the answer arrives, and nothing after a failure.
 */
export function useRefreshedUserAvatar(userId: string, enabled: boolean): string | null {
  const refreshed = useQuery({
    queryKey: queryKeys.userAvatarRefresh(userId),
    queryFn: () => matrixApi.refreshUserAvatar(userId),
    enabled: enabled && userId !== '',
    retry: false,
    staleTime: Infinity,
  });
  return refreshed.isSuccess ? (refreshed.data ?? null) : null;
}
