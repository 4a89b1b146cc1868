// Office documents are zip packages: before a library inflates one, its central directory must
// promise a bounded amount of data, so that a small hostile file cannot expand without end.

/** What an inflated package may hold at most. */
export const kMaxInflatedBytes = 192 * 1024 * 1024;
export const kMaxEntries = 20_000;

export class RefusedPackageError extends Error {
  constructor(reason: string) {
    super(`The document package was refused: ${reason}`);
  }
}

const kEndOfDirectory = 0x06054b50;
const kZip64Locator = 0x07064b50;
const kZip64End = 0x06064b50;
const kDirectoryEntry = 0x02014b50;

function u64(view: DataView, at: number) {
  const value = view.getUint32(at, true) + view.getUint32(at + 4, true) * 2 ** 32;
  if (!Number.isSafeInteger(value)) throw new RefusedPackageError('size out of range');
  return value;
}

/**
 * Reads the package's central directory and throws unless it is well formed and the sum of the
 * entries' inflated sizes stays within the limits.
 */
export function checkPackage(bytes: Uint8Array, limits = { maxInflated: kMaxInflatedBytes, maxEntries: kMaxEntries }) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  // The end record sits in the last 22 bytes plus a comment of at most 65,535.
  let end = -1;
  for (let at = bytes.byteLength - 22; at >= Math.max(0, bytes.byteLength - 22 - 65_535); at--) {
    if (view.getUint32(at, true) === kEndOfDirectory) {
      end = at;
      break;
    }
  }
  if (end < 0) throw new RefusedPackageError('not a zip package');
  let entries = view.getUint16(end + 10, true);
  let directorySize = view.getUint32(end + 12, true);
  let directoryAt = view.getUint32(end + 16, true);
  if ((entries === 0xffff || directoryAt === 0xffffffff || directorySize === 0xffffffff) && end >= 20) {
    if (view.getUint32(end - 20, true) !== kZip64Locator) throw new RefusedPackageError('broken zip64 locator');
    const record = u64(view, end - 20 + 8);
    if (record + 56 > bytes.byteLength || view.getUint32(record, true) !== kZip64End)
      throw new RefusedPackageError('broken zip64 record');
    entries = u64(view, record + 32);
    directorySize = u64(view, record + 40);
    directoryAt = u64(view, record + 48);
  }
  if (entries > limits.maxEntries) throw new RefusedPackageError('too many entries');
  if (directoryAt + directorySize > bytes.byteLength) throw new RefusedPackageError('directory out of range');
  let at = directoryAt;
  let total = 0;
  for (let i = 0; i < entries; i++) {
    if (at + 46 > bytes.byteLength || view.getUint32(at, true) !== kDirectoryEntry)
      throw new RefusedPackageError('broken directory entry');
    let inflated = view.getUint32(at + 24, true);
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    if (inflated === 0xffffffff) {
      // The real size is the first field of the zip64 extra block.
      let extra = at + 46 + nameLength;
      const extraEnd = extra + extraLength;
      inflated = -1;
      while (extra + 4 <= extraEnd && extraEnd <= bytes.byteLength) {
        const id = view.getUint16(extra, true);
        const size = view.getUint16(extra + 2, true);
        if (id === 0x0001 && size >= 8) {
          inflated = u64(view, extra + 4);
          break;
        }
        extra += 4 + size;
      }
      if (inflated < 0) throw new RefusedPackageError('missing zip64 size');
    }
    total += inflated;
    if (total > limits.maxInflated) throw new RefusedPackageError('inflates beyond the limit');
    at += 46 + nameLength + extraLength + commentLength;
  }
}
