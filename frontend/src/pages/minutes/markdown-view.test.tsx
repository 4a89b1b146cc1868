import { render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { MinutesMarkdownBlocks } from './markdown-view';

describe('minutes Markdown view', () => {
  it('numbers the sections, rules all but the first, and opens links outside the window', () => {
    const { container } = render(
      <MinutesMarkdownBlocks markdown={'## One\nSee https://ex.org/a.\n### Sub\n## Two\n- **done** <b>x</b>'} empty="Nothing" />,
    );
    const sections = screen.getAllByRole('heading', { level: 2 });
    expect(sections.map((h) => h.textContent)).toEqual(['01One', '02Two']);
    expect(sections.map((h) => h.classList.contains('minutes-md-section--ruled'))).toEqual([false, true]);
    expect(screen.getByRole('heading', { level: 3 }).textContent).toBe('Sub');
    const link = screen.getByRole('link', { name: 'https://ex.org/a.' });
    expect([link.getAttribute('target'), link.getAttribute('rel')]).toEqual(['_blank', 'noopener noreferrer']);
    const item = within(container.querySelector('ul')!).getByRole('listitem');
    // Marks are drawn; markup in the text stays text.
    expect(within(item).getByText('done').tagName).toBe('STRONG');
    expect(item.textContent).toBe('done <b>x</b>');
  });

  it('shows the empty label in a dashed box when nothing is in the text', () => {
    render(<MinutesMarkdownBlocks markdown={'\n  \n'} empty="Nothing" />);
    expect(screen.getByText('Nothing').className).toContain('minutes-md-empty');
  });

  it('keeps the dashed box for an empty label', () => {
    const { container } = render(<MinutesMarkdownBlocks markdown="" empty="" />);
    const box = container.querySelector('.minutes-md-empty');
    expect(box).not.toBeNull();
    expect(box!.textContent).toBe('');
  });
});
