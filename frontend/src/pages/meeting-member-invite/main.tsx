import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { WindowShell } from '../../frame/window-shell';
import { MeetingMemberInvitePage } from './meeting-member-invite-page';

document.title = 'Invite members';

void bootstrapPage(
  <WindowShell>
    <div className="aux-page" data-page="meeting-member-invite" style={{ flex: 1, minHeight: 0 }}>
      <MeetingMemberInvitePage />
    </div>
  </WindowShell>,
);
