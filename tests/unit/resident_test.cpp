// ROWKEEP resident on the simulated PC: the start-up and its banner, the
// install check, hot-key and multiplex wake-ups through the machine's own
// interrupts, the busy checks, the resident loop's restore, and removal.
#include <cstring>

#include "platform/host/simulated_kernel.h"
#include "platform/interrupts.h"
#include "platform/memory.h"
#include "popup_fixture.h"
#include "shell/popup_services.h"
#include "shell/resident_loop.h"
#include "shell/startup.h"

namespace Pc = SimulatedPc;

namespace {

const uint8_t HookedVectors[] = {0x08, 0x10, 0x13, 0x15, 0x21, 0x28, 0x2F};

std::string Row(const std::vector<uint8_t>& page, int row, int first, int count)
{
    std::string text;
    for (int column = first; column < first + count; ++column)
        text += static_cast<char>(page[160 * (row - 1) + 2 * (column - 1)]);
    return text;
}

Pc::Registers MultiplexCall(uint16_t ax, uint16_t dx, uint16_t bx = 0x1111, uint16_t cx = 0x2222)
{
    Pc::Registers r;
    r.Flags = 0x0283;
    r.AX = ax;
    r.BX = bx;
    r.CX = cx;
    r.DX = dx;
    r.SI = 0x3333;
    r.DI = 0x4444;
    r.BP = 0x5555;
    r.DS = 0x6666;
    r.ES = 0x7777;
    Pc::Interrupt(0x2F, r);
    return r;
}

// What follows the program's name, in its PSP.
void SetCommandLine(const std::string& text)
{
    uint8_t* psp = &Pc::Memory()[Pc::Linear(Pc::ProgramPsp, 0)];
    psp[0x80] = static_cast<uint8_t>(text.size());
    std::memcpy(psp + 0x81, text.data(), text.size());
    psp[0x81 + text.size()] = '\r';
}

} // namespace

class ResidentTest : public PopupTest {
public:
    uint32_t before[256];
    std::vector<uint8_t> foreground;
    std::vector<Key> script;
    size_t taken = 0;
    std::function<void(size_t)> look;

    void SetUp() override
    {
        PopupTest::SetUp();
        for (int v = 0; v < 256; ++v)
            before[v] = Pc::Vector(static_cast<uint8_t>(v));
        Pc::SetKeyboardIdle([this] {
            if (look)
                look(taken);
            if (taken < script.size()) {
                Pc::PushKey(script[taken].character, script[taken].scan);
                ++taken;
            }
        });
    }

    void TearDown() override
    {
        Pc::SetKeyboardIdle(nullptr);
        Pc::SetTickHook(nullptr);
        PopupTest::TearDown();
    }

    void Install()
    {
        Pc::RunResult result = Pc::Run([] { StartUp(); });
        ASSERT_TRUE(result.resident);
        // The foreground program's screen, as the prompt would leave it.
        foreground = Screen();
        Pc::SetTextPage(foreground);
        Pc::SetCursor(7, 33);
    }

    // Keys the pop-up will read, from the next wake-up on.
    void Keys(std::vector<Key> keys)
    {
        script = std::move(keys);
        taken = 0;
    }

    // Alt-A on the keyboard, its release, then one timer tick. True when the
    // foreground program's queue got the key.
    bool AltA(uint8_t shiftFlags = Pc::AltShift)
    {
        bool queued = Pc::PressKey(0, 30, shiftFlags);
        Pc::ReleaseKey(30, shiftFlags);
        Pc::TimerTick();
        return queued;
    }

    void ExpectForegroundBack()
    {
        EXPECT_EQ(foreground, Pc::TextPage());
        EXPECT_EQ(7, Pc::CursorRow());
        EXPECT_EQ(33, Pc::CursorColumn());
    }

    bool VectorsOurs()
    {
        for (uint8_t v : HookedVectors)
            if (Pc::Vector(v) == before[v])
                return false;
        return true;
    }

    bool VectorsRestored()
    {
        for (int v = 0; v < 256; ++v)
            if (Pc::Vector(static_cast<uint8_t>(v)) != before[v])
                return false;
        return true;
    }
};

TEST_F(ResidentTest, StartUpDrawsTheBannerAndGoesResident)
{
    Pc::SetCursor(20, 40);
    std::vector<uint8_t> dirty(4000, 0x4E);
    Pc::SetTextPage(dirty);
    Pc::RunResult result = Pc::Run([] { StartUp(); });
    EXPECT_TRUE(result.resident);
    EXPECT_FALSE(result.ended);

    const std::string bar(33, '\xCD');
    auto inside = [](std::string text) {
        text.resize(32, ' ');
        return "\xBA " + text + "\xBA";
    };
    const std::string expected[12] = {
        "\xC9" + bar + "\xBB",
        inside("ROWKEEP 1.0 - keeps screen rows"),
        inside("Tags rows, prints them on LPT1"),
        inside(""),
        inside("Alt-A pops it up over any"),
        inside("program; F1 there lists the keys"),
        inside("Tagged rows go to C:\\SAVED.TXT"),
        inside(""),
        inside("  Thank you for using ROWKEEP"),
        "\xC8" + bar + "\xBC",
        "RowKeep available as ALT-A",
        "E exits TSR - X removes TSR from memory",
    };
    std::vector<uint8_t> page = Pc::TextPage();
    for (int row = 1; row <= 25; ++row) {
        std::string text = row <= 12 ? expected[row - 1] : "";
        text.resize(80, ' ');
        EXPECT_EQ(text, RowText(page, row)) << "row " << row;
        for (int column = 1; column <= 80; ++column)
            ASSERT_EQ(0x07, AttrAt(page, row, column)) << row << "," << column;
    }
    EXPECT_EQ(13, Pc::CursorRow());
    EXPECT_EQ(1, Pc::CursorColumn());
    EXPECT_TRUE(VectorsOurs());
    EXPECT_STREQ("C:\\MOLDEX.SWP", SwapPath);
}

TEST_F(ResidentTest, SwapPathIsTheRootOfTheCurrentDrive)
{
    Pc::MapDrive('D', drive.string());
    Pc::SetCurrentDrive('D');
    std::filesystem::create_directories(drive / "WORK" / "SUB");
    Pc::SetCurrentDirectory("\\WORK\\SUB");
    ASSERT_TRUE(Pc::Run([] { StartUp(); }).resident);
    EXPECT_STREQ("D:\\MOLDEX.SWP", SwapPath);
}

TEST_F(ResidentTest, HotKeyPopsUpAndTheForegroundGetsItsScreenBack)
{
    Install();
    Keys({Keys::Down, Keys::Char('T'), Keys::Char('E')});
    std::vector<uint8_t> during;
    look = [&](size_t n) {
        if (n == 0)
            during = Pc::TextPage();
    };
    EXPECT_FALSE(AltA());   // swallowed
    EXPECT_EQ(3u, taken);
    EXPECT_TRUE(Pc::LastRun().resident);
    // The row cursor was over the foreground's screen.
    EXPECT_EQ(foreground[1 + 160 * 1], during[1 + 160 * 1]);
    EXPECT_NE(foreground[1], during[1]);
    ExpectForegroundBack();
    EXPECT_EQ(RowText(foreground, 2) + "\r\n", SavedFile());
    EXPECT_EQ(0u, Pc::KeysQueued());
    EXPECT_EQ(0u, Pc::OpenFileCount());

    // And again: the program's state carries over, the pop-up starts afresh.
    Keys({Keys::Down, Keys::Down, Keys::Char('t'), Keys::Char('e')});
    AltA();
    EXPECT_EQ(4u, taken);
    ExpectForegroundBack();
    EXPECT_EQ(RowText(foreground, 2) + "\r\n" + RowText(foreground, 3) + "\r\n", SavedFile());
}

