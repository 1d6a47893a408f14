// The release number: the banner, the package's LSM entry and the zip take
// it from here (tools/package reads this line).
#ifndef ROWKEEP_SHELL_VERSION_H
#define ROWKEEP_SHELL_VERSION_H

#define ROWKEEP_VERSION "1.0"

#endif
