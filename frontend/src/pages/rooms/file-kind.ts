// A file's kind, by its MIME type first and then by its extension: its icon and the way it opens.

export type FileKind = 'image' | 'audio' | 'video' | 'spreadsheet' | 'code' | 'text' | 'archive' | 'file';

const kByExtension: Record<string, FileKind> = {};
const kinds: [FileKind, string][] = [
  ['image', 'png jpg jpeg gif webp bmp svg heic ico tif tiff'],
  ['audio', 'mp3 wav m4a aac ogg oga flac opus amr'],
  ['video', 'mp4 m4v mov webm ogv mkv avi'],
  ['spreadsheet', 'xlsx xlsm xls ods csv tsv numbers'],
  ['code', 'c cc cpp h hpp cs css go html java js jsx json kt md php py rb rs sh sql swift toml ts tsx xml yaml yml txt log ini conf'],
  ['text', 'pdf doc docx odt rtf ppt pptx odp key pages'],
  ['archive', 'zip rar 7z tar gz tgz bz2 xz zst'],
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