// Keys typed ahead, waiting in the BIOS keyboard buffer when the program
// wakes, stay the interrupted program's: the viewer reads only keys pressed
// while it is open, and at the sleep (or the end) the typed ones go back in
// their order, ahead of the keys pressed after the viewer's last one.
TEST_F(ResidentTest, KeysTypedAheadStayTheProgramsAndComeBackInOrder)
{
    const uint16_t t = 0x1474, e = 0x1265, x = 0x2D78, q = 0x1071, w = 0x1177, z = 0x2C7A;
    const uint16_t y = 0x1579, a = 0x1E61, b = 0x3062, altA = 0x1E00;
    std::vector<uint16_t> fifteen, twenty;
    for (uint16_t i = 0; i < 20; ++i)
        (i < 15 ? fifteen : twenty).push_back(static_cast<uint16_t>(0x1E61 + 0x101 * i));
    twenty.insert(twenty.begin(), fifteen.begin(), fifteen.end());
    std::vector<uint16_t> fifteenAndY = fifteen;
    fifteenAndY.push_back(y);
    struct Case {
        const char* what;
        uint16_t start, end;            // the buffer's bounds (0, 0: a BIOS before the AT)
        int turn;                       // keys through the buffer before, moving its head on
        std::vector<uint16_t> typed;    // waiting when Alt-A comes
        std::vector<Key> viewer;        // the viewer's keys, then the closing one
        Key close;
        std::vector<uint16_t> after;    // pressed with the closing key
        std::vector<uint16_t> expected; // the buffer once the program sleeps
        int savedRow;                   // the row tagged (0: none)
    };
    const Case cases[] = {
        {"t e x", 0x1E, 0x3E, 0, {t, e, x}, {}, Keys::Char('e'), {y}, {t, e, x, y}, 0},
        {"q w z, a row tagged", 0x1E, 0x3E, 0, {q, w, z}, {Keys::Down, Keys::Char('t')}, Keys::Char('e'),
         {y}, {q, w, z, y}, 2},
        {"a hot key among them", 0x1E, 0x3E, 0, {a, altA, b}, {}, Keys::Char('e'), {y}, {a, b, y}, 0},
        {"round the buffer's end", 0x1E, 0x3E, 14, {t, e, x}, {}, Keys::Char('e'), {y, q}, {t, e, x, y, q}, 0},
        {"a full buffer", 0x1E, 0x3E, 5, fifteen, {}, Keys::Char('e'), {y, q}, fifteen, 0},
        {"a BIOS before the AT", 0, 0, 3, {t, e, x}, {}, Keys::Char('e'), {y}, {t, e, x, y}, 0},
        {"a larger buffer", 0x200, 0x240, 30, twenty, {}, Keys::Char('e'), {y}, fifteenAndY, 0},
        {"X", 0x1E, 0x3E, 0, {t, e, x}, {Keys::Char('t')}, Keys::Char('x'), {y}, {t, e, x, y}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Install();
        Pc::SetKeyboardBuffer(c.start, c.end);
        for (int i = 0; i < c.turn; ++i) {
            Pc::PushKey(' ', 0x39);
            Pc::TakeKey();
        }
        for (uint16_t key : c.typed)
            Pc::PushKey(static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8));
        Keys(c.viewer);
        look = [&](size_t n) {
            if (n != c.viewer.size())
                return;
            Pc::PressKey(c.close.character, c.close.scan);
            for (uint16_t key : c.after)
                Pc::PressKey(static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8));
        };
        AltA();
        EXPECT_EQ(c.viewer.size(), taken);
        std::vector<uint16_t> queued = Pc::QueuedKeys();
        EXPECT_EQ(c.expected, queued);
        ExpectForegroundBack();
        EXPECT_EQ(c.savedRow ? RowText(foreground, c.savedRow) + "\r\n" : "", SavedFile());
        EXPECT_EQ(c.close.character == 'x', Pc::LastRun().ended);
        TearDown();
    }
}

// A wake-up by a second start sets the keys aside too.
TEST_F(ResidentTest, KeysTypedAheadOfASecondStartComeBack)
{
    Install();
    Pc::PushText("dir\r");
    MultiplexCall(0xC000, 0x00FE);
    EXPECT_EQ(std::vector<uint16_t>({'d', 'i', 'r', '\r'}), Pc::QueuedKeys());
    ExpectForegroundBack();
}

TEST_F(ResidentTest, TheHotKeyMatchesItsShiftRule)
{
    struct Case {
        std::vector<uint8_t> spec;
        uint8_t scan;
        uint8_t flags;
        bool wakes;
    };
    const Case cases[] = {
        {{8, 30, 247}, 30, 0x08, true},
        {{8, 30, 247}, 30, 0x08 | 0x40 | 0x20 | 0x03, true},   // locks and shifts ignored
        {{8, 30, 247}, 30, 0x04, false},                       // Ctrl, no Alt
        {{8, 30, 247}, 30, 0x00, false},
        {{8, 30, 247}, 31, 0x08, false},                       // Alt-S
        {{8, 30}, 30, 0x08 | 0x10, true},                      // Scroll Lock ignored by default
        {{8, 30}, 30, 0x08 | 0x40, false},                     // Caps Lock counts
        {{1, 30, 0xF0}, 30, 0x02, true},                       // either Shift stands for both
        {{2, 30, 0xF0}, 30, 0x01, true},
        {{1, 30, 0xF0}, 30, 0x05, false},                      // Ctrl counts here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "spec " << int(c.spec[0]) << "," << int(c.spec[1])
                                          << " key " << int(c.scan) << " flags " << int(c.flags));
        ResetPc();
        std::vector<uint8_t> spec = c.spec;
        ASSERT_TRUE(Pc::Run([&] {
            DefineHotKey(spec.data(), static_cast<int16_t>(spec.size()));
            PopupSleep("", 0);
            for (;;) {
                RegisterBlock.AX = 0xBEEF;
                PopupSleep("", 0);
            }
        }).resident);
        RegisterBlock.AX = 0;
        bool queued = Pc::PressKey(0, c.scan, c.flags);
        Pc::TimerTick();
        EXPECT_EQ(c.wakes, RegisterBlock.AX == 0xBEEF);
        EXPECT_EQ(!c.wakes, queued);
    }
}

TEST_F(ResidentTest, ReleaseCodesAndKeysWhileAwakeAreOrdinary)
{
    Install();
    // A release of A with Alt held never wakes.
    Pc::ReleaseKey(30, Pc::AltShift);
    Pc::TimerTick();
    EXPECT_EQ(foreground, Pc::TextPage());

    // While awake, Alt-A is a key for the viewer, which ignores it.
    bool queuedWhileAwake = true;
    Keys({Keys::Char('E')});
    look = [&](size_t n) {
        if (n == 0)
            queuedWhileAwake = Pc::PressKey(0, 30, Pc::AltShift);
    };
    AltA();
    EXPECT_TRUE(queuedWhileAwake);
    EXPECT_EQ(0u, Pc::KeysQueued());   // the viewer read it and passed over it
    ExpectForegroundBack();
}

TEST_F(ResidentTest, ABusySystemHoldsTheHotKeyForEighteenTicks)
{
    struct Case {
        const char* what;
        std::function<void(bool)> busy;
    };
    const Case cases[] = {
        {"InDOS", [](bool on) { Pc::SetInDos(on ? 1 : 0); }},
        {"critical error", [](bool on) { Pc::SetCriticalError(on); }},
        {"print screen", [](bool on) { Pc::SetPrintScreenBusy(on); }},
        {"an interrupt in service", [](bool on) { Pc::SetInService(on ? 0x0040 : 0); }},
    };
    for (const Case& c : cases) {
        for (int busyTicks : {17, 18}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", busy " << busyTicks << " ticks");
            SetUp();
            Install();
            Keys({Keys::Char('E')});
            c.busy(true);
            Pc::PressKey(0, 30, Pc::AltShift);
            for (int i = 1; i < busyTicks; ++i)
                Pc::TimerTick();
            EXPECT_EQ(0u, taken);
            // The busy spell ends just before the hot key's last tick, or with it.
            Pc::TimerTick();
            c.busy(false);
            Pc::TimerTick();
            EXPECT_EQ(busyTicks == 17 ? 1u : 0u, taken);
            TearDown();
        }
    }
}

TEST_F(ResidentTest, NoWakeUpWhileTheDiskOrVideoBiosRuns)
{
    for (uint8_t service : {0x10, 0x13}) {
        SCOPED_TRACE(int(service));
        SetUp();
        Install();
        Keys({Keys::Char('E')});
        Pc::PressKey(0, 30, Pc::AltShift);
        Pc::DuringBiosCall(service, [] { Pc::TimerTick(); Pc::TimerTick(); });
        EXPECT_EQ(0u, taken);
        Pc::TimerTick();
        EXPECT_EQ(1u, taken);
        ExpectForegroundBack();
        TearDown();
    }
}

TEST_F(ResidentTest, DosIdleWakesWithInDosAtOne)
{
    Install();
    Keys({Keys::Char('E')});
    Pc::SetInDos(1);
    Pc::PressKey(0, 30, Pc::AltShift);
    Pc::TimerTick();
    EXPECT_EQ(0u, taken);
    Pc::SetInDos(2);   // a DOS call made from inside the idle wait
    Pc::DosIdle();
    EXPECT_EQ(0u, taken);
    Pc::SetInDos(1);
    Pc::DosIdle();
    EXPECT_EQ(1u, taken);
    ExpectForegroundBack();
}

