import { render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { isCompositionKey, useCompositionWatch } from './composition';

function Watcher() {
  useCompositionWatch();
  return null;
}

afterEach(() => vi.restoreAllMocks());

describe('composition keys', () => {
  it.each([
    ['the event says so', { isComposing: true, keyCode: 13 }, false, true],
    ['key code 229', { isComposing: false, keyCode: 229 }, false, true],
    ['a plain key, no composition seen', { isComposing: false, keyCode: 13 }, false, false],
    ['a plain key 50 ms after a composition ended', { isComposing: false, keyCode: 13 }, true, true],
  ])('%s', (_name, event, ended, expected) => {
    const view = render(<Watcher />);
    const now = 10_000;
    if (ended) {
      vi.spyOn(performance, 'now').mockReturnValue(now - 50);
      window.dispatchEvent(new CompositionEvent('compositionend'));
    }
    expect(isCompositionKey(event, now)).toBe(expected);
    view.unmount();
  });

  it('the window closes 100 ms after the end, and a new composition closes it at once', () => {
    const view = render(<Watcher />);
    vi.spyOn(performance, 'now').mockReturnValue(1_000);
    window.dispatchEvent(new CompositionEvent('compositionend'));
    expect(isCompositionKey({ keyCode: 13 }, 1_099)).toBe(true);
    expect(isCompositionKey({ keyCode: 13 }, 1_100)).toBe(false);
    window.dispatchEvent(new CompositionEvent('compositionstart'));
    expect(isCompositionKey({ keyCode: 13 }, 1_010)).toBe(false);
    view.unmount();
  });

  it('listens only while a composer is mounted', () => {
    const first = render(<Watcher />);
    const second = render(<Watcher />);
    first.unmount();
    vi.spyOn(performance, 'now').mockReturnValue(2_000);
    window.dispatchEvent(new CompositionEvent('compositionend'));
    expect(isCompositionKey({ keyCode: 13 }, 2_010)).toBe(true);
    second.unmount();
    window.dispatchEvent(new CompositionEvent('compositionend'));
    expect(isCompositionKey({ keyCode: 13 }, 2_010)).toBe(false);
  });
});
