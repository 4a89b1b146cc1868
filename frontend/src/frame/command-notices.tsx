// The window's notices for commands the back end does not have: each refusal shows its text
// ("Command <name> not found") until dismissed or for a while, the same text once at a time.
import { X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { onUnknownCommand } from '../api/unknown-commands';

const kShownMs = 10_000;
const kMostShown = 3;

interface Notice {
  id: number;
  text: string;
}

export function CommandNotices() {
  const { t } = useTranslation('common');
  const [notices, setNotices] = useState<Notice[]>([]);
  const nextId = useRef(1);
  const timers = useRef(new Map<number, ReturnType<typeof setTimeout>>());

  // The texts on screen, by notice, to show each text once.
  const shownTexts = useRef(new Map<number, string>());

  const dismiss = (id: number) => {
    clearTimeout(timers.current.get(id));
    timers.current.delete(id);
    shownTexts.current.delete(id);
    setNotices((shown) => shown.filter((n) => n.id !== id));
  };

  useEffect(() => {
    const running = timers.current;
    const unsubscribe = onUnknownCommand((text) => {
      if ([...shownTexts.current.values()].includes(text)) return;
      const id = nextId.current++;
      shownTexts.current.set(id, text);
      running.set(id, setTimeout(() => dismiss(id), kShownMs));
      for (const oldest of [...shownTexts.current.keys()].slice(0, -kMostShown)) dismiss(oldest);
      setNotices((shown) => [...shown.filter((n) => shownTexts.current.has(n.id)), { id, text }]);
    });
    return () => {
      unsubscribe();
      running.forEach((timer) => clearTimeout(timer));
      running.clear();
    };
  }, []);

  if (notices.length === 0) return null;
  return (
    <div className="command-notices">
      {notices.map((notice) => (
        <div key={notice.id} role="alert" className="command-notice">
          <span>{notice.text}</span>
          <button type="button" aria-label={t('dismiss')} title={t('dismiss')} onClick={() => dismiss(notice.id)}>
            <X size={14} aria-hidden="true" />
          </button>
        </div>
      ))}
    </div>
  );
}
