// The message menu, selection mode and forwarding.
export { MessageActions, type ComposerBusy, type MessageActionsProps } from './message-actions';
export { menuEntries, replyTargetOf, isForwardable, type ActionMessage, type MenuConditions } from './menu-entries';
export { useMessageSelection, orderedSelection, type MessageSelection } from './use-message-selection';
export { SelectionBar } from './selection-bar';
export { ForwardDialog, type ForwardRoom } from './forward-dialog';
export { SelectableRow } from './selectable-row';
export { agentActionFields, mergedEventIdsOf, shownMessage } from './agent-fields';
