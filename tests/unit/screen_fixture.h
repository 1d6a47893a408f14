// A freshly reset simulated PC and a few ways to look at its text page.
#ifndef ROWKEEP_TESTS_SCREEN_FIXTURE_H
#define ROWKEEP_TESTS_SCREEN_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/simulated_pc.h"
#include "reset_pc.h"

class SimulatedScreen : public ::testing::Test {
protected:
    void SetUp() override { ResetPc(); }

    // Every cell gets its own character and attribute, so that any cell a
    // routine touches by mistake shows up.
    static std::vector<uint8_t> Pattern()
    {
        std::vector<uint8_t> page(4000);
        for (int i = 0; i < 2000; ++i) {
            page[2 * i] = static_cast<uint8_t>(i * 7 + 3);
            page[2 * i + 1] = static_cast<uint8_t>(i * 13 + 1);
        }
        return page;
    }

    static void FillPattern() { SimulatedPc::SetTextPage(Pattern()); }

    static uint8_t Char(int row, int column) { return SimulatedPc::CellCharacter(row, column); }
    static uint8_t Attr(int row, int column) { return SimulatedPc::CellAttribute(row, column); }

    // The characters of a row from a column on.
    static std::string Text(int row, int column, int length)
    {
        std::string text;
        for (int i = 0; i < length; ++i)
            text += static_cast<char>(Char(row, column + i));
        return text;
    }

    // Cells whose bytes differ from `before`, as "row,column" strings.
    static std::vector<std::string> ChangedCells(const std::vector<uint8_t>& before,
                                                 const std::vector<uint8_t>& after)
    {
        std::vector<std::string> changed;
        for (int i = 0; i < 2000; ++i)
            if (before[2 * i] != after[2 * i] || before[2 * i + 1] != after[2 * i + 1])
                changed.push_back(std::to_string(i / 80 + 1) + "," + std::to_string(i % 80 + 1));
        return changed;
    }
};

#endif
