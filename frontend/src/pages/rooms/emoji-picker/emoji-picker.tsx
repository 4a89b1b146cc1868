// The emoji picker of the composer and of reactions: the account's recent emoji, the emoji by
// group, and a search over their names in both languages and their short codes. It opens upwards
// from where its parent puts it; Escape or a pointer-down outside closes it.
import { useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { Spinner } from '../../../ui/spinner';
import { kEmojiTabs, loadCatalogue, searchEmoji, type EmojiEntry, type EmojiTab } from './emoji-catalogue';
import { useRecentEmojis } from './recent-emojis';
import './emoji-picker.css';

export interface EmojiPickerProps {
  userId: string | null;
  onChoose: (emoji: string) => void;
  onClose: () => void;
  /** The button that opens the picker: a press on it is its own toggle, not an outside press. */
  triggerRef?: RefObject<HTMLElement | null>;
}

type Tab = EmojiTab | 'recent';

export function EmojiPicker({ userId, onChoose, onClose, triggerRef }: EmojiPickerProps) {
  const { t } = useTranslation(['emoji', 'room']);
  const [catalogue, setCatalogue] = useState<EmojiEntry[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [query, setQuery] = useState('');
  const { recent, emojis: recentEmojis } = useRecentEmojis(userId);
  const [chosenTab, setTab] = useState<Tab | null>(null);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    loadCatalogue().then((c) => live && setCatalogue(c), () => live && setFailed(true));
    void recent?.load();
    return () => {
      live = false;
    };
  }, [recent]);

  useEffect(() => {
    const onPointerDown = (e: PointerEvent) => {
      if (!(e.target instanceof Node) || root.current?.contains(e.target) || triggerRef?.current?.contains(e.target)) return;
      onClose();
    };
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      onClose();
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    document.addEventListener('keydown', onKeyDown, true);
    return () => {
      document.removeEventListener('pointerdown', onPointerDown, true);
      document.removeEventListener('keydown', onKeyDown, true);
    };
  }, [onClose, triggerRef]);

  const hasRecent = recentEmojis.length > 0;
  const tab: Tab = chosenTab === 'recent' && !hasRecent ? 'people' : (chosenTab ?? (hasRecent ? 'recent' : 'people'));
  const labels = useMemo(() => new Map((catalogue ?? []).map((e) => [e.emoji, e.label])), [catalogue]);
  const shown = useMemo<{ emoji: string; label: string }[]>(() => {
    if (!catalogue) return [];
    if (query.trim()) return searchEmoji(catalogue, query);
    if (tab === 'recent') return recentEmojis.map((emoji) => ({ emoji, label: labels.get(emoji) ?? emoji }));
    return catalogue.filter((e) => e.tab === tab);
  }, [catalogue, query, tab, recentEmojis, labels]);

  const choose = (emoji: string) => {
    recent?.use(emoji);
    onChoose(emoji);
  };
  const tabs: Tab[] = hasRecent ? ['recent', ...kEmojiTabs] : [...kEmojiTabs];

  return (
    <div
      ref={root}
      className="emoji-picker"
      role="dialog"
      aria-label={t('room:emojiLabel')}
    >
      <input
        className="emoji-search"
        type="search"
        aria-label={t('search')}
        placeholder={t('search')}
        value={query}
        autoFocus // eslint-disable-line jsx-a11y/no-autofocus -- the picker opens to be searched
        onChange={(e) => setQuery(e.target.value)}
      />
      {query.trim() ? null : (
        <div className="emoji-tabs" role="tablist" aria-label={t('room:emojiLabel')}>
          {tabs.map((id) => (
            <button key={id} type="button" role="tab" aria-selected={id === tab} className="emoji-tab" onClick={() => setTab(id)}>
              {t(`groups.${id}`)}
            </button>
          ))}
        </div>
      )}
      <div className="emoji-grid" role="group" aria-label={query.trim() ? t('search') : t(`groups.${tab}`)}>
        {failed ? <p className="emoji-empty">{t('noResults')}</p> : !catalogue ? (
          <div className="emoji-empty"><Spinner /></div>
        ) : shown.length === 0 ? (
          <p className="emoji-empty">{t('noResults')}</p>
        ) : (
          shown.map((e) => (
            <button key={e.emoji} type="button" className="emoji-cell" aria-label={e.label} title={e.label} onClick={() => choose(e.emoji)}>
              {e.emoji}
            </button>
          ))
        )}
      </div>
    </div>
  );
}
