// The fatal-signal handler: on SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT it writes one line and
// the call stack to the diagnostic log (and to standard error), then lets the signal take its
// default action. The handler makes async-signal-safe calls only: everything it needs (the log's
// path and a descriptor opened at installation, the time zone offset, an alternate stack) is
// prepared by installCrashHandler. Sanitizer builds keep their own reports: there it does
// nothing.
#pragma once

// Installs the handler for the calling process (the alternate signal stack for the calling
// thread). Call it again after the default log has moved to refresh the path.
void installCrashHandler();
