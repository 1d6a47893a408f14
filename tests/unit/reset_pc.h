// A machine fresh from power-on with the program's run-time state and
// printer channel as every wake-up starts them, and no file of an earlier
// run still counted open.
#ifndef ROWKEEP_TESTS_RESET_PC_H
#define ROWKEEP_TESTS_RESET_PC_H

#include "platform/files.h"
#include "platform/host/simulated_pc.h"
#include "platform/printer.h"
#include "platform/runtime.h"

inline void ResetPc()
{
    SimulatedPc::Reset();
    ForgetOpenFiles();
    ResetRuntimeState();
    ResetPrinterChannel();
}

#endif
