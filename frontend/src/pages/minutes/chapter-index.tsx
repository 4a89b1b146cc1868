// The chapter index beside the review: numbered chapters with their times, the chapter in view
// marked, a click scrolling to it.
import { useEffect, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { clock, elapsed } from './model/format';
import type { ReviewGroup } from './model/detail';

/** "MM:SS", or "HH:MM:SS" from one hour on. */
export const indexTime = (seconds: number) => (seconds >= 3600 ? clock(seconds) : elapsed(seconds));

/**
 * The chapter in view: the topmost whose box crosses the band from 20 % to 35 % of the view's
 * height; -1 when none does.
 */
export function chapterInView(boxes: readonly { top: number; bottom: number }[], viewTop: number, viewHeight: number): number {
  const bandTop = viewTop + 0.2 * viewHeight;
  const bandBottom = viewTop + 0.35 * viewHeight;
  let best = -1;
  boxes.forEach((b, i) => {
    if (b.top <= bandBottom && b.bottom >= bandTop && (best === -1 || b.top < boxes[best].top)) best = i;
  });
  return best;
}

/** The nearest ancestor that scrolls, else the document. */
function scrollArea(el: HTMLElement | null): HTMLElement {
  for (let p = el?.parentElement ?? null; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return p;
  }
  return document.documentElement;
}

export const chapterAnchor = (index: number) => `minutes-chapter-${index}`;

export function ChapterIndex({ groups, root }: { groups: ReviewGroup[]; root: RefObject<HTMLElement | null> }) {
  const { t } = useTranslation('workspaces');
  const [active, setActive] = useState(-1);
  const count = groups.length;
  useEffect(() => {
    const area = scrollArea(root.current);
    const update = () => {
      const view = area === document.documentElement ? { top: 0, height: window.innerHeight } : area.getBoundingClientRect();
      const boxes = Array.from({ length: count }, (_, i) => {
        const box = root.current?.querySelector(`#${chapterAnchor(i)}`)?.getBoundingClientRect();
        return box ? { top: box.top, bottom: box.bottom } : { top: Infinity, bottom: -Infinity };
      });
      setActive(chapterInView(boxes, view.top, view.height));
    };
    update();
    const target: HTMLElement | Window = area === document.documentElement ? window : area;
    target.addEventListener('scroll', update, { passive: true });
    window.addEventListener('resize', update);
    return () => {
      target.removeEventListener('scroll', update);
      window.removeEventListener('resize', update);
    };
  }, [root, count]);

  return (
    <nav className="minutes-chapter-index" aria-label={t('minutesWindow.detail.chapterIndex')}>
      <h4>{t('minutesWindow.detail.chapterIndex')}</h4>
      <ol>
        {groups.map((g, i) =>
          g.chapter ? (
            <li key={i}>
              <button
                type="button"
                aria-current={active === i ? 'true' : undefined}
                className={active === i ? 'minutes-chapter-index__active' : undefined}
                onClick={() => root.current?.querySelector(`#${chapterAnchor(i)}`)?.scrollIntoView({ behavior: 'smooth', block: 'start' })}
              >
                <span>{String(i + 1).padStart(2, '0')}</span> <span>{g.chapter.title}</span>{' '}
                <span className="minutes-muted">
                  {indexTime(g.start)} - {indexTime(g.end)}
                </span>
              </button>
            </li>
          ) : null,
        )}
      </ol>
    </nav>
  );
}
