// The calls of the agent content: the answers to what agents post (each in the room or in the
// pane's thread), the tool-call detail window and the full text of a reasoning.
import { matrixApi } from '../../../api/matrix-api';
import type { JsonValue, ToolCallDetailPayloadInput } from '../../../api/contract.generated';
import type { ToolCallDetailPayload } from '../../../shared/tool-call-detail-state';
import type { AskUserAnswerContent, CardReceiptContent, ToolApprovalContent } from './answers';

/** What the detail window shows of one tool call, in one session of the window. */
export type ToolCallDetail = ToolCallDetailPayload & { sessionId: string };

// The call's input, output and error are handed on as the agent sent them (JSON read from the
// event), so they go unchecked as the window's JSON values.
const detailPayload = (p: ToolCallDetail): ToolCallDetailPayloadInput => ({
  ...p,
  input: p.input as JsonValue,
  output: p.output as JsonValue,
  error: p.error as JsonValue,
});

export const agentCommands = {
  sendAskUserAnswer(roomId: string, threadRootEventId: string | null, content: AskUserAnswerContent): Promise<string> {
    return threadRootEventId
      ? matrixApi.sendThreadAskUserAnswerMessage(roomId, threadRootEventId, content)
      : matrixApi.sendAskUserAnswerMessage(roomId, content);
  },
  sendCardReceipt(roomId: string, threadRootEventId: string | null, content: CardReceiptContent): Promise<string> {
    return threadRootEventId
      ? matrixApi.sendThreadCardReceiptMessage(roomId, threadRootEventId, content)
      : matrixApi.sendCardReceiptMessage(roomId, content);
  },
  sendToolApproval(roomId: string, threadRootEventId: string | null, content: ToolApprovalContent): Promise<string> {
    return threadRootEventId
      ? matrixApi.sendThreadToolApprovalMessage(roomId, threadRootEventId, content)
      : matrixApi.sendToolApprovalMessage(roomId, content);
  },
  openToolCallDetail: (payload: ToolCallDetail) =>
    matrixApi.openToolCallDetailWindow(detailPayload(payload)).then(() => undefined),
  /** True while the window is open for the payload's session and took it. */
  updateToolCallDetail: (payload: ToolCallDetail) =>
    matrixApi.updateToolCallDetailWindow(detailPayload(payload)),
  async reasoningDetail(bridgeId: string, reasoningPath: string): Promise<string> {
    const answer = await matrixApi.getReasoningDetail(bridgeId, reasoningPath);
    return answer.text;
  },
};
