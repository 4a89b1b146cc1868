// A fenced code block of a message: header with the language and a copy button, plain lines at
// once and colours from the highlighter when it answers, long code collapsed to 15 lines.
import DOMPurify from 'dompurify';
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { copyTextToClipboard } from '../../bootstrap/external';
import './rich-text.css';

export const kCollapseFromLines = 24;
export const kCollapsedLines = 15;

interface Props {
  code: string;
  language?: string | null;
  label?: string | null;
}

type Highlighter = (code: string, language: string) => string | null;
let highlighter: Promise<Highlighter> | null = null;

/** The highlighter, loaded on first use; null for languages it does not know. */
export function loadHighlighter(): Promise<Highlighter> {
  highlighter ??= import('highlight.js/lib/common').then(({ default: hljs }) => (code, language) => {
    if (!language || !hljs.getLanguage(language)) return null;
    return hljs.highlight(code, { language, ignoreIllegals: true }).value;
  });
  return highlighter;
}

// The highlighter answers escaped text in spans with its classes; nothing else may pass.
const purifier = DOMPurify();
const tokensOnly = (html: string) => purifier.sanitize(html, { ALLOWED_TAGS: ['span'], ALLOWED_ATTR: ['class'] });

const normalisedLanguage = (language: string | null | undefined) => (language ?? '').trim().toLowerCase();

const rootIsDark = () => document.documentElement.classList.contains('dark');
const watchRoot = (changed: () => void) => {
  const observer = new MutationObserver(changed);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['class', 'style'] });
  return () => observer.disconnect();
};

/** The page's theme as its root element carries it, read again whenever the root's class or style changes. */
function useDarkTheme(): boolean {
  return useSyncExternalStore(watchRoot, rootIsDark);
}

/**
 * The first `count` lines of highlighted HTML: the text is cut after the last line kept and the
 * spans still open there are closed.
 */
function firstHighlightedLines(html: string, count: number): string {
  const template = document.createElement('template');
  template.innerHTML = html;
  const walker = document.createTreeWalker(template.content, NodeFilter.SHOW_TEXT);
  let lines = 0;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent ?? '';
    let at = -1;
    while ((at = text.indexOf('\n', at + 1)) >= 0) {
      if (++lines < count) continue;
      node.textContent = text.slice(0, at);
      // Everything after this point goes: later siblings here and in every enclosing span.
      for (let n: Node | null = node; n && n !== template.content; n = n.parentNode) {
        while (n.nextSibling) n.nextSibling.remove();
      }
      return template.innerHTML;
    }
  }
  return html;
}

/** The code's colours from the highlighter for the theme, once it answered; null until then or when it cannot. */
function useHighlighted(code: string, lang: string, dark: boolean): string | null {
  const [highlighted, setHighlighted] = useState<{ key: string; html: string } | null>(null);
  const key = `${lang}\0${dark ? 'd' : 'l'}\0${code}`;
  useEffect(() => {
    let live = true;
    loadHighlighter()
      .then((highlight) => {
        const html = highlight(code, lang);
        if (live && html !== null) setHighlighted({ key, html: tokensOnly(html) });
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [code, lang, key]);
  return highlighted?.key === key ? highlighted.html : null;
}

/**
 * Code in the highlighter's colours of the page's light or dark theme: the plain text at once,
 * the colours when the highlighter answers (and never when it fails or does not know the language).
 */
export function HighlightedCode({ code, language, wrap = false, className }: { code: string; language: string; wrap?: boolean; className?: string }) {
  const lang = normalisedLanguage(language);
  const dark = useDarkTheme();
  const colours = useHighlighted(code, lang, dark);
  const classes = ['highlighted-code', dark ? 'dark' : '', wrap ? 'highlighted-code--wrap' : '', className ?? ''].filter(Boolean).join(' ');
  return (
    <pre className={classes} data-language={lang || 'text'}>
      {colours !== null ? <code className="hljs" dangerouslySetInnerHTML={{ __html: colours }} /> : <code>{code}</code>}
    </pre>
  );
}

export function FormattedCodeBlock({ code, language, label }: Props) {
  const { t } = useTranslation('message');
  const lang = normalisedLanguage(language);
  const lines = code.replace(/\n$/, '').split('\n');
  const collapsible = lines.length >= kCollapseFromLines;
  const [expanded, setExpanded] = useState(false);
  const [copied, setCopied] = useState(false);
  const dark = useDarkTheme();
  const colours = useHighlighted(code, lang, dark);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1600);
    return () => clearTimeout(timer);
  }, [copied]);

  const collapsed = collapsible && !expanded;
  const shown = collapsed ? lines.slice(0, kCollapsedLines) : lines;
  const shownColours = useMemo(
    () => (colours !== null && collapsed ? firstHighlightedLines(colours, kCollapsedLines) : colours),
    [colours, collapsed],
  );
  return (
    <div className={`formatted-code-block${dark ? ' dark' : ''}${collapsed ? ' collapsed' : ''}`} data-language={lang || 'text'}>
      <div className="formatted-code-header">
        <span>{label?.trim() || lang || 'text'}</span>
        <button
          type="button"
          onClick={() => void copyTextToClipboard(code).then(() => setCopied(true), () => undefined)}
        >
          {copied ? t('codeBlock.copied') : t('codeBlock.copy')}
        </button>
      </div>
      <pre className={collapsed ? 'collapsed' : undefined}>
        {shownColours !== null ? (
          <code className="hljs" dangerouslySetInnerHTML={{ __html: shownColours }} />
        ) : (
          <code>{shown.join('\n')}</code>
        )}
      </pre>
      {collapsible && (
        <div className="formatted-code-footer">
          <button type="button" className="formatted-code-toggle" onClick={() => setExpanded((e) => !e)}>
            {expanded ? t('codeBlock.collapse') : t('codeBlock.expand')}
          </button>
        </div>
      )}
    </div>
  );
}
