// The composer's node types as the rich-text editor knows them.
import type { BaseEditor } from 'slate';
import type { HistoryEditor } from 'slate-history';
import type { ReactEditor } from 'slate-react';
import type { AttachmentElement, ComposerText, MentionElement, ParagraphElement } from './document';

declare module 'slate' {
  interface CustomTypes {
    Editor: BaseEditor & ReactEditor & HistoryEditor;
    Element: ParagraphElement | MentionElement | AttachmentElement;
    Text: ComposerText;
  }
}
