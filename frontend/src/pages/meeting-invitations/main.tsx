import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';

// The invitations window has no frame: it is a small always-on-top panel.
function MeetingInvitationsPage() {
  return <div className="aux-page" data-page="meeting-invitations" />;
}

void bootstrapPage(<MeetingInvitationsPage />);
