// A room of the browser tests: messages drawn with the rich-text renderer and the message menu,
// the composer with its drafts and outbox, all over the page's IPC double.
import { StrictMode, useCallback, useMemo, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import { matrixApi } from '../../src/api/matrix-api';
import type { TextMessageContent } from '../../src/api/message-commands';
import { installLinkInterception } from '../../src/bootstrap/link-interception';
import { i18n, initLanguage } from '../../src/i18n';
import { MessageComposer, ComposerDraftsProvider, useComposerDraft, useLocalOutbox, type EditTarget, type ReplyTarget } from '../../src/pages/rooms/composer';
import { sendAttachment } from '../../src/pages/rooms/send-message';
import { MessageActions, type ActionMessage } from '../../src/pages/rooms/message-actions';
import { RichText } from '../../src/ui/rich-text';
import '../../src/styles/tokens.css';
import '../../src/styles/global.css';

const kRoom = '!room:example.org';
const kMe = '@me:example.org';
const kCommands = { review: { name: '/review', description: 'Review the change' }, fork: { name: 'fork', description: 'Fork the session' } };
const members = new Map([
  [kMe, { displayName: 'Me' }],
  ['@alice:example.org', { displayName: 'Alice' }],
  ['@bob:example.org', { displayName: 'Bob' }],
]);

interface Shown extends ActionMessage {
  content: TextMessageContent;
}

const seeded = (window as unknown as { __DEMO_MESSAGES__?: Shown[] }).__DEMO_MESSAGES__ ?? [];

function Room() {
  const [messages, setMessages] = useState<Shown[]>(seeded);
  const [reply, setReply] = useState<ReplyTarget | null>(null);
  const [edit, setEdit] = useState<EditTarget | null>(null);
  const ids = useMemo(() => new Set(messages.map((m) => m.itemId)), [messages]);
  const { outbox, pending } = useLocalOutbox(ids);
  const { draft, onDraftChange, onDraftClear } = useComposerDraft(kRoom, null);

  const onSend = useCallback(async (content: TextMessageContent) => {
    const itemId = (await matrixApi.sendTextMessage(kRoom, content)) ?? `item-${Date.now()}`;
    setMessages((list) => [...list, { itemId, eventId: `$${itemId}`, sender: kMe, isOwn: true, msgtype: 'm.text', body: content.body, sendState: 'sent', content }]);
    return itemId;
  }, []);
  const onEdit = useCallback(
    async (content: TextMessageContent) => {
      if (!edit) return;
      await matrixApi.editTextMessage(kRoom, edit.eventId, null, content);
      setMessages((list) => list.map((m) => (m.eventId === edit.eventId ? { ...m, body: content.body, content } : m)));
    },
    [edit],
  );
  const startEdit = (m: ActionMessage) => setEdit({ eventId: m.eventId ?? '', body: m.body, formattedBody: m.formattedBody });

  return (
    <main style={{ display: 'flex', flexDirection: 'column', height: '100vh' }}>
      <h1 style={{ fontSize: 16, margin: 8 }}>Room</h1>
      <ol aria-label="Timeline" style={{ flex: 1, overflowY: 'auto', listStyle: 'none', margin: 0, padding: 8 }}>
        {messages.map((m) => (
          <li key={m.itemId} data-item-id={m.itemId}>
            <MessageActions message={m} roomId={kRoom} ownUserId={kMe} conditions={{ reactionsAllowed: true }} onReply={setReply} onEdit={startEdit}>
              <RichText message={{ ...m.content, body: m.body, isOwn: m.isOwn }} members={members} ownUserId={kMe} />
            </MessageActions>
          </li>
        ))}
        {pending.map((p) => (
          <li key={p.key} data-pending={p.sendState}>
            {p.body}
          </li>
        ))}
      </ol>
      <MessageComposer
        roomId={kRoom}
        ownUserId={kMe}
        members={members}
        canMentionRoom
        draft={draft}
        onDraftChange={onDraftChange}
        onDraftClear={onDraftClear}
        replyTarget={reply}
        onClearReplyTarget={() => setReply(null)}
        editTarget={edit}
        onCancelEdit={() => setEdit(null)}
        onSend={onSend}
        onEdit={onEdit}
        onSendAttachment={(payload) => sendAttachment(kRoom, null, payload)}
        onSubmitOptimistically={(submission) => void outbox.enqueue(submission, submission.callbacks)}
        queueTextOptimistically={outbox.hasPendingWork}
        slashCommands={kCommands}
      />
    </main>
  );
}

installLinkInterception(document);
// The language the double's settings name, as the application's pages start.
await initLanguage();
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <I18nextProvider i18n={i18n}>
      <ComposerDraftsProvider userId={kMe}>
        <Room />
      </ComposerDraftsProvider>
    </I18nextProvider>
  </StrictMode>,
);
