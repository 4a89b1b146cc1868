import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n';
import { kNameTheWaitAfterMs, StartupFrame } from './startup-frame';

beforeEach(async () => {
  await i18n.changeLanguage('en');
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('StartupFrame', () => {
  it('names a restore that waits for the homeserver, and only once it takes long', () => {
    render(<StartupFrame />);
    expect(screen.getByRole('status')).toHaveAccessibleName('Loading…');
    expect(screen.queryByText('Connecting to the homeserver…')).toBeNull();
    act(() => {
      vi.advanceTimersByTime(kNameTheWaitAfterMs);
    });
    expect(screen.getByText('Connecting to the homeserver…')).toBeInTheDocument();
    expect(screen.getByRole('status')).toHaveAccessibleName('Connecting to the homeserver…');
  });
});
