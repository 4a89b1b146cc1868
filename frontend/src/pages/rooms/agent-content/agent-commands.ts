// The calls of the agent content: the answers to what agents post (each in the room or in the
// pane's thread), the tool-call detail window and the full text of a reasoning.
import { callCommand } from '../../../api/matrix-api';
import type { ToolCallDetailPayload } from '../../tool-call-detail/detail-state';
import type { AskUserAnswerContent, CardReceiptContent, ToolApprovalContent } from './answers';

/** A send answers the answer's local echo item identifier. */
const itemId = (answer: unknown): string | null => (typeof answer === 'string' ? answer : null);

/** What the detail window shows of one tool call, in one session of the window. */
export type ToolCallDetail = ToolCallDetailPayload & { sessionId: string };

export const agentCommands = {
  async sendAskUserAnswer(roomId: string, threadRootEventId: string | null, content: AskUserAnswerContent) {
    return itemId(threadRootEventId
      ? await callCommand('matrix_send_thread_ask_user_answer_message', { roomId, threadRootEventId, content })
      : await callCommand('matrix_send_ask_user_answer_message', { roomId, content }));
  },
  async sendCardReceipt(roomId: string, threadRootEventId: string | null, content: CardReceiptContent) {
    return itemId(threadRootEventId
      ? await callCommand('matrix_send_thread_card_receipt_message', { roomId, threadRootEventId, content })
      : await callCommand('matrix_send_card_receipt_message', { roomId, content }));
  },
  async sendToolApproval(roomId: string, threadRootEventId: string | null, content: ToolApprovalContent) {
    return itemId(threadRootEventId
      ? await callCommand('matrix_send_thread_tool_approval_message', { roomId, threadRootEventId, content })
      : await callCommand('matrix_send_tool_approval_message', { roomId, content }));
  },
  openToolCallDetail: (payload: ToolCallDetail) =>
    callCommand('open_tool_call_detail_window', { payload }).then(() => undefined),
  /** True while the window is open for the payload's session and took it. */
  updateToolCallDetail: async (payload: ToolCallDetail) =>
    (await callCommand('update_tool_call_detail_window', { payload })) === true,
  async reasoningDetail(bridgeId: string, reasoningPath: string): Promise<string> {
    const answer = await callCommand('matrix_get_reasoning_detail', { bridgeId, reasoningPath });
    const text = (answer as { text?: unknown } | null)?.text;
    return typeof text === 'string' ? text : '';
  },
};
