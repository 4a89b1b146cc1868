// The HTML preview window: a plain page that mirrors the back end's tabs, shows each tab's
// document in an isolated frame, and tells the back end of the user's actions by navigating to
// action addresses of its own page, which the back end intercepts.

export interface PreviewTab {
  tabId: number;
  label: string;
  path: string;
  notice: string;
  src: string;
}

export interface PreviewPayload {
  tabs: PreviewTab[];
  activeTabId: number | null;
  pinnable: boolean;
  pinned: boolean;
  pinLabel: string;
  unpinLabel: string;
}

export const kMaxLiveFrames = 5;
const kFramePermissions =
  "camera 'none'; microphone 'none'; geolocation 'none'; clipboard-read 'none'; clipboard-write 'none'";

/** The notice tooltip keeps this far inside the window, and this far off its icon. */
const kTooltipInset = 10;
const kTooltipGap = 4;

const str = (v: unknown, fallback = '') => (typeof v === 'string' ? v : fallback);

/** The payload as the page takes it; tabs without an id or an address are dropped. */
export function previewPayload(raw: unknown): PreviewPayload | null {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  const tabs: PreviewTab[] = [];
  for (const t of Array.isArray(r.tabs) ? (r.tabs as unknown[]) : []) {
    if (!t || typeof t !== 'object') continue;
    const tab = t as Record<string, unknown>;
    if (typeof tab.tabId !== 'number' || typeof tab.src !== 'string') continue;
    tabs.push({ tabId: tab.tabId, label: str(tab.label), path: str(tab.path), notice: str(tab.notice), src: tab.src });
  }
  return {
    tabs,
    activeTabId: typeof r.activeTabId === 'number' ? r.activeTabId : null,
    pinnable: r.pinnable === true,
    pinned: r.pinned === true,
    pinLabel: str(r.pinLabel, 'Keep on Top'),
    unpinLabel: str(r.unpinLabel, 'Unpin Window'),
  };
}

/** "?action=…&…&token=…", each part URL-encoded; the token only when it is a non-empty text. */
export function actionQuery(action: string, params: Record<string, string>, token: unknown): string {
  const query = new URLSearchParams({ action, ...params });
  if (typeof token === 'string' && token) query.set('token', token);
  return `?${query.toString()}`;
}

export class HtmlPreview {
  private payload: PreviewPayload | null = null;
  private readonly frames = new Map<number, HTMLIFrameElement>();
  private readonly addresses = new Map<number, string>();
  /** Least recently activated first. */
  private order: number[] = [];
  private readonly refreshing = new Set<number>();
  private readonly strip: HTMLElement;
  private readonly content: HTMLElement;
  private readonly notice: HTMLElement;
  private readonly warning: HTMLElement;
  private readonly tooltip: HTMLElement;
  private readonly refresh: HTMLButtonElement;
  private readonly pin: HTMLButtonElement;