// A pending hot key wakes as the outermost DOS call returns, before the next
// tick; a nested call's return, EXEC and the terminate calls never wake.
TEST_F(ResidentTest, TheEndOfADosCallWakesAPendingHotKey)
{
    // A handler below ROWKEEP's that calls DOS itself for function 30h
    // before DOS runs it, as a resident program loaded before it may.
    uint32_t dos = Pc::Vector(0x21);
    int innerReturns = 0;
    size_t takenAtInner = 99;
    Pc::PlaceHandler(0x5800, 0x0010, [&, dos](Pc::Registers& r) {
        if ((r.AX >> 8) == 0x30) {
            Pc::Registers inner;
            inner.AX = 0x1900;
            Pc::Interrupt(0x21, inner);
            ++innerReturns;
            takenAtInner = taken;
        }
        Pc::CallFar(dos, r);
    });
    Pc::SetVector(0x21, 0x5800, 0x0010);
    Install();
    Keys({Keys::Char('E')});
    Pc::SetInDos(1);   // a key pressed while DOS is busy waits
    Pc::PressKey(0, 30, Pc::AltShift);
    Pc::SetInDos(0);
    for (uint8_t function : {0x4C, 0x4B, 0x31, 0x00}) {
        Pc::DosCall(function);   // they pass straight on
        EXPECT_EQ(0u, taken) << int(function);
    }
    Pc::DosCall(0x30);
    EXPECT_EQ(1, innerReturns);
    EXPECT_EQ(0u, takenAtInner);   // not at the nested call's return
    EXPECT_EQ(1u, taken);          // at the outer one's, before any tick
    ExpectForegroundBack();
    // InDOS or the critical-error flag still set at the return: no wake.
    Keys({Keys::Char('E')});
    for (int flag = 0; flag < 2; ++flag) {
        Pc::SetInDos(1);
        Pc::PressKey(0, 30, Pc::AltShift);
        Pc::SetInDos(flag ? 0 : 1);
        Pc::SetCriticalError(flag == 1);
        Pc::DosCall(0x19);
        EXPECT_EQ(0u, taken) << flag;
        Pc::SetInDos(0);
        Pc::SetCriticalError(false);
        Pc::DosCall(0x19);
        EXPECT_EQ(1u, taken) << flag;
        ExpectForegroundBack();
        Keys({Keys::Char('E')});
    }
}

TEST_F(ResidentTest, GraphicsModesBeepInsteadOfWaking)
{
    Install();
    Keys({Keys::Char('E')});
    for (uint8_t mode : {0x04, 0x06, 0x0D, 0x12, 0x13}) {
        Pc::SetVideoMode(mode);
        uint32_t beeps = Pc::Beeps();
        EXPECT_FALSE(AltA()) << int(mode);   // still never the foreground's
        Pc::TimerTick();
        EXPECT_EQ(beeps + 1, Pc::Beeps()) << int(mode);
        EXPECT_EQ(0u, taken) << int(mode);
    }
    for (uint8_t mode : {0x00, 0x02, 0x07, 0x03}) {
        Keys({Keys::Char('E')});
        Pc::SetVideoMode(mode);
        AltA();
        EXPECT_EQ(1u, taken) << int(mode);
    }
}

TEST_F(ResidentTest, MultiplexWakeUpShowsTheBoxAndRepliesWithTheBlock)
{
    Install();
    std::vector<uint8_t> box;
    uint32_t firstTick = 0;
    Pc::SetTickHook([&](uint32_t tick) {
        if (box.empty() && Pc::ProgramRunning()) {
            box = Pc::TextPage();
            firstTick = tick;
        }
    });
    Pc::Registers r = MultiplexCall(0xC000, 0x00FE);
    Pc::SetTickHook(nullptr);

    ASSERT_FALSE(box.empty());
    EXPECT_EQ("\xDA" + std::string(37, '\xC4') + "\xBF", Row(box, 12, 20, 39));
    EXPECT_EQ("\xB3    ROWKEEP is already installed     \xB3", Row(box, 13, 20, 39));
    EXPECT_EQ("\xC0" + std::string(37, '\xC4') + "\xD9", Row(box, 14, 20, 39));
    EXPECT_EQ(Row(foreground, 13, 1, 19), Row(box, 13, 1, 19));
    EXPECT_GE(Pc::Ticks() - firstTick, 36u);   // there long enough to read
    ExpectForegroundBack();

    EXPECT_EQ(0xC001, r.AX);
    EXPECT_EQ(0x00FC, r.DX);
    EXPECT_EQ(0x1111, r.BX);
    EXPECT_EQ(0x2222, r.CX);
    EXPECT_EQ(0x3333, r.SI);
    EXPECT_EQ(0x4444, r.DI);
    EXPECT_EQ(0x5555, r.BP);
    EXPECT_EQ(0x6666, r.DS);
    EXPECT_EQ(0x7777, r.ES);
    EXPECT_EQ(0x0283, r.Flags);
    EXPECT_EQ(0u, Pc::OpenFileCount());
    EXPECT_FALSE(SavedFileExists());   // no pop-up ran
}

TEST_F(ResidentTest, MultiplexCallsThatCannotWakeOrAreNotOurs)
{
    Install();
    Pc::SetInDos(1);
    Pc::Registers busy = MultiplexCall(0xC000, 0x00FE);
    EXPECT_EQ(0, busy.AX);
    EXPECT_EQ(0x00FE, busy.DX);
    Pc::SetInDos(0);

    // Other calls reach DOS's handler unchanged.
    for (auto call : {std::make_pair(0xC000, 0x0001), std::make_pair(0x1600, 0x00FE)}) {
        Pc::Registers other = MultiplexCall(static_cast<uint16_t>(call.first),
                                            static_cast<uint16_t>(call.second));
        EXPECT_EQ(call.first, other.AX);
        EXPECT_EQ(call.second, other.DX);
    }
    EXPECT_EQ(foreground, Pc::TextPage());

    // While awake the call goes to the previous handler, unchanged.
    Pc::Registers awake;
    Keys({Keys::Char('E')});
    look = [&](size_t n) {
        if (n == 0)
            awake = MultiplexCall(0xC000, 0x00FE);
    };
    AltA();
    EXPECT_EQ(0xC000, awake.AX);
    EXPECT_EQ(0x00FE, awake.DX);
    ExpectForegroundBack();
}

// The swap file's drive write-protected while the pop-up is open: the image
// cannot go back at the sleep, and the program never wakes again. Alt-A is
// the foreground's then, and a multiplex request is told that it cannot
// wake (a second start installs a copy that works, /U says why not).
TEST_F(ResidentTest, AnImageThatCannotBeKeptLeavesTheProgramDormant)
{
    std::filesystem::create_directories(drive / "D");
    Pc::MapDrive('D', (drive / "D").string());
    Pc::SetCurrentDrive('D');
    Install();
    Keys({Keys::Char('E')});
    look = [](size_t n) {
        if (n == 0)
            Pc::SetDriveReadOnly('D', true);
    };
    EXPECT_FALSE(AltA());
    EXPECT_EQ(1u, taken);
    ExpectForegroundBack();
    look = nullptr;
    Pc::SetDriveReadOnly('D', false);   // writable again, it still never wakes
    EXPECT_TRUE(AltA());
    EXPECT_EQ(1u, taken);
    Pc::Registers r = MultiplexCall(0xC000, 0x00FE);
    EXPECT_EQ(0, r.AX);
    EXPECT_EQ(0x00FE, r.DX);
    EXPECT_EQ(0x1111, r.BX);
    ExpectForegroundBack();
}

TEST_F(ResidentTest, ASecondStartEndsOnlyWhenBothRepliesChanged)
{
    struct Case {
        uint16_t ax, dx;
        bool installs;
    };
    const Case cases[] = {
        {0xC001, 0x00FC, false},   // a resident copy answered
        {0x0000, 0x00FE, true},    // one that cannot wake now
        {0xC001, 0x00FE, true},    // someone else's id
        {0xC000, 0x00FC, true},
        {0xC000, 0x00FE, true},    // nobody
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.ax << " " << c.dx);
        SetUp();
        uint32_t previous = Pc::Vector(0x2F);
        Pc::PlaceHandler(0x6000, 0x0010, [&](Pc::Registers& r) {
            if (r.AX == 0xC000 && r.DX == 0x00FE) {
                r.AX = c.ax;
                r.DX = c.dx;
            } else {
                Pc::CallFar(previous, r);
            }
        });
        Pc::SetVector(0x2F, 0x6000, 0x0010);
        Pc::SetTextPage(Screen());
        Pc::SetCursor(4, 9);
        Pc::RunResult result = Pc::Run([] { StartUp(); });
        EXPECT_EQ(c.installs, result.resident);
        if (!c.installs) {
            EXPECT_TRUE(result.ended);
            EXPECT_EQ(0, result.exitCode);
            EXPECT_EQ(Screen(), Pc::TextPage());   // no output at all
            EXPECT_EQ(4, Pc::CursorRow());
            EXPECT_EQ(9, Pc::CursorColumn());
            EXPECT_EQ(0x6000u << 16 | 0x0010, Pc::Vector(0x2F));
        }
        TearDown();
    }
}

