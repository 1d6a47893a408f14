// Runs a DOS test program on the simulated PC. B: (the current drive) is the
// folder given and C: its subfolder C. Each time the program waits for a key
// the text page goes to STEPnn.BIN in the folder and the next key of the
// command line is queued (hex: scan code high, character low); without keys
// on the command line every key is a blank. The printer's bytes end up in
// LPT1.BIN. ROWKEEP_PRINTER_STATUS (hex) is the status the printer answers
// every byte with.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/host/simulated_pc.h"
#include "platform/runtime.h"

extern "C" void ProgramMain();

namespace {

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror(path.c_str());
        std::exit(2);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [KEY...]\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    std::vector<uint16_t> keys;
    for (int i = 2; i < argc; ++i)
        keys.push_back(static_cast<uint16_t>(std::strtoul(argv[i], nullptr, 16)));
    ::mkdir((folder + "/C").c_str(), 0755);

    SimulatedPc::Reset();
    ResetRuntimeState();
    SimulatedPc::MapDrive('B', folder);
    SimulatedPc::MapDrive('C', folder + "/C");
    SimulatedPc::SetCurrentDrive('B');
    if (const char* status = std::getenv("ROWKEEP_PRINTER_STATUS"))
        SimulatedPc::SetPrinterStatus(static_cast<uint8_t>(std::strtoul(status, nullptr, 16)));
    size_t step = 0;
    bool scripted = !keys.empty();
    SimulatedPc::SetKeyboardIdle([&] {
        char name[32];
        std::snprintf(name, sizeof name, "/STEP%02zu.BIN", step);
        WriteBytes(folder + name, SimulatedPc::TextPage());
        if (!scripted)
            SimulatedPc::PushKey(' ', 0x39);
        else if (step < keys.size())
            SimulatedPc::PushKey(static_cast<uint8_t>(keys[step]), static_cast<uint8_t>(keys[step] >> 8));
        ++step;
    });
    SimulatedPc::RunResult result = SimulatedPc::Run([] { ProgramMain(); });
    WriteBytes(folder + "/FINAL.BIN", SimulatedPc::TextPage());
    WriteBytes(folder + "/LPT1.BIN", SimulatedPc::PrinterBytes());
    if (result.starved) {
        std::fprintf(stderr, "the program waited for a key after the last one\n");
        return 3;
    }
    return result.exitCode;
}
