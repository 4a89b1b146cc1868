// A file's kind, by its MIME type first and then by its extension: its icon and the way it opens.

export type FileKind = 'image' | 'audio' | 'video' | 'spreadsheet' | 'code' | 'text' | 'archive' | 'file';

const kByExtension: Record<string, FileKind> = {};
// Without a telling MIME type only these extensions name a kind; any other file (a picture or a
// recording among them) gets the generic icon.
const kinds: [FileKind, string][] = [
  ['archive', '7z bz2 gz rar tar tgz xz zip'],
  ['spreadsheet', 'csv ods xls xlsx'],
  ['code', 'c cpp cs css go html java js json jsx kt md php py rb rs sh ts tsx xml yaml yml'],
  ['text', 'doc docx log pdf rtf txt'],
];
for (const [kind, list] of kinds) for (const ext of list.split(' ')) kByExtension[ext] = kind;

/** A file's kind: by its MIME type first, then by its extension. */
export function fileKind(name: string, mimetype: string | null | undefined): FileKind {
  const type = (mimetype ?? '').split(';')[0].trim().toLowerCase();
  if (type.startsWith('image/')) return 'image';
  if (type.startsWith('audio/')) return 'audio';
  if (type.startsWith('video/')) return 'video';
  if (type.includes('spreadsheet') || type === 'text/csv') return 'spreadsheet';
  if (type.startsWith('text/') || /(^|[/+.-])(json|xml|yaml)$/.test(type)) return 'code';
  if (type === 'application/pdf' || type.includes('wordprocessing') || type === 'application/msword' || type.includes('presentation')) return 'text';
  if (type.includes('zip') || type.includes('compressed') || type.includes('tar')) return 'archive';
  const dot = name.lastIndexOf('.');
  return (dot > 0 && kByExtension[name.slice(dot + 1).toLowerCase()]) || 'file';
}
