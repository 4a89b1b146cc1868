// The conclusion of the latest stage of an agent's work in a thread, under the thread's card:
// its text in a short preview that fades out at the bottom, which opens the thread when clicked
// (not on its links or while text in it is selected). Shown while the user's setting says so.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import type { KeyboardEvent, MouseEvent } from 'react';
import { matrixApi, SettingsEvents } from '../../../api/matrix-api';
import type { TimelineMessage } from '../../../api/room-types';
import { useBackendEvent } from '../../../data/hooks';
import { RichText } from '../../../ui/rich-text';
import { useThreadsContext } from '../threads/threads-context';
import { isRecord, nonBlank, textOf } from '../../../shared/agent-values';
import styles from './agent-content.module.css';
import { queryKeys } from '../../../data/query-keys';

const kSettingKey = queryKeys.showAgentThreadStageConclusions();

export interface StageConclusion {
  body: string;
  formattedBody: string | null;
  markdown: boolean;
}

export function readStageConclusion(threadSummary: unknown): StageConclusion | null {
  const c = isRecord(threadSummary) && isRecord(threadSummary.stageConclusion) ? threadSummary.stageConclusion : null;
  const body = nonBlank(c?.body);
  if (!c || !body) return null;
  return { body, formattedBody: textOf(c.formattedBody), markdown: c.markdown === true };
}

/**
 * Whether stage conclusions are shown: on unless the user turned them off; not before that is
 * known. Reads the cached setting only; the preview itself follows the setting's changes.
 */
export function useShowConclusionsSetting(): boolean {
  const setting = useQuery({
    queryKey: kSettingKey,
    queryFn: async () => (await matrixApi.getShowAgentThreadStageConclusions()) !== false,
    staleTime: Infinity,
    retry: false,
  });
  return setting.data === true;
}

function useShowConclusions(): boolean {
  const client = useQueryClient();
  const shown = useShowConclusionsSetting();
  useBackendEvent<{ enabled?: unknown } | null>(SettingsEvents.ShowAgentThreadStageConclusionsChanged, (p) => {
    if (typeof p?.enabled === 'boolean') client.setQueryData(kSettingKey, p.enabled);
  });
  return shown;
}

const kControls = 'a, button, input, select, textarea, summary, [role="button"], [role="link"]';

export function StageConclusionPreview({ message }: { message: TimelineMessage }) {
  const threads = useThreadsContext();
  const conclusion = readStageConclusion(message.threadSummary);
  const root = message.eventId;
  if (!conclusion || !threads || !root) return null;
  return <Preview conclusion={conclusion} open={() => threads.openThread(root)} />;
}

function Preview({ conclusion, open }: { conclusion: StageConclusion; open: () => void }) {
  const shown = useShowConclusions();
  if (!shown) return null;
  const inside = (target: EventTarget | null, box: HTMLElement) => {
    const control = target instanceof Element ? target.closest(kControls) : null;
    return control !== null && control !== box && box.contains(control);
  };
  const selecting = (box: HTMLElement) => {
    const selection = window.getSelection();
    return !!selection && !selection.isCollapsed && selection.rangeCount > 0 && box.contains(selection.getRangeAt(0).commonAncestorContainer);
  };
  const onClick = (e: MouseEvent<HTMLDivElement>) => {
    if (inside(e.target, e.currentTarget) || selecting(e.currentTarget)) return;
    open();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if ((e.key !== 'Enter' && e.key !== ' ') || e.target !== e.currentTarget) return;
    e.preventDefault();
    open();
  };
  return (
    // A preview that opens its thread on a click or Enter or Space; its links stay their own, so
    // it is a focusable group around them rather than a button.
    // eslint-disable-next-line jsx-a11y/no-noninteractive-tabindex, jsx-a11y/no-noninteractive-element-interactions
    <div className={styles.conclusion} role="group" tabIndex={0} data-agent-content="stage-conclusion"
      onClick={onClick} onKeyDown={onKeyDown}>
      <RichText message={conclusion} />
    </div>
  );
}
