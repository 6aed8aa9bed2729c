// Stands in for the scene preview of the sports games' ball models until that page is
// built (the sports games replace this module). The boot imports this path, so the
// module must exist for the page to build; until then the path keeps showing the
// loading placeholder.
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";

export default function SportsScenePreview() {
  return <LoadingPlaceholder />;
}
