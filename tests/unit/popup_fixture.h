// A simulated PC with a known screen, drive C: in a fresh folder, and a way
// to run the pop-up key by key while looking at the screen between keys.
#ifndef ROWKEEP_TESTS_POPUP_FIXTURE_H
#define ROWKEEP_TESTS_POPUP_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "output/popup_run.h"
#include "output/saved_lines.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/host/simulated_pc.h"
#include "reset_pc.h"
#include "platform/printer.h"
#include "viewer/line_viewer.h"
#include "viewer/tag_list.h"

struct Key {
    uint8_t character;
    uint8_t scan;
};

namespace Keys {
const Key Up{0, 72}, Down{0, 80}, Left{0, 75}, Right{0, 77}, PgUp{0, 73}, PgDn{0, 81};
const Key Home{0, 71}, End{0, 79}, Ins{0, 82}, Del{0, 83}, F1{0, 59}, AltF1{0, 104};
const Key AltF9{0, 112}, AltA{0, 30}, GreyUp{0xE0, 72}, GreyDown{0xE0, 80};
const Key Enter{13, 28}, Esc{27, 1}, Backspace{8, 14};
inline Key Char(char c) { return Key{static_cast<uint8_t>(c), 0}; }
}

class PopupTest : public ::testing::Test {
public:
    std::filesystem::path drive;

    void SetUp() override
    {
        ResetPc();
        for (TaggedLine& line : TagList)
            line = TaggedLine();
        TagCount = 0;
        LastKey.length = 0;
        drive = std::filesystem::temp_directory_path() /
                ("rowkeep-c-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(drive);
        std::filesystem::create_directories(drive);
        SimulatedPc::MapDrive('C', drive.string());
        SimulatedPc::SetTextPage(Screen());
    }

    void TearDown() override { std::filesystem::remove_all(drive); }

    // Rows of text in one attribute each; row 5 holds control codes, rows 10
    // and 11 are equal, row 3 fills all 80 columns, row 15 has two colours.
    static std::vector<uint8_t> Screen()
    {
        std::vector<uint8_t> page(4000);
        for (int row = 1; row <= 25; ++row) {
            std::string text = "Row " + std::to_string(row) + ": some text";
            if (row == 3)
                text = std::string(80, '=');
            if (row == 10 || row == 11)
                text = "Same text";
            text.resize(80, ' ');
            for (int column = 1; column <= 80; ++column) {
                int at = 160 * (row - 1) + 2 * (column - 1);
                page[at] = static_cast<uint8_t>(text[column - 1]);
                page[at + 1] = static_cast<uint8_t>(row * 37 + 5);
                if (row == 15 && column > 40)
                    page[at + 1] = 0x4F;
            }
        }
        const uint8_t codes[] = {0, 9, 13, 26, 7, 10, 8, 27};
        for (int i = 0; i < 8; ++i)
            page[160 * 4 + 2 * (10 + i)] = codes[i];
        return page;
    }

    static std::string RowText(const std::vector<uint8_t>& page, int row)
    {
        std::string text;
        for (int column = 1; column <= 80; ++column)
            text += static_cast<char>(page[160 * (row - 1) + 2 * (column - 1)]);
        return text;
    }

    static uint8_t AttrAt(const std::vector<uint8_t>& page, int row, int column)
    {
        return page[160 * (row - 1) + 2 * (column - 1) + 1];
    }

    // Feeds the keys one at a time; before each is taken, `look` sees the
    // screen with the number of keys already taken.
    SimulatedPc::RunResult RunKeys(const std::vector<Key>& keys,
                                   std::function<void(size_t)> look,
                                   const std::function<void()>& program)
    {
        size_t next = 0;
        SimulatedPc::SetKeyboardIdle([&] {
            if (look)
                look(next);
            if (next < keys.size()) {
                SimulatedPc::PushKey(keys[next].character, keys[next].scan);
                ++next;
            }
        });
        SimulatedPc::RunResult result = SimulatedPc::Run(program);
        SimulatedPc::SetKeyboardIdle(nullptr);
        return result;
    }

    SimulatedPc::RunResult Viewer(const std::vector<Key>& keys, std::function<void(size_t)> look = nullptr)
    {
        return RunKeys(keys, std::move(look), [] { RunLineViewer(); });
    }

    SimulatedPc::RunResult Popup(const std::vector<Key>& keys, std::function<void(size_t)> look = nullptr)
    {
        ResetPrinterChannel();
        return RunKeys(keys, std::move(look), [] { RunPopup(); });
    }

    std::string SavedFile() const
    {
        std::ifstream in(drive / "SAVED.TXT", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool SavedFileExists() const { return std::filesystem::exists(drive / "SAVED.TXT"); }

    void WriteSavedFile(const std::string& bytes) const
    {
        std::ofstream out(drive / "SAVED.TXT", std::ios::binary);
        out << bytes;
    }

    static std::string Printed()
    {
        const std::vector<uint8_t>& bytes = SimulatedPc::PrinterBytes();
        return std::string(bytes.begin(), bytes.end());
    }
};

#endif
