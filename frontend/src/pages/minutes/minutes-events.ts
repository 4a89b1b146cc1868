// The events the back end sends the minutes window.
export const MinutesEvents = {
  ExitRequested: 'minutes-exit-requested',
  CloseRequested: 'minutes-close-requested',
  AppActivity: 'minutes-app-activity',
  AppReminderSettingsChanged: 'minutes-app-reminder-settings-changed',
  AudioUploadProgress: 'minutes-audio-upload-progress',
  RecorderSyncPhase: 'minutes-recorder-sync-phase',
  RecorderSyncProgress: 'minutes-recorder-sync-progress',
  RecorderSyncUploadProgress: 'minutes-recorder-sync-upload-progress',
} as const;
