// A Markdown text of the minutes as blocks, or the empty label when there is nothing to show.
import { renderMarkdown } from '../rooms/rich-text';

export function MarkdownOr({ text, empty }: { text: string; empty: string }) {
  if (!text.trim()) return <p className="minutes-muted minutes-empty">{empty}</p>;
  // Sanitised by the shared renderer.
  return <div className="minutes-markdown" dangerouslySetInnerHTML={{ __html: renderMarkdown(text) }} />;
}
