// The classes of a rendered markdown document in the auxiliary windows (explorer previews, task
// details, the task board): headings as in messages, and the document's own spacing, quotes,
// code, lists and tables (global.css).
export const kMarkdownDocumentClass = 'markdown-body markdown-document';
