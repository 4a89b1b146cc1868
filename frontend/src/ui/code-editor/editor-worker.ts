// The code editor's worker: tokenises the editor's text by the highlighter's grammars off the
// window's thread.
import { editorHighlighter } from './editor-grammars';
import { tokenizeText, type LineTokens } from './line-tokens';

export interface TokenizeRequest {
  type: 'tokenize';
  id: number;
  text: string;
  language: string;
}

export type TokenizeAnswer = { type: 'tokens'; id: number; tokens: LineTokens } | { type: 'error'; id: number; message: string };

/** Answers one message of the editor; anything but a tokenise request is ignored. */
export function answerTokenize(data: unknown, post: (answer: TokenizeAnswer, transfer: Transferable[]) => void): void {
  const request = data as Partial<TokenizeRequest> | null;
  if (!request || request.type !== 'tokenize' || typeof request.id !== 'number') return;
  if (typeof request.text !== 'string' || typeof request.language !== 'string') return;
  try {
    const tokens = tokenizeText(editorHighlighter(), request.text, request.language);
    post({ type: 'tokens', id: request.id, tokens }, [tokens.spans.buffer]);
  } catch (error) {
    post({ type: 'error', id: request.id, message: error instanceof Error ? error.message : String(error) }, []);
  }
}

// Only inside a worker: the module is also imported by tests.
const scope = globalThis as unknown as { WorkerGlobalScope?: unknown; postMessage: (m: unknown, t: Transferable[]) => void };
if (typeof scope.WorkerGlobalScope !== 'undefined') {
  addEventListener('message', (event: MessageEvent) => answerTokenize(event.data, (answer, transfer) => scope.postMessage(answer, transfer)));
}
