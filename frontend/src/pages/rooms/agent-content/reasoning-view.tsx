// An agent's reasoning: a header with how long it thought, folded by default. The text is the
// message body, which a streamed reasoning replaces as it grows, in place; opening one whose full
// text is kept by the bridge loads it.
import { useQuery } from '@tanstack/react-query';
import { ChevronDown, ChevronRight } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { TimelineMessage } from '../../../api/room-types';
import { agentCommands } from './agent-commands';
import type { Reasoning } from '../../../shared/agent-values';
import styles from './agent-content.module.css';
import { queryKeys } from '../../../data/query-keys';

function Detail({ reasoning, body }: { reasoning: Reasoning; body: string }) {
  const { t } = useTranslation('room');
  const ref = reasoning.ref;
  const full = useQuery({
    queryKey: queryKeys.reasoningDetail(ref?.bridgeId ?? '', ref?.reasoningPath ?? ''),
    queryFn: () => agentCommands.reasoningDetail(ref!.bridgeId, ref!.reasoningPath),
    enabled: ref !== null && !reasoning.streaming,
    retry: false,
    staleTime: Infinity,
  });
  if (ref && !reasoning.streaming) {
    if (full.isPending) return <p className={styles.hint}>{t('reasoning.loading')}</p>;
    if (full.isError) return <p className={styles.error} role="alert">{t('reasoning.loadFailed')}</p>;
    return <pre className={styles.reasoningText}>{full.data || body}</pre>;
  }
  return <pre className={styles.reasoningText}>{body}</pre>;
}

export function ReasoningView({ message, reasoning }: { message: TimelineMessage; reasoning: Reasoning }) {
  const { t } = useTranslation('room');
  const [open, setOpen] = useState(false);
  const body = message.body ?? '';
  const expandable = !reasoning.empty && (body.trim() !== '' || reasoning.ref !== null);
  const title = reasoning.durationMs !== null
    ? t('reasoning.thoughtForSeconds', { seconds: Math.max(1, Math.ceil(reasoning.durationMs / 1000)) })
    : t(reasoning.streaming ? 'reasoning.thinking' : 'reasoning.thought');
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <div className={styles.reasoning} data-agent-content="reasoning" data-streaming={reasoning.streaming || undefined}>
      <button type="button" className={styles.toggle} aria-expanded={expandable ? open : undefined} disabled={!expandable}
        onClick={() => setOpen((o) => !o)}>
        {expandable ? <Chevron size={14} aria-hidden="true" /> : null}
        <span className={reasoning.streaming ? 'shimmer' : undefined}>{title}</span>
      </button>
      {open && expandable ? <Detail reasoning={reasoning} body={body} /> : null}
    </div>
  );
}