  constructor(
    private readonly root: HTMLElement,
    private readonly send: (query: string) => void,
    private readonly token: () => unknown,
  ) {
    const doc = root.ownerDocument;
    const el = <K extends keyof HTMLElementTagNameMap>(tag: K, className: string) => {
      const e = doc.createElement(tag);
      e.className = className;
      return e;
    };
    root.classList.add('html-preview');
    const header = el('div', 'html-preview__header');
    this.strip = el('div', 'html-preview__tabs');
    this.strip.setAttribute('role', 'tablist');
    this.strip.setAttribute('aria-label', 'HTML preview tabs');
    const actions = el('div', 'html-preview__actions');
    this.warning = el('span', 'html-preview__warning');
    this.warning.textContent = '⚠';
    this.warning.tabIndex = 0;
    this.warning.setAttribute('role', 'img');
    this.tooltip = el('div', 'html-preview__tooltip');
    this.tooltip.setAttribute('role', 'tooltip');
    this.tooltip.hidden = true;
    const show = () => this.showTooltip();
    const hide = () => (this.tooltip.hidden = true);
    this.warning.addEventListener('mouseenter', show);
    this.warning.addEventListener('focus', show);
    this.warning.addEventListener('mouseleave', () => {
      if (doc.activeElement !== this.warning) hide();
    });
    this.warning.addEventListener('blur', hide);
    this.refresh = el('button', 'html-preview__refresh');
    this.refresh.type = 'button';
    this.refresh.title = 'Refresh';
    this.refresh.setAttribute('aria-label', 'Refresh');
    this.refresh.textContent = '↻';
    this.refresh.addEventListener('click', () => this.requestRefresh());
    this.pin = el('button', 'html-preview__pin');
    this.pin.type = 'button';
    this.pin.addEventListener('click', () => {
      if (this.payload) this.send(actionQuery('pin', { pinned: this.payload.pinned ? '0' : '1' }, this.token()));
    });
    actions.append(this.warning, this.refresh, this.pin);
    header.append(this.strip, actions);
    this.content = el('div', 'html-preview__content');
    this.notice = el('div', 'html-preview__notice');
    this.notice.setAttribute('role', 'status');
    this.content.append(this.notice);
    root.append(header, this.content, this.tooltip);
    this.render();
  }

  /**
   * The active tab's notice under the warning icon, its right edge on the icon's and kept 10 px
   * inside the window; above the icon when it would run past the bottom.
   */
  private showTooltip() {
    const notice = this.activeTab()?.notice ?? '';
    if (!notice) return;
    this.tooltip.textContent = notice;
    this.tooltip.hidden = false;
    const view = this.root.ownerDocument.defaultView;
    const width = view?.innerWidth ?? 0;
    const height = view?.innerHeight ?? 0;
    const icon = this.warning.getBoundingClientRect();
    const box = this.tooltip.getBoundingClientRect();
    const left = Math.max(kTooltipInset, Math.min(icon.right - box.width, width - kTooltipInset - box.width));
    const below = icon.bottom + kTooltipGap;
    const top = below + box.height > height - kTooltipInset ? Math.max(kTooltipInset, icon.top - kTooltipGap - box.height) : below;
    this.tooltip.style.left = `${left}px`;
    this.tooltip.style.top = `${top}px`;
  }

  /** Shown when the page started without a payload. */
  unavailable() {
    this.notice.textContent = 'HTML preview is unavailable.';
  }

  apply(payload: PreviewPayload) {
    const listed = new Set(payload.tabs.map((t) => t.tabId));
    for (const id of [...this.frames.keys()]) {
      if (!listed.has(id)) this.dropFrame(id);
    }
    for (const id of [...this.addresses.keys()]) if (!listed.has(id)) this.addresses.delete(id);
    for (const id of [...this.refreshing]) if (!listed.has(id)) this.refreshing.delete(id);
    this.order = this.order.filter((id) => listed.has(id));
    for (const tab of payload.tabs) {
      const before = this.addresses.get(tab.tabId);
      if (before !== undefined && before !== tab.src) {
        this.dropFrame(tab.tabId);
        this.refreshing.delete(tab.tabId);
      }
      this.addresses.set(tab.tabId, tab.src);
    }
    this.payload = payload;
    this.showActive();
    this.notice.textContent = '';
  }

  refreshFailed(tabId: number) {
    this.refreshing.delete(tabId);
    this.notice.textContent = 'Failed to refresh HTML preview.';
    this.renderActions();
  }

  setPinned(pinned: boolean) {
    if (!this.payload) return;
    this.payload = { ...this.payload, pinned };
    this.renderActions();
  }

  /** The tabs that have a live frame, least recently activated first. */
  liveFrames(): number[] {
    return [...this.order];
  }

  activate(tabId: number) {
    if (!this.payload || !this.payload.tabs.some((t) => t.tabId === tabId)) return;
    this.payload = { ...this.payload, activeTabId: tabId };
    this.showActive();
    this.send(actionQuery('activate', { tab: String(tabId) }, this.token()));
  }