TEST_F(ResidentTest, XRemovesTheProgramAndGivesBackEveryVector)
{
    Install();
    Keys({Keys::Down, Keys::Char('T'), Keys::Char('X')});
    AltA();
    ExpectForegroundBack();
    EXPECT_EQ(RowText(foreground, 2) + "\r\n", SavedFile());
    EXPECT_TRUE(Pc::LastRun().ended);
    EXPECT_TRUE(Pc::ProgramFreed());
    EXPECT_TRUE(VectorsRestored());
    // Alt-A is an ordinary key now; a multiplex call finds nobody.
    EXPECT_TRUE(AltA());
    EXPECT_EQ(0xC000, MultiplexCall(0xC000, 0x00FE).AX);
}

// The BIOS marks a Ctrl-Break in its data area (0040:0071 bit 7) before it
// calls INT 1Bh, which the pop-up ignores; DOS would find the mark later
// and break off the program under the pop-up. Closed with E, with X, and
// after an error report, the mark is as it was when the pop-up opened.
TEST_F(ResidentTest, ACtrlBreakThePopUpIgnoredLeavesNoMark)
{
    struct Case {
        const char* what;
        uint8_t before;
        std::vector<Key> keys;
        bool readOnlySaved;   // a run-time error report instead of the pop-up
    };
    const Case cases[] = {
        {"E", 0x00, {Keys::Char('T'), Keys::Char('E')}, false},
        {"E, marked before", 0x80, {Keys::Char('T'), Keys::Char('E')}, false},
        {"X", 0x00, {Keys::Char('T'), Keys::Char('X')}, false},
        {"the report's key", 0x00, {Keys::Char(' ')}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Install();
        if (c.readOnlySaved) {
            WriteSavedFile("old\r\n");
            Pc::SetFileAttributes("C:\\SAVED.TXT", 0x01);
        }
        uint8_t& mark = Pc::Memory()[0x471];
        mark = c.before;
        Keys(c.keys);
        look = [&](size_t n) {
            if (n == 0)
                mark |= 0x80;   // Ctrl-Break, as the BIOS marks it
        };
        AltA();
        EXPECT_EQ(c.keys.size(), taken);
        ExpectForegroundBack();
        EXPECT_EQ(c.before, mark);
        TearDown();
    }
}

TEST_F(ResidentTest, XIsRefusedWhereRemovalIsNotPossible)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"a later TSR took INT 28h", [] { Pc::HookVectorFromElsewhere(0x28); }},
        {"a later TSR took INT 08h", [] { Pc::HookVectorFromElsewhere(0x08); }},
        {"woken over a program started later", [] { Pc::SetCurrentPsp(Pc::ProgramPsp + 0x1000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Install();
        c.arrange();
        uint16_t psp = Pc::CurrentPsp();
        Keys({Keys::Char('X')});
        uint32_t beeps = Pc::Beeps();
        AltA();
        ExpectForegroundBack();
        EXPECT_EQ(beeps + 1, Pc::Beeps());   // the low beep: refused
        EXPECT_TRUE(Pc::LastRun().resident);
        EXPECT_FALSE(Pc::ProgramFreed());
        EXPECT_EQ(psp, Pc::CurrentPsp());
        // It closed as with E and wakes again.
        Keys({Keys::Char('E')});
        EXPECT_FALSE(AltA());
        EXPECT_EQ(1u, taken);
        TearDown();
    }
}

// Who started the program and where X (or ROWKEEP /U) comes: it leaves only
// over the program that started it or one of that one's parents, up to the
// first that is its own parent (a command shell), whatever lies where in
// memory. The chain is the one it found when it went resident.
TEST_F(ResidentTest, XAndSlashULeaveOnlyOverTheProgramsThatStartedIt)
{
    struct Parent {
        uint16_t psp, parent;
        uint16_t previous = 0;   // a shell's previous PSP (word 3Ah), the program that started it
    };
    struct Case {
        const char* what;
        std::vector<Parent> before;   // PSPs' words 16h and 3Ah when ROWKEEP starts
        std::vector<Parent> after;    // ... when X comes
        uint16_t over;                // the program that runs then
        bool leaves;
    };
    const uint16_t Rowkeep = Pc::ProgramPsp, Shell = Pc::ShellPsp;
    const uint16_t High = 0xC800, Low = 0x0900, Later = 0x2000, LaterHigh = 0xD000, Third = 0x3000;
    const Case cases[] = {
        {"the shell below it, at its prompt or in a batch file it runs", {}, {}, Shell, true},
        {"the shell above it (SHELLHIGH), at its prompt", {{Rowkeep, High}, {High, High}}, {}, High, true},
        {"a program started later, above it", {}, {{Later, Shell}}, Later, false},
        {"a program started later, in upper memory (LH)", {}, {{LaterHigh, Shell}}, LaterHigh, false},
        {"... with the shell there too", {{Rowkeep, High}, {High, High}}, {{LaterHigh, High}}, LaterHigh, false},
        {"it in upper memory (LH), a program started later below it", {}, {{Low, Shell}}, Low, false},
        {"a second shell started later, at its prompt", {}, {{Later, Later, Shell}}, Later, false},
        {"a program that second shell runs", {}, {{Later, Later, Shell}, {Third, Later}}, Third, false},
        {"started by a program: over that program", {{Rowkeep, Low}, {Low, Shell}}, {}, Low, true},
        {"started by a program: at the prompt once it has ended", {{Rowkeep, Low}, {Low, Shell}},
         {{Low, 0}}, Shell, true},
        {"started by a second shell (COMMAND /C): at the first one's prompt once it has ended",
         {{Rowkeep, Low}, {Low, Low, Shell}}, {{Low, 0}}, Shell, false},
        {"... over that second shell while it runs", {{Rowkeep, Low}, {Low, Low, Shell}}, {}, Low, true},
    };
    auto parents = [](const std::vector<Parent>& list) {
        for (const Parent& p : list) {
            PokeWord(p.psp, PspParent, p.parent);
            PokeWord(p.psp, PspPrevious + 2, p.previous);
        }
    };
    for (const Case& c : cases) {
        for (bool slashU : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (slashU ? ", ROWKEEP /U" : ", X"));
            SetUp();
            Pc::SetExpandedMemory(100);
            parents(c.before);
            Install();
            parents(c.after);
            if (slashU) {
                Pc::SetCurrentPsp(0x4000);   // the caller, ROWKEEP /U, started there
                Pc::Registers r = MultiplexCall(0xC000, 0x00FE, RemovalRequest, c.over);
                EXPECT_EQ(0xC001, r.AX);
                EXPECT_EQ(c.leaves ? 0 : HeldByOtherProgram, r.BX);
            } else {
                Pc::SetCurrentPsp(c.over);
                Keys({Keys::Char('X')});
                uint32_t beeps = Pc::Beeps();
                AltA();
                EXPECT_EQ(c.leaves ? beeps : beeps + 1, Pc::Beeps());   // refused: the low beep
            }
            ExpectForegroundBack();
            EXPECT_EQ(c.leaves, Pc::ProgramFreed());
            EXPECT_EQ(c.leaves, VectorsRestored());
            EXPECT_EQ(c.leaves, Pc::ExpandedMemoryFree() == 100);
            EXPECT_NE(c.leaves, Pc::LastRun().resident);
            TearDown();
        }
    }
}

// The X of an earlier pop-up, refused, is no X of a later wake-up: a second
// start's box or a refused ROWKEEP /U neither removes nor beeps.
TEST_F(ResidentTest, AStaleXAtAMultiplexWakeUpDoesNotRemove)
{
    for (bool slashU : {false, true}) {
        SCOPED_TRACE(slashU ? "ROWKEEP /U" : "a second start");
        SetUp();
        Install();
        Pc::SetCurrentPsp(Pc::ProgramPsp + 0x1000);
        Keys({Keys::Char('X')});
        AltA();
        ASSERT_TRUE(Pc::LastRun().resident);
        Pc::SetCurrentPsp(Pc::ShellPsp);
        uint32_t beeps = Pc::Beeps();
        Pc::Registers r = slashU ? MultiplexCall(0xC000, 0x00FE, RemovalRequest, Pc::ProgramPsp + 0x1000)
                                 : MultiplexCall(0xC000, 0x00FE);
        EXPECT_EQ(0xC001, r.AX);
        EXPECT_EQ(beeps, Pc::Beeps());
        EXPECT_TRUE(Pc::LastRun().resident);
        EXPECT_TRUE(VectorsOurs());
        TearDown();
    }
}

