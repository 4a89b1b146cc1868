// An explorer window request as the API object sends it: the initial place null and the two
// external-file flags false unless the caller gave them.
export const explorerRequest = <T extends object>(request: T) => ({
  initialFilePath: null,
  initialPathKind: null,
  initialLine: null,
  externalFilePath: false,
  externalFilePathFallback: false,
  ...request,
});
