// The speakers popover of the meeting detail: every speaker with a coloured initial and a rename.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Loader2 } from 'lucide-react';
import { Button } from '../../ui/button';
import { focusOnMount } from './focus';

const kPalette = ['blue', 'emerald', 'amber', 'rose', 'violet', 'cyan'] as const;
/** The longest name the review tab's speaker input takes. */
export const kReviewSpeakerMax = 30;

/** A speaker's badge colour, stable for its identifier (or name). */
export function speakerColor(key: string): (typeof kPalette)[number] {
  let h = 0;
  for (let i = 0; i < key.length; i++) h = (h * 31 + key.charCodeAt(i)) % 9973;
  return kPalette[h % kPalette.length];
}

export function SpeakersPopover({
  speakers,
  rename,
  saving,
}: {
  speakers: [string, string][];
  rename: (speakerId: string, name: string) => void;
  saving: ReadonlySet<string>;
}) {
  const { t } = useTranslation('workspaces');
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);
  const [draft, setDraft] = useState('');
  return (
    // Escape inside the open list closes the list (an open rename takes the key first), not the window.
    // eslint-disable-next-line jsx-a11y/no-static-element-interactions
    <div
      className="minutes-speakers"
      onKeyDown={(e) => {
        if (e.key !== 'Escape' || !open) return;
        e.preventDefault();
        setOpen(false);
      }}
    >
      <Button size="sm" variant="outline" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {t('minutesWindow.detail.speakers', { count: speakers.length })}
      </Button>
      {open && (
        <ul className="minutes-speakers__list" aria-label={t('minutesWindow.detail.speakers', { count: speakers.length })}>
          {speakers.map(([id, name]) => (
            <li key={id} aria-busy={saving.has(id) || undefined}>
              <span className={`minutes-speaker-badge minutes-speaker-badge--${speakerColor(id || name)}`} aria-hidden>
                {(name || id).charAt(0).toUpperCase()}
              </span>
              {editing === id ? (
                <SpeakerNameInput
                  label={t('minutesWindow.detail.editSpeaker', { name })}
                  draft={draft}
                  onDraft={setDraft}
                  onRename={(next) => rename(id, next)}
                  onDone={() => setEditing(null)}
                />
              ) : (
                <>
                  <span>{name}</span>
                  {saving.has(id) && <Loader2 className="minutes-spin" size={12} aria-hidden />}
                  <Button
                    size="sm"
                    variant="ghost"
                    aria-label={t('minutesWindow.detail.editSpeaker', { name })}
                    onClick={() => {
                      setDraft(name);
                      setEditing(id);
                    }}
                  >
                    ✎
                  </Button>
                </>
              )}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

/** The input that renames a speaker: Enter (not while composing) renames, Escape or leaving cancels. */
export function SpeakerNameInput({
  label,
  draft,
  onDraft,
  onRename,
  onDone,
  maxLength,
}: {
  label: string;
  /** The longest name the input takes; none when absent. */
  maxLength?: number;
  draft: string;
  onDraft: (draft: string) => void;
  onRename: (name: string) => void;
  onDone: () => void;
}) {
  const { t } = useTranslation('workspaces');
  return (
    <input
      aria-label={label}
      title={t('minutesWindow.detail.speakerApplyHint')}
      value={draft}
      maxLength={maxLength}
      ref={focusOnMount}
      onChange={(e) => onDraft(e.target.value)}
      onBlur={onDone}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
          onRename(draft);
          onDone();
        }
        if (e.key === 'Escape') {
          e.stopPropagation();
          onDone();
        }
      }}
    />
  );
}
