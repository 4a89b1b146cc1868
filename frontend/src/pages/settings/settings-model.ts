// The settings window's rules apart from React: which sections show, which one is shown, and the
// texts of the update block.
import type { SettingsSectionPayload, TestVersionInfo, UpdateState as BackendUpdateState } from '../../api/contract.generated';

export type Section = 'account' | 'general' | 'notifications' | 'integrations' | 'advanced' | 'about';
export const kSections: readonly Section[] = ['account', 'general', 'notifications', 'integrations', 'advanced', 'about'];

export interface SessionView {
  /** True while the login state has not loaded yet. */
  loading: boolean;
  hasSession: boolean;
  dingtalkAllowed: boolean;
}

/** "about" when the page was opened with `section=about`, else "account". */
export function initialSection(search: string): Section {
  return new URLSearchParams(search).get('section') === 'about' ? 'about' : 'account';
}

/** What "settings:open-section" selects: only "account" and "about" count. */
export function sectionFromEvent(payload: SettingsSectionPayload | null, current: Section): Section {
  const section = payload?.section;
  return section === 'account' || section === 'about' ? section : current;
}

export function visibleSections(view: SessionView): Section[] {
  const signedIn = view.hasSession || view.loading;
  return kSections.filter((s) => {
    if (s === 'account') return signedIn;
    if (s === 'integrations') return view.hasSession && view.dingtalkAllowed;
    return true;
  });
}

/** The section shown for the selected one. */
export function shownSection(selected: Section, view: SessionView): Section {
  if (view.hasSession || view.loading) {
    return selected === 'integrations' && !view.dingtalkAllowed ? 'account' : selected;
  }
  return selected === 'general' || selected === 'notifications' || selected === 'advanced' ? selected : 'about';
}

/** The updater's state as the page holds it: nothing of it is known before the first answer. */
export type UpdateState = Partial<BackendUpdateState>;

type T = (key: string, options?: Record<string, unknown>) => string;

export function updateStatusText(s: UpdateState, t: T): string {
  const v = s.version ?? '';
  if (s.checking) return t('checkingForUpdates');
  if (s.downloading) return v ? t('downloadingUpdateVersion', { version: v }) : t('downloadingUpdate');
  if (s.updateDownloaded) return v ? t('updateReadyVersion', { version: v }) : t('updateReady');
  if (s.updateAvailable) return v ? t('updateAvailableVersion', { version: v }) : t('updateAvailable');
  // A failed check found nothing out: it is not "no updates".
  if (s.error) return t('updateCheckFailed');
  if (s.checked) return t('noUpdatesAvailable');
  return t('checkForUpdatesDescription');
}

export function updateButtonText(s: UpdateState, testVersion: string, t: T): string {
  if (testVersion) return t('update');
  if (s.checking) return t('checking');
  if (s.downloading) return t('downloading');
  if (s.updateAvailable || s.updateDownloaded) return t('update');
  if (s.error) return t('retry');
  return t('check');
}

/** B, KB, MB, GB in steps of 1024; one decimal below 10 (not for bytes). */
export function formatSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  const units = ['B', 'KB', 'MB', 'GB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  const text = unit > 0 && value < 10 ? value.toFixed(1) : Math.round(value).toString();
  return `${text} ${units[unit]}`;
}

const kMobileWords = ['android', 'andoird', 'ios', 'ipados', 'ipad', 'iphone', 'mobile', 'phone'];
const kMobileName = new RegExp(`\\b(${kMobileWords.join('|')})\\b`, 'i');

/** A device whose name says, as a whole word, that it is a phone or tablet. */
export function isMobileDeviceName(name: string | null | undefined): boolean {
  return !!name && kMobileName.test(name);
}

/** What a test version's option shows of it. */
export type TestVersion = Pick<TestVersionInfo, 'version' | 'notes'>;

/** A test version's option: the version and the first non-blank line of its notes, cut to 64 characters. */
export function testVersionLabel(v: TestVersion): string {
  const line = (v.notes ?? '').split('\n').map((l) => l.trim()).find((l) => l !== '');
  const label = line ? `${v.version}  ${line}` : v.version;
  return label.length > 64 ? `${label.slice(0, 63)}…` : label;
}

/** The DingTalk bridge every DingTalk command of the window names. */
export const kDingtalkProvider = 'dingtalk-bridge';

export interface DingtalkStatus {
  binding?: { status?: string | null; displayName?: string | null; lastError?: string | null } | null;
  sync?: { conversations?: number | null; messages?: number | null; lastSyncedAt?: number | string | null } | null;
  policy?: {
    initialActiveConversations?: number | null;
    historyHours?: number | null;
    encrypted?: boolean | null;
    futureGroups?: string | null;
  } | null;
}

/** The key of the binding's status line. */
export function dingtalkStatusKey(status: DingtalkStatus | null | undefined) {
  const binding = status?.binding;
  if (!binding) return 'dingtalkUnbound' as const;
  if (binding.status === 'active') return 'dingtalkBound' as const;
  if (binding.status === 'expired') return 'dingtalkExpired' as const;
  if (binding.status === 'disabled') return 'dingtalkDisabled' as const;
  return 'dingtalkUnknown' as const;
}

/**
 * Whether the authorisation page may be handed to the system browser: an absolute http, https or
 * mailto address, and for the web schemes another origin than the page's own (the page never sends
 * the user to one of its own documents).
 */
export function isOpenableAuthorizationUrl(address: string, pageOrigin: string): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.protocol === 'mailto:') return true;
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return false;
  return url.origin !== pageOrigin;
}

/** Whether the organisation may use the DingTalk integration. */
export function isDingtalkAllowed(allowed: readonly string[] | null | undefined, organization: string | null): boolean {
  return Array.isArray(allowed) && allowed.length > 0 && organization !== null && allowed.includes(organization);
}

/** Account data as indented JSON, cut into tokens for colouring. */
export type JsonToken = { kind: 'key' | 'string' | 'number' | 'literal' | 'punctuation'; text: string };

export function jsonTokens(value: unknown): JsonToken[] {
  const text = JSON.stringify(value, null, 2) ?? 'null';
  const tokens: JsonToken[] = [];
  const pattern = /("(?:[^"\\]|\\.)*")(\s*:)?|(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)|\b(true|false|null)\b/g;
  let last = 0;
  for (const m of text.matchAll(pattern)) {
    const at = m.index ?? 0;
    if (at > last) tokens.push({ kind: 'punctuation', text: text.slice(last, at) });
    if (m[1] !== undefined) {
      tokens.push({ kind: m[2] ? 'key' : 'string', text: m[1] });
      if (m[2]) tokens.push({ kind: 'punctuation', text: m[2] });
    } else if (m[3] !== undefined) {
      tokens.push({ kind: 'number', text: m[3] });
    } else {
      tokens.push({ kind: 'literal', text: m[4] });
    }
    last = at + m[0].length;
  }
  if (last < text.length) tokens.push({ kind: 'punctuation', text: text.slice(last) });
  return tokens;
}
