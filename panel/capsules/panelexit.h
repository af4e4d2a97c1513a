// Ends the front-panel program from inside a transition.
#pragma once

// Flushes standard output and error and ends the process with the status at once. Other controllers keep
// running until then, so the process does not run its static destructors under their feet: the status the
// caller gives is the one the shell sees.
[[noreturn]] void panelExit(int status);
