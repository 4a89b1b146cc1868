// The main window's router error view: reports the route error and shows the crash view for it.
import { useEffect, useState } from 'react';
import { useLocation, useRouteError } from 'react-router';
import { captureCrash, type FrontendCrashReport } from './crash-reporting';
import { CrashScreen } from './crash-screen';

export function RouteErrorScreen() {
  const error = useRouteError();
  const location = useLocation();
  const [report, setReport] = useState<FrontendCrashReport | null>(null);
  useEffect(() => {
    // Reporting the crash is the effect; the view shows the report the reporter made of it.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setReport(captureCrash(error, 'render', { route: location.pathname + location.search }));
  }, [error, location.pathname, location.search]);
  return <CrashScreen report={report} error={error} />;
}
