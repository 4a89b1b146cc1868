// The message body renderer and the pieces other views share.
export { RichText, messageHtml, type RichTextMessage, type RichTextProps } from './rich-text';
export { FormattedCodeBlock, HighlightedCode } from './code-block';
export { renderMarkdown } from './markdown';
export { MarkdownHtml, type MarkdownHtmlProps, type MarkdownImages, type MarkdownWorkspaceLinks } from './markdown-html';
export { sanitizeHtml, htmlHasContent } from './sanitize';
export type { MemberInfo } from './html-view';
export { parseWorkspacePath, type WorkspacePathLink } from './workspace-path';
