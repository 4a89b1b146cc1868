// For checks that something did not happen: waits until every command the page has asked has been
// answered and what the answers set off has run, with nothing new asked meanwhile.
import { notifyManager } from '@tanstack/react-query';
import { act } from '@testing-library/react';
import { onTestFinished } from 'vitest';

/**
 * Follows the answers of the installed IPC double; call it after installing the double and before
 * rendering. For the rest of the test the query cache tells its readers at once (it otherwise
 * tells them on a timer), so what an answer changes is drawn in the act that waits for it. Every
 * command asked must answer, or the wait does not end.
 */
export function followAnswers(): () => Promise<void> {
  const bridge = window.__TOVRA__;
  if (!bridge) throw new Error('followAnswers needs an installed IPC double');
  const invoke = bridge.invoke.bind(bridge);
  const answers: Promise<unknown>[] = [];
  bridge.invoke = (command, args) => {
    const answer = invoke(command, args);
    answers.push(answer.catch(() => undefined));
    return answer;
  };
  notifyManager.setScheduler((tell) => tell());
  onTestFinished(() => notifyManager.setScheduler((tell) => setTimeout(tell, 0)));
  return async () => {
    for (let seen = -1; seen !== answers.length; ) {
      seen = answers.length;
      await act(() => Promise.all(answers));
    }
  };
}
