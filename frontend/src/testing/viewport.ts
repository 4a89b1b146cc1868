// A laid-out viewport for tests of virtual lists.
import { vi } from 'vitest';

/**
 * Gives every element a viewport of the size given (jsdom lays nothing out), so the virtual lists
 * render rows; `content` is the scroll height, taller than the view unless the test says so.
 */
export function stubViewport(height = 600, content = 5000) {
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(height);
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(1200);
  vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockReturnValue(content);
}