// A full disk stops the lines' writing; the pop-up's report is read, and
// the next pop-up starts with an empty list: nothing of the lost lines, and
// no empty line, reaches the file.
TEST_F(ResidentTest, LinesNotWrittenForAFullDiskAreGoneAtTheNextPopUp)
{
    Pc::SetExpandedMemory(100);   // no swap file on C: to fill it
    Pc::SetDriveCapacity('C', 82 + 40);
    Install();
    std::vector<uint8_t> report;
    Keys({Keys::Char('T'), Keys::Down, Keys::Char('T'), Keys::Char('E'), Keys::Char(' ')});
    look = [&](size_t n) {
        if (n == 4)
            report = Pc::TextPage();
    };
    AltA();
    look = nullptr;
    ASSERT_EQ(5u, taken);
    std::string page;
    for (int row = 1; row <= 25; ++row)
        page += RowText(report, row);
    EXPECT_NE(std::string::npos, page.find("Run-time Error 61 at "));
    const std::string written = RowText(foreground, 1) + "\r\n" + RowText(foreground, 3).substr(0, 40);
    EXPECT_EQ(written, SavedFile());

    Pc::SetDriveCapacity('C', -1);
    Keys({Keys::Char('P'), Keys::Char('1'), Keys::Char('E')});
    EXPECT_FALSE(AltA());
    EXPECT_EQ(3u, taken);
    EXPECT_EQ(written, SavedFile());
    EXPECT_EQ("", Printed());
    Keys({Keys::Down, Keys::Char('T'), Keys::Char('E')});
    EXPECT_FALSE(AltA());
    EXPECT_EQ(written + RowText(foreground, 2) + "\r\n", SavedFile());
}

TEST_F(ResidentTest, PopupStatusAfterEachKindOfWakeUp)
{
    int16_t status = -1;
    ASSERT_TRUE(Pc::Run([&] {
        DefineHotKey(HotKeySpec, 3);
        EnableMultiplexWakeUp(0xC000, 0x00FE);
        PopupSleep("", 0);
        for (;;) {
            status = PopupStatus(1);
            PopupSleep("", 0);
        }
    }).resident);
    AltA();
    EXPECT_EQ(1, status);
    MultiplexCall(0xC000, 0x00FE);
    EXPECT_EQ(0, status);
    Pc::SetCurrentPsp(Pc::ProgramPsp + 1);
    AltA();
    EXPECT_EQ(0, status);
    Pc::SetCurrentPsp(Pc::ShellPsp);
    AltA();
    EXPECT_EQ(1, status);
    Pc::HookVectorFromElsewhere(0x13);
    AltA();
    EXPECT_EQ(0, status);
}

TEST_F(ResidentTest, SleepAndHotKeyErrors)
{
    struct Case {
        const char* what;
        std::function<void()> program;
        int error;
    };
    const Case cases[] = {
        {"hot key of one byte", [] { DefineHotKey(HotKeySpec, 1); }, 5},
        {"hot key of four bytes", [] { DefineHotKey(HotKeySpec, 4); }, 5},
        {"swap spec without a colon", [] { PopupSleep("C\\\\X.SWP", SleepInExpandedMemory); }, 64},
        {"swap spec without a backslash", [] { PopupSleep("C:X.SWP", SleepInExpandedMemory); }, 64},
        {"a file open", [] { OpenFileForAppend("C:\\OPEN.TXT"); PopupSleep("C:\\X.SWP", SleepInExpandedMemory); }, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Pc::RunResult result = Pc::Run(c.program);
        EXPECT_TRUE(result.ended);
        EXPECT_EQ(c.error, result.exitCode);
        std::string report = "Run-time Error " + std::to_string(c.error) + " at ";
        EXPECT_EQ(report, RowText(Pc::TextPage(), 1).substr(0, report.size()));
        EXPECT_TRUE(VectorsRestored());   // nothing stays resident
        TearDown();
    }
}

// No error ends the resident program: a printer error's report waits for a
// key and the viewer goes on; a file error's report waits for a key, the
// pop-up closes and the program sleeps. Either way it wakes again, with its
// store and its memory as before.
TEST_F(ResidentTest, ErrorReportsWaitForAKeyAndTheProgramStaysResident)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<Key> keys;
        std::string report;   // somewhere on a row
        bool linesSaved;      // the tagged row 2 reached the file
        int closeFailure;     // for the pop-up's own close (the wake-up closes the swap file)
    };
    const Case cases[] = {
        {"printer off", [] { Pc::SetPrinterStatus(0x29); },
         {Keys::Down, Keys::Char('T'), Keys::Char('P'), Keys::Char('1'), Keys::Char(' '), Keys::Char('E')},
         "Error # 27 Just occured", true, 0},
        {"printer off, a later TSR",
         [] { Pc::SetPrinterStatus(0x29); Pc::HookVectorFromElsewhere(0x2F); },
         {Keys::Down, Keys::Char('T'), Keys::Char('P'), Keys::Char('1'), Keys::Char(' '), Keys::Char('X')},
         "Error # 27 Just occured", true, 0},
        {"SAVED.TXT read-only", [this] { WriteSavedFile("old\r\n"); Pc::SetFileAttributes("C:\\SAVED.TXT", 0x01); },
         {Keys::Char(' ')}, "Run-time Error 75 at ", false, 0},
        {"close fails", [] {},
         {Keys::Down, Keys::Char('T'), Keys::Char('X'), Keys::Char(' ')}, "Run-time Error 75 at ", true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Install();
        auto chain = Pc::MemoryChain();
        c.arrange();
        Keys(c.keys);
        std::vector<uint8_t> report;
        look = [&](size_t n) {
            if (n == 0 && c.closeFailure)
                Pc::SetCloseFailure(c.closeFailure);
            if (c.keys[n].character == ' ')
                report = Pc::TextPage();
        };
        AltA();
        ASSERT_EQ(c.keys.size(), taken);
        bool found = false;
        for (int row = 1; row <= 25; ++row)
            found |= RowText(report, row).find(c.report) != std::string::npos;
        EXPECT_TRUE(found) << "no \"" << c.report << "\" on the screen";
        ExpectForegroundBack();
        EXPECT_TRUE(Pc::LastRun().resident);
        EXPECT_FALSE(Pc::ProgramFreed());
        EXPECT_EQ(0u, Pc::OpenFileCount());
        EXPECT_TRUE(std::filesystem::exists(drive / "MOLDEX.SWP"));
        EXPECT_EQ(chain, Pc::MemoryChain());
        if (c.linesSaved) {
            EXPECT_EQ(RowText(foreground, 2) + "\r\n", SavedFile());
        }
        // A pop-up that works, on the next Alt-A.
        look = nullptr;
        Pc::SetPrinterStatus(0x90);
        Pc::SetFileAttributes("C:\\SAVED.TXT", 0);
        std::string saved = SavedFile();
        Keys({Keys::Char('T'), Keys::Char('E')});
        EXPECT_FALSE(AltA());
        EXPECT_EQ(2u, taken);
        ExpectForegroundBack();
        EXPECT_EQ(saved + RowText(foreground, 1) + "\r\n", SavedFile());
        EXPECT_TRUE(VectorsOurs());
        TearDown();
    }
}

TEST_F(ResidentTest, EveryWakeUpStartsWithThePrinterChannelAtWidthEighty)
{
    Install();
    Keys({Keys::Char('T'), Keys::Char('P'), Keys::Char('2'), Keys::Char('E')});
    AltA();
    size_t condensed = Printed().size();
    // Plain at width 80: the printer's own line end after 80 columns, then ours.
    Keys({Keys::Char('T'), Keys::Char('P'), Keys::Char('1'), Keys::Char('E')});
    AltA();
    EXPECT_EQ(RowText(foreground, 1) + "\r\n\r\n", Printed().substr(condensed));
}

TEST_F(ResidentTest, TheSnapshotIsTakenWhereTheTextPageIs)
{
    Pc::SetCrtPort(0x3B4);
    Pc::SetVideoMode(7);
    Install();
    std::vector<uint8_t> colourPage(4000, 0x11);
    Pc::SetTextPage(colourPage, 0xB800);
    Pc::SetTextPage(foreground, 0xB000);
    Keys({Keys::Char('T'), Keys::Char('E')});
    std::vector<uint8_t> during;
    look = [&](size_t n) {
        if (n == 1)
            during = Pc::TextPage(0xB000);
    };
    AltA();
    EXPECT_EQ(0x20, AttrAt(during, 1, 2) & 0x70);   // the tagged row, black on green
    EXPECT_EQ(foreground, Pc::TextPage(0xB000));
    EXPECT_EQ(colourPage, Pc::TextPage(0xB800));
    EXPECT_EQ(RowText(foreground, 1) + "\r\n", SavedFile());
}

