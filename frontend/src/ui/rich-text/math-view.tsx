// A formula, typeset by the math renderer once it has loaded; the source when it cannot be.
import DOMPurify from 'dompurify';
import { useEffect, useState } from 'react';

type Typeset = (source: string, display: boolean) => string;
let renderer: Promise<Typeset> | null = null;

function loadRenderer(): Promise<Typeset> {
  renderer ??= Promise.all([import('katex'), import('katex/dist/katex.min.css')]).then(
    ([{ default: katex }]) =>
      (source, display) =>
        katex.renderToString(source, { displayMode: display, throwOnError: true, trust: false, strict: 'warn' }),
  );
  return renderer;
}

const purifier = DOMPurify();

export function MathView({ source, display }: { source: string; display: boolean }) {
  const [state, setState] = useState<{ key: string; html: string | null } | null>(null);
  const key = `${display ? 'd' : 'i'}\0${source}`;
  useEffect(() => {
    let live = true;
    loadRenderer()
      .then((typeset) => {
        let html: string | null;
        try {
          html = purifier.sanitize(typeset(source, display), { USE_PROFILES: { html: true, mathMl: true } });
        } catch {
          html = null;
        }
        if (live) setState({ key, html });
      })
      .catch(() => {
        if (live) setState({ key, html: null });
      });
    return () => {
      live = false;
    };
  }, [source, display, key]);

  const html = state?.key === key ? state.html : null;
  if (html === null) {
    const fallback = <code data-math-fallback="">{source}</code>;
    return display ? <pre className="math-source">{fallback}</pre> : fallback;
  }
  const Tag = display ? 'div' : 'span';
  return <Tag className="math-view" dangerouslySetInnerHTML={{ __html: html }} />;
}
