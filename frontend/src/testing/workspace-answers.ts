// Workspace records as the back end sends them, for tests: the fields a test does not name empty.
import type {
  BridgeWorkspaceSummaryDto,
  ExecutionEnvironmentCandidateDto,
  ExecutionEnvironmentSettingsDto,
  RoomWorkspace,
} from '../api/contract.generated';

export const roomWorkspace = (o: Partial<RoomWorkspace> & Pick<RoomWorkspace, 'id'>): RoomWorkspace => ({
  name: '',
  description: null,
  sourcePath: null,
  bridgeProvider: null,
  tunnelId: null,
  sourceType: null,
  sourceId: null,
  ...o,
});

export const listedWorkspace = (o: Partial<BridgeWorkspaceSummaryDto> & Pick<BridgeWorkspaceSummaryDto, 'id'>): BridgeWorkspaceSummaryDto => ({
  name: '',
  tunnelId: null,
  sourceType: null,
  sourceId: null,
  uploadMaxBytes: null,
  visibility: 'private',
  lastVisitedAt: null,
  ...o,
});

export const environmentCandidate = (o: Partial<ExecutionEnvironmentCandidateDto> & Pick<ExecutionEnvironmentCandidateDto, 'id'>): ExecutionEnvironmentCandidateDto => ({
  name: '',
  hostName: null,
  localPathSummary: null,
  online: false,
  ...o,
});

export const environmentAnswer = (o: Partial<ExecutionEnvironmentSettingsDto> = {}): ExecutionEnvironmentSettingsDto => ({
  workspaceId: '',
  roomId: '',
  canSelect: false,
  role: null,
  selectedEnvironmentId: null,
  candidates: [],
  ...o,
});