// Over a program that shows page 1 the pop-up works there, in colour and
// monochrome text modes: its row cursor, a tag, the help window and the
// print menu on the page seen, the row seen saved, that page and its cursor
// back; page 0 and its cursor are never touched.
TEST_F(ResidentTest, ThePopUpWorksOnThePageShown)
{
    struct Case {
        const char* what;
        uint16_t crtPort;
        uint8_t mode;
        uint16_t adapter;   // page 0; page 1 starts 4096 bytes on
    };
    const Case cases[] = {{"colour", 0x3D4, 3, 0xB800}, {"monochrome", 0x3B4, 7, 0xB000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Pc::SetCrtPort(c.crtPort);
        Pc::SetVideoMode(c.mode);
        Install();
        const uint16_t shown = static_cast<uint16_t>(c.adapter + 0x100);
        std::vector<uint8_t> hidden(4000);
        for (size_t i = 0; i < hidden.size(); ++i)
            hidden[i] = static_cast<uint8_t>(i * 3 + 1);
        Pc::SetTextPage(hidden, c.adapter);
        Pc::SetTextPage(foreground, shown);
        Pc::SetActivePage(1);
        Pc::SetCursor(3, 4, 0);
        Pc::SetCursor(7, 33, 1);
        Keys({Keys::Down, Keys::Char('t'), Keys::F1, Keys::Char(' '), Keys::Char('p'), Keys::Char('5'),
              Keys::Char('e')});
        std::vector<std::vector<uint8_t>> seen;
        look = [&](size_t n) {
            seen.push_back(Pc::TextPage(shown));
            EXPECT_TRUE(hidden == Pc::TextPage(c.adapter)) << "page 0 changed before key " << n;
            EXPECT_EQ(3, Pc::CursorRow(0)) << "before key " << n;
            EXPECT_EQ(4, Pc::CursorColumn(0)) << "before key " << n;
        };
        AltA();
        ASSERT_EQ(7u, taken);
        ASSERT_EQ(7u, seen.size());
        EXPECT_EQ(HighlightAttr, AttrAt(seen[0], 1, 1));
        EXPECT_EQ(TaggedAttr, AttrAt(seen[2], 2, 80));
        EXPECT_EQ(HighlightAttr, AttrAt(seen[2], 3, 1));
        EXPECT_EQ("F1           - This screen", RowText(seen[3], 7).substr(19, 26));
        EXPECT_EQ("1) Print to Epson ", RowText(seen[5], 5).substr(19, 18));
        EXPECT_EQ(foreground, Pc::TextPage(shown));
        EXPECT_EQ(hidden, Pc::TextPage(c.adapter));
        EXPECT_EQ(7, Pc::CursorRow(1));
        EXPECT_EQ(33, Pc::CursorColumn(1));
        EXPECT_EQ(3, Pc::CursorRow(0));
        EXPECT_EQ(4, Pc::CursorColumn(0));
        EXPECT_EQ(RowText(foreground, 2) + "\r\n", SavedFile());
        TearDown();
    }
}

TEST_F(ResidentTest, TheSleepingProgramWaitsInExpandedMemoryWhenThereIsSome)
{
    Pc::SetExpandedMemory(100);
    Install();
    EXPECT_LT(Pc::ExpandedMemoryFree(), 100);
    EXPECT_FALSE(std::filesystem::exists(drive / "MOLDEX.SWP"));
    Keys({Keys::Char('T'), Keys::Char('X')});
    AltA();
    EXPECT_TRUE(Pc::ProgramFreed());
    EXPECT_EQ(100, Pc::ExpandedMemoryFree());   // given back at removal
    EXPECT_EQ(RowText(foreground, 1) + "\r\n", SavedFile());
}

TEST_F(ResidentTest, WithoutExpandedMemoryTheSwapFileIsHiddenAndGoesAtRemoval)
{
    Pc::SetExpandedMemory(1);   // too little to take the program
    Install();
    uint8_t attributes = 0;
    ASSERT_EQ(0, Pc::FileAttributes("C:\\MOLDEX.SWP", attributes));
    EXPECT_EQ(0x02, attributes & 0x02);
    EXPECT_EQ(1, Pc::ExpandedMemoryFree());
    Keys({Keys::Char('E')});
    AltA();
    EXPECT_EQ(1u, taken);
    EXPECT_TRUE(std::filesystem::exists(drive / "MOLDEX.SWP"));
    Keys({Keys::Char('X')});
    AltA();
    EXPECT_TRUE(Pc::ProgramFreed());
    EXPECT_FALSE(std::filesystem::exists(drive / "MOLDEX.SWP"));
}

// The store is chosen before the banner: a start that cannot go resident
// shows only the report, where the cursor was.
TEST_F(ResidentTest, NoStoreMeansErrorFiveAloneAndNothingResident)
{
    Pc::SetDriveReadOnly('C', true);   // as a write-protected disk
    std::vector<uint8_t> prompt = Screen();
    Pc::SetTextPage(prompt);
    Pc::SetCursor(6, 1);
    Pc::RunResult result = Pc::Run([] { StartUp(); });
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(5, result.exitCode);
    std::vector<uint8_t> page = Pc::TextPage();
    EXPECT_EQ("Run-time Error 5 at ", RowText(page, 6).substr(0, 20));
    for (int row = 1; row <= 25; ++row) {
        if (row != 6) {
            EXPECT_EQ(RowText(prompt, row), RowText(page, row)) << "row " << row;
        }
    }
    EXPECT_EQ(7, Pc::CursorRow());
    EXPECT_TRUE(VectorsRestored());
    EXPECT_FALSE(std::filesystem::exists(drive / "MOLDEX.SWP"));
    EXPECT_TRUE(AltA());
}

TEST_F(ResidentTest, AWakeUpThatCannotBringTheProgramInLeavesTheForegroundAlone)
{
    Install();
    std::filesystem::remove(drive / "MOLDEX.SWP");
    Keys({Keys::Char('E')});
    uint32_t beeps = Pc::Beeps();
    EXPECT_FALSE(AltA());   // still swallowed: it is the hot key
    EXPECT_EQ(0u, taken);
    EXPECT_EQ(beeps + 1, Pc::Beeps());   // refused: the sign, once
    for (int i = 0; i < 20; ++i)
        Pc::TimerTick();   // answered: no wait left to retry or lapse
    EXPECT_EQ(beeps + 1, Pc::Beeps());
    EXPECT_EQ(foreground, Pc::TextPage());
    Pc::Registers r = MultiplexCall(0xC000, 0x00FE);
    EXPECT_EQ(0, r.AX);
    EXPECT_EQ(0x00FE, r.DX);
    // Back again, it wakes; the failed call left no second-start trace.
    std::ofstream(drive / "MOLDEX.SWP") << std::string(1024, 'x');
    Pc::SetFileAttributes("C:\\MOLDEX.SWP", 0x02);
    AltA();
    EXPECT_EQ(1u, taken);   // the pop-up read its key: no box
    ExpectForegroundBack();
}

TEST_F(ResidentTest, NoSwapSpecificationAndNoExpandedMemoryKeepsTheProgramWhole)
{
    ASSERT_TRUE(Pc::Run([] {
        DefineHotKey(HotKeySpec, 3);
        PopupSleep("", SleepInExpandedMemory);
        PopupSleep("", 0);
    }).resident);
    EXPECT_FALSE(std::filesystem::exists(drive / "MOLDEX.SWP"));
}

// Where the program runs while awake, over memory chains and vector tables
// of real set-ups: free memory DOS allocates, else the highest block a
// frozen program (the interrupted one or a parent) owns, from its start,
// above the first 64 KB of a program's own block and of the stack, where no
// vector points. The frozen program's bytes must come back exactly, and the
// chain must be as it was.
TEST_F(ResidentTest, TheAwakeProgramRunsWhereNoHandlerCanReachIt)
{
    struct Vector {
        uint8_t number;
        uint16_t segment, offset;
    };
    struct Parent {
        uint16_t psp, parent;
        uint16_t previous = 0;   // its previous PSP (word 3Ah: DOS sets it at EXEC), when set
    };
    struct Case {
        const char* what;
        bool ems;
        std::vector<Pc::MemoryBlock> chain;   // from the shell's block on
        uint16_t psp, stack;                  // the frozen program's
        std::vector<Vector> vectors;
        uint16_t place;                       // 0: the key is dropped
        bool foreground;                      // it ran in frozen memory
        std::vector<Parent> parents = {};     // PSPs' word 16h; each frozen program's is the shell
        int readFailure = 0;                  // the image's read fails with this code
        long swapLength = -1;                 // the swap file cut to this length
    };
    const uint16_t Shell = Pc::ProgramPsp - Pc::ShellPsp - 1, Kernel = Pc::KernelParagraphs;
    const uint16_t Above = Pc::ProgramPsp + Kernel + 1;   // the block right above the kernel
    const uint16_t Tsr = 0x100, AfterTsr = Above + Tsr + 1;
    const uint16_t Swap = 512 / 16;                       // the simulated image's paragraphs
    auto rest = [](uint16_t segment) { return static_cast<uint16_t>(0xA000 - segment); };
    // A program of 8 KB that took the rest of memory from DOS as a data block.
    const uint16_t Small = 0x200, Data = Above + Small + 1;
    // An editor's 48 KB block and its data; a tool of 4 KB it ran (MAKE),
    // and the child that one ran, of 64 KB and a little: too little to lend.
    const uint16_t Editor = Above, EditorData = Editor + 0xC01, Make = 0x8EEF, Child = Make + 0x101;
    const std::vector<Pc::MemoryBlock> shellOut = {
        {Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Editor, 0xC00},
        {Editor, static_cast<uint16_t>(Make - 1 - EditorData)}, {Make, 0x100}, {Child, rest(Child)}};
    const std::vector<Parent> shellOutParents = {{Child, Make}, {Make, Editor}, {Editor, Pc::ShellPsp}};
    // ... and the same with COMMAND.COM in MAKE's place: a shell is its own
    // parent, its previous PSP the editor's (or FFFFh, a DOS that does not
    // keep it).
    const std::vector<Parent> commandParents = {{Child, Make}, {Make, Make, Editor}, {Editor, Pc::ShellPsp}};
    const std::vector<Parent> unknownPrevious = {{Child, Make}, {Make, Make, 0xFFFF}, {Editor, Pc::ShellPsp}};
    const Case cases[] = {
        {"at the prompt: free memory, right above the kernel", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {0, rest(Above)}},
         Pc::ShellPsp, 0, {}, Above, false},
        {"a live TSR right above the kernel: the free memory above it", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, Tsr}, {0, rest(AfterTsr)}},
         Pc::ShellPsp, 0, {{0x60, Above, 0x0100}}, AfterTsr, false},
        {"a TSR, then a program holding all memory hooking from its low part", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, Tsr}, {AfterTsr, rest(AfterTsr)}},
         AfterTsr, 0, {{0x60, Above, 0x0100}, {0x1C, AfterTsr, 0x0400}}, AfterTsr + 0x1000, true},
        {"a program holding all memory on a stack above its first 64 KB", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, rest(Above)}},
         Above, Above + 0x2000, {}, Above + 0x3000, true},
        {"a stale vector into the free block: given back, the program's memory instead", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {0, 0x100}, {AfterTsr, rest(AfterTsr)}},
         AfterTsr, 0, {{0x60, Above + 0x10, 0}}, AfterTsr + 0x1000, true},
        {"INT 22h and the far jump at INT 30h/31h may point into it: no handlers", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, rest(Above)}},
         Above, 0, {{0x22, Above + 0x1000, 0x10}, {0x30, Above + 0x1001, 0}, {0x31, Above + 0x1000 + Swap - 1, 0}},
         Above + 0x1000, true},
        {"INT 00h into it: a handler may divide by zero", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, rest(Above)}},
         Above, 0, {{0x00, Above + 0x1001, 0}}, 0, false},
        {"nothing safe: the program is too small to lend memory above 64 KB", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, 0x1010}, {0x9000, rest(Above + 0x1011)}},
         Above, 0, {}, 0, false},
        {"nothing safe: a vector into the program's memory above 64 KB", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, rest(Above)}},
         Above, 0, {{0x05, Above + 0x1000, 0x0100}}, 0, false},
        {"the memory DOS gave the program: its data block from its start", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, Small}, {Above, rest(Data)}},
         Above, 0, {}, Data, true},
        {"a data block too small above a large one: the large one", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, Small},
          {Above, static_cast<uint16_t>(rest(Data) - Swap)}, {Above, static_cast<uint16_t>(Swap - 1)}},
         Above, 0, {}, Data, true},
        {"a handler in the region's last paragraph: nothing safe", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, Small}, {Above, rest(Data)}},
         Above, 0, {{0x60, static_cast<uint16_t>(Data + Swap - 1), 0x000F}}, 0, false},
        {"a handler right after the region: it runs there", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, Small}, {Above, rest(Data)}},
         Above, 0, {{0xFF, static_cast<uint16_t>(Data + Swap), 0}}, Data, true},
        {"the timer's handler in the data block: nothing safe", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, Small}, {Above, rest(Data)}},
         Above, 0, {{0x08, Data, 0x0100}}, 0, false},
        {"the stack in the data block: 64 KB above it", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, Small}, {Above, rest(Data)}},
         Above, Data + 0x20, {}, Data + 0x1020, true},
        {"DOS's block and a resident program's above the program's: never", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, Small}, {Above, 0x2000},
          {8, 0x2000}, {0x7000, rest(Data + 0x4002)}},
         Above, 0, {}, Data, true, {{Above, Pc::ShellPsp}, {0x7000, 0x7000}}},
        {"a resident program's block is no parent's: nothing safe", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, Small}, {0x7000, rest(Data)}},
         Above, 0, {}, 0, false},
        {"the interrupted PSP in a block of the shell's: frozen too, above its stack", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Pc::ShellPsp, rest(Above)}},
         Above, 0, {}, Above + 0x1000, true},
        {"the child of a tool an editor ran: the editor's data block", false,
         shellOut, Child, 0, {}, EditorData, true, shellOutParents},
        {"... the editor hooking the timer in its data: nothing safe", false,
         shellOut, Child, 0, {{0x08, EditorData + 0x10, 0}}, 0, false, shellOutParents},
        {"a child of COMMAND.COM the editor ran: past the shell, the editor's data block", false,
         shellOut, Child, 0, {}, EditorData, true, commandParents},
        {"... a shell whose previous PSP is not known: nothing safe", false,
         shellOut, Child, 0, {}, 0, false, unknownPrevious},
        {"the image's read fails: the program's bytes come back from the store", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, Small}, {Above, rest(Data)}},
         Above, 0, {}, 0, false, {}, 5},
        {"the swap file cut short: the image's slot unwritten, nothing taken", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, Small}, {Above, rest(Data)}},
         Above, 0, {}, 0, false, {}, 0, 300},
        {"... cut by one byte", false,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, Small}, {Above, rest(Data)}},
         Above, 0, {}, 0, false, {}, 0, 2 * 512 - 1},
        {"EMS: the page frame, even over a program holding all memory", true,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, rest(Above)}},
         Above, 0, {{0x1C, Above, 0x0400}}, Pc::ExpandedMemoryFrame, false},
        {"EMS: the far jump at INT 30h/31h pointing into the frame", true,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, rest(Above)}},
         Above, 0, {{0x30, Pc::ExpandedMemoryFrame + 0x10, 0}, {0x31, Pc::ExpandedMemoryFrame, 0x00EA}},
         Pc::ExpandedMemoryFrame, false},
        {"EMS: a vector into the frame's pages", true,
         {{Pc::ShellPsp, Shell}, {Pc::ProgramPsp, Kernel}, {Above, rest(Above)}},
         Above, 0, {{0x60, Pc::ExpandedMemoryFrame + 0x10, 0}}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.ems)
            Pc::SetExpandedMemory(100);
        Install();
        Pc::SetMemoryChain(c.chain);
        auto chain = Pc::MemoryChain();
        for (const auto& block : chain)
            if (block.second.owner && block.first != Pc::ProgramPsp)
                for (uint32_t i = 0; i < block.second.paragraphs * 16u; ++i)
                    Pc::Memory()[block.first * 16u + i] = static_cast<uint8_t>(i * 7 + block.first);
        std::vector<Parent> parents = c.parents;
        if (parents.empty())
            parents = {{c.psp, Pc::ShellPsp}};
        parents.push_back({Pc::ShellPsp, Pc::ShellPsp});   // the first shell is its own parent
        auto poke = [](uint32_t linear, uint16_t value) {
            Pc::Memory()[linear] = static_cast<uint8_t>(value);
            Pc::Memory()[linear + 1] = static_cast<uint8_t>(value >> 8);
        };
        for (const Parent& p : parents) {
            poke(p.psp * 16u + PspParent, p.parent);
            if (p.previous) {
                poke(p.psp * 16u + PspPrevious, p.previous == 0xFFFF ? 0xFFFF : 0);
                poke(p.psp * 16u + PspPrevious + 2, p.previous);
            }
        }
        for (const Vector& v : c.vectors) {
            if (v.number == 0x08) {   // the timer's: called at every tick, passing it on
                uint32_t previous = Pc::Vector(0x08);
                Pc::PlaceHandler(v.segment, v.offset, [previous](Pc::Registers& r) { Pc::CallFar(previous, r); });
            }
            Pc::SetVector(v.number, v.segment, v.offset);
        }
        Pc::SetCurrentPsp(c.psp);
        Pc::SetStackSegment(c.stack);
        Pc::SetReadFailure(c.readFailure);
        if (c.swapLength >= 0)
            std::filesystem::resize_file(drive / "MOLDEX.SWP", static_cast<uintmax_t>(c.swapLength));
        std::vector<uint8_t> memory(Pc::Memory() + 0x500, Pc::Memory() + 0xA0000);
        Keys({Keys::Char('E')});
        EXPECT_FALSE(AltA());   // the hot key, swallowed even when dropped
        EXPECT_EQ(c.place != 0, taken == 1);
        EXPECT_EQ(c.place, SimulatedKernelPlace());
        EXPECT_EQ(c.foreground, SimulatedKernelBorrowedForeground() && c.place);
        ExpectForegroundBack();
        EXPECT_EQ(c.psp, Pc::CurrentPsp());
        EXPECT_EQ(chain, Pc::MemoryChain());
        // Free memory may keep what the program left there; everything else
        // is as it was.
        for (const auto& block : chain)
            if (block.second.owner == 0)
                std::copy(Pc::Memory() + block.first * 16u, Pc::Memory() + (block.first + block.second.paragraphs) * 16u,
                          memory.begin() + (block.first * 16u - 0x500));
        EXPECT_TRUE(std::equal(memory.begin(), memory.end(), Pc::Memory() + 0x500));
        TearDown();
    }
}

