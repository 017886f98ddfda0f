#pragma once

#include <QString>

// The full help (pravix-cli --help), the manual page (--man, roff) and the bash completion
// script (--bash-completion), all made from the command list and the tables of CliManual.cpp,
// so the three cannot tell different stories.
QString CliHelp();
QString CliManPage();
QString CliBashCompletion();
