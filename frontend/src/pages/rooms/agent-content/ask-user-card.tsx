// An agent's questions: one tab per question, the answers collected locally and sent once as one
// answer message; an answered question shows its answers read-only.
import { usePaneSendFocus } from '../pane-focus';
import { useTimelineRefresh } from '../../../data/timeline-refresh';
import { useCallback, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { TimelineMessage } from '../../../api/room-types';
import { displayName } from '../../../shared/helpers';
import { Button } from '../../../ui/button';
import { agentCommands } from './agent-commands';
import { mayAnswer, useAgentPane } from './agent-pane';
import type { AnswerValue, AskUser, Question } from '../../../shared/agent-values';
import { ChoiceInput, FormInput, TextInput } from './answer-inputs';
import { answerOf, askUserAnswerContent, emptyDraft, isValid, withDefaults, type AskUserAnswerContent, type Draft } from './answers';
import { useSendOnce } from './send-once';
import styles from './agent-content.module.css';

const shownAnswer = (value: AnswerValue | undefined) =>
  !value ? '' : 'answers' in value ? value.answers.join(', ') : Object.entries(value.fields).map(([k, v]) => `${k}: ${v}`).join(', ');

function Answered({ ask }: { ask: AskUser }) {
  const { t } = useTranslation('message');
  return (
    <div className={styles.card} data-agent-content="ask-user-answered">
      <div className={styles.cardTitle}>{t('askUser.answeredTitle')}</div>
      <dl className={styles.fields}>
        {ask.questions.map((q) => (
          <div key={q.id} className={styles.fieldRow}>
            <dt>{q.question || q.header || q.id}</dt>
            <dd>{shownAnswer(ask.answers?.[q.id])}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}

function QuestionInput({ question, draft, disabled, onChange }: {
  question: Question; draft: Draft; disabled: boolean; onChange: (d: Draft, picked: string | null) => void;
}) {
  if (question.type === 'choice') {
    return <ChoiceInput texts="askUser" options={question.options} multiSelect={question.multiSelect} draft={draft} disabled={disabled} onChange={onChange} />;
  }
  if (question.type === 'text') {
    return <TextInput draft={draft} disabled={disabled} multiline label={question.question || question.id} onChange={(d) => onChange(d, null)} />;
  }
  return <FormInput texts="askUser" fields={question.fields} draft={draft} disabled={disabled} onChange={(d) => onChange(d, null)} />;
}

export function AskUserCard({ message, roomId, ask }: { message: TimelineMessage; roomId: string; ask: AskUser }) {
  const { t } = useTranslation('message');
  const { threadRootEventId, ownUserId, readOnly } = useAgentPane();
  const [tab, setTab] = useState(0);
  const [drafts, setDrafts] = useState<Draft[]>(() =>
    ask.questions.map((q) => (q.type === 'form' ? withDefaults(emptyDraft(), q.fields) : emptyDraft())));
  const refresh = useTimelineRefresh();
  const sendFocus = usePaneSendFocus();
  const run = useCallback(
    (content: AskUserAnswerContent) => {
      sendFocus();
      return agentCommands.sendAskUserAnswer(roomId, threadRootEventId, content).then((itemId) => {
        refresh('send', roomId, threadRootEventId);
        return itemId;
      });
    },
    [roomId, threadRootEventId, refresh, sendFocus],
  );
  const { status, send } = useSendOnce(`ask:${roomId}:${message.eventId ?? message.itemId}`, run);
  if (ask.answers) return <Answered ask={ask} />;

  const toolFailed = message.toolCall !== null && typeof message.toolCall === 'object' &&
    (message.toolCall as { status?: unknown }).status === 'failed';
  const allowed = mayAnswer(ask.assignee, ownUserId);
  const done = status === 'sent';
  const disabled = !allowed || toolFailed || readOnly || done || status === 'sending' || !message.eventId;
  const question = ask.questions[Math.min(tab, ask.questions.length - 1)];
  const index = ask.questions.indexOf(question);
  const last = index === ask.questions.length - 1;
  const valid = ask.questions.map((q, i) => isValid(q, drafts[i] ?? emptyDraft()));

  const change = (draft: Draft, picked: string | null) => {
    setDrafts((all) => all.map((d, i) => (i === index ? draft : d)));
    // A single pick answers the question; the next one comes up.
    if (picked !== null && !last && question.type === 'choice' && !question.multiSelect) setTab(index + 1);
  };
  const submit = () => {
    const eventId = message.eventId;
    if (!eventId || !valid.every(Boolean)) return;
    send(() => {
      const answers: Record<string, AnswerValue> = {};
      ask.questions.forEach((q, i) => (answers[q.id] = answerOf(q, drafts[i])));
      return askUserAnswerContent(eventId, message.sender, answers);
    });
  };
  const assigneeName = displayName(ask.assigneeDisplayName, ask.assignee ?? '');
  return (
    <div className={styles.card} data-agent-content="ask-user">
      <div className={styles.tabs} role="tablist">
        {ask.questions.map((q, i) => (
          <button key={q.id} type="button" role="tab" aria-selected={i === index} className={styles.tab}
            onClick={() => setTab(i)}>
            {q.header ?? t('askUser.questionTab', { index: i + 1 })}
          </button>
        ))}
      </div>
      {ask.async ? <p className={styles.hint}>{t('askUser.asyncHint')}</p> : null}
      <div role="tabpanel">
        {question.question ? <p className={styles.question}>{question.question}</p> : null}
        <QuestionInput key={question.id} question={question} draft={drafts[index]} disabled={disabled} onChange={change} />
      </div>
      {!allowed ? <p className={styles.hint}>{t('askUser.answeredBy', { name: assigneeName })}</p> : null}
      {allowed && !toolFailed ? (
        <div className={styles.actions}>
          {!last ? (
            <Button size="sm" disabled={disabled || !valid[index]} onClick={() => setTab(index + 1)}>{t('askUser.continue')}</Button>
          ) : (
            <Button size="sm" disabled={disabled || !valid.every(Boolean)} onClick={submit}>
              {t(done ? 'askUser.submitted' : status === 'sending' ? 'askUser.submitting' : 'askUser.submit')}
            </Button>
          )}
          {status === 'failed' ? <span className={styles.error} role="alert">{t('card.sendFailed')}</span> : null}
        </div>
      ) : null}
    </div>
  );
}
