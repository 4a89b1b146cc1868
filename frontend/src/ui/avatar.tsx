// A person's or a room's picture: the initial on its colour at once, and the picture over it once
// its file of the media store is read into the page. Pictures the back end has not stored yet
// (a content URI) stay initials: the page never loads a remote address.
import { queryOptions, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { matrixApi } from '../api/matrix-api';
import { bytesOf } from '../lib/bytes';
import { queryKeys } from '../data/query-keys';
import { initial } from '../shared/helpers';
import { mediaStorePath, revokeWithCache } from '../data/media-bytes';
import styles from './avatar.module.css';

/** Avatar files larger than this are not read into the page. */
export const kMaxAvatarBytes = 4 * 1024 * 1024;

export function avatarFileQuery(path: string | null) {
  return queryOptions({
    queryKey: queryKeys.avatarFile(path),
    queryFn: async ({ client }) => {
      revokeWithCache(client);
      const bytes = bytesOf(await matrixApi.readMediaFileBytes(path ?? '', kMaxAvatarBytes));
      if (!bytes) throw new Error('the avatar file could not be read');
      return URL.createObjectURL(new Blob([bytes]));
    },
    enabled: path !== null,
    staleTime: Infinity,
    retry: false,
  });
}

interface Props {
  /** The picture field of the room or sender. */
  source: string | null | undefined;
  /** The name whose initial shows while there is no picture. */
  name: string;
  className: string;
}

export function Avatar({ source, name, className }: Props) {
  const path = mediaStorePath(source);
  const file = useQuery(avatarFileQuery(path));
  const url = file.data ?? null;
  const [shown, setShown] = useState<{ url: string; ok: boolean } | null>(null);
  const ok = shown?.url === url ? shown.ok : null;
  return (
    <span className={`${styles.avatar} ${className}`} aria-hidden="true" data-avatar={ok ? 'image' : 'initial'}>
      {ok ? null : initial(name)}
      {url && ok !== false ? (
        <img src={url} alt="" draggable={false} className={styles.avatarImage} style={ok ? undefined : { opacity: 0 }}
          onLoad={() => setShown({ url, ok: true })} onError={() => setShown({ url, ok: false })} />
      ) : null}
    </span>
  );
}
