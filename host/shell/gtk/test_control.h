// Test builds only: lets a test drive the real window over standard input and output.
#pragma once

#include "gtk_backend.h"

namespace marquill::shell::gtk {

// With MARQUILL_TEST_CONTROL=1 in the environment the host reports events as lines on standard
// output ("window main", "title TEXT", "served 200 text/css marquill://localhost/style.css", "load-finished URI",
// "view-size W H", "active 1", "default-icon 32x32", "navigation-refused URI",
// "file-chooser multiple=0", "save-dialog JSON" (the settings), "request-dropped PATH",
// "request-released PATH" (WebKit let go of that dropped request),
// "window-destroyed handlers-left=N", "question JSON" (title, description, proceed label),
// "result ID JSON", and the page's console lines) and reads
// commands from standard input, one a line:
//   eval ID JSON-TEXT   run the text as the body of an async function in the page
//   key ACCELERATOR     press and release a key on the window, through the X server
//   activate ACTION     activate a menu action of the window
//   resize W H          ask the window for a new size
//   close               close the window as its close button does
//   destroy             take the window down at once, whatever holds it
//   choose PATH | cancel-chooser   answer the pending open dialog
//   choose-save PATH | cancel-save answer the pending save dialog
//   answer-question proceed | answer-question cancel   answer the pending question
//   next-origin ORIGIN  the next request on the channel arrives as if sent from ORIGIN
//   key-seen JSON-TEXT  "key-seen 1" when the text holds this run's request key, else "key-seen 0"
// With MARQUILL_TEST_NATIVE_DIALOGS=1 as well, the native dialogs are shown and each is described
// ("open-dialog filters=0 multiple=0 title=Open", "save-dialog-native filters=0 multiple=0
// current=PATTERNS name=NAME title=TITLE", "question-native buttons=Cancel,Quit focus=Cancel", then
// "open-dialog-active", "save-dialog-native-active" or "question-native-active" once it has the
// focus) for the test to operate; "open-answer-released" tells that an open dialog let go of the
// page's request.
// MARQUILL_TEST_WINDOW, a JSON object of window settings under the configuration's names (such
// as {"alwaysOnTop": true, "x": 40}), replaces those settings of every window before it is made.
// Without MARQUILL_TEST_CONTROL nothing changes.
void attach_test_control(GtkBackend& backend);

}  // namespace marquill::shell::gtk
