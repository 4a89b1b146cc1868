import { act, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '../../../i18n';
import { heightForKey, kEditorHeightKey, parseEditorHeight, useEditorHeight } from './editor-height';
import { ComposerResizeHandle } from './resize-handle';

beforeEach(() => localStorage.clear());

describe('the stored editor height', () => {
  it.each([
    [null, 60],
    ['', 60],
    ['100', 100],
    ['12', 60],
    ['500', 160],
    ['abc', 60],
    ['99.6', 100],
  ])('%j reads as %i', (stored, height) => expect(parseEditorHeight(stored)).toBe(height));

  it.each([
    ['ArrowUp', 60, 68],
    ['ArrowUp', 156, 160],
    ['ArrowDown', 100, 92],
    ['ArrowDown', 64, 60],
    ['End', 72, 160],
    ['Home', 140, 60],
    ['Enter', 100, null],
  ])('%s at %i gives %j', (key, current, next) => expect(heightForKey(key, current)).toBe(next));
});

function Pair() {
  const [a, setA] = useEditorHeight();
  const [b] = useEditorHeight();
  return (
    <I18nextProvider i18n={i18n}>
      <ComposerResizeHandle height={a} onChange={setA} />
      <output data-testid="other">{b}</output>
    </I18nextProvider>
  );
}

describe('the resize handle', () => {
  it('keys step the height, store it, and every composer follows', () => {
    render(<Pair />);
    const handle = screen.getByRole('separator', { name: 'Resize message composer' });
    expect(handle).toHaveAttribute('aria-valuenow', '60');
    fireEvent.keyDown(handle, { key: 'ArrowUp' });
    expect(handle).toHaveAttribute('aria-valuenow', '68');
    expect(screen.getByTestId('other')).toHaveTextContent('68');
    expect(localStorage.getItem(kEditorHeightKey)).toBe('68');
    fireEvent.keyDown(handle, { key: 'End' });
    expect(localStorage.getItem(kEditorHeightKey)).toBe('160');
    fireEvent.keyDown(handle, { key: 'Home' });
    expect(handle).toHaveAttribute('aria-valuenow', '60');
  });

  it('dragging up grows the editor within its bounds', () => {
    render(<Pair />);
    const handle = screen.getByRole('separator', { name: 'Resize message composer' });
    fireEvent.pointerDown(handle, { button: 0, pointerId: 1, clientY: 500 });
    fireEvent.pointerMove(handle, { pointerId: 1, clientY: 460 });
    expect(handle).toHaveAttribute('aria-valuenow', '100');
    fireEvent.pointerMove(handle, { pointerId: 1, clientY: 100 });
    expect(handle).toHaveAttribute('aria-valuenow', '160');
    fireEvent.pointerUp(handle, { pointerId: 1 });
    fireEvent.pointerMove(handle, { pointerId: 1, clientY: 700 });
    expect(handle).toHaveAttribute('aria-valuenow', '160');
  });

  it('follows a height another window stored, and starts from the stored one', () => {
    localStorage.setItem(kEditorHeightKey, '120');
    render(<Pair />);
    const handle = screen.getByRole('separator', { name: 'Resize message composer' });
    expect(handle).toHaveAttribute('aria-valuenow', '120');
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: kEditorHeightKey, newValue: '84' }));
    });
    expect(handle).toHaveAttribute('aria-valuenow', '84');
  });
});
