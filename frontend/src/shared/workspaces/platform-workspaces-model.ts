// The user's workspaces on a platform (Wexel or Tovra) as its workspaces page reads them: the
// address parameters, the listing and categories answers, local paging and the web addresses.
import type { BridgeWorkspaceCategoryListDto, WorkspacePermissionFilter } from '../../api/contract.generated';
import { kDefaultTovraSite, kDefaultWexelSite } from '../../main/defaults';
import { workspaceProviderId } from '../../data/platform-site';
import type { PlatformName, TamsiConfig } from '../../data/platforms';
import { withTracking } from './assistants-model';
import { timeOf } from './workspaces-model';

export const kPageSize = 24;
export const kUncategorized = '__uncategorized__';
const kMaxText = 512;

export const kRoles = ['canEdit', 'createdByMe', 'admin', 'editor', 'viewer', 'all'] as const;
export type Role = (typeof kRoles)[number];
const kPermissionFilters: Record<Role, WorkspacePermissionFilter> = {
  canEdit: 'can_edit', createdByMe: 'created_by_me', admin: 'admin', editor: 'editor', viewer: 'viewer', all: 'all',
};

export interface PlatformParams {
  keyword: string;
  page: number;
  role: Role;
  category: string | null;
}

export function paramsOf(search: URLSearchParams): PlatformParams {
  const rawPage = search.get('page') ?? '';
  const page = /^\d{1,9}$/.test(rawPage) ? Math.max(1, Number(rawPage)) : 1;
  const role = search.get('role');
  return {
    keyword: (search.get('keyword') ?? '').trim(),
    page,
    role: (kRoles as readonly string[]).includes(role ?? '') ? (role as Role) : 'canEdit',
    category: search.get('category') || null,
  };
}

export const permissionFilterOf = (role: Role) => kPermissionFilters[role];

export interface PlatformWorkspace {
  id: string;
  name: string;
  memberCount: number | null;
  updatedAt: number | null;
  browserUrl: string | null;
  createdByCurrentUser: boolean | null;
  sourceType: string | null;
  sourceId: string | null;
}

export interface PlatformListing {
  workspaces: PlatformWorkspace[];
  total: number | null;
}

const record = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const text = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v.trim().slice(0, kMaxText) : null);
/**
 * An identifier is used whole (a cut one would name something else), however long: the answer's
 * size is bounded where it is read, and a workspace id goes into a web address only URI-encoded
 * (`workspaceWebAddress`).
 */
const ident = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v.trim() : null);
const count = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? Math.floor(v) : null);

/** The listing answer, each workspace once (the first wins), entries without a usable id skipped. */
export function platformListingOf(answer: unknown): PlatformListing {
  const a = record(answer);
  const seen = new Set<string>();
  const workspaces: PlatformWorkspace[] = [];
  for (const item of Array.isArray(a.workspaces) ? (a.workspaces as unknown[]) : []) {
    const r = record(item);
    const id = ident(r.id);
    if (!id || seen.has(id)) continue;
    seen.add(id);
    workspaces.push({
      id,
      name: text(r.name) ?? id,
      memberCount: count(r.memberCount),
      updatedAt: timeOf(r.updatedAt),
      browserUrl: typeof r.browserUrl === 'string' ? r.browserUrl : null,
      createdByCurrentUser: typeof r.createdByCurrentUser === 'boolean' ? r.createdByCurrentUser : null,
      sourceType: ident(r.sourceType),
      sourceId: ident(r.sourceId),
    });
  }
  return { workspaces, total: count(a.total) };
}

export interface Category {
  name: string;
  count: number;
}

/**
 * The categories answer as the platform gives it, each with its count; a blank name, or one that
 * reads as the marker of the uncategorized workspaces, names no category that could be chosen.
 */
export function categoriesOf(answer: BridgeWorkspaceCategoryListDto): { categories: Category[]; uncategorized: number } {
  const categories: Category[] = [];
  for (const item of answer.categories) {
    const name = ident(item.name);
    if (!name || name === kUncategorized) continue;
    categories.push({ name, count: count(item.count) ?? 0 });
  }
  return { categories, uncategorized: count(answer.uncategorized) ?? 0 };
}

export interface Page {
  workspaces: PlatformWorkspace[];
  total: number;
  pages: number;
}

/** The page to show: the server's page when it gave a total, else filtered and paged here. */
export function pageOf(listing: PlatformListing, params: Pick<PlatformParams, 'keyword' | 'page'>): Page {
  if (listing.total !== null) {
    return { workspaces: listing.workspaces, total: listing.total, pages: Math.max(1, Math.ceil(listing.total / kPageSize)) };
  }
  const needle = params.keyword.toLowerCase();
  const matching = needle ? listing.workspaces.filter((w) => w.name.toLowerCase().includes(needle)) : listing.workspaces;
  const pages = Math.max(1, Math.ceil(matching.length / kPageSize));
  const start = (Math.min(params.page, pages) - 1) * kPageSize;
  return { workspaces: matching.slice(start, start + kPageSize), total: matching.length, pages };
}

export function platformProvider(platform: PlatformName, config: TamsiConfig | undefined): string | null {
  return workspaceProviderId(config, platform === 'wexel' ? 'wexelProvider' : 'tovraProvider');
}

/** The workspace's page on the platform's web site, with the tracking parameters. */
export function workspaceWebAddress(platform: PlatformName, workspace: Pick<PlatformWorkspace, 'id' | 'browserUrl'>): string {
  const path = `/workspaces/${encodeURIComponent(workspace.id)}`;
  let origin = platform === 'wexel' ? kDefaultWexelSite : kDefaultTovraSite;
  if (platform === 'tovra' && workspace.browserUrl) {
    try {
      const given = new URL(workspace.browserUrl);
      if (given.protocol === 'https:' && given.username === '' && given.password === '' && given.pathname === path) origin = given.origin;
    } catch {
      // not an address: the default site stands
    }
  }
  return withTracking(new URL(path, origin).toString());
}
