// A modal dialog's keyboard focus: while `open`, the focus goes to the dialog's first enabled
// button, Tab and Shift+Tab go round its buttons, Space and Enter on the dialog itself do
// nothing, and the focus goes back where it was when the dialog closes.
import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent } from "react";

export function useFocusTrap(open: boolean) {
  const dialog = useRef<HTMLDivElement>(null);
  const buttons = () => [...(dialog.current?.querySelectorAll<HTMLButtonElement>("button:not(:disabled)") ?? [])];

  useEffect(() => {
    if (!open) return undefined;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    buttons()[0]?.focus();
    return () => previous?.focus?.();
  }, [open]);

  const onKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Tab") {
      const list = buttons();
      if (list.length === 0) return;
      event.preventDefault();
      const at = list.indexOf(document.activeElement as HTMLButtonElement);
      const step = event.shiftKey ? -1 : 1;
      const next = at < 0 ? (event.shiftKey ? list.length - 1 : 0) : (at + step + list.length) % list.length;
      list[next]!.focus();
      return;
    }
    if ((event.key === " " || event.key === "Enter") && event.target === dialog.current) event.preventDefault();
  };

  return { dialog, onKeyDown };
}
