// What the pages keep of an account in the page's local storage (recent composer inputs, recent
// mentions, workspace choices, minutes and explorer places, room pane states), removed once the
// account is no longer saved on this device: what it wrote, encrypted rooms included, must not
// outlive the account's data. Items that name their account go with it; items that belong to the
// signed-in account without naming it go once no account is left.
import { matrixApi } from '../api/matrix-api';
import { kRecentInputsIndexKey, kRecentInputsPrefix } from '../pages/rooms/composer/recent-inputs';
import { kRecentMentionsPrefix } from '../pages/rooms/composer/recent-mentions';
import { kWorkspaceSelectionPrefix } from '../pages/rooms/workspace/workspace-selection';

/** The account a key names, by the key's family; null for keys that name none. */
function namedAccount(key: string): string | null {
  const decode = (part: string | undefined) => {
    if (!part) return null;
    try {
      return decodeURIComponent(part);
    } catch {
      return null;
    }
  };
  if (key.startsWith(kRecentInputsPrefix)) return decode(key.slice(kRecentInputsPrefix.length).split(':')[0]);
  if (key.startsWith(kRecentMentionsPrefix)) return decode(key.slice(kRecentMentionsPrefix.length));
  if (key.startsWith(`${kWorkspaceSelectionPrefix}:`)) return decode(key.slice(kWorkspaceSelectionPrefix.length + 1).split(':')[0]);
  return null;
}

/** Keys that belong to the signed-in account without naming it. */
const kUnnamedAccountKeys = ['roomStackingPaneStates', 'minutes.lastWorkspaceId'];
const kUnnamedAccountPrefixes = ['minutes.audio-progress.', 'bridgeExplorer:tabs:', 'composerDrafts:'];
/** Kept by earlier versions of the page; the sign-out mark now lives in the back end. */
const kRetiredKeys = ['messenger:signedOutByUser'];

const belongsToSomeAccount = (key: string) =>
  kUnnamedAccountKeys.includes(key) || kUnnamedAccountPrefixes.some((p) => key.startsWith(p));

/** Removes the items of accounts not among `savedUserIds`; returns the keys removed. */
export function forgetRemovedAccounts(storage: Storage | null, savedUserIds: readonly string[]): string[] {
  if (!storage) return [];
  const saved = new Set(savedUserIds);
  const removed: string[] = [];
  try {
    const keys: string[] = [];
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key !== null) keys.push(key);
    }
    for (const key of keys) {
      if (key === kRecentInputsIndexKey) continue;
      const owner = namedAccount(key);
      const gone =
        kRetiredKeys.includes(key) ||
        (owner !== null && !saved.has(owner)) ||
        (saved.size === 0 && (owner !== null || belongsToSomeAccount(key)));
      if (!gone) continue;
      storage.removeItem(key);
      removed.push(key);
    }
    if (removed.some((k) => k.startsWith(kRecentInputsPrefix))) {
      const raw: unknown = JSON.parse(storage.getItem(kRecentInputsIndexKey) ?? 'null');
      const index = Array.isArray(raw) ? raw.filter((k): k is string => typeof k === 'string' && storage.getItem(k) !== null) : [];
      if (index.length) storage.setItem(kRecentInputsIndexKey, JSON.stringify(index));
      else storage.removeItem(kRecentInputsIndexKey);
    }
  } catch {
    // Storage that cannot be read holds nothing to remove.
  }
  return removed;
}

function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** Asks which accounts are saved and removes what the others left; an unreadable list removes nothing. */
export async function sweepAccountPageStorage(storage: Storage | null = pageStorage()): Promise<void> {
  let accounts: Awaited<ReturnType<typeof matrixApi.listAccounts>>;
  try {
    accounts = await matrixApi.listAccounts();
  } catch {
    return;
  }
  forgetRemovedAccounts(storage, (accounts ?? []).map((a) => a.userId));
}
