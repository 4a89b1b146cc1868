// The structured minutes: the header card, core topics, the body, the decisions and the action
// items, whose owner can be edited in place.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { copyTextToClipboard } from '../../bootstrap/external';
import { Button } from '../../ui/button';
import { minutesApi } from './api/minutes-api';
import { focusOnMount } from './focus';
import { MinutesMarkdownBlocks } from './markdown-view';
import { participantText, type StructuredMinutes } from './model/minutes-text';

const kOwnerMax = 80;
const kDecisionStatuses = new Set(['consensus', 'disagreement', 'tentative', 'deferred']);

type ActionItem = StructuredMinutes['actionItems'][number];

export function StructuredMinutesView({
  meetingId,
  doc,
  onSaved,
  errorText,
}: {
  meetingId: string;
  doc: StructuredMinutes;
  onSaved: () => void;
  errorText: (error: unknown) => string;
}) {
  const { t } = useTranslation('workspaces');
  const participants = doc.participants.map(participantText).filter(Boolean);
  return (
    <div className="minutes-structured">
      <div className="minutes-card">
        <h2>{doc.title}</h2>
        <dl className="minutes-detail-view__meta">
          <dt>{t('minutesWindow.detail.subjectLabel')}</dt>
          <dd>{doc.subject}</dd>
          <dt>{t('minutesWindow.detail.timeLabel')}</dt>
          <dd>{doc.timeText}</dd>
          {participants.length > 0 && (
            <>
              <dt>{t('minutesWindow.detail.participantsLabel')}</dt>
              <dd>{participants.join('、')}</dd>
            </>
          )}
          {doc.mentioned.length > 0 && (
            <>
              <dt>{t('minutesWindow.detail.mentionedLabel')}</dt>
              <dd>{doc.mentioned.join('、')}</dd>
            </>
          )}
        </dl>
      </div>
      {doc.coreTopics.length > 0 && (
        <ul className="minutes-chips" aria-label={t('minutesWindow.detail.coreTopics')}>
          {doc.coreTopics.map((topic, i) => (
            <li key={i} className="minutes-badge">
              {topic}
            </li>
          ))}
        </ul>
      )}
      {doc.schema === '2.0' ? (
        doc.sections.map((s, i) => (
          <section key={i}>
            <h3>{s.title}</h3>
            <MinutesMarkdownBlocks markdown={s.contentMarkdown} empty="" />
          </section>
        ))
      ) : (
        <MinutesMarkdownBlocks markdown={doc.contentMarkdown} empty={t('minutesWindow.detail.summaryEmpty')} />
      )}
      {doc.decisions.length > 0 && (
        <section>
          <h3>{t('minutesWindow.detail.decisions')}</h3>
          <ul className="minutes-list">
            {doc.decisions.map((d, i) => {
              const status = kDecisionStatuses.has(d.status) ? d.status : 'unresolved';
              return (
                <li key={i}>
                  <strong>{d.topic}</strong>{' '}
                  <span className={`minutes-badge minutes-decision--${status}`}>
                    {t(`minutesWindow.detail.decision.${status}` as 'minutesWindow.detail.decision.unresolved')}
                  </span>
                  <p>{d.content}</p>
                </li>
              );
            })}
          </ul>
        </section>
      )}
      {doc.actionItems.length > 0 && (
        <section>
          <h3>{t('minutesWindow.detail.actionItems')}</h3>
          <ul className="minutes-list">
            {doc.actionItems.map((item, i) => (
              <ActionItemRow key={item.id ?? `i${i}`} meetingId={meetingId} item={item} onSaved={onSaved} errorText={errorText} />
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}

function ActionItemRow({
  meetingId,
  item,
  onSaved,
  errorText,
}: {
  meetingId: string;
  item: ActionItem;
  onSaved: () => void;
  errorText: (error: unknown) => string;
}) {
  const { t } = useTranslation('workspaces');
  const { t: tCommon } = useTranslation('common');
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState('');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const owner = item.owner ?? t('minutesWindow.detail.unassigned');
  const id = item.id;

  const save = async () => {
    if (id === null || saving) return;
    setSaving(true);
    setError(null);
    try {
      await minutesApi.updateActionItem(meetingId, id, item.content, draft.trim() || null);
      setEditing(false);
      onSaved();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };

  return (
    <li className="minutes-action-item">
      {editing ? (
        <span>
          <input
            aria-label={t('minutesWindow.detail.ownerLabel')}
            value={draft}
            maxLength={kOwnerMax}
            ref={focusOnMount}
            disabled={saving}
            onChange={(e) => setDraft(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.nativeEvent.isComposing) void save();
              if (e.key === 'Escape') {
                e.stopPropagation();
                setEditing(false);
                setError(null);
              }
            }}
          />
          <Button size="sm" variant="ghost" aria-label={tCommon('save')} disabled={saving} onClick={() => void save()}>
            ✓
          </Button>
        </span>
      ) : id !== null ? (
        <button
          type="button"
          className="minutes-action-item__owner"
          onClick={() => {
            setDraft(item.owner ?? '');
            setEditing(true);
          }}
        >
          {owner}
        </button>
      ) : (
        <span className="minutes-action-item__owner">{owner}</span>
      )}
      <span className="minutes-action-item__content">{item.content}</span>
      <Button size="sm" variant="ghost" onClick={() => void copyTextToClipboard(item.content).catch(() => undefined)}>
        {t('minutesWindow.detail.copy')}
      </Button>
      {error && (
        <p className="minutes-error-text" role="alert">
          {error}
        </p>
      )}
    </li>
  );
}
