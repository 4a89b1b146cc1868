// A markdown document of the auxiliary windows (task board, task detail, bridge explorer) as a
// view: its front matter as a table above the sanitised rendering. Web links that pass the shared
// external-link check open outside the app without a referrer; links to workspace paths go to the
// host window's resolver when it offers one (else absolute workspace paths stay inert links); any
// other link is shown as its text. Images, when the host allows them, load directly for https and
// data:image sources and through the host's workspace reader otherwise.
import { useEffect, useMemo, useRef, type MouseEvent } from 'react';
import { handledLinkUrl } from '../../bootstrap/link-interception';
import { openExternalUrl } from '../../bootstrap/external';
import { kMarkdownDocumentClass } from '../markdown-document';
import { FrontMatterTable, splitFrontMatter } from './front-matter';
import { renderMarkdown } from './markdown';
import { containsMath } from './math-scan';
import { parseWorkspacePath } from './workspace-path';

export interface MarkdownWorkspaceLinks {
  /** Whether `href` names a path of the host's workspace. */
  resolves: (href: string) => boolean;
  /** Opens what `href` names (called only for links `resolves` accepted). */
  open: (href: string) => void;
}

export interface MarkdownImages {
  /** The workspace path an image source names, or null when the image cannot be shown. */
  resolve: (src: string) => string | null;
  /** Reads a workspace image; the answer is the address to show it from. */
  load?: (path: string) => Promise<string>;
}

export interface MarkdownHtmlProps {
  source: string;
  className?: string;
  /** Allows `file:` links (workspace documents and task texts). */
  fileUrls?: boolean;
  workspaceLinks?: MarkdownWorkspaceLinks;
  /** Shows the document's images; without it they are dropped. */
  images?: MarkdownImages;
}

const kDirectImage = (src: string) => /^https:/i.test(src) || /^data:image\//i.test(src);

/** A link that leaves the app: the shared check, and no user name or password in it. */
function externalUrl(href: string): URL | null {
  const url = handledLinkUrl(href, window.location.origin);
  return url && !url.username && !url.password ? url : null;
}

/** The rendered HTML with its links and images settled as described above. */
export function settleMarkdownHtml(html: string, workspaceLinks: MarkdownWorkspaceLinks | undefined, images: MarkdownImages | undefined): string {
  if (!html.includes('<a') && !html.includes('<img')) return html;
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
  for (const a of Array.from(doc.body.querySelectorAll('a'))) {
    const href = a.getAttribute('href') ?? '';
    if (workspaceLinks ? workspaceLinks.resolves(href) : parseWorkspacePath(href, false) !== null) {
      a.setAttribute('data-workspace-link', '');
      continue;
    }
    const url = externalUrl(href);
    if (url) {
      a.setAttribute('href', url.href);
      a.setAttribute('target', '_blank');
      a.setAttribute('rel', 'noopener noreferrer');
      continue;
    }
    const span = doc.createElement('span');
    span.className = 'markdown-internal-link';
    span.append(...Array.from(a.childNodes));
    a.replaceWith(span);
  }
  for (const img of Array.from(doc.body.querySelectorAll('img'))) {
    const src = img.getAttribute('src') ?? '';
    if (kDirectImage(src)) continue;
    img.removeAttribute('src');
    const path = images?.resolve(src) ?? null;
    if (path !== null) {
      img.setAttribute('data-workspace-src', path);
      img.setAttribute('data-workspace-image-state', 'loading');
    } else {
      img.setAttribute('data-workspace-image-state', 'failed');
    }
  }
  return doc.body.innerHTML;
}

export function MarkdownHtml({ source, className, fileUrls, workspaceLinks, images }: MarkdownHtmlProps) {
  const { rows, body } = useMemo(() => splitFrontMatter(source), [source]);
  const withImages = images !== undefined;
  const html = useMemo(
    () => settleMarkdownHtml(renderMarkdown(body, { math: containsMath(body), fileUrls, images: withImages }), workspaceLinks, images),
    [body, fileUrls, withImages, workspaceLinks, images],
  );
  const root = useRef<HTMLDivElement>(null);
  const load = images?.load;
  useEffect(() => {
    const el = root.current;
    if (!el || !load) return;
    let current = true;
    for (const img of Array.from(el.querySelectorAll<HTMLImageElement>('img[data-workspace-src]'))) {
      load(img.dataset.workspaceSrc ?? '').then(
        (url) => {
          if (!current) return;
          img.src = url;
          img.removeAttribute('data-workspace-image-state');
        },
        () => current && img.setAttribute('data-workspace-image-state', 'failed'),
      );
    }
    return () => {
      current = false;
    };
  }, [html, load]);
  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    const anchor = (event.target as Element | null)?.closest?.('a[href]');
    if (!anchor) return;
    // The document's links never move the window itself.
    event.preventDefault();
    const href = anchor.getAttribute('href') ?? '';
    if (anchor.hasAttribute('data-workspace-link')) {
      if (workspaceLinks?.resolves(href)) workspaceLinks.open(href);
      return;
    }
    const url = externalUrl(href);
    if (url) openExternalUrl(url.href).catch(() => {});
  };
  return (
    // The links inside are the document's own anchors; a click on one is taken over here.
    // eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/no-static-element-interactions
    <div className={`${kMarkdownDocumentClass} ${className ?? ''}`.trim()} onClick={onClick}>
      {rows !== null && <FrontMatterTable rows={rows} />}
      <div ref={root} dangerouslySetInnerHTML={{ __html: html }} />
    </div>
  );
}
