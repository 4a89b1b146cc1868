// A command the back end does not have is refused by the shell with the bare text
// "Command <name> not found". The API object reports every such refusal here, so that the window
// can show it instead of leaving the user with a button that does nothing.

const kUnknownCommand = /^Command (\S+) not found$/;

/** The refused command's name when `error` is the shell's refusal of an unknown command. */
export function unknownCommandName(error: unknown): string | null {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : null;
  return text === null ? null : (kUnknownCommand.exec(text.trim())?.[1] ?? null);
}

type Listener = (text: string) => void;
const listeners = new Set<Listener>();

/** Calls `listener` with the refusal text of every unknown command; returns the unsubscribe. */
export function onUnknownCommand(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export function reportIfUnknownCommand(error: unknown): void {
  const name = unknownCommandName(error);
  if (name === null) return;
  const text = `Command ${name} not found`;
  for (const listener of [...listeners]) listener(text);
}
