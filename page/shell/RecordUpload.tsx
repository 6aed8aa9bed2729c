// Mounted beside the training application: uploads records in the background and shows nothing.
import { useEffect } from "react";
import { defaultUploadDeps, runRecordUpload, startUploadSchedule } from "./recordUpload";

export function RecordUpload({ server, version }: { server: string; version: string }) {
  useEffect(() => {
    if (!server) return undefined;
    return startUploadSchedule(() => runRecordUpload(defaultUploadDeps(server, version)));
  }, [server, version]);
  return null;
}

export default RecordUpload;
