// A number field that lets the user type freely: what is typed stays as typed while the field
// has focus, and is handed over once, on leaving the field or on Enter. The owner normalises the
// value (clamping, defaults) at that moment and the field then shows the normalised value. A
// field that goes away with a number still typed in it (a dialog closed by Escape) hands it over too.
import { useEffect, useRef, useState, type InputHTMLAttributes, type KeyboardEvent } from "react";

export interface NumberFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "type" | "value" | "onChange" | "defaultValue"> {
  /** The value in force; undefined shows an empty field. */
  value: number | undefined;
  /** The typed number, or undefined when the field was left empty or holds no number. */
  onCommit: (typed: number | undefined) => void;
}

/** The number in a field's text, or undefined when it holds none. */
export function typedNumber(text: string): number | undefined {
  const trimmed = text.trim();
  if (trimmed === "") return undefined;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : undefined;
}

export function NumberField({ value, onCommit, onBlur, onKeyDown, ...rest }: NumberFieldProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const pending = useRef<{ draft: string | null; onCommit: NumberFieldProps["onCommit"] }>({ draft, onCommit });
  pending.current = { draft, onCommit };
  const commit = () => {
    const typed = pending.current.draft;
    if (typed === null) return;
    pending.current.draft = null;
    setDraft(null);
    onCommit(typedNumber(typed));
  };
  useEffect(
    () => () => {
      const { draft: typed, onCommit: hand } = pending.current;
      if (typed !== null) hand(typedNumber(typed));
    },
    [],
  );
  return (
    <input
      {...rest}
      type="number"
      value={draft ?? (value === undefined ? "" : String(value))}
      onChange={(event) => setDraft(event.currentTarget.value)}
      onBlur={(event) => {
        commit();
        onBlur?.(event);
      }}
      onKeyDown={(event: KeyboardEvent<HTMLInputElement>) => {
        if (event.key === "Enter") commit();
        onKeyDown?.(event);
      }}
    />
  );
}