const char UsageText[] =
    "ROWKEEP 1.0 stays resident; Alt-A tags screen rows for C:\\SAVED.TXT\r\n"
    "Syntax: ROWKEEP [/U] [/?]\r\n"
    "  /U  removes it from memory\r\n"
    "  /?  shows this help\r\n"
    "Pop-up keys: E closes, X removes it, F1 help\r\n";

// Switches as FreeDOS programs take them: '/' or '-', either case. /? and
// a word that is no switch (named as typed) go to the standard output,
// never the screen, and install nothing.
TEST_F(ResidentTest, TheCommandLineIsOneSwitchOrNone)
{
    struct Case {
        const char* line;
        int exitCode;
        std::string output;
    };
    auto invalid = [](const std::string& named) {
        return "Invalid switch - " + named + "\r\nSyntax: ROWKEEP [/U] [/?]\r\n";
    };
    const Case cases[] = {
        {"/?", 0, UsageText},
        {"  -? ", 0, UsageText},
        {"\t/?", 0, UsageText},
        {"/? /u", 0, UsageText},
        {"/u /?", 0, UsageText},
        {"/Z", 1, invalid("Z")},
        {" -x", 1, invalid("x")},
        {"/help", 1, invalid("help")},
        {"/UU", 1, invalid("UU")},
        {"/?x", 1, invalid("?x")},
        {"U", 1, invalid("U")},
        {"hello /U", 1, invalid("hello")},
        {"/U extra", 1, invalid("extra")},
        {"/", 1, invalid("")},
        {"--", 1, invalid("-")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SetUp();
        SetCommandLine(c.line);
        Pc::SetTextPage(Screen());
        Pc::SetCursor(3, 1);
        Pc::RunResult result = Pc::Run([] { StartUp(); });
        EXPECT_TRUE(result.ended);
        EXPECT_EQ(c.exitCode, result.exitCode);
        EXPECT_EQ(c.output, Pc::StandardOutput());
        EXPECT_EQ(Screen(), Pc::TextPage());
        EXPECT_EQ(3, Pc::CursorRow());
        EXPECT_TRUE(VectorsRestored());
        EXPECT_FALSE(std::filesystem::exists(drive / "MOLDEX.SWP"));
        TearDown();
    }
}

TEST_F(ResidentTest, NoWordsInstall)
{
    for (const char* line : {"", "   ", "\t"}) {
        SCOPED_TRACE(line);
        SetUp();
        SetCommandLine(line);
        EXPECT_TRUE(Pc::Run([] { StartUp(); }).resident);
        EXPECT_TRUE(VectorsOurs());
        EXPECT_EQ("", Pc::StandardOutput());
        TearDown();
    }
}

// ROWKEEP /U's side: the request, with its parent's PSP, and what it says
// for each answer.
TEST_F(ResidentTest, SlashUAsksTheResidentCopyAndSaysWhatItAnswered)
{
    struct Case {
        const char* line;
        bool answers;
        uint16_t ax, bx;
        std::string text;
        int exitCode;
    };
    const Case cases[] = {
        {"/U", true, 0xC001, 0, "ROWKEEP has left memory", 0},
        {" /u", true, 0xC001, 2, "ROWKEEP cannot leave memory now: a program loaded after it holds its interrupts", 1},
        {"-u", true, 0xC001, 1, "ROWKEEP cannot leave memory now: it was not started from here", 1},
        {"-U", true, 0x0000, 0x552F, "ROWKEEP cannot leave memory now: it cannot wake up", 1},
        {"/U", false, 0, 0, "ROWKEEP is not resident", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        uint32_t previous = Pc::Vector(0x2F);
        uint16_t askedBx = 0, askedCx = 0, heldWhenAsked = 0;
        Pc::PlaceHandler(0x6000, 0x0010, [&](Pc::Registers& r) {
            if (r.AX == 0xC000 && r.DX == 0x00FE)
                heldWhenAsked = Pc::ProgramParagraphs();
            if (c.answers && r.AX == 0xC000 && r.DX == 0x00FE) {
                askedBx = r.BX;
                askedCx = r.CX;
                r.AX = c.ax;
                r.DX = c.ax ? 0x00FC : 0x00FE;
                r.BX = c.bx;
            } else {
                Pc::CallFar(previous, r);
            }
        });
        Pc::SetVector(0x2F, 0x6000, 0x0010);
        SetCommandLine(c.line);
        Pc::SetTextPage(Screen());
        Pc::SetCursor(4, 1);
        Pc::RunResult result = Pc::Run([] { StartUp(); });
        EXPECT_TRUE(result.ended);
        EXPECT_EQ(c.exitCode, result.exitCode);
        EXPECT_EQ(c.text + "\r\n", Pc::StandardOutput());
        EXPECT_EQ(Screen(), Pc::TextPage());
        EXPECT_EQ(4, Pc::CursorRow());
        // Asked with all but the kept part of the program (under 4 KB)
        // given back: the resident copy may have to wake in that memory.
        EXPECT_NE(0, heldWhenAsked);
        EXPECT_LT(heldWhenAsked, 0x0100);
        if (c.answers) {
            EXPECT_EQ(RemovalRequest, askedBx);
            EXPECT_EQ(Pc::ShellPsp, askedCx);   // the parent of a program the shell started
        }
        EXPECT_EQ(0x6000u << 16 | 0x0010, Pc::Vector(0x2F));
        EXPECT_FALSE(std::filesystem::exists(drive / "MOLDEX.SWP"));
        TearDown();
    }
}

// The resident copy's side of /U: X's rule, with the caller's parent (CX)
// as the interrupted program; the caller itself, a program loaded after it,
// does not count.
TEST_F(ResidentTest, ARemovalRequestLeavesWhereXWould)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        uint16_t parent;
        uint16_t hold;
    };
    const Case cases[] = {
        {"from the prompt", [] {}, Pc::ShellPsp, 0},
        {"a later TSR took INT 28h", [] { Pc::HookVectorFromElsewhere(0x28); }, Pc::ShellPsp, HeldByVectors},
        {"from a shell started later", [] { PokeWord(Pc::ProgramPsp + 0x1000, PspParent, Pc::ProgramPsp + 0x1000); },
         Pc::ProgramPsp + 0x1000, HeldByOtherProgram},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Pc::SetExpandedMemory(100);
        Install();
        c.arrange();
        Pc::SetCurrentPsp(Pc::ProgramPsp + 0x2000);   // the caller, ROWKEEP /U
        Pc::Registers r = MultiplexCall(0xC000, 0x00FE, RemovalRequest, c.parent);
        EXPECT_EQ(0xC001, r.AX);
        EXPECT_EQ(0x00FC, r.DX);
        EXPECT_EQ(c.hold, r.BX);
        ExpectForegroundBack();
        EXPECT_EQ(c.hold == 0, Pc::ProgramFreed());
        EXPECT_EQ(c.hold == 0, Pc::ExpandedMemoryFree() == 100);
        if (c.hold == 0) {
            EXPECT_TRUE(VectorsRestored());
            EXPECT_EQ(0xC000, MultiplexCall(0xC000, 0x00FE).AX);   // nobody answers now
        } else {
            EXPECT_TRUE(Pc::LastRun().resident);
            Keys({Keys::Char('E')});
            EXPECT_FALSE(AltA());
            EXPECT_EQ(1u, taken);
        }
        TearDown();
    }
}
