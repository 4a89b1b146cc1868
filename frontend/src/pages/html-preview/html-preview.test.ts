import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { actionQuery, HtmlPreview, kMaxLiveFrames, previewPayload, type PreviewPayload } from './html-preview';

let root: HTMLElement;
let sent: string[];
let view: HtmlPreview;

const tab = (id: number, src = `html-preview://localhost/document/${id}`) => ({
  tabId: id,
  label: `page-${id}.html`,
  path: `/ws/page-${id}.html`,
  notice: 'Scripts of this file run in the preview.',
  src,
});
const payload = (ids: number[], active: number | null, extra: Partial<PreviewPayload> = {}): PreviewPayload => ({
  tabs: ids.map((id) => tab(id)),
  activeTabId: active,
  pinnable: true,
  pinned: false,
  pinLabel: 'Keep on Top',
  unpinLabel: 'Unpin Window',
  ...extra,
});
const frames = () => [...root.querySelectorAll('iframe')];
const frameOf = (id: number) => frames().find((f) => f.src.endsWith(`/document/${id}`));

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
  sent = [];
  view = new HtmlPreview(root, (q) => sent.push(q), () => 'tok en');
});
afterEach(() => root.remove());

describe('HTML preview window', () => {
  it('keeps at most five frames, dropping the least recently activated', () => {
    view.apply(payload([1, 2, 3, 4, 5, 6], 1));
    for (const id of [2, 3, 4, 5, 6]) view.activate(id);
    expect(view.liveFrames()).toEqual([2, 3, 4, 5, 6]);
    expect(frames()).toHaveLength(kMaxLiveFrames);
    const second = frameOf(2);
    view.activate(1);
    expect(view.liveFrames()).toEqual([3, 4, 5, 6, 1]);
    expect(frameOf(2)).toBeUndefined();
    expect(second?.isConnected).toBe(false);
    expect(sent.at(-1)).toBe('?action=activate&tab=1&token=tok+en');
  });

  it('keeps the frames when a payload changes only the active tab, and parks the others', () => {
    view.apply(payload([1, 2], 1));
    view.apply(payload([1, 2], 2));
    const first = frameOf(1)!;
    view.apply(payload([1, 2], 1));
    expect(frameOf(1)).toBe(first);
    expect(frameOf(2)!.hasAttribute('inert')).toBe(true);
    expect(frameOf(2)!.getAttribute('aria-hidden')).toBe('true');
    expect(first.hasAttribute('inert')).toBe(false);
    expect(root.querySelector('[role="tab"][aria-selected="true"]')!.textContent).toContain('page-1.html');
  });

  it('isolates every document in a sandbox that only runs scripts', () => {
    view.apply(payload([7], 7));
    const frame = frameOf(7)!;
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts');
    expect(frame.getAttribute('referrerpolicy')).toBe('no-referrer');
    expect(frame.getAttribute('allow')).toBe(
      "camera 'none'; microphone 'none'; geolocation 'none'; clipboard-read 'none'; clipboard-write 'none'",
    );
    expect(frame.title).toBe('page-7.html');
  });

  it('refreshes once until a new address or a failure answers', () => {
    view.apply(payload([1], 1));
    const refresh = root.querySelector<HTMLButtonElement>('.html-preview__refresh')!;
    refresh.click();
    refresh.click();
    expect(sent).toEqual(['?action=refresh&tab=1&token=tok+en']);
    expect(refresh.disabled).toBe(true);
    view.apply(payload([1], 1));
    expect(refresh.disabled).toBe(true);
    view.refreshFailed(1);
    expect(refresh.disabled).toBe(false);
    expect(root.querySelector('[role="status"]')!.textContent).toBe('Failed to refresh HTML preview.');
    refresh.click();
    const old = frameOf(1);
    view.apply({ ...payload([1], 1), tabs: [tab(1, 'html-preview://localhost/document/99')] });
    expect(refresh.disabled).toBe(false);
    expect(old?.isConnected).toBe(false);
    expect(frames()[0].src).toBe('html-preview://localhost/document/99');
  });

  it('reports a failed refresh the back end names even when no refresh was asked for here', () => {
    view.apply(payload([1], 1));
    view.refreshFailed(1);
    expect(root.querySelector('[role="status"]')!.textContent).toBe('Failed to refresh HTML preview.');
    expect(root.querySelector<HTMLButtonElement>('.html-preview__refresh')!.disabled).toBe(false);
  });

  it('asks to pin and shows the pin only once the back end says so', () => {
    view.apply(payload([1], 1));
    const pin = root.querySelector<HTMLButtonElement>('.html-preview__pin')!;
    expect(pin.getAttribute('aria-label')).toBe('Keep on Top');
    pin.click();
    expect(sent).toEqual(['?action=pin&pinned=1&token=tok+en']);
    expect(pin.getAttribute('aria-pressed')).toBe('false');
    view.setPinned(true);
    expect(pin.getAttribute('aria-pressed')).toBe('true');
    expect(pin.getAttribute('aria-label')).toBe('Unpin Window');
    view.apply(payload([1], 1, { pinnable: false }));
    expect(pin.hidden).toBe(true);
  });

  it('closes tabs through the back end and forgets the frames of tabs it drops', () => {
    view.apply(payload([1, 2], 2));
    root.querySelector<HTMLButtonElement>('[aria-label="Close page-2.html"]')!.click();
    expect(sent).toEqual(['?action=close-tab&tab=2&token=tok+en']);
    view.apply(payload([1], 1));
    expect(frameOf(2)).toBeUndefined();
    expect(view.liveFrames()).toEqual([1]);
  });

  it('says so when it has no payload, and reads only well-formed tabs', () => {
    view.unavailable();
    expect(root.querySelector('[role="status"]')!.textContent).toBe('HTML preview is unavailable.');
    expect(previewPayload(null)).toBeNull();
    expect(previewPayload({ tabs: [{ tabId: 'x', src: 's' }, { tabId: 2 }, tab(3)], activeTabId: 3 })!.tabs).toHaveLength(1);
    expect(actionQuery('activate', { tab: '1' }, '')).toBe('?action=activate&tab=1');
  });

  it('shows the notice in a tooltip under the warning icon on focus, kept inside the window, and the path and notice on each tab', () => {
    view.apply(payload([1], 1));
    const warning = root.querySelector<HTMLElement>('.html-preview__warning')!;
    const tooltip = root.querySelector<HTMLElement>('[role="tooltip"]')!;
    const rect = (left: number, top: number, width: number, height: number) =>
      ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) }) as DOMRect;
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: 800 });
    Object.defineProperty(window, 'innerHeight', { configurable: true, value: 600 });
    const cases = [
      // icon, tooltip size, where the tooltip lands
      { icon: rect(700, 10, 16, 18), box: [200, 40], at: ['516px', '32px'] },
      { icon: rect(100, 10, 16, 18), box: [200, 40], at: ['10px', '32px'] },
      { icon: rect(700, 560, 16, 18), box: [200, 40], at: ['516px', '516px'] },
    ];
    expect(tooltip.hidden).toBe(true);
    for (const { icon, box, at } of cases) {
      warning.getBoundingClientRect = () => icon;
      tooltip.getBoundingClientRect = () => rect(0, 0, box[0], box[1]);
      warning.dispatchEvent(new FocusEvent('focus'));
      expect(tooltip.hidden).toBe(false);
      expect(tooltip.textContent).toBe('Scripts of this file run in the preview.');
      expect([tooltip.style.left, tooltip.style.top]).toEqual(at);
      warning.dispatchEvent(new FocusEvent('blur'));
      expect(tooltip.hidden).toBe(true);
    }
    warning.dispatchEvent(new MouseEvent('mouseenter'));
    expect(tooltip.hidden).toBe(false);
    warning.dispatchEvent(new MouseEvent('mouseleave'));
    expect(tooltip.hidden).toBe(true);
    expect(root.querySelector<HTMLElement>('[role="tab"]')!.title).toBe('/ws/page-1.html\nScripts of this file run in the preview.');
  });
});
