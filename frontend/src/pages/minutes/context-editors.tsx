// The detail view's editors of the meeting's title and background. Both save with the detail's
// revision and, when the meeting changed meanwhile, read it again and try once more.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../api/matrix-api';
import { Button } from '../../ui/button';
import { focusOnMount } from './focus';
import { meetingDetailOf, type MeetingDetail } from './model/detail';
import { MinutesMarkdownBlocks } from './markdown-view';
import { errorCode, type FailureCode, type MinutesCode } from './model/errors';
import { editableTitle, useMeetingTitle } from './model/title';

const kConflicts: ReadonlySet<FailureCode> = new Set<MinutesCode>(['REVISION_CONFLICT', 'WORKFLOW_REVISION_CONFLICT']);

/** Saves the title and background under the detail's revision, once more after a conflict. */
export async function saveContext(
  detail: MeetingDetail,
  title: string | null,
  background: string | null,
  onDetail: (detail: MeetingDetail) => void,
): Promise<void> {
  const id = detail.meeting.meetingId;
  try {
    await matrixApi.updateMinutesMeetingContext(id, detail.meeting.revision, title, background);
  } catch (error) {
    if (!kConflicts.has(errorCode(error))) throw error;
    const fresh = meetingDetailOf(await matrixApi.getMinutesMeetingDetail(id));
    onDetail(fresh);
    await matrixApi.updateMinutesMeetingContext(id, fresh.meeting.revision, title, background);
  }
}

interface EditorProps {
  detail: MeetingDetail;
  onDetail: (detail: MeetingDetail) => void;
  onSaved: () => void;
  onError: (error: unknown) => void;
}

/** An editor's draft and its save: the draft closes once the back end took it. */
function useContextDraft({ detail, onDetail, onSaved, onError }: EditorProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const save = async (title: string | null, background: string | null) => {
    setSaving(true);
    try {
      await saveContext(detail, title, background, onDetail);
      setDraft(null);
      onSaved();
    } catch (error) {
      onError(error);
    } finally {
      setSaving(false);
    }
  };
  return { draft, setDraft, saving, save };
}

export function TitleEditor(props: EditorProps) {
  const { t } = useTranslation('workspaces');
  const { draft, setDraft, saving, save: saveDraft } = useContextDraft(props);
  const title = props.detail.meeting.title;
  const shown = useMeetingTitle()(title);
  const save = async () => {
    const next = (draft ?? '').trim();
    if (!next) return;
    if (next === title || next === shown) setDraft(null);
    else await saveDraft(next, null);
  };
  if (draft === null) {
    return (
      <h1 className="minutes-detail-view__title">
        {shown}{' '}
        <Button size="xs" variant="ghost" onClick={() => setDraft(editableTitle(title))}>
          {t('minutesWindow.detail.editTitle')}
        </Button>
      </h1>
    );
  }
  return (
    <div className="minutes-detail-view__title">
      <input
        ref={focusOnMount}
        aria-label={t('minutesWindow.detail.editTitle')}
        value={draft}
        onChange={(e) => setDraft(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.nativeEvent.isComposing) void save();
          if (e.key === 'Escape') setDraft(null);
        }}
      />
      <Button size="xs" disabled={saving || !draft.trim()} onClick={() => void save()}>
        {t('minutesWindow.detail.saveTitle')}
      </Button>
      <Button size="xs" variant="ghost" onClick={() => setDraft(null)}>
        {t('minutesWindow.detail.cancelTitle')}
      </Button>
    </div>
  );
}

export function BackgroundTab(props: EditorProps) {
  const { t } = useTranslation('workspaces');
  const { detail } = props;
  const { draft, setDraft, saving, save: saveDraft } = useContextDraft(props);
  const save = async () => {
    if (draft !== null) await saveDraft(null, draft);
  };
  if (draft !== null) {
    return (
      <div className="minutes-background">
        <textarea aria-label={t('minutesWindow.detail.background')} rows={12} value={draft} onChange={(e) => setDraft(e.target.value)} />
        <div className="minutes-dialog__buttons">
          <Button size="sm" variant="outline" onClick={() => setDraft(null)}>
            {t('minutesWindow.detail.cancelBackground')}
          </Button>
          <Button size="sm" disabled={saving} onClick={() => void save()}>
            {t('minutesWindow.detail.saveBackground')}
          </Button>
        </div>
      </div>
    );
  }
  return (
    <div className="minutes-background">
      <div className="minutes-toolbar">
        <Button size="sm" variant="outline" onClick={() => setDraft(detail.background)}>
          {t('minutesWindow.detail.editBackground')}
        </Button>
      </div>
      <MinutesMarkdownBlocks markdown={detail.background} empty={t('minutesWindow.detail.backgroundEmpty')} />
    </div>
  );
}
