import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n';
import { StartupFrame } from './startup-frame';

beforeEach(async () => {
  await i18n.changeLanguage('en');
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('StartupFrame', () => {
  it('shows the progress indicator however long the restore takes, naming no wait of its own', () => {
    render(<StartupFrame />);
    expect(screen.getByRole('status')).toHaveAccessibleName('Loading…');
    act(() => {
      vi.advanceTimersByTime(10_000);
    });
    expect(screen.getByRole('status')).toHaveAccessibleName('Loading…');
    expect(screen.queryByText(/homeserver/)).toBeNull();
  });
});
