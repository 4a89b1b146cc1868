// Which links name a Matrix user, and how a mention of one is labelled.

export interface UserLink {
  userId: string;
  /** The link named a bare local part and the default server was added. */
  serverDefaulted: boolean;
}

const kUserId = /^@[^\s:/]+:[A-Za-z0-9.-]+(?::[0-9]{1,5})?$/;
const kLocalPart = /^@[^\s:/@]+$/;

export const isUserId = (value: string) => value.length <= 255 && kUserId.test(value);

/** The server of a user id, or null. */
export const serverOf = (userId: string | null | undefined) => {
  if (!userId) return null;
  const at = userId.indexOf(':');
  return at > 0 ? userId.slice(at + 1) : null;
};

function decoded(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

/**
 * The user a link names: `@local` (completed with `defaultServer` when given), `@local:server`,
 * a matrix.to permalink or a `matrix:u/` address.
 */
export function parseUserLink(href: string, defaultServer: string | null): UserLink | null {
  if (href.startsWith('@')) {
    if (isUserId(href)) return { userId: href, serverDefaulted: false };
    if (kLocalPart.test(href) && defaultServer) {
      const userId = `${href}:${defaultServer}`;
      return isUserId(userId) ? { userId, serverDefaulted: true } : null;
    }
    return null;
  }
  const permalink = /^https:\/\/matrix\.to\/#\/([^?/]+)(?:\?.*)?$/.exec(href);
  if (permalink) {
    const id = decoded(permalink[1]);
    return id && isUserId(id) ? { userId: id, serverDefaulted: false } : null;
  }
  const uri = /^matrix:u\/([^?#/]+)(?:[?#].*)?$/.exec(href);
  if (uri) {
    const id = decoded(uri[1]);
    const userId = id ? `@${id}` : null;
    return userId && isUserId(userId) ? { userId, serverDefaulted: false } : null;
  }
  return null;
}

export const localPartOf = (userId: string) => {
  const at = userId.indexOf(':');
  return at > 1 ? userId.slice(1, at) : userId.replace(/^@/, '');
};

/** "@" and the member's name, else the given name, else the local part, else the id. */
export function mentionLabel(userId: string, memberName?: string | null, givenName?: string | null): string {
  if (memberName?.trim()) return `@${memberName.trim()}`;
  if (givenName?.trim()) return `@${givenName.trim().replace(/^@/, '')}`;
  const local = localPartOf(userId);
  return local ? `@${local}` : userId;
}

export const permalinkOf = (userId: string) => `https://matrix.to/#/${encodeURIComponent(userId).replace(/%40/g, '@').replace(/%3A/g, ':')}`;
