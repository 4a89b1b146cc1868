// What the room page plugs in: the composer, its drafts and the pane's outbox.
export { MessageComposer, type MessageComposerHandle, type MessageComposerProps, type OptimisticSubmission } from './composer';
export { ComposerDraftsProvider, useComposerDrafts, type ComposerDrafts } from './drafts-provider';
export { useComposerDraft } from './use-composer-draft';
export { useLocalOutbox } from './use-local-outbox';
export { LocalOutbox, kOutboxPrefix, type PendingOutboxMessage } from './local-outbox';
export { fromMessage, toMessageContent, toPlainText, type ComposerValue } from './document';
export type { ComposerAttachment, ComposerDraft, EditTarget, ReplyTarget } from './types';
export { forkDraftPatch } from './types';
export { useEnterForNewline } from './use-enter-for-newline';
export type { SlashCommands } from './command-options';
export { savedPhraseList, useSavedPhrases, type SavedPhrase } from './saved-phrases';
export { offerReference, readFileReference, readTaskReference, readTaskThreadSelection } from './references';
export { useAgentResponse, type AgentResponseSwitch } from './use-agent-response';
