// Where the standard output and error of started commands go: /dev/null in the desktop, inherited
// (the journal) in the service, the program's standard error in the console.
#pragma once

enum class TChildOutput { coNull, coInherit, coStderr };
