// A yes-or-no question in a modal dialog. The dialog is built for each question and removed
// once it is answered; nothing of it lives in the page's markup.

const DEFAULTS = {
  title: "Discard changes?",
  description: "Your unsaved changes will be lost.",
  confirmLabel: "Discard changes",
};

// The answer of the dialog now shown. A second question while one is open shares its answer
// instead of stacking a second modal dialog.
let pending = null;

function element(tag, props = {}, children = []) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(props)) {
    if (name === "text") node.textContent = value;
    else node.setAttribute(name, value);
  }
  node.append(...children);
  return node;
}

function buildDialog({ title, description, confirmLabel }) {
  const cancel = element("button", { type: "button", text: "Cancel" });
  cancel.autofocus = true;
  const proceed = element("button", { type: "button", class: "confirm-dialog-proceed", text: confirmLabel });
  const dialog = element(
    "dialog",
    {
      class: "confirm-dialog",
      "aria-labelledby": "confirm-dialog-title",
      "aria-describedby": "confirm-dialog-description",
    },
    [
      element("div", { class: "confirm-dialog-content" }, [
        element("h2", { id: "confirm-dialog-title", text: title }),
        element("p", { id: "confirm-dialog-description", text: description }),
        element("div", { class: "confirm-dialog-actions" }, [cancel, proceed]),
      ]),
    ],
  );
  return { dialog, cancel, proceed };
}

// Focus goes back only where it still makes sense: the caller's continuation (which runs
// before the next frame) may have disabled or removed the element, or opened another dialog.
function canRestoreFocus(target) {
  if (pending || !target || !target.isConnected) return false;
  if (document.querySelector("dialog[open]")) return false;
  if (typeof target.matches === "function" && target.matches(":disabled")) return false;
  return typeof target.focus === "function";
}

function restoreFocus(target) {
  if (!canRestoreFocus(target)) return;
  target.focus({ preventScroll: true });
}

export function showConfirmDialog(options = {}) {
  if (pending) return pending;

  let resolveAnswer;
  pending = new Promise((resolve) => { resolveAnswer = resolve; });
  const answer = pending;
  const previousFocus = document.activeElement;
  const opts = options ?? {};
  const texts = Object.fromEntries(Object.keys(DEFAULTS).map((k) => [k, opts[k] ?? DEFAULTS[k]]));
  const { dialog, cancel, proceed } = buildDialog(texts);

  // One controller per dialog: the button listeners go with it and the dialog listeners are
  // dropped before the dialog is closed, so closing it does not answer a second time.
  const buttons = new AbortController();
  const dialogEvents = new AbortController();
  let finished = false;

  const finish = (yes) => {
    if (finished) return;
    finished = true;
    dialogEvents.abort();
    buttons.abort();
    if (dialog.open) dialog.close();
    dialog.remove();
    pending = null;
    resolveAnswer(yes);
    requestAnimationFrame(() => restoreFocus(previousFocus));
  };

  cancel.addEventListener("click", () => finish(false), { signal: buttons.signal });
  proceed.addEventListener("click", () => finish(true), { signal: buttons.signal });
  dialog.addEventListener("cancel", (event) => {
    event.preventDefault();
    finish(false);
  }, { signal: dialogEvents.signal });
  dialog.addEventListener("close", () => finish(false), { signal: dialogEvents.signal });

  try {
    document.body.append(dialog);
    dialog.showModal();
    cancel.focus({ preventScroll: true });
  } catch {
    finish(false);
  }
  return answer;
}
