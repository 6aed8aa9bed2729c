// The rhythm tests use the page's one in-memory shell double.
export { FakeShell } from "../../shell/testing/fakeShell";