  private requestRefresh() {
    const active = this.payload?.activeTabId;
    if (active == null || this.refreshing.has(active)) return;
    this.refreshing.add(active);
    this.renderActions();
    this.send(actionQuery('refresh', { tab: String(active) }, this.token()));
  }

  private dropFrame(id: number) {
    this.frames.get(id)?.remove();
    this.frames.delete(id);
    this.order = this.order.filter((o) => o !== id);
  }

  private showActive() {
    const active = this.activeTab();
    if (active) {
      if (!this.frames.has(active.tabId)) this.frames.set(active.tabId, this.makeFrame(active));
      this.order = [...this.order.filter((id) => id !== active.tabId), active.tabId];
      while (this.order.length > kMaxLiveFrames && this.order[0] !== active.tabId) this.dropFrame(this.order[0]);
    }
    for (const [id, frame] of this.frames) {
      const parked = id !== active?.tabId;
      frame.classList.toggle('html-preview__frame--parked', parked);
      frame.toggleAttribute('inert', parked);
      if (parked) {
        frame.setAttribute('aria-hidden', 'true');
        frame.blur();
      } else {
        frame.removeAttribute('aria-hidden');
      }
    }
    this.render();
  }

  private makeFrame(tab: PreviewTab): HTMLIFrameElement {
    const frame = this.root.ownerDocument.createElement('iframe');
    frame.className = 'html-preview__frame';
    frame.title = tab.label;
    frame.setAttribute('sandbox', 'allow-scripts');
    frame.setAttribute('referrerpolicy', 'no-referrer');
    frame.setAttribute('allow', kFramePermissions);
    frame.src = tab.src;
    this.content.insertBefore(frame, this.notice);
    return frame;
  }

  private activeTab(): PreviewTab | undefined {
    return this.payload?.tabs.find((t) => t.tabId === this.payload?.activeTabId);
  }

  private render() {
    const doc = this.root.ownerDocument;
    this.strip.replaceChildren();
    for (const tab of this.payload?.tabs ?? []) {
      const selected = tab.tabId === this.payload?.activeTabId;
      const item = doc.createElement('div');
      item.className = 'html-preview__tab';
      item.setAttribute('role', 'tab');
      item.setAttribute('aria-selected', String(selected));
      item.tabIndex = selected ? 0 : -1;
      item.title = `${tab.path}\n${tab.notice}`;
      const label = doc.createElement('span');
      label.className = 'html-preview__tab-label';
      label.textContent = tab.label;
      const close = doc.createElement('button');
      close.type = 'button';
      close.className = 'html-preview__tab-close';
      close.title = 'Close tab';
      close.setAttribute('aria-label', `Close ${tab.label}`);
      close.textContent = '×';
      close.addEventListener('click', (e) => {
        e.stopPropagation();
        this.send(actionQuery('close-tab', { tab: String(tab.tabId) }, this.token()));
      });
      item.addEventListener('click', () => this.activate(tab.tabId));
      item.addEventListener('keydown', (e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          this.activate(tab.tabId);
        }
      });
      item.append(label, close);
      this.strip.append(item);
      if (selected) item.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
    }
    this.renderActions();
  }

  private renderActions() {
    const active = this.activeTab();
    this.warning.hidden = !active;
    this.warning.setAttribute('aria-label', active?.notice ?? '');
    if (!active) this.tooltip.hidden = true;
    else if (!this.tooltip.hidden) this.tooltip.textContent = active.notice;
    const busy = active ? this.refreshing.has(active.tabId) : false;
    this.refresh.disabled = !active || busy;
    this.refresh.classList.toggle('html-preview__refresh--busy', busy);
    const p = this.payload;
    this.pin.hidden = !p?.pinnable;
    if (p) {
      this.pin.setAttribute('aria-pressed', String(p.pinned));
      this.pin.textContent = p.pinned ? '📌' : '📍';
      this.pin.title = p.pinned ? p.unpinLabel : p.pinLabel;
      this.pin.setAttribute('aria-label', this.pin.title);
    }
  }
}
