// The configured slash commands the commands menu offers for a query.
import type { MenuOption } from './composer-menu';

export interface SlashCommand {
  name: string;
  description?: string | null;
}

export type SlashCommands = Readonly<Record<string, SlashCommand>>;

export const kMaxCommandOptions = 20;

/** Names without their leading slashes; empty names are dropped. */
export function commandOptions(query: string, commands: SlashCommands | undefined): MenuOption[] {
  const q = query.toLowerCase();
  const found = new Map<string, MenuOption>();
  for (const command of Object.values(commands ?? {})) {
    if (typeof command?.name !== 'string') continue;
    const name = command.name.replace(/^\/+/, '').trim();
    if (!name || found.has(name) || !name.toLowerCase().includes(q)) continue;
    const detail = typeof command.description === 'string' ? command.description : undefined;
    found.set(name, { key: name, label: `/${name}`, ...(detail ? { detail } : {}) });
  }
  return [...found.values()].sort((a, b) => a.key.localeCompare(b.key)).slice(0, kMaxCommandOptions);
}
