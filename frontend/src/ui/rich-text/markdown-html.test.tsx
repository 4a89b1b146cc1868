import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as external from '../../bootstrap/external';
import { MarkdownHtml, type MarkdownWorkspaceLinks } from './markdown-html';

afterEach(() => vi.restoreAllMocks());

describe('markdown document view', () => {
  it('shows the front matter as a table above the text', () => {
    render(<MarkdownHtml source={'---\nowner: Ana\nmeta:\n  tag: x\n---\n# Title'} />);
    expect(screen.getByRole('heading', { name: 'Title' })).toBeInTheDocument();
    expect(screen.getByRole('rowheader', { name: 'meta.tag' })).toBeInTheDocument();
  });

  it.each([
    ['a web link', '[web](https://example.org/a)', 'external'],
    ['a mail link', '[mail](mailto:ana@example.org)', 'external'],
    ['a link with a user name', '[creds](https://ana:pw@example.org/)', 'text'],
    ['a link of another scheme', '[odd](ftp://example.org/a)', 'text'],
    ['a relative link without a resolver', '[rel](docs/a.md)', 'text'],
    ['an absolute workspace path without a resolver', '[abs](/srv/app/a.md)', 'inert'],
  ])('%s', (_name, source, shown) => {
    const open = vi.spyOn(external, 'openExternalUrl').mockResolvedValue();
    render(<MarkdownHtml source={source} />);
    const name = /\[(\w+)\]/.exec(source)![1];
    if (shown === 'text') {
      expect(screen.queryByRole('link', { name })).toBeNull();
      expect(screen.getByText(name)).toHaveClass('markdown-internal-link');
      return;
    }
    const link = screen.getByRole('link', { name });
    const click = fireEvent.click(link);
    // The window itself never follows a link of the document.
    expect(click).toBe(false);
    if (shown === 'external') {
      expect(link).toHaveAttribute('target', '_blank');
      expect(link).toHaveAttribute('rel', 'noopener noreferrer');
      expect(open).toHaveBeenCalledWith(link.getAttribute('href'));
    } else {
      expect(open).not.toHaveBeenCalled();
    }
  });

  it('hands workspace links to the host that resolves them', () => {
    const opened: string[] = [];
    const links: MarkdownWorkspaceLinks = { resolves: (href) => !href.includes(':'), open: (href) => void opened.push(href) };
    render(<MarkdownHtml source="[rel](docs/a.md) and [web](https://example.org/)" workspaceLinks={links} />);
    fireEvent.click(screen.getByRole('link', { name: 'rel' }));
    expect(opened).toEqual(['docs/a.md']);
  });

  it('drops images unless the host shows them, and reads workspace images through it', async () => {
    const { unmount } = render(<MarkdownHtml source="![logo](logo.png)" />);
    expect(screen.queryByRole('img')).toBeNull();
    unmount();
    const load = vi.fn(() => Promise.resolve('blob:logo'));
    render(<MarkdownHtml source="![logo](logo.png) ![web](https://example.org/w.png) ![gone](http://example.org/p.png)"
      images={{ resolve: (src) => (src.startsWith('http') ? null : `/w/${src}`), load }} />);
    await waitFor(() => expect(screen.getByRole('img', { name: 'logo' })).toHaveAttribute('src', 'blob:logo'));
    expect(load).toHaveBeenCalledWith('/w/logo.png');
    expect(screen.getByRole('img', { name: 'web' })).toHaveAttribute('src', 'https://example.org/w.png');
    expect(screen.getByRole('img', { name: 'gone' })).toHaveAttribute('data-workspace-image-state', 'failed');
  });
});
