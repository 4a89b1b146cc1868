// The assistants of a platform as the assistants and role-experts pages list them: the bots an
// answer holds (whatever else it holds skipped), their scope, search and categories, their
// avatar, and the platform's management page.
import type { PlatformName } from '../../data/platforms';

export type AssistantScope = 'owned' | 'marketplace';

export interface Assistant {
  id: string;
  name: string;
  description: string;
  /** The trimmed category name; empty when the bot has none. */
  category: string;
  marketplace: boolean;
  avatarUrl: string | null;
  tags: string[];
}

/** Texts longer than this are cut before they reach the page. */
const kMaxText = 2000;
const kMaxTags = 3;

const text = (v: unknown): string => (typeof v === 'string' ? v.slice(0, kMaxText) : '');

/** The bots of a listing answer (`{bots: [...]}`), each with an identifier and every field a text. */
export function assistantsOf(answer: unknown): Assistant[] {
  const bots = (answer as { bots?: unknown } | null | undefined)?.bots;
  if (!Array.isArray(bots)) return [];
  const seen = new Set<string>();
  const out: Assistant[] = [];
  for (const item of bots as unknown[]) {
    if (!item || typeof item !== 'object') continue;
    const b = item as Record<string, unknown>;
    const id = text(b.id).trim();
    if (id === '' || seen.has(id)) continue;
    seen.add(id);
    const category = b.category && typeof b.category === 'object' ? text((b.category as { name?: unknown }).name).trim() : '';
    const tags = Array.isArray(b.tags) ? (b.tags as unknown[]).map(text).map((s) => s.trim()).filter((s) => s !== '') : [];
    out.push({
      id,
      name: text(b.name).trim() || id,
      description: text(b.description),
      category,
      marketplace: b.assistantScope === 'marketplace',
      avatarUrl: text(b.avatarUrl) || null,
      tags: tags.slice(0, kMaxTags),
    });
  }
  return out;
}

/** The bots of a scope whose name or description holds the keyword, case aside. */
export function listedAssistants(bots: readonly Assistant[], scope: AssistantScope, keyword: string): Assistant[] {
  const k = keyword.trim().toLocaleLowerCase();
  return bots.filter(
    (b) =>
      b.marketplace === (scope === 'marketplace') &&
      (k === '' || b.name.toLocaleLowerCase().includes(k) || b.description.toLocaleLowerCase().includes(k)),
  );
}

export interface CategoryGroup {
  name: string;
  count: number;
}

/** The category each bot is shown under: its own, else the uncategorised label. */
export const categoryOf = (bot: Assistant, uncategorized: string): string => bot.category || uncategorized;

/** The categories of the bots with their counts, by name, the uncategorised one last. */
export function categoryGroups(bots: readonly Assistant[], uncategorized: string): CategoryGroup[] {
  const counts = new Map<string, number>();
  for (const b of bots) {
    const name = categoryOf(b, uncategorized);
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  return [...counts.entries()]
    .map(([name, count]) => ({ name, count }))
    .sort((a, b) =>
      a.name === uncategorized ? 1 : b.name === uncategorized ? -1 : a.name.localeCompare(b.name),
    );
}

const kLocalPartPrefix: Record<PlatformName, string> = { wexel: '_wexel_', tovra: '_tovra_' };

/** The bot's user identifier on the homeserver, or the bare bot identifier when no host is known. */
export function assistantUserId(platform: PlatformName, botId: string, homeserver: string | null | undefined): string {
  let host = '';
  try {
    host = homeserver ? new URL(homeserver).host : '';
  } catch {
    host = '';
  }
  return host ? `@${kLocalPartPrefix[platform]}${botId}:${host}` : botId;
}

/** An https address, the only kind of picture the cards load. */
export function httpsAddress(address: string | null): string | null {
  if (!address) return null;
  try {
    return new URL(address).protocol === 'https:' ? address : null;
  } catch {
    return null;
  }
}

/** The address with the tracking parameters every platform link carries. */
export function withTracking(address: string): string {
  const url = new URL(address);
  url.searchParams.set('utm_source', 'tovra-app');
  url.searchParams.set('utm_medium', 'app');
  url.searchParams.set('utm_campaign', 'promotion');
  return url.toString();
}

/** Whether an origin the bridge names may stand for the platform's site. */
export function isUsableOrigin(origin: unknown): origin is string {
  if (typeof origin !== 'string') return false;
  try {
    const url = new URL(origin);
    return url.protocol === 'https:' && url.username === '' && url.password === '' && url.search === '' &&
      url.hash === '' && url.pathname === '/' && !/[?#]/.test(origin);
  } catch {
    return false;
  }
}

/** The management page of the platform's capabilities. */
export function capabilitiesAddress(siteOrigin: string): string {
  return withTracking(new URL('/capabilities', siteOrigin).toString());
}
