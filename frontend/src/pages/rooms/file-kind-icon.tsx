// The icon of a file by its kind (image, audio, video, spreadsheet, code, text document, archive).
import { File, FileArchive, FileAudio, FileCode, FileImage, FileSpreadsheet, FileText, FileVideo, type LucideIcon } from 'lucide-react';
import { fileKind, type FileKind } from './file-kind';

export const kFileIcon: Record<FileKind, LucideIcon> = {
  image: FileImage, audio: FileAudio, video: FileVideo, spreadsheet: FileSpreadsheet, code: FileCode, text: FileText, archive: FileArchive, file: File,
};

export function FileKindIcon({ name, mimetype, size }: { name: string; mimetype: string | null | undefined; size: number }) {
  const kind = fileKind(name, mimetype);
  const Icon = kFileIcon[kind];
  return <Icon size={size} aria-hidden="true" data-kind={kind} />;
}
